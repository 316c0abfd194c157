// Decimal arithmetic and conversions on the operand shapes the system meets: costs and weights
// read from floats (short mantissas), sums that keep the larger scale, products that exceed 28
// places, quotients that run to 28 digits, and full 96-bit operands.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "velmora/decimal/decimal.hpp"

namespace {

using velmora::decimal::Checked;
using velmora::decimal::Decimal;

// Dereferences the parse result without a check, so it relies on every literal passed in being one
// that parses.
Decimal parse(const char* text) { return *Decimal::parse(text); }

// A pool of operands so that branch prediction does not learn a single pair.
std::vector<Decimal> from_floats(std::size_t n, double scale, std::uint64_t seed) {
  // Seeded generators make each pool the same on every run, and distinct seeds keep the two sides
  // of a pair from matching.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(0.0, scale);
  std::vector<Decimal> out;
  while (out.size() < n) out.push_back(*Decimal::from_f64(dist(rng)));
  // Each value is drawn from [0, scale) and converted with from_f64, which gives the short
  // float-derived mantissas these benchmarks want.
  return out;
}

// Builds operands that use the whole mantissa range, with a random sign and scale, so carries,
// normalisation and rescaling are all exercised.
std::vector<Decimal> full_width(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Decimal> out;
  while (out.size() < n) {
    // Two 64-bit draws are joined into one wide mantissa. They are then masked with kMaxMantissa,
    // so from_parts never sees a mantissa above the limit.
    const Decimal::Mantissa m = ((Decimal::Mantissa{rng()} << 64) | rng()) & Decimal::kMaxMantissa;
    // rng() % 29 gives a scale from 0 to 28. For example, a draw of 100 gives 100 % 29 = 13.
    out.push_back(*Decimal::from_parts((rng() & 1) != 0, m, static_cast<std::uint32_t>(rng() % 29)));
  }
  return out;
}

// This must be a power of two because indices wrap with & (kPool - 1). For example, 1023 + 1 =
// 1024, and 1024 & 1023 = 0.
constexpr std::size_t kPool = 1024;

// The operation is a template argument, so each benchmark calls it directly rather than through a
// pointer read at run time. Both vectors need at least kPool entries.
template <Checked (*Op)(const Decimal&, const Decimal&) noexcept>
void run_pairs(benchmark::State& state, const std::vector<Decimal>& a, const std::vector<Decimal>& b) {
  std::size_t i = 0;
  for (auto _ : state) {
    // The Checked result is kept as is, not unwrapped, so an overflowing or failing pair costs
    // only its checked path.
    Checked r = Op(a[i], b[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & (kPool - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// Summing costs: an accumulator plus small values read from floats.
void BM_AddAccumulateCosts(benchmark::State& state) {
  const auto costs = from_floats(kPool, 0.01, 1);
  // The accumulator carries over between iterations, so its magnitude and scale keep growing as
  // costs below 0.01 are added.
  Decimal acc;
  std::size_t i = 0;
  for (auto _ : state) {
    acc = velmora::decimal::checked_add(acc, costs[i]).value();
    benchmark::DoNotOptimize(acc);
    i = (i + 1) & (kPool - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddAccumulateCosts);

void BM_AddSameScale(benchmark::State& state) {
  // Both operands have scale 2, so the addition needs no rescaling.
  std::vector<Decimal> a(kPool, parse("12.34")), b(kPool, parse("-56.78"));
  run_pairs<velmora::decimal::checked_add>(state, a, b);
}
BENCHMARK(BM_AddSameScale);

void BM_AddFloatValues(benchmark::State& state) {
  // The right-hand pool is up to 1000 times larger, so the sums mix different magnitudes and
  // scales.
  run_pairs<velmora::decimal::checked_add>(state, from_floats(kPool, 1.0, 2), from_floats(kPool, 1000.0, 3));
}
BENCHMARK(BM_AddFloatValues);

void BM_AddFullWidth(benchmark::State& state) {
  run_pairs<velmora::decimal::checked_add>(state, full_width(kPool, 4), full_width(kPool, 5));
}
BENCHMARK(BM_AddFullWidth);

void BM_MulFloatValues(benchmark::State& state) {
  run_pairs<velmora::decimal::checked_mul>(state, from_floats(kPool, 1.0, 6), from_floats(kPool, 1.0, 7));
}
BENCHMARK(BM_MulFloatValues);

void BM_MulFullWidth(benchmark::State& state) {
  run_pairs<velmora::decimal::checked_mul>(state, full_width(kPool, 8), full_width(kPool, 9));
}
BENCHMARK(BM_MulFullWidth);

void BM_DivFloatValues(benchmark::State& state) {
  run_pairs<velmora::decimal::checked_div>(state, from_floats(kPool, 1.0, 10), from_floats(kPool, 1.0, 11));
}
BENCHMARK(BM_DivFloatValues);

void BM_DivExactSmall(benchmark::State& state) {
  // 1.8 / 3 = 0.6 exactly, so the division stops after a single digit.
  std::vector<Decimal> a(kPool, parse("1.8")), b(kPool, parse("3"));
  run_pairs<velmora::decimal::checked_div>(state, a, b);
}
BENCHMARK(BM_DivExactSmall);

void BM_DivOneThird(benchmark::State& state) {
  // 1 / 3 has no finite decimal expansion, so the quotient goes on until the precision limit.
  std::vector<Decimal> a(kPool, parse("1")), b(kPool, parse("3"));
  run_pairs<velmora::decimal::checked_div>(state, a, b);
}
BENCHMARK(BM_DivOneThird);

void BM_DivFullWidth(benchmark::State& state) {
  run_pairs<velmora::decimal::checked_div>(state, full_width(kPool, 12), full_width(kPool, 13));
}
BENCHMARK(BM_DivFullWidth);

void BM_FromF64(benchmark::State& state) {
  std::mt19937_64 rng(14);
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  std::vector<double> xs(kPool);
  for (double& x : xs) x = dist(rng);
  std::size_t i = 0;
  for (auto _ : state) {
    // The optional result is not dereferenced, so only the conversion itself is timed.
    auto d = Decimal::from_f64(xs[i]);
    benchmark::DoNotOptimize(d);
    i = (i + 1) & (kPool - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FromF64);

void BM_ToF64(benchmark::State& state) {
  // Values that came from doubles are converted back, which times the reverse path on the same
  // short mantissas.
  const auto ds = from_floats(kPool, 1.0, 15);
  std::size_t i = 0;
  for (auto _ : state) {
    double v = ds[i].to_f64();
    benchmark::DoNotOptimize(v);
    i = (i + 1) & (kPool - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToF64);

}  // namespace

BENCHMARK_MAIN();
