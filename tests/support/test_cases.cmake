# Each GoogleTest case of a test program becomes a CTest test of its own, and
# after every ctest run the cases that skipped are listed with the reason each gave.

# Every case writes its result here, as XML; ctest empties the folder before it
# runs, so the list holds this run's cases only.
set(CLIPBUNDLE_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
set(results_for_programs ${CLIPBUNDLE_TEST_RESULTS})

# A case may take this long (in seconds) before it counts as hung and fails.
set(CLIPBUNDLE_CASE_TIMEOUT 300)

set(case_runner "")
if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  # Wine shows the build machine's root as drive Z:.
  set(results_for_programs "Z:${CLIPBUNDLE_TEST_RESULTS}")
  # The runner stops a hung program itself a little before ctest would, to say so.
  math(EXPR runner_limit "${CLIPBUNDLE_CASE_TIMEOUT} - 20")
  set(case_runner sh ${CMAKE_CURRENT_LIST_DIR}/run_under_wine.sh ${runner_limit} ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# Registers each case of the test program `name` with CTest. Cases are named
# by index, not by their parameters, whose bytes would change from run to run.
function(clipbundle_register_cases name)
  if(case_runner)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${case_runner}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
    XML_OUTPUT_DIR ${results_for_programs}
    PROPERTIES TIMEOUT ${CLIPBUNDLE_CASE_TIMEOUT})
  # Properties of chosen cases, set once ctest knows the cases (below).
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_case_properties.cmake)
  file(WRITE ${properties_file} "")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# Gives the cases of test program `name` whose CTest names match `regex` the
# test properties that follow, e.g. RUN_SERIAL ON or RESOURCE_LOCK name.
function(clipbundle_case_properties name regex)
  set(properties "")
  foreach(word IN LISTS ARGN)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/${name}_case_properties.cmake
    "foreach(case IN LISTS ${name}_TESTS)\n"
    "  if(case MATCHES [==[${regex}]==])\n"
    "    set_tests_properties(\"\${case}\" PROPERTIES${properties})\n"
    "  endif()\n"
    "endforeach()\n")
endfunction()

# ctest reads CTestCustom.cmake from the top of the build folder.
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_PRE_TEST [==[\"${CMAKE_COMMAND}\" -E rm -rf \"${CLIPBUNDLE_TEST_RESULTS}\"]==])\n"
  "set(CTEST_CUSTOM_POST_TEST [==[\"${CMAKE_COMMAND}\" \"-DRESULTS=${CLIPBUNDLE_TEST_RESULTS}\" -P \"${CMAKE_CURRENT_LIST_DIR}/skipped_cases.cmake\"]==])\n")
