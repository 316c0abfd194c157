#include "functions/check/output_trials.hpp"

#include <unordered_set>

#include <velmora/random/draws.hpp>

#include "serialization/canonical_json.hpp"

namespace velmora::functions::check {

namespace {

using Form = TaskOutputOwned::Form;

constexpr Decimal kHalf = *Decimal::from_scaled(5, 1);
constexpr Decimal kScalarLow = *Decimal::from_scaled(-1, 2);  // -0.01
constexpr Decimal kHigh = *Decimal::from_scaled(101, 2);      // 1.01
constexpr Decimal kSumLow = *Decimal::from_scaled(99, 2);     // 0.99

Decimal random_scalar(random::ThreadRng& rng) { return decimal_or(random::uniform_f64(rng, 0.01, 0.99), kHalf); }

std::vector<Decimal> normalized(random::ThreadRng& rng, std::uint64_t n) {
  std::vector<Decimal> out;
  const std::vector<double> weights = random::normalized_weight_floats(rng, static_cast<std::size_t>(n));
  out.reserve(weights.size());
  for (const double w : weights) out.push_back(decimal_or(w, Decimal()));
  return out;
}

std::string output_text(const TaskOutputOwned& output) {
  std::string out;
  serialization::write_json(out, output);
  return out;
}

}  // namespace

std::vector<Decimal> random_normalized_decimals(std::uint64_t n) {
  random::ThreadRng rng = random::thread_rng();
  return normalized(rng, n);
}

TaskOutputOwned fabricate_raw_output(const OutputShape& shape) {
  random::ThreadRng rng = random::thread_rng();
  switch (shape.kind) {
    case OutputShape::Kind::scalar: return TaskOutputOwned(random_scalar(rng));
    case OutputShape::Kind::vector: return TaskOutputOwned(normalized(rng, shape.n));
    case OutputShape::Kind::scalars: {
      std::vector<Decimal> out;
      out.reserve(static_cast<std::size_t>(shape.n));
      for (std::uint64_t i = 0; i < shape.n; ++i) out.push_back(random_scalar(rng));
      return TaskOutputOwned(std::move(out));
    }
    case OutputShape::Kind::vectors: {
      std::vector<std::vector<Decimal>> out;
      out.reserve(shape.lengths.size());
      for (const std::uint64_t length : shape.lengths) out.push_back(normalized(rng, length));
      return TaskOutputOwned(std::move(out));
    }
  }
  return TaskOutputOwned(Decimal());
}

CheckResult judge_output(const std::string& label, const TaskOutputOwned& output, std::optional<std::uint64_t> length) {
  switch (output.form()) {
    case Form::number: {
      const Decimal& x = std::get<Decimal>(output);
      if (length) {
        return "CV16: " + label + ": output expression produced scalar " + x.to_string() +
               " but parent is a vector function (expected a vector)";
      }
      if (x < kScalarLow || x > kHigh) {
        return "CV12: " + label + ": output expression produced scalar " + x.to_string() +
               " which is outside the valid range [-0.01, 1.01]";
      }
      return std::nullopt;
    }
    case Form::list: {
      const auto& xs = std::get<std::vector<Decimal>>(output);
      if (!length) {
        return "CV13: " + label + ": output expression produced a vector of length " + std::to_string(xs.size()) +
               " but parent is a scalar function (expected a scalar value)";
      }
      if (xs.size() != *length) {
        return "CV14: " + label + ": output expression produced a vector of length " + std::to_string(xs.size()) +
               " but parent function's output_length is " + std::to_string(*length);
      }
      Decimal sum;
      for (const Decimal& x : xs) sum = checked(decimal::checked_add(sum, x));
      if (sum < kSumLow || sum > kHigh) {
        return "CV15: " + label + ": output expression produced a vector summing to " + sum.to_string() +
               " which is outside the valid range [0.99, 1.01]";
      }
      return std::nullopt;
    }
    case Form::lists:
      return "CV17: " + label + ": output expression produced Vectors(" +
             std::to_string(std::get<std::vector<std::vector<Decimal>>>(output).size()) +
             " sub-vectors) which is not valid as a final function output";
    case Form::error: {
      std::string value;
      serialization::write_json_value(value, std::get<serialization::TaskOutputError>(output).error);
      return "CV17: " + label + ": output expression produced an error: " + value;
    }
  }
  return std::nullopt;
}

CheckResult run_output_trials(const std::string& label, const OutputShape& shape, std::optional<std::uint64_t> length,
                              const OutputEvaluation& evaluate) {
  std::unordered_set<std::string> seen;
  for (std::uint64_t t = 0; t < kOutputTrials; ++t) {
    auto out = evaluate(fabricate_raw_output(shape));
    if (!out) {
      return std::move(out.error())
          .quoted("CV10: " + label + ": output expression evaluation failed (trial " + std::to_string(t) + "): ");
    }
    if (CheckResult failure = judge_output(label, out.value(), length)) return failure;
    if (!seen.insert(output_text(out.value())).second) {
      return "CV11: " + label + ": output expression produced duplicate results across " + std::to_string(t + 1) +
             " randomized trials — the expression must derive its output from the raw task result, not return a "
             "fixed value";
    }
  }
  return std::nullopt;
}

}  // namespace velmora::functions::check
