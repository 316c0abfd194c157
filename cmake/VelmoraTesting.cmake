# velmora_add_gtest(NAME SOURCES... LIBS...) builds one GoogleTest binary and registers
# every test in it with CTest. Tests find the shared conformance data through
# VELMORA_CONFORMANCE_DIR and skip when it is absent.
function(velmora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELMORA_CONFORMANCE_DIR="${VELMORA_CONFORMANCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
