# 32-bit ARM, little-endian, hard float (Debian's armhf): cross compiler
# arm-linux-gnueabihf-g++, tests under qemu-arm. See common.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAVO_CROSS_ARCH armhf)
set(TAVO_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAVO_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
