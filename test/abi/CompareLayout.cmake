# Runs the layout dump (through EMULATOR, if given) and compares its output
# with TABLE line by line; the dump is kept in ACTUAL, ready to become the
# table of a new target.
#
#   cmake -DDUMP=<qorm_layout_dump> [-DEMULATOR=<emulator|args...>]
#         -DTABLE=<layout/target.txt> -DACTUAL=<output file> -P CompareLayout.cmake
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" EMULATOR "${EMULATOR}")

execute_process(COMMAND ${EMULATOR} "${DUMP}"
  RESULT_VARIABLE status OUTPUT_VARIABLE actual ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DUMP} failed (${status}): ${errors}")
endif()
string(REPLACE "\r" "" actual "${actual}")  # a Windows program's text mode
file(WRITE "${ACTUAL}" "${actual}")

if(NOT EXISTS "${TABLE}")
  message("SKIPPED: no layout table ${TABLE} for this target; "
    "the layout printed is in ${ACTUAL}")
  return()
endif()
file(READ "${TABLE}" expected)
if(actual STREQUAL expected)
  string(REGEX MATCH "^[^\n]*" first "${actual}")
  message("layout matches the table: ${first}")
  return()
endif()

string(REPLACE "\n" ";" actual_lines "${actual}")
string(REPLACE "\n" ";" expected_lines "${expected}")
list(LENGTH actual_lines actual_count)
list(LENGTH expected_lines expected_count)
set(last ${actual_count})
if(expected_count GREATER last)
  set(last ${expected_count})
endif()
set(differences "")
set(class "")
foreach(i RANGE 0 ${last})
  set(got "<none>")
  set(want "<none>")
  if(i LESS actual_count)
    list(GET actual_lines ${i} got)
  endif()
  if(i LESS expected_count)
    list(GET expected_lines ${i} want)
  endif()
  if(want MATCHES "^class ")
    set(class "${want}")
  endif()
  if(NOT got STREQUAL want)
    math(EXPR line "${i} + 1")
    string(APPEND differences "  line ${line} (${class}): table '${want}', target '${got}'\n")
  endif()
endforeach()
message(FATAL_ERROR "layout differs from ${TABLE}:\n${differences}"
  "whole layout printed in ${ACTUAL}")
