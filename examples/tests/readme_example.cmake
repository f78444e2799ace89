# Checks that the code block under a heading of the README (or of another
# Markdown page, given as README) is, byte for byte, the given file, so that
# what the page shows is what is built and run.
#
#   cmake -DREADME=<README.md> -DHEADING=<heading> -DSOURCE=<file>
#         [-DLANG=<the block's language, default cpp>] -P readme_example.cmake
#
# A heading without leading '#' is a second-level one ("## <heading>").
# The block is the first one of that language after the heading.

if(NOT DEFINED LANG)
  set(LANG cpp)
endif()
if(NOT HEADING MATCHES "^#")
  set(HEADING "## ${HEADING}")
endif()
file(READ "${README}" readme)
string(FIND "${readme}" "\n${HEADING}\n" heading)
if(heading EQUAL -1)
  message(FATAL_ERROR "${README} has no heading '${HEADING}'")
endif()
string(SUBSTRING "${readme}" ${heading} -1 section)
string(FIND "${section}" "```${LANG}\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "no ```${LANG} block under '${HEADING}'")
endif()
string(LENGTH "```${LANG}\n" fence)
math(EXPR open "${open} + ${fence}")
string(SUBSTRING "${section}" ${open} -1 section)
string(FIND "${section}" "```\n" close)
string(SUBSTRING "${section}" 0 ${close} block)
file(READ "${SOURCE}" source)
if(NOT block STREQUAL source)
  message(FATAL_ERROR "the block under '${HEADING}' in ${README} differs from ${SOURCE}")
endif()
