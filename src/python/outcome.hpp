// What a module function's body returns, and what the conversion steps of the model hand it:
// a new reference to the result, or a pending error. Internal faults unwind as InternalFault
// and are caught by the call frame.
#pragma once

#include <utility>
#include <variant>

#include "python/errors.hpp"
#include "python/py_ref.hpp"
#include "python/result.hpp"

namespace velmora::python {

using Outcome = std::variant<PyRef, PendingError>;

// Turns a conversion result into an outcome by the ValueError rule.
inline Outcome outcome_of(Result<PyRef, ConversionError> r) {
  if (r) return std::move(r).value();
  return to_value_error(r.error());
}

}  // namespace velmora::python
