# Read by cpack once for each generator.
#
# Every member of the archives carries the time SOURCE_DATE_EPOCH names, which
# is the time of the commit built unless the caller set it: two builds of one
# commit, at any times, pack the same bytes. A tree that is no git clone (an
# unpacked source tarball) has the time of its CMakeLists.txt, which the
# tarball keeps. Inside another project's repository, the time is that of the
# last commit of this tree there.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(qorm_epoch "")
  if(CPACK_QORM_GIT)
    execute_process(COMMAND "${CPACK_QORM_GIT}" log -1 --format=%ct -- .
      WORKING_DIRECTORY "${CPACK_QORM_SOURCE_DIR}"
      RESULT_VARIABLE qorm_status OUTPUT_VARIABLE qorm_epoch ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT qorm_status EQUAL 0)
      set(qorm_epoch "")
    endif()
  endif()
  if(NOT qorm_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_QORM_SOURCE_DIR}/CMakeLists.txt" qorm_epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${qorm_epoch}")
endif()

# The .deb files install under the build's prefix (/usr); the tarball is a
# prefix of its own, include/ and lib/ right under its top folder, so that
# CMAKE_PREFIX_PATH or PKG_CONFIG_PATH can point into it wherever it is
# unpacked.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
