# The binary-interface guard: a libabigail baseline of the library, committed
# as abi/QORMCommon.abi, and
#
#   abi-baseline          target: rewrites the baseline from this build
#   qorm_abi_compatible   test: abidiff of this build against the baseline
#
# The baseline describes only the types of the public headers. It is written
# from a native GCC build with debug information (the abi preset); Debug and
# RelWithDebInfo builds describe the same interface, so the test runs in both.
# Elsewhere the test is registered as skipped, with the reason.

set(QORM_ABI_BASELINE ${PROJECT_SOURCE_DIR}/abi/QORMCommon.abi)

find_program(QORM_ABIDW abidw)
find_program(QORM_ABIDIFF abidiff)

set(qorm_abi_skip "")
string(TOUPPER "${CMAKE_BUILD_TYPE}" qorm_build_type)
if(CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(qorm_abi_skip "the baseline describes the native Linux library")
elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(qorm_abi_skip "the baseline is written from GCC's debug information")
elseif(NOT qorm_build_type MATCHES "^(DEBUG|RELWITHDEBINFO)$")
  set(qorm_abi_skip "a ${CMAKE_BUILD_TYPE} build has no debug information")
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(qorm_abi_skip "sanitizers add symbols of their own")
elseif(NOT QORM_ABIDW OR NOT QORM_ABIDIFF)
  set(qorm_abi_skip "abidw and abidiff (Debian: abigail-tools) not found")
endif()

set(qorm_abi_headers ${PROJECT_SOURCE_DIR}/include/QORMCommon)

if(NOT qorm_abi_skip)
  add_custom_target(abi-baseline
    COMMAND ${CMAKE_COMMAND} -DABIDW=${QORM_ABIDW}
      -DLIBRARY=$<TARGET_FILE:QORMCommon> -DHEADERS=${qorm_abi_headers}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${QORM_ABI_BASELINE}
      -P ${PROJECT_SOURCE_DIR}/cmake/WriteAbiBaseline.cmake
    DEPENDS QORMCommon
    COMMENT "Writing the ABI baseline abi/QORMCommon.abi"
    VERBATIM)
endif()

if(QORM_BUILD_TESTS)
  if(qorm_abi_skip)
    message(STATUS "ABI check skipped: ${qorm_abi_skip}")
    add_test(NAME qorm_abi_compatible
      COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${qorm_abi_skip}")
    set_tests_properties(qorm_abi_compatible PROPERTIES
      SKIP_REGULAR_EXPRESSION "SKIPPED:")
  else()
    add_test(NAME qorm_abi_compatible
      COMMAND bash ${PROJECT_SOURCE_DIR}/test/abi/check_abi.sh ${QORM_ABIDIFF}
        ${QORM_ABI_BASELINE} $<TARGET_FILE:QORMCommon>)
  endif()
endif()
