# Cross build for 64-bit IBM Z Linux (big-endian) with Debian's
# g++-s390x-linux-gnu; tests run under qemu-s390x (package qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QORM_CROSS_TRIPLET s390x-linux-gnu)
set(QORM_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
