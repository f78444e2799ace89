# Read by cpack once for each generator. The .deb files install under the
# build's prefix (/usr); the tarball is a prefix of its own, include/ and lib/
# right under its top folder, so that CMAKE_PREFIX_PATH or PKG_CONFIG_PATH can
# point into it wherever it is unpacked.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
