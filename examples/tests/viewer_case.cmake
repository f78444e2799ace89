# Writes the trace of the sample and opens it in speedscope, in headless
# Chromium, through speedscope_open.js; see examples/CMakeLists.txt.
#
#   cmake -DDEMO=<exe> [-DEMULATOR=<emulator|args...>] -DSAMPLE=<csv>
#         -DWORKDIR=<dir> -DNODE=<node or empty>
#         -DMODULES=<node_modules with speedscope and puppeteer-core>
#         -P viewer_case.cmake
#
# Prints "skipped: REASON" (which the test takes as a skip) when node, the
# viewer or the browser is missing.
cmake_minimum_required(VERSION 3.25)

# The one place the demo is started: through the cross build's emulator,
# when there is one.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
set(demo_command ${EMULATOR} "${DEMO}")

if(NOT NODE)
  message("skipped: node is not installed (Debian package nodejs)")
  return()
endif()
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
set(trace "${WORKDIR}/model.trace.json")
execute_process(
  COMMAND ${demo_command} --level NONE --no-progress --trace "${trace}" "${SAMPLE}"
  WORKING_DIRECTORY "${WORKDIR}"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qorn-demo --trace failed (${status}):\n${err}")
endif()
execute_process(
  COMMAND "${NODE}" "${CMAKE_CURRENT_LIST_DIR}/speedscope_open.js" "${MODULES}" "${trace}"
          "${WORKDIR}/speedscope.png"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 77)
  message("${out}")
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${out}")
endif()
message("${out}")
