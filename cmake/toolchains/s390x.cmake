# 64-bit IBM Z, big-endian (Debian's s390x): cross compiler
# s390x-linux-gnu-g++, tests under qemu-s390x. See common.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAVO_CROSS_ARCH s390x)
set(TAVO_CROSS_TRIPLET s390x-linux-gnu)
set(TAVO_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
