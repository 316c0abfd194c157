// Tables of reading cases for the agent tests: Python source text in, "ok" or the error
// text out, read on one of the roads of the serialization tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/tests/embedded_python.hpp"
#include "serialization/tests/reading.hpp"

namespace velmora::agent::testing {

using serialization::testing::outcome;
using serialization::testing::py_eval;
using serialization::testing::py_exec;
using serialization::testing::py_repr;
using serialization::testing::Road;
using serialization::testing::value_of;
using serialization::testing::written;

struct Case {
  const char* source;
  const char* expected;  // "ok" or the error text
};

template <class T>
void expect_outcomes(const std::vector<Case>& cases, Road road = Road::buffered_ref) {
  for (const Case& c : cases) EXPECT_EQ(outcome<T>(c.source, road), c.expected) << c.source;
}

// The outcome of the borrowed buffered reader alone (where the owned one differs on purpose).
template <class T>
std::string borrowed_outcome(const std::string& source) {
  auto r = serialization::testing::read_on<T>(Road::buffered_ref, source);
  return r ? "ok" : r.error();
}

inline const auto* const kEmbeddedPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

}  // namespace velmora::agent::testing
