# Shared part of the Linux cross toolchains: Debian's <triplet>-gcc/g++, the
# cross sysroot /usr/<triplet>, and qemu-user to run what was built.
#
# Set QORM_CROSS_TRIPLET and QORM_CROSS_QEMU, then include this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QORM_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QORM_CROSS_TRIPLET}-g++)

set(QORM_CROSS_SYSROOT /usr/${QORM_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${QORM_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables, and GoogleTest's test discovery, run under qemu-user;
# -L points its loader at the cross sysroot's libc and libstdc++.
find_program(QORM_QEMU_EXECUTABLE NAMES ${QORM_CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(QORM_QEMU_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QORM_QEMU_EXECUTABLE} -L ${QORM_CROSS_SYSROOT})
endif()
