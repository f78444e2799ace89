# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; tests
# run under qemu-aarch64 (package qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QORM_CROSS_TRIPLET aarch64-linux-gnu)
set(QORM_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
