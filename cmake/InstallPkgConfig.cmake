# Installs QORMCommon.pc, part of the Development component: run by
# cmake --install, after the variables qorm_pc_template (QORMCommon.pc.in with
# the project's values filled in, and @QORM_PC_PREFIX@ left for here),
# qorm_pc_to_prefix (the way from the .pc file's folder up to the prefix) and
# qorm_pc_libdir are set.
#
# Under /usr or /usr/local the .pc file names its prefix, and pkg-config leaves
# the system folders out of --cflags and --libs (for /usr, exactly
# -lQORMCommon); anywhere else the prefix is ${pcfiledir}/<the way up>, so
# that the installed tree still works when it is moved or unpacked elsewhere.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
  string(REGEX REPLACE "/+$" "" QORM_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(QORM_PC_PREFIX "\${pcfiledir}/${qorm_pc_to_prefix}")
endif()
get_filename_component(qorm_pc_dir "${qorm_pc_template}" DIRECTORY)
configure_file("${qorm_pc_template}" "${qorm_pc_dir}/pc-install/QORMCommon.pc" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${qorm_pc_libdir}/pkgconfig"
  TYPE FILE FILES "${qorm_pc_dir}/pc-install/QORMCommon.pc")
