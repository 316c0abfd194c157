#include "functions/check/output_trials.hpp"

#include "functions/check/decimal_powers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <velmora/random/draws.hpp>

#include "serialization/canonical_json.hpp"

namespace velmora::functions::check {

namespace {

using Form = TaskOutputOwned::Form;

constexpr Decimal kHalf = *Decimal::from_scaled(5, 1);
constexpr Decimal kScalarLow = *Decimal::from_scaled(-1, 2);  // -0.01
constexpr Decimal kHigh = *Decimal::from_scaled(101, 2);      // 1.01
constexpr Decimal kSumLow = *Decimal::from_scaled(99, 2);     // 0.99

Decimal random_scalar(random::ThreadRng& rng) {
  return Decimal::from_f64_or(random::uniform_f64(rng, 0.01, 0.99), kHalf);
}

// n normalised weights as decimals into `out`; `weights` is scratch for their floats.
void normalized(random::ThreadRng& rng, std::uint64_t n, std::vector<double>& weights, std::vector<Decimal>& out) {
  random::normalized_weight_floats(rng, static_cast<std::size_t>(n), weights);
  out.clear();
  out.reserve(weights.size());
  for (const double w : weights) out.push_back(Decimal::from_f64_or(w, Decimal()));
}

using powers::u128;
using powers::kMantissaLimit;
using powers::kPowers;
using powers::kRaisable;

// Whether xs added in order from zero sums to a value in [0.99, 1.01], decided from the exact sum
// when the magnitudes together stay below 2^96 at the largest scale among them: then no partial
// sum needs rounding and the decimal sum is that exact value. None when that does not hold.
std::optional<bool> sum_in_unit_range(const std::vector<Decimal>& xs) {
  std::uint32_t scale = 2;
  for (const Decimal& x : xs) scale = std::max(scale, x.scale());
  u128 positive = 0, negative = 0;
  for (const Decimal& x : xs) {
    const std::uint32_t raise = scale - x.scale();
    const u128 m = x.mantissa();
    if (m > kRaisable[raise]) return std::nullopt;
    (x.is_negative() ? negative : positive) += m * kPowers[raise];
    if (positive + negative >= kMantissaLimit) return std::nullopt;
  }
  if (negative > positive) return false;
  const u128 sum = positive - negative;
  return sum >= 99 * kPowers[scale - 2] && sum <= 101 * kPowers[scale - 2];
}

template <std::size_t I>
auto& form_of(TaskOutputOwned& output) {
  if (output.index() != I) output.template emplace<I>();
  return std::get<I>(output);
}

// The raw results of the trials, one after the other in one reused output: the lists it holds
// keep their storage from trial to trial.
class Fabricator {
 public:
  void fill(const OutputShape& shape, TaskOutputOwned& out) {
    random::ThreadRng rng = random::thread_rng();
    switch (shape.kind) {
      case OutputShape::Kind::scalar: out.emplace<0>(random_scalar(rng)); return;
      case OutputShape::Kind::vector: normalized(rng, shape.n, weights_, form_of<1>(out)); return;
      case OutputShape::Kind::scalars: {
        std::vector<Decimal>& list = form_of<1>(out);
        list.clear();
        list.reserve(static_cast<std::size_t>(shape.n));
        for (std::uint64_t i = 0; i < shape.n; ++i) list.push_back(random_scalar(rng));
        return;
      }
      case OutputShape::Kind::vectors: {
        std::vector<std::vector<Decimal>>& rows = form_of<2>(out);
        rows.resize(shape.lengths.size());
        for (std::size_t i = 0; i < rows.size(); ++i) normalized(rng, shape.lengths[i], weights_, rows[i]);
        return;
      }
    }
  }

