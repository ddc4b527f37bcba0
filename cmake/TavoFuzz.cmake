# The fuzzing build (-DTAVO_FUZZ=ON, clang only; tools/fuzz.sh drives it).
#
# Every object of the build is compiled with coverage for libFuzzer and
# checked by AddressSanitizer and UndefinedBehaviorSanitizer, so that the
# library code a harness reaches guides the fuzzer and every overrun or
# undefined operation in it stops the run. The harnesses themselves
# (fuzz/CMakeLists.txt) are linked with libFuzzer's driver; every other
# program of the build links only the sanitizers' runtimes. The tests and
# the benchmarks are left out of this build.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAVO_FUZZ needs clang (CC=clang-14 CXX=clang++-14, see tools/setup_fuzz.sh)")
endif()
if(TAVO_SANITIZE)
  message(FATAL_ERROR "TAVO_FUZZ carries its own sanitizers: leave TAVO_SANITIZE off")
endif()

set(TAVO_BUILD_TESTS OFF CACHE BOOL "Build the tests" FORCE)
set(TAVO_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)

# -O1 -g1: the reports keep functions and lines; -fno-sanitize-recover: the
# first undefined operation ends the run like a crash, so the fuzzer keeps it.
add_compile_options(-O1 -g1 -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

# The link flags of a harness: libFuzzer's driver and main.
set(TAVO_FUZZ_LINK_OPTIONS -fsanitize=fuzzer,address,undefined)
