# Runs qorn-demo once and checks what it did; see qorn_demo_case() in
# examples/CMakeLists.txt.
#
#   cmake -DDEMO=<exe> [-DEMULATOR=<emulator|args...>] -DWORKDIR=<dir> -DEXPECT_EXIT=<code>
#         [-DEXPECT_STDERR=<regex>] [-DEXPECT_STDOUT=<regex>@@<regex>...]
#         [-DEXPECT_NOT_STDOUT=<regex>] [-DCOMPARE=<file>=<expected>@@...]
#         -P run_case.cmake -- <demo arguments>

set(arguments)
set(seen_separator FALSE)
foreach(index RANGE ${CMAKE_ARGC})
  if(index EQUAL CMAKE_ARGC)
    break()
  endif()
  if(seen_separator)
    list(APPEND arguments "${CMAKE_ARGV${index}}")
  elseif(CMAKE_ARGV${index} STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()

# The one place the demo is started: through the cross build's emulator,
# when there is one.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(demo_command ${EMULATOR} "${DEMO}")

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(
  COMMAND ${demo_command} ${arguments}
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE exit_code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

set(failures)
if(NOT exit_code STREQUAL EXPECT_EXIT)
  list(APPEND failures "exit code ${exit_code}, expected ${EXPECT_EXIT}")
endif()
if(DEFINED EXPECT_STDERR AND NOT EXPECT_STDERR STREQUAL "" AND NOT err MATCHES "${EXPECT_STDERR}")
  list(APPEND failures "standard error does not match '${EXPECT_STDERR}'")
endif()
if(DEFINED EXPECT_STDOUT AND NOT EXPECT_STDOUT STREQUAL "")
  string(REPLACE "@@" ";" patterns "${EXPECT_STDOUT}")
  foreach(pattern IN LISTS patterns)
    if(NOT out MATCHES "${pattern}")
      list(APPEND failures "standard output does not match '${pattern}'")
    endif()
  endforeach()
endif()
if(DEFINED EXPECT_NOT_STDOUT AND NOT EXPECT_NOT_STDOUT STREQUAL "" AND out MATCHES "${EXPECT_NOT_STDOUT}")
  list(APPEND failures "standard output matches '${EXPECT_NOT_STDOUT}'")
endif()

set(expected_files)
if(DEFINED COMPARE AND NOT COMPARE STREQUAL "")
  string(REPLACE "@@" ";" pairs "${COMPARE}")
  foreach(pair IN LISTS pairs)
    string(FIND "${pair}" "=" equals)
    string(SUBSTRING "${pair}" 0 ${equals} produced)
    math(EXPR after "${equals} + 1")
    string(SUBSTRING "${pair}" ${after} -1 reference)
    list(APPEND expected_files "${produced}")
    if(NOT EXISTS "${WORKDIR}/${produced}")
      list(APPEND failures "${produced} was not written")
    else()
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E compare_files "${WORKDIR}/${produced}" "${reference}"
        RESULT_VARIABLE different)
      if(different)
        list(APPEND failures "${produced} differs from ${reference}")
      endif()
    endif()
  endforeach()
endif()

# Whatever is in the directory beyond the compared files was left behind.
file(GLOB left_behind RELATIVE "${WORKDIR}" "${WORKDIR}/*" "${WORKDIR}/.*")
if(expected_files)
  list(REMOVE_ITEM left_behind ${expected_files})
endif()
if(left_behind)
  list(APPEND failures "files left behind: ${left_behind}")
endif()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "qorn-demo ${arguments}\n"
    "--- standard output ---\n${out}\n--- standard error ---\n${err}\n"
    "--- failures ---\n  ${failures}")
endif()
