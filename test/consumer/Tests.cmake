# Every way into the library, as CTest tests: each builds a separate project
# with `ctest --build-and-test`, with this build's compiler and flags, and runs
# what it built.
#
#   qorm_consumer_find_package   against this build installed in a scratch prefix
#   qorm_consumer_pkg_config     the same install, found through QORMCommon.pc
#   qorm_parent_add_subdirectory a parent project with the source tree inside,
#   qorm_parent_fetchcontent     or brought in with FetchContent; each installs
#                                its program and runs the installed copy
#   qorm_parent_url              the same with FetchContent of the source
#                                tarball (qorm_source_package makes it) by
#                                file:// URL and hash
if(CMAKE_CROSSCOMPILING OR WIN32 OR NOT QORM_INSTALL)
  message(STATUS "Consumer tests skipped: they build and run native programs")
  return()
endif()

set(qorm_consumers ${CMAKE_BINARY_DIR}/consumers)
set(qorm_consumer_options
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${CMAKE_SHARED_LINKER_FLAGS}")
set(qorm_build_and_test ${CMAKE_CTEST_COMMAND} --build-and-test)
set(qorm_generator --build-generator ${CMAKE_GENERATOR}
  --build-makeprogram ${CMAKE_MAKE_PROGRAM})

add_test(NAME qorm_consumer_install
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR}
    --prefix ${qorm_consumers}/prefix)
set_tests_properties(qorm_consumer_install PROPERTIES
  FIXTURES_SETUP qorm_installed)

add_test(NAME qorm_consumer_find_package
  COMMAND ${qorm_build_and_test}
    ${CMAKE_CURRENT_SOURCE_DIR}/consumer ${qorm_consumers}/find_package
    ${qorm_generator}
    --build-options ${qorm_consumer_options}
      -DCMAKE_PREFIX_PATH=${qorm_consumers}/prefix
    --test-command consumer)

add_test(NAME qorm_consumer_pkg_config
  COMMAND ${qorm_build_and_test}
    ${CMAKE_CURRENT_SOURCE_DIR}/consumer ${qorm_consumers}/pkg_config
    ${qorm_generator}
    --build-options ${qorm_consumer_options} -DQORM_CONSUMER_USE_PKG_CONFIG=ON
    --test-command consumer)
set_tests_properties(qorm_consumer_pkg_config PROPERTIES ENVIRONMENT
  "PKG_CONFIG_PATH=${qorm_consumers}/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set_tests_properties(qorm_consumer_find_package qorm_consumer_pkg_config
  PROPERTIES FIXTURES_REQUIRED qorm_installed)

foreach(way add_subdirectory FetchContent)
  string(TOLOWER ${way} name)
  add_test(NAME qorm_parent_${name}
    COMMAND ${qorm_build_and_test}
      ${CMAKE_CURRENT_SOURCE_DIR}/parent ${qorm_consumers}/parent_${name}
      ${qorm_generator}
      --build-options ${qorm_consumer_options}
        -DQORM_PARENT_WAY=${way} -DQORM_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      --test-command ${CMAKE_COMMAND}
        -DBUILD_DIR=${qorm_consumers}/parent_${name}
        -DPREFIX=${qorm_consumers}/parent_${name}/prefix
        -DPROGRAM=${CMAKE_INSTALL_BINDIR}/parent-program
        -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/InstallAndRun.cmake)
endforeach()

# The source tarball, as the source-package preset makes it, and a parent
# that takes it by URL. Only a git clone can make it.
find_package(Git QUIET)
if(GIT_EXECUTABLE AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(qorm_tarball_name ${PROJECT_NAME}-${PROJECT_VERSION})
  add_test(NAME qorm_source_package
    COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DNAME=${qorm_tarball_name}
      -DOUT_DIR=${qorm_consumers}/source-package
      -P ${PROJECT_SOURCE_DIR}/cmake/SourcePackage.cmake)
  set_tests_properties(qorm_source_package PROPERTIES
    FIXTURES_SETUP qorm_source_tarball)
  add_test(NAME qorm_parent_url
    COMMAND ${qorm_build_and_test}
      ${CMAKE_CURRENT_SOURCE_DIR}/parent ${qorm_consumers}/parent_url
      ${qorm_generator}
      --build-options ${qorm_consumer_options}
        -DQORM_PARENT_WAY=URL -DQORM_SOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DQORM_TARBALL=${qorm_consumers}/source-package/${qorm_tarball_name}.tar.gz
      --test-command ${CMAKE_COMMAND}
        -DBUILD_DIR=${qorm_consumers}/parent_url
        -DPREFIX=${qorm_consumers}/parent_url/prefix
        -DPROGRAM=${CMAKE_INSTALL_BINDIR}/parent-program
        -P ${CMAKE_CURRENT_SOURCE_DIR}/consumer/InstallAndRun.cmake)
  set_tests_properties(qorm_parent_url PROPERTIES
    FIXTURES_REQUIRED qorm_source_tarball)
else()
  message(STATUS "Source tarball tests skipped: ${PROJECT_SOURCE_DIR} is not a git clone")
endif()
