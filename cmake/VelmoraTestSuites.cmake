# Run by CTest for each GoogleTest program (see VelmoraTesting.cmake), with VELMORA_TEST_PROGRAM,
# VELMORA_TEST_NAME and VELMORA_TEST_LIST set: adds one entry per suite of the program.

if(NOT EXISTS "${VELMORA_TEST_PROGRAM}")
  # Not built: one entry that fails and says so.
  add_test("${VELMORA_TEST_NAME}" "${VELMORA_TEST_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${VELMORA_TEST_LIST}" OR "${VELMORA_TEST_PROGRAM}" IS_NEWER_THAN "${VELMORA_TEST_LIST}")
  execute_process(
    COMMAND "${VELMORA_TEST_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_status
    TIMEOUT 60)
  if(NOT listing_status EQUAL 0)
    # The program cannot even list its tests: run it whole, so that the failure is shown.
    file(REMOVE "${VELMORA_TEST_LIST}")
    add_test("${VELMORA_TEST_NAME}" "${VELMORA_TEST_PROGRAM}")
    return()
  endif()
  # Suite lines start in the first column ("Suite." or "Prefix/Suite.  # TypeParam = ...");
  # test lines are indented.
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(JOIN suites "\n" text)
  file(WRITE "${VELMORA_TEST_LIST}" "${text}\n")
endif()

file(STRINGS "${VELMORA_TEST_LIST}" suites)
foreach(suite IN LISTS suites)
  set(entry "${VELMORA_TEST_NAME}:${suite}")
  add_test("${entry}" "${VELMORA_TEST_PROGRAM}" "--gtest_filter=${suite}.*")
  set_tests_properties("${entry}" PROPERTIES SKIP_RETURN_CODE 77)
endforeach()
