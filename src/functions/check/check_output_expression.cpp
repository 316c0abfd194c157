#include "functions/check/check_output_expression.hpp"

#include "functions/check/decimal_powers.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace velmora::functions::check {

namespace {

using Form = TaskOutputOwned::Form;

constexpr Decimal kLowest = *Decimal::from_scaled(1, 2);     // 0.01: the largest passing minimum
constexpr Decimal kHighest = *Decimal::from_scaled(99, 2);   // 0.99: the smallest passing maximum
constexpr Decimal kMeanLow = *Decimal::from_scaled(4, 1);    // 0.4
constexpr Decimal kMeanHigh = *Decimal::from_scaled(6, 1);   // 0.6
constexpr Decimal kSpreadLow = *Decimal::from_scaled(8, 1);  // 0.8 of 1/L
constexpr Decimal kSpreadHigh = *Decimal::from_scaled(12, 1);  // 1.2 of 1/L

// The hot element and its value for trial i > 0 of n > 1.
std::pair<std::uint64_t, double> climb(std::uint64_t i, std::uint64_t n) {
  const std::uint64_t k = (i - 1) % n;
  const std::uint64_t q = (i - 1) / n;
  const double c = n > 499 ? 0.5 : std::min(1.0, static_cast<double>(q) / static_cast<double>(999 / n - 1));
  return {k, c};
}

using powers::u128;
using powers::kMantissaLimit;
using powers::kPowers;
using powers::kRaisable;

constexpr std::array<u128, 29> kRaisableIn128 = [] {
  std::array<u128, 29> r{};
  for (std::size_t k = 0; k < r.size(); ++k) r[k] = ~u128{0} / kPowers[k];
  return r;
}();

// A value without sign below about 3.4e10 as a whole number of units of the 28th place: such
// keys compare as the values do. kNoKey for other values.
constexpr u128 kNoKey = ~u128{0};
inline u128 key_of(const Decimal& x) {
  if (x.is_negative()) return kNoKey;
  const std::uint32_t raise = Decimal::kMaxScale - x.scale();
  const u128 m = x.mantissa();
  // Mostly a mantissa of 64 bits raised by at most 10^19: one 64-bit product.
  if ((m >> 64) == 0 && raise <= 19) return u128{static_cast<std::uint64_t>(m)} * static_cast<std::uint64_t>(kPowers[raise]);
  return m < kRaisableIn128[raise] ? m * kPowers[raise] : kNoKey;
}

struct Tracked {
  Decimal min = Decimal::one(), max = Decimal(), sum = Decimal();
  u128 min_key = kPowers[Decimal::kMaxScale], max_key = 0;  // min and max as keys
  void add(const Decimal& x) {
    const u128 key = key_of(x);
    // Keys compare as the values do when all three have one; otherwise the decimals compare.
    const bool keyed = key != kNoKey && min_key != kNoKey && max_key != kNoKey;
    if (keyed ? key < min_key : x < min) {
      min = x;
      min_key = key;
    }
    if (keyed ? key > max_key : x > max) {
      max = x;
      max_key = key;
    }
    // The common case of the decimal sum inline: two values without sign, neither zero (a zero
    // gives way to the other as it stands), the aligned total below 2^96 (no rounding): the
    // total at the larger scale, as the decimal addition gives it.
    if (!x.is_negative() && !sum.is_negative() && !sum.is_zero() && !x.is_zero()) {
      const std::uint32_t sa = sum.scale(), sb = x.scale();
      const std::uint32_t scale = std::max(sa, sb);
      const std::uint32_t raise = sa > sb ? sa - sb : sb - sa;
      const u128 low = sa > sb ? x.mantissa() : sum.mantissa();  // the one at the smaller scale
      if (low <= kRaisable[raise]) {
        const u128 total = (sa > sb ? sum.mantissa() : x.mantissa()) + low * kPowers[raise];
        if (total < kMantissaLimit) {
          sum = *Decimal::from_parts(false, total, scale);
          return;
        }
      }
    }
    sum = checked(decimal::checked_add(sum, x));
  }
  Decimal mean() const { return checked(decimal::checked_div(sum, Decimal::from_u64(kOutputProbeTrials))); }
};

std::string index_text(std::uint64_t task_index) { return "Task [" + std::to_string(task_index) + "]"; }

// i / 999 read as a decimal from the double, the ramp of the probes. Every check walks the same
// 1,000 values, so they are converted once per process.
const std::vector<Decimal>& ramp_table() {
  static const std::vector<Decimal> table = [] {
    std::vector<Decimal> values;
    values.reserve(kOutputProbeTrials);
    for (std::uint64_t k = 0; k < kOutputProbeTrials; ++k) {
      values.push_back(decimal_or(static_cast<double>(k) / 999.0, Decimal()));
    }
    return values;
  }();
  return table;
}

Decimal ramp(std::uint64_t i) {
  const std::vector<Decimal>& table = ramp_table();
  return i < table.size() ? table[static_cast<std::size_t>(i)] : decimal_or(static_cast<double>(i) / 999.0, Decimal());
}

// The numbers of one step of the probes (trials q·n + 1 to q·n + n): the climbing element's and
// the others'.
struct ProbeStep {
  Decimal hot, other;
};
using ProbeSteps = std::vector<ProbeStep>;

// Every step of the probes of a list form of n > 1 elements, converted once per thread for the
// last few forms probed: the checks of a function probe the same lengths call after call (as
// `ramp` serves the scalar probes). Each step's numbers are those `systematic_vector` or
// `mapped_ramp` give.
std::shared_ptr<const ProbeSteps> probe_steps(RawForm::Kind kind, std::uint64_t n) {
  struct Kept {
    RawForm::Kind kind = RawForm::Kind::vector;
    std::uint64_t n = 0;
    std::shared_ptr<const ProbeSteps> steps;
  };
  constexpr std::size_t kKept = 4;
  struct Recent {
    std::array<Kept, kKept> kept;
    std::size_t next = 0;
  };
  // On the heap, reached through one pointer: the module's thread-local block stays small.
  thread_local std::unique_ptr<Recent> recent;
  if (!recent) recent = std::make_unique<Recent>();
  auto& [kept, next] = *recent;
  for (const Kept& k : kept) {
    if (k.steps && k.kind == kind && k.n == n) return k.steps;
  }
  auto steps = std::make_shared<ProbeSteps>();
  const std::uint64_t count = (kOutputProbeTrials - 2) / n + 1;  // trials 1 .. 999
  steps->reserve(static_cast<std::size_t>(count));
  for (std::uint64_t q = 0; q < count; ++q) {
    const double c = climb(q * n + 1, n).second;
    const double other = kind == RawForm::Kind::vector ? (1.0 - c) / static_cast<double>(n - 1)
                                                       : 0.001 / static_cast<double>(n);
    steps->push_back({decimal_or(c, Decimal()), decimal_or(other, Decimal())});
  }
  kept[next] = {kind, n, steps};
  next = (next + 1) % kKept;
  return steps;
}

// The raw results of the probes trial by trial, written into one reused output: between trials
// of a step only the two changed positions are rewritten. Each trial gives the list
// `probe_raw_output` gives.
class Probes {
 public:
  explicit Probes(const RawForm& form) : form_(form) {
    if (form.kind != RawForm::Kind::number && form.n > 1) steps_ = probe_steps(form.kind, form.n);
  }

