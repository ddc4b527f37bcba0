# Tests of the flash simulator (tools/flashsim): each case makes a chip in a
# fresh unit, serves it on /dev/mtd* and talks to the devices as the
# updater does. Paths are relative to this file so that it can be included
# from any directory.
set(FLASHSIM_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
foreach(area nor faults doc power)
  tavo_add_test(NAME tools_flashsim_${area}_sim_test
    SOURCES ${FLASHSIM_TEST_DIR}/flashsim_${area}_sim_test.cpp
    LIBS tavo_platform SIMULATED)
  add_dependencies(tools_flashsim_${area}_sim_test flashsim flashsim-image)
endforeach()

# The unit tool's flash (tools/unit.d/flash.sh), one ctest test per case.
tavo_add_script_test(NAME tools_flashsim_unit_tool SCRIPT ${FLASHSIM_TEST_DIR}/flashsim_unit_tool_test.sh
  CASES create persistence fresh)
