// Where a test finds the shared conformance data, and the one way it skips when the data is absent.
//
//   const auto dir = velmora::conformance::path("jmespath");
//   VELMORA_SKIP_WITHOUT_CONFORMANCE(dir);
//
// The data set as a whole being absent is a skip with the reason "conformance data not found at
// <path>"; a file missing from a data set that is present is a failure.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

// Not velmora::testing: inside namespace velmora that would hide GoogleTest's ::testing.
namespace velmora::conformance {

// The folder (or file) `name` of the conformance data, e.g. "starlark" or "rand/x.json".
inline std::filesystem::path path(std::string_view name) {
  return std::filesystem::path(VELMORA_CONFORMANCE_DIR) / name;
}

}  // namespace velmora::conformance

// Skips the running test (from its body, SetUp or a helper returning void) when `where` does not exist.
#define VELMORA_SKIP_WITHOUT_CONFORMANCE(where)                                                  \
  do {                                                                                           \
    const std::filesystem::path velmora_conformance_where_ = (where);                            \
    if (!std::filesystem::exists(velmora_conformance_where_))                                    \
      GTEST_SKIP() << "conformance data not found at " << velmora_conformance_where_.string();   \
  } while (false)
