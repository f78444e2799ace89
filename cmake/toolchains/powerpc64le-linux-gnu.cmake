# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el) with
# Debian's g++-powerpc64le-linux-gnu; tests run under qemu-ppc64le (package
# qemu-user).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(QORM_CROSS_TRIPLET powerpc64le-linux-gnu)
set(QORM_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
