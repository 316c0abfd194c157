// Helpers shared by the check tests: reading a Python expression into a model value, and the
// text of a check's outcome.
#pragma once

#include <string>

#include "functions/check/check_result.hpp"
#include "functions/tests/reading.hpp"

namespace velmora::functions::check::check_testing {

template <class T>
T read(const std::string& python) {
  return testing::value_of<T>(python, testing::Road::buffered_ref);
}

inline std::string text_of(const CheckResult& r) { return r ? r->text() : "pass"; }

}  // namespace velmora::functions::check::check_testing
