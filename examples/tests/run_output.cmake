# Runs a program and checks its exit status and what it printed:
#
#   cmake -DPROGRAM=<program> [-DEMULATOR=<emulator|args...>] [-DARGS=<a;b>]
#         [-DEXIT=<status, default 0>]
#         [-DSTDOUT_FILE=<file standard output must equal, byte for byte>]
#         [-DSTDOUT_REGEX=<regex standard output must match>]
#         [-DSTDERR_REGEX=<regex standard error must match; default: empty>]
#         -P run_output.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(problems "")
if(NOT status STREQUAL "${EXIT}")
  string(APPEND problems "exit status ${status}, expected ${EXIT}\n")
endif()
if(DEFINED STDOUT_FILE)
  file(READ "${STDOUT_FILE}" expected)
  if(NOT out STREQUAL expected)
    string(APPEND problems "standard output differs from ${STDOUT_FILE}\n")
  endif()
endif()
if(DEFINED STDOUT_REGEX AND NOT out MATCHES "${STDOUT_REGEX}")
  string(APPEND problems "standard output does not match '${STDOUT_REGEX}'\n")
endif()
if(DEFINED STDERR_REGEX)
  if(NOT err MATCHES "${STDERR_REGEX}")
    string(APPEND problems "standard error does not match '${STDERR_REGEX}'\n")
  endif()
elseif(NOT err STREQUAL "")
  string(APPEND problems "unexpected output on standard error\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}--- standard output:\n${out}--- standard error:\n${err}---")
endif()
