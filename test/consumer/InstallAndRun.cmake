# Installs a built project into a fresh prefix and runs one installed program,
# so a test sees what a user of the installation sees.
#
#   cmake -DBUILD_DIR=<build tree> -DPREFIX=<scratch prefix>
#         -DPROGRAM=<program, relative to the prefix> -P InstallAndRun.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable BUILD_DIR PREFIX PROGRAM)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "InstallAndRun.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${PREFIX}/${PROGRAM}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed ${PROGRAM} exited with ${result}")
endif()
