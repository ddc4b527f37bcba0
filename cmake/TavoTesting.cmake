# Test registration.
#
# tavo_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [SIMULATED])
#   Builds one GoogleTest executable and registers each of its test cases with
#   ctest. With SIMULATED every test case runs in a fresh simulated unit (a
#   private view of the file system where the appliance's fixed paths such as
#   /etc, /tmp, /dev and /var are the unit's own), so it may use those paths.
#
# Each test has one label, "<area>.sim" or "<area>.host": the first word of
# the name (sdk, updater, tools) says what it tests; "sim" marks cases that
# run in a simulated unit (mostly waiting, so they can run with more jobs
# than cores), "host" the others. Select with ctest -L '\.sim$', -LE '^tools\.'.
include(GoogleTest)

set(TAVO_UNIT_TOOL ${PROJECT_SOURCE_DIR}/tools/unit)

# A cross build (tools/cross.sh) runs the host tests under qemu-user through
# CMAKE_CROSSCOMPILING_EMULATOR. Simulated units need this machine's own
# programs and namespaces, so there the SIMULATED programs are neither built
# by default nor registered; TAVO_CROSS_TESTS, when set, names the only host
# test programs built and registered (the bounded set of tools/cross.sh).
set(TAVO_CROSS_TESTS "" CACHE STRING "Cross builds: the host test programs to build and register (empty: all)")

function(tavo_add_test)
  cmake_parse_arguments(T "SIMULATED" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tavo_test_support tavosdk_static ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    if(T_SIMULATED OR (TAVO_CROSS_TESTS AND NOT T_NAME IN_LIST TAVO_CROSS_TESTS))
      set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()
  string(REGEX MATCH "^[a-z]+" area ${T_NAME})
  set(label ${area}.host)
  if(T_SIMULATED)
    # Each test case (and the listing of the cases) runs as
    # "tools/unit fresh -- <test binary> --gtest_filter=...".
    # The unit tool finds the build's programs through TAVO_BUILD_DIR, also
    # when the listing runs at build time, so any build directory works.
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
      "env;TAVO_BUILD_DIR=${CMAKE_BINARY_DIR};${TAVO_UNIT_TOOL};fresh;--")
    set(label ${area}.sim)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${label} TIMEOUT 300
    ENVIRONMENT "TAVO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# tavo_add_script_test(NAME <name> SCRIPT <file> CASES <cases...>)
#   Registers one ctest test "<name>.<case>" per case of a shell test script
#   run as "bash <file> <build dir> <case>" (each makes its own units).
function(tavo_add_script_test)
  cmake_parse_arguments(T "" "NAME;SCRIPT" "CASES" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  foreach(case ${T_CASES})
    add_test(NAME ${T_NAME}.${case} COMMAND bash ${T_SCRIPT} ${CMAKE_BINARY_DIR} ${case})
    set_tests_properties(${T_NAME}.${case} PROPERTIES
      LABELS tools.sim TIMEOUT 300
      ENVIRONMENT "TAVO_BUILD_DIR=${CMAKE_BINARY_DIR};TAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
