# Test registration.
#
# tavo_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [IN_UNIT])
#   Builds one GoogleTest executable and registers each of its test cases with
#   ctest. With IN_UNIT every test case runs in a fresh simulated unit (a
#   private view of the file system where the appliance's fixed paths such as
#   /etc, /tmp, /dev and /var are the unit's own), so it may use those paths.
include(GoogleTest)

set(TAVO_UNIT_TOOL ${PROJECT_SOURCE_DIR}/tools/unit)

function(tavo_add_test)
  cmake_parse_arguments(T "IN_UNIT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tavo_test_support tavosdk_static ${T_LIBS} GTest::gmock GTest::gtest_main)
  set(labels unit-free)
  if(T_IN_UNIT)
    # Each test case (and the listing of the cases) runs as
    # "tools/unit fresh -- <test binary> --gtest_filter=...".
    # The unit tool finds the build's programs through TAVO_BUILD_DIR, also
    # when the listing runs at build time, so any build directory works.
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
      "env;TAVO_BUILD_DIR=${CMAKE_BINARY_DIR};${TAVO_UNIT_TOOL};fresh;--")
    set(labels in-unit)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${labels} TIMEOUT 300
    ENVIRONMENT "TAVO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
