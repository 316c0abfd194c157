// An interpreter embedded in the C++ test binary, started once for all tests.
#pragma once

#include <gtest/gtest.h>

#include "python/py_ref.hpp"

namespace velmora::testing {

class EmbeddedPython : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!Py_IsInitialized()) Py_Initialize();
  }
};

}  // namespace velmora::testing
