#include "functions/check/output_trials.hpp"

#include <algorithm>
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

Decimal random_scalar(random::ThreadRng& rng) { return decimal_or(random::uniform_f64(rng, 0.01, 0.99), kHalf); }

// n normalised weights as decimals into `out`; `weights` is scratch for their floats.
void normalized(random::ThreadRng& rng, std::uint64_t n, std::vector<double>& weights, std::vector<Decimal>& out) {
  random::normalized_weight_floats(rng, static_cast<std::size_t>(n), weights);
  out.clear();
  out.reserve(weights.size());
  for (const double w : weights) out.push_back(decimal_or(w, Decimal()));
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
// when those doubles are equal bit for bit, and the doubles are kept instead of the texts. (Every
// output that gets here passed `judge_output`, so all have one form; an error form, which never
// does, is kept as its text.)
class SeenOutputs {
 public:
  // False when an output with the same text was seen before.
  bool insert(const TaskOutputOwned& output) {
    const std::size_t start = keys_.size();
    append_key(output);
    const std::size_t length = keys_.size() - start;
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = start; i < keys_.size(); ++i) hash = mix(hash ^ keys_[i]);
    if (2 * (starts_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint32_t>(starts_.size() + 1);
        starts_.push_back(start);
        hashes_.push_back(hash);
        return true;
      }
      const std::size_t other = slots_[slot] - 1;
      if (hashes_[other] != hash) continue;
      const std::size_t other_start = starts_[other];
      const std::size_t other_end = other + 1 < starts_.size() ? starts_[other + 1] : start;
      if (other_end - other_start == length &&
          std::equal(keys_.begin() + static_cast<std::ptrdiff_t>(start), keys_.end(),
                     keys_.begin() + static_cast<std::ptrdiff_t>(other_start))) {
        keys_.resize(start);
        return false;
      }
    }
  }

 private:
  static std::uint64_t mix(std::uint64_t x) {
    x *= 0xBF58476D1CE4E5B9ULL;
    return x ^ (x >> 31);
  }

  void append_numbers(const std::vector<Decimal>& xs) {
    keys_.push_back(xs.size());
    for (const Decimal& x : xs) keys_.push_back(std::bit_cast<std::uint64_t>(x.to_f64()));
  }

  void append_key(const TaskOutputOwned& output) {
    keys_.push_back(static_cast<std::uint64_t>(output.form()));
    switch (output.form()) {
      case Form::number: keys_.push_back(std::bit_cast<std::uint64_t>(std::get<0>(output).to_f64())); return;
      case Form::list: append_numbers(std::get<1>(output)); return;
      case Form::lists:
        keys_.push_back(std::get<2>(output).size());
        for (const auto& row : std::get<2>(output)) append_numbers(row);
        return;
      case Form::error: {
        std::string text;
        serialization::write_json(text, output);
        keys_.push_back(text.size());
        for (std::size_t i = 0; i < text.size(); i += 8) {
          std::uint64_t word = 0;
          std::memcpy(&word, text.data() + i, std::min<std::size_t>(8, text.size() - i));
          keys_.push_back(word);
        }
        return;
      }
    }
  }

  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(256, 2 * slots_.size()), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < hashes_.size(); ++i) {
      std::size_t slot = hashes_[i] & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
  }

  std::vector<std::uint64_t> keys_;    // per output: form, then counts and the bits of each number
  std::vector<std::size_t> starts_;    // where each output's key starts in keys_
  std::vector<std::uint64_t> hashes_;  // each output's hash
  std::vector<std::uint32_t> slots_;   // open addressing: 1 + the output's index, 0 when free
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
