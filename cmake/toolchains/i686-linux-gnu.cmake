# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu; tests run
# under qemu-i386 (package qemu-user).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QORM_CROSS_TRIPLET i686-linux-gnu)
set(QORM_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
