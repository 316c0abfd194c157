// Whether a task's output expression is fair: run over raw results that sweep their whole
// range, the output of a scalar parent must reach near 0 and near 1 and average about 0.5;
// each element of a vector parent's output must reach near 0 and near 1 and average about
// 1/L. 1000 trials; an output of another shape ends the check as passing (its shape is
// compile-and-validate's to judge).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "functions/check/check_result.hpp"
#include "functions/check/decimal_vectors.hpp"
#include "serialization/task_output.hpp"

namespace velmora::functions::check {

using serialization::TaskOutputOwned;

// The shape of the raw results: one number (trial i gives i / 999), one vector of n numbers
// (`systematic_vector`), or one number per mapped instance (`mapped_ramp`).
struct RawForm {
  enum class Kind { number, vector, mapped };
  Kind kind = Kind::number;
  std::uint64_t n = 0;
};

inline constexpr std::uint64_t kOutputProbeTrials = 1000;

// Trial i of n: for i > 0 element (i - 1) mod n climbs from 0 to 1 in steps while the others
// share the rest; n = 0 gives [], n = 1 gives [1], i = 0 gives zeros.
std::vector<Decimal> systematic_vector(std::uint64_t i, std::uint64_t n);
// The same climb over one number per instance, the other instances at 0.001 / n.
std::vector<Decimal> mapped_ramp(std::uint64_t i, std::uint64_t n);
TaskOutputOwned probe_raw_output(const RawForm& form, std::uint64_t trial);

// The task's output expression on one raw result: the output, or the failure (the expression
// error's text, or an interrupt). The raw result is only lent: the trials reuse its storage.
using OutputEvaluation = std::function<Result<TaskOutputOwned, CheckFailure>(const TaskOutputOwned& raw)>;

CheckResult check_scalar_output_expression(std::uint64_t task_index, const RawForm& form,
                                           const OutputEvaluation& evaluate);
// L is the parent's output length.
CheckResult check_vector_output_expression(std::uint64_t task_index, const RawForm& form, std::uint64_t length,
                                           const OutputEvaluation& evaluate);

}  // namespace velmora::functions::check