  const TaskOutputOwned& at(std::uint64_t i) {
    const std::uint64_t n = form_.n;
    if (form_.kind == RawForm::Kind::number) {
      if (i < ramp_.size()) {
        std::get<0>(raw_) = ramp_[static_cast<std::size_t>(i)];
      } else {
        raw_.emplace<0>(ramp(i));
      }
      return raw_;
    }
    if (n <= 1 || i == 0) {
      raw_ = probe_raw_output(form_, i);
      filled_ = false;
      return raw_;
    }
    // Trial i is element k of step q; the checks go through the trials in order, so the next
    // trial's place follows without a division.
    std::uint64_t k, q;
    if (filled_ && i == i_ + 1) {
      k = k_ + 1 == n ? 0 : k_ + 1;
      q = k == 0 ? q_ + 1 : q_;
    } else {
      k = (i - 1) % n;
      q = (i - 1) / n;
    }
    const ProbeStep& step = (*steps_)[static_cast<std::size_t>(q)];
    auto& list = raw_.index() == 1 ? std::get<1>(raw_) : raw_.emplace<1>();
    if (!filled_ || !step.other.identical(other_)) {
      other_ = step.other;
      list.assign(static_cast<std::size_t>(n), other_);
    } else {
      list[static_cast<std::size_t>(k_)] = other_;
    }
    list[static_cast<std::size_t>(k)] = step.hot;
    i_ = i;
    k_ = k;
    q_ = q;
    filled_ = true;
    return raw_;
  }

 private:
  RawForm form_;
  std::shared_ptr<const ProbeSteps> steps_;
  const std::vector<Decimal>& ramp_ = ramp_table();
  TaskOutputOwned raw_{Decimal()};
  // The list holds trial i_: `other_` everywhere but the climbing element k_ of step q_.
  bool filled_ = false;
  std::uint64_t i_ = 0, k_ = 0, q_ = 0;
  Decimal other_;
};

}  // namespace

std::vector<Decimal> systematic_vector(std::uint64_t i, std::uint64_t n) {
  if (n == 0) return {};
  if (n == 1) return {Decimal::one()};
  if (i == 0) return std::vector<Decimal>(static_cast<std::size_t>(n));
  const auto [k, c] = climb(i, n);
  return collect_indicator_decimals(k, c, (1.0 - c) / static_cast<double>(n - 1), 0, n);
}

std::vector<Decimal> mapped_ramp(std::uint64_t i, std::uint64_t n) {
  if (n == 0) return {};
  if (n == 1) return {ramp(i)};
  if (i == 0) return std::vector<Decimal>(static_cast<std::size_t>(n));
  const auto [k, c] = climb(i, n);
  return collect_indicator_decimals(k, c, 0.001 / static_cast<double>(n), 0, n);
}

