# Debian packages and the binary tarball: the packages target, which the
# package preset builds (cmake --workflow --preset package), writes into the
# build directory
#
#   libqormcommon1_<version>_<arch>.deb         the shared library (SONAME
#                                                libQORMCommon.so.1), stripped
#   libqormcommon-dev_<version>_<arch>.deb      headers, the .so link, the
#                                                CMake package and the .pc
#   libqormcommon1-dbgsym_<version>_<arch>.deb  the library's debug
#                                                information, by build id
#   QORMCommon-<version>-Linux.tar.gz           the Runtime and Development
#                                                components and LICENSE, as a
#                                                prefix of its own
#
#   qormcommon_<version>.dsc, .orig.tar.gz,     the 3.0 (quilt) source package,
#   .debian.tar.xz, _source.changes,            its orig tarball the source
#   _<arch>.changes, _<arch>.buildinfo          tarball; the upload's files
#
# In a clone, the source package comes from the source tarball and the .deb
# files from dpkg-buildpackage run in it, unpacked in <build>/debian-build/
# (cmake/DebianSource.sh, which also names a commit other than a release's
# with a snapshot version); outside a clone the .deb files alone come from a
# copy of the tree. The tarball from
# `cmake --install --strip` of this build (cmake/DebianPackages.cmake).
# Every member of each is stamped with SOURCE_DATE_EPOCH, the time of the
# commit built when it is unset.
#
# QORM_PACKAGE_MAINTAINER sets the packages' Maintainer field; the default is
# debian/control's.
#
# The symbols target (cmake --workflow --preset symbols) rewrites
# debian/libqormcommon1.symbols from this build's library
# (debian/update-symbols.sh): run it after adding or removing exported
# symbols, since the package build fails on any symbol the file does not list
# or the library lacks.
#
# Cross builds make no packages (neither target exists there): the packages
# are built for the machine that builds them, as dpkg-buildpackage does by
# default, and name its architecture.

set(QORM_PACKAGE_MAINTAINER "" CACHE STRING
  "Maintainer field of the Debian packages, \"Name <address>\" (default: debian/control's)")

find_package(Git QUIET)

if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_custom_target(packages
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DBINARY_DIR=${PROJECT_BINARY_DIR}
      -DOUT_DIR=${PROJECT_BINARY_DIR}
      -DNAME=${PROJECT_NAME}-${PROJECT_VERSION}-Linux
      -DVERSION=${PROJECT_VERSION}
      -DGIT=${GIT_EXECUTABLE}
      -DMAINTAINER=${QORM_PACKAGE_MAINTAINER}
      -P ${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake
    COMMENT "Debian packages and the binary tarball ${PROJECT_NAME}-${PROJECT_VERSION}-Linux.tar.gz"
    USES_TERMINAL
    VERBATIM)
  add_dependencies(packages QORMCommon)

  add_custom_target(symbols
    COMMAND ${PROJECT_SOURCE_DIR}/debian/update-symbols.sh
      $<TARGET_FILE:QORMCommon> ${PROJECT_VERSION}
    COMMENT "debian/libqormcommon1.symbols from the exported symbols of the library"
    VERBATIM)
endif()

# The source tarball: `cmake --build <dir> --target source-package`, or the
# source-package workflow preset, writes QORMCommon-<version>.tar.gz and its
# .sha256 into <dir>/ (cmake/SourcePackage.cmake).
add_custom_target(source-package
  COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DNAME=${PROJECT_NAME}-${PROJECT_VERSION} -DOUT_DIR=${PROJECT_BINARY_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/SourcePackage.cmake
  COMMENT "Source tarball ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz"
  VERBATIM)
