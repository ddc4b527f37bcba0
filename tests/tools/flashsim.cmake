# Tests of the flash simulator (tools/flashsim): each case makes a chip in a
# fresh unit, serves it on /dev/mtd* and talks to the devices as the
# updater does. Paths are relative to this file so that it can be included
# from any directory.
set(FLASHSIM_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
foreach(area nor faults doc)
  tavo_add_test(NAME tools_flashsim_${area}_test
    SOURCES ${FLASHSIM_TEST_DIR}/flashsim_${area}_unit_test.cpp ${FLASHSIM_TEST_DIR}/flashsim_support.cpp
    LIBS tavo_platform IN_UNIT)
  target_include_directories(tools_flashsim_${area}_test PRIVATE ${FLASHSIM_TEST_DIR})
  add_dependencies(tools_flashsim_${area}_test flashsim flashsim-image)
endforeach()

# The unit tool's flash (tools/unit.d/flash.sh), one ctest test per case.
foreach(case create persistence fresh)
  add_test(NAME tools_flashsim_unit_tool.${case}
           COMMAND bash ${FLASHSIM_TEST_DIR}/flashsim_unit_tool_test.sh ${CMAKE_BINARY_DIR} ${case})
  set_tests_properties(tools_flashsim_unit_tool.${case} PROPERTIES
    LABELS in-unit TIMEOUT 300
    ENVIRONMENT "TAVO_BUILD_DIR=${CMAKE_BINARY_DIR};TAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endforeach()