TaskOutputOwned probe_raw_output(const RawForm& form, std::uint64_t trial) {
  switch (form.kind) {
    case RawForm::Kind::number: return TaskOutputOwned(ramp(trial));
    case RawForm::Kind::vector: return TaskOutputOwned(systematic_vector(trial, form.n));
    case RawForm::Kind::mapped: return TaskOutputOwned(mapped_ramp(trial, form.n));
  }
  return TaskOutputOwned(Decimal());
}

CheckResult check_scalar_output_expression(std::uint64_t task_index, const RawForm& form,
                                           const OutputEvaluation& evaluate) {
  Tracked tracked;
  Probes probes(form);
  for (std::uint64_t i = 0; i < kOutputProbeTrials; ++i) {
    auto out = evaluate(probes.at(i));
    if (!out) {
      return std::move(out.error())
          .quoted("OD01: " + index_text(task_index) + ": output expression evaluation failed during distribution check (trial " +
                  std::to_string(i) + "): ");
    }
    if (out.value().form() != Form::number) return std::nullopt;
    tracked.add(std::get<Decimal>(out.value()));
  }
  const Decimal mean = tracked.mean();
  if (tracked.min > kLowest) {
    return "OD02: " + index_text(task_index) +
           ": output expression is biased — when given raw outputs ranging from 0.0 to 1.0, the minimum compiled "
           "output was " +
           tracked.min.to_string() +
           " (expected near 0.0). The output expression should map the full range of raw task outputs to the full "
           "[0, 1] range.";
  }
  if (tracked.max < kHighest) {
    return "OD03: " + index_text(task_index) +
           ": output expression is biased — when given raw outputs ranging from 0.0 to 1.0, the maximum compiled "
           "output was " +
           tracked.max.to_string() +
           " (expected near 1.0). The output expression should map the full range of raw task outputs to the full "
           "[0, 1] range.";
  }
  if (mean < kMeanLow || mean > kMeanHigh) {
    return "OD04: " + index_text(task_index) + ": output expression is non-uniform — the average compiled output was " +
           mean.to_string() +
           " (expected near 0.5). The output expression should produce roughly uniform results across the [0, 1] "
           "range when given uniformly distributed raw outputs.";
  }
  return std::nullopt;
}

CheckResult check_vector_output_expression(std::uint64_t task_index, const RawForm& form, std::uint64_t length,
                                           const OutputEvaluation& evaluate) {
  // One record per element, made when the first output of length L arrives: L comes from the
  // parent and need not be small.
  std::vector<Tracked> tracked;
  Probes probes(form);
  for (std::uint64_t i = 0; i < kOutputProbeTrials; ++i) {
    auto out = evaluate(probes.at(i));
    if (!out) {
      if (form.kind == RawForm::Kind::mapped && i == 0) {
        if (out.error().is_interrupt()) return std::move(out.error());
        return "OD09: " + index_text(task_index) +
               ": output expression fails when all mapped scalar outputs are zero (division by zero). The expression "
               "must handle the case where sum(output) == 0, e.g. use `x / sum(output) if sum(output) > 0 else 1.0 / "
               "len(output)`.";
      }
      return std::move(out.error())
          .quoted("OD05: " + index_text(task_index) + ": output expression evaluation failed during distribution check (trial " +
                  std::to_string(i) + "): ");
    }
    if (out.value().form() != Form::list) return std::nullopt;
    const auto& values = std::get<std::vector<Decimal>>(out.value());
    if (values.size() != length) return std::nullopt;
    if (tracked.empty()) tracked.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) tracked[k].add(values[k]);
  }
  // No element to judge: an output of length 0 leaves nothing biased (and 1/L undefined).
  if (length == 0) return std::nullopt;
  const Decimal expected = checked(decimal::checked_div(
      Decimal::one(), decimal_or(static_cast<double>(length), Decimal::one())));
  const Decimal low = checked(decimal::checked_mul(expected, kSpreadLow));
  const Decimal high = checked(decimal::checked_mul(expected, kSpreadHigh));
  for (std::size_t k = 0; k < tracked.size(); ++k) {
    const std::string element = index_text(task_index) + ", element [" + std::to_string(k) + "]";
    if (tracked[k].min > kLowest) {
      return "OD06: " + element +
             ": output expression is biased — when given systematic raw outputs, the minimum compiled value for this "
             "element was " +
             tracked[k].min.to_string() +
             " (expected near 0.0). Each element of the output vector should be able to reach values near 0.";
    }
    if (tracked[k].max < kHighest) {
      return "OD07: " + element +
             ": output expression is biased — when given systematic raw outputs, the maximum compiled value for this "
             "element was " +
             tracked[k].max.to_string() +
             " (expected near 1.0). Each element of the output vector should be able to reach values near 1.";
    }
    const Decimal mean = tracked[k].mean();
    if (mean < low || mean > high) {
      return "OD08: " + element + ": output expression is non-uniform — the average compiled value for this element was " +
             mean.to_string() + " (expected near " + expected.to_string_truncated(4) +
             "). Each element should average around 1/" + std::to_string(length) +
             " when given uniformly distributed raw outputs.";
    }
  }
  return std::nullopt;
}

}  // namespace velmora::functions::check
