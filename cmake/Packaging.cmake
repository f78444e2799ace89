# CPack: two Debian packages and one tarball.
#
#   libqormcommon1     the shared library, named after its SONAME
#   libqormcommon-dev  headers, the .so link, the CMake package and the .pc;
#                      depends on libqormcommon1 of the very same version
#   QORMCommon-<version>-Linux.tar.gz  both together, as a prefix: include/
#                      and lib/ right under its top folder
#
# The install prefix of the build is the .deb files' prefix: configure with
# CMAKE_INSTALL_PREFIX=/usr (the package preset does) so that the library
# lands in Debian's multiarch directory. The tarball holds the same tree
# without the /usr (cmake/CPackProjectConfig.cmake).

set(CPACK_PACKAGE_NAME QORMCommon)
set(CPACK_PACKAGE_VENDOR "QORMCommon developers")
set(CPACK_PACKAGE_CONTACT "QORMCommon developers <qormcommon@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake)
set(CPACK_GENERATOR DEB TGZ)

# Reproducible packages: cpack stamps every member of the .deb files and the
# tarball with SOURCE_DATE_EPOCH; CPackProjectConfig.cmake sets it to the time
# of the commit when it is unset. The folders the install creates get fixed
# modes instead of the builder's umask.
find_package(Git QUIET)
set(CPACK_QORM_GIT "${GIT_EXECUTABLE}")
set(CPACK_QORM_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CPACK_SOURCE_GENERATOR "")

# One .deb per component; the tarball holds everything.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

string(TOLOWER "lib${PROJECT_NAME}${PROJECT_VERSION_MAJOR}" qorm_runtime_package)
string(TOLOWER "lib${PROJECT_NAME}-dev" qorm_development_package)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${qorm_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg-shlibdeps (dpkg-dev) fills in the C and C++ runtime dependencies.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "${PROJECT_DESCRIPTION}.\nThis package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${qorm_development_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${qorm_runtime_package} (= ${CPACK_PACKAGE_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "${PROJECT_DESCRIPTION}.\nThis package holds the headers, the CMake package and the pkg-config file.")

include(CPack)

# The source tarball: `cmake --build <dir> --target source-package`, or the
# source-package workflow preset, writes QORMCommon-<version>.tar.gz and its
# .sha256 into <dir>/ (cmake/SourcePackage.cmake).
add_custom_target(source-package
  COMMAND ${CMAKE_COMMAND} -DGIT=${GIT_EXECUTABLE} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DNAME=${PROJECT_NAME}-${PROJECT_VERSION} -DOUT_DIR=${PROJECT_BINARY_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/SourcePackage.cmake
  COMMENT "Source tarball ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz"
  VERBATIM)
