# velmora_add_gtest(NAME SOURCES... LIBS...) builds one GoogleTest program and registers it with
# CTest as one entry per test suite, "<program>:<suite>", each running the suite's cases in one
# process. The suites are listed from the built program when CTest starts, so tests added to a
# program need no registration of their own. An entry whose every case skipped is reported as
# skipped (the program exits with 77, see testing/main.cpp); with --output-on-failure a failing
# entry shows the failing cases only.
#
# Tests find the shared conformance data through velmora/testing/conformance.hpp (or the
# VELMORA_CONFORMANCE_DIR definition) and skip, with its path as the reason, when it is absent.

# The shared main and the conformance helper.
add_library(velmora_gtest_main STATIC "${CMAKE_CURRENT_LIST_DIR}/testing/main.cpp")
target_link_libraries(velmora_gtest_main PUBLIC GTest::gtest)
target_include_directories(velmora_gtest_main PUBLIC "${CMAKE_CURRENT_LIST_DIR}/testing")
target_compile_definitions(velmora_gtest_main PUBLIC VELMORA_CONFORMANCE_DIR="${VELMORA_CONFORMANCE_DIR}")

function(velmora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmora_gtest_main)
  # Test code is compiled without optimisation: two thirds of its compile time is spent
  # optimising, while the code under test keeps the build's own flags in its libraries.
  target_compile_options(${name} PRIVATE -O0)

  # Read by CTest before it runs: lists the program's suites (again only when the program is
  # newer than the list) and adds one entry per suite.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(VELMORA_TEST_PROGRAM \"$<TARGET_FILE:${name}>\")
set(VELMORA_TEST_NAME \"${name}\")
set(VELMORA_TEST_LIST \"${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt\")
include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VelmoraTestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
