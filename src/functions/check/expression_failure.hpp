// An expression error as a check failure: its text, to be quoted in the check's own, or the
// interrupt it carries, passed on unchanged.
#pragma once

#include "functions/check/check_result.hpp"
#include "functions/expression/expression.hpp"

namespace velmora::functions::check {

inline CheckFailure expression_failure(ExpressionError error) {
  if (error.is_interrupt()) return CheckFailure::interrupted(std::move(error).to_pending_error());
  return CheckFailure(error.text());
}

}  // namespace velmora::functions::check