 private:
  std::vector<double> weights_;
};

// The outputs of the trials so far, compared as their JSON texts are: CV11 is about equal texts.
// A number is written as the shortest text that reads back as its double (`Decimal::to_f64`;
// "-0.0" apart from "0.0"), so for outputs of one form and length the texts are equal exactly
// when those doubles are equal bit for bit. Each output is kept as its shape and its decimals,
// hashed by its shape and the double of its first number only, and compared number by number
// only with the outputs it shares that hash with (rarely any, unless the outputs repeat).
// (Every output that gets here passed `judge_output`, so all have one form; an error form,
// which never does, is kept as its text.)
class SeenOutputs {
 public:
  // False when an output with the same text was seen before.
  bool insert(const TaskOutputOwned& output) {
    const std::size_t shape_start = shape_.size(), number_start = numbers_.size();
    append(output);
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = shape_start; i < shape_.size(); ++i) hash = mix(hash ^ shape_[i]);
    if (numbers_.size() > number_start) hash = mix(hash ^ bits(numbers_[number_start]));
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint32_t>(entries_.size() + 1);
        entries_.push_back({shape_start, number_start, hash});
        return true;
      }
      const std::size_t other = slots_[slot] - 1;
      if (entries_[other].hash != hash || !same(other, shape_start, number_start)) continue;
      shape_.resize(shape_start);
      numbers_.resize(number_start);
      return false;
    }
  }

 private:
  struct Entry {
    std::size_t shape, numbers;  // where the output starts in shape_ and numbers_
    std::uint64_t hash;
  };

  static std::uint64_t mix(std::uint64_t x) {
    x *= 0xBF58476D1CE4E5B9ULL;
    return x ^ (x >> 31);
  }

  static std::uint64_t bits(const Decimal& x) { return std::bit_cast<std::uint64_t>(x.to_f64()); }

  // Whether kept output `other` has the text of the output just appended (from the starts given).
  bool same(std::size_t other, std::size_t shape_start, std::size_t number_start) const {
    const Entry& e = entries_[other];
    const std::size_t shape_end = other + 1 < entries_.size() ? entries_[other + 1].shape : shape_start;
    const std::size_t number_end = other + 1 < entries_.size() ? entries_[other + 1].numbers : number_start;
    if (shape_end - e.shape != shape_.size() - shape_start ||
        !std::equal(shape_.begin() + static_cast<std::ptrdiff_t>(shape_start), shape_.end(),
                    shape_.begin() + static_cast<std::ptrdiff_t>(e.shape))) {
      return false;
    }
    if (number_end - e.numbers != numbers_.size() - number_start) return false;
    for (std::size_t i = 0; i < number_end - e.numbers; ++i) {
      if (bits(numbers_[e.numbers + i]) != bits(numbers_[number_start + i])) return false;
    }
    return true;
  }

  void append_numbers(const std::vector<Decimal>& xs) {
    if (numbers_.capacity() == 0) numbers_.reserve(xs.size() * kOutputTrials);
    shape_.push_back(xs.size());
    numbers_.insert(numbers_.end(), xs.begin(), xs.end());
  }

  void append(const TaskOutputOwned& output) {
    shape_.push_back(static_cast<std::uint64_t>(output.form()));
    switch (output.form()) {
      case Form::number: numbers_.push_back(std::get<0>(output)); return;
      case Form::list: append_numbers(std::get<1>(output)); return;
      case Form::lists:
        shape_.push_back(std::get<2>(output).size());
        for (const auto& row : std::get<2>(output)) append_numbers(row);
        return;
      case Form::error: {
        std::string text;
        serialization::write_json(text, output);
        shape_.push_back(text.size());
        for (std::size_t i = 0; i < text.size(); i += 8) {
          std::uint64_t word = 0;
          std::memcpy(&word, text.data() + i, std::min<std::size_t>(8, text.size() - i));
          shape_.push_back(word);
        }
        return;
      }
    }
  }

  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(256, 2 * slots_.size()), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t slot = entries_[i].hash & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
  }

  std::vector<std::uint64_t> shape_;  // per output: form, then counts (an error: its text)
  std::vector<Decimal> numbers_;      // per output: its numbers in order
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // open addressing: 1 + the output's index, 0 when free
};

}  // namespace

std::vector<Decimal> random_normalized_decimals(std::uint64_t n) {
  random::ThreadRng rng = random::thread_rng();
  std::vector<double> weights;
  std::vector<Decimal> out;
  normalized(rng, n, weights, out);
  return out;
}

TaskOutputOwned fabricate_raw_output(const OutputShape& shape) {
  TaskOutputOwned out(Decimal{});
  Fabricator().fill(shape, out);
  return out;
}

CheckResult judge_output(const std::string& label, const TaskOutputOwned& output, std::optional<std::uint64_t> length) {
  switch (output.form()) {
    case Form::number: {
      const Decimal& x = std::get<Decimal>(output);
      if (length) {
        return "CV16: " + label + ": output expression produced scalar " + x.to_string() +
               " but parent is a vector function (expected a vector)";
      }
      // Most outputs have no sign and lie below 1 (a mantissa below 10^scale): inside the range.
      if (!x.is_negative() && x.scale() < kPowers.size() && x.mantissa() < kPowers[x.scale()]) return std::nullopt;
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
      if (sum_in_unit_range(xs) == std::optional<bool>(true)) return std::nullopt;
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
  SeenOutputs seen;
  Fabricator fabricator;
  TaskOutputOwned raw(Decimal{});
  for (std::uint64_t t = 0; t < kOutputTrials; ++t) {
    fabricator.fill(shape, raw);
    auto out = evaluate(raw);
    if (!out) {
      return std::move(out.error())
          .quoted("CV10: " + label + ": output expression evaluation failed (trial " + std::to_string(t) + "): ");
    }
    if (CheckResult failure = judge_output(label, out.value(), length)) return failure;
    if (!seen.insert(out.value())) {
      return "CV11: " + label + ": output expression produced duplicate results across " + std::to_string(t + 1) +
             " randomized trials — the expression must derive its output from the raw task result, not return a "
             "fixed value";
    }
  }
  return std::nullopt;
}

}  // namespace velmora::functions::check
