# Checks that the C++ block under a README heading is, byte for byte, the
# given source file, so that the example the README shows is the one that is
# built and run.
#
#   cmake -DREADME=<README.md> -DHEADING=<heading text> -DSOURCE=<file>
#         -P readme_example.cmake

file(READ "${README}" readme)
string(FIND "${readme}" "\n## ${HEADING}\n" heading)
if(heading EQUAL -1)
  message(FATAL_ERROR "${README} has no heading '## ${HEADING}'")
endif()
string(SUBSTRING "${readme}" ${heading} -1 section)
string(FIND "${section}" "```cpp\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "no ```cpp block under '## ${HEADING}'")
endif()
math(EXPR open "${open} + 7")
string(SUBSTRING "${section}" ${open} -1 section)
string(FIND "${section}" "```\n" close)
string(SUBSTRING "${section}" 0 ${close} block)
file(READ "${SOURCE}" source)
if(NOT block STREQUAL source)
  message(FATAL_ERROR "the example under '## ${HEADING}' in ${README} differs from ${SOURCE}")
endif()
