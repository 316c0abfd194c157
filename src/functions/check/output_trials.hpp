// The randomised trials of compile-and-validate: a task's output expression run 100 times on
// fabricated raw results, each output judged valid for the parent function and different from
// the outputs before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora/random/chacha.hpp>

#include "functions/check/check_output_expression.hpp"

namespace velmora::functions::check {

inline constexpr std::uint64_t kOutputTrials = 100;

// What a task entry's raw result looks like: one number (a single scalar task), a list of n
// numbers summing to about 1 (a single vector task), n numbers drawn each on its own (a
// mapped scalar task), or one such list per instance (a mapped vector task).
struct OutputShape {
  enum class Kind { scalar, vector, scalars, vectors };
  Kind kind = Kind::scalar;
  std::uint64_t n = 0;
  std::vector<std::uint64_t> lengths;
};

// n weights, each uniform in [0.01, 1.0), divided by their sum, each as a decimal (0 where
// the quotient has none); drawn from the calling thread's generator.
std::vector<Decimal> random_normalized_decimals(std::uint64_t n);
TaskOutputOwned fabricate_raw_output(const OutputShape& shape);

// Whether an output is valid for the parent: a number in [-0.01, 1.01] for a scalar parent
// (no length), a list of `length` numbers summing to a value in [0.99, 1.01] for a vector one.
CheckResult judge_output(const std::string& label, const TaskOutputOwned& output, std::optional<std::uint64_t> length);

CheckResult run_output_trials(const std::string& label, const OutputShape& shape, std::optional<std::uint64_t> length,
                              const OutputEvaluation& evaluate);

}  // namespace velmora::functions::check
