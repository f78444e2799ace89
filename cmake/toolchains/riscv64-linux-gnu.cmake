# Cross build for 64-bit RISC-V Linux with Debian's g++-riscv64-linux-gnu;
# tests run under qemu-riscv64 (package qemu-user).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(QORM_CROSS_TRIPLET riscv64-linux-gnu)
set(QORM_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
