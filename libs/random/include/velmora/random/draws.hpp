#pragma once

// Draws built on a generator: uniform integers and floats, shuffles, and the random lists
// that the randomised trials of the checks use. Every function takes the generator it draws
// from (a ChaCha12Rng, a RekeyingRng or the thread's generator) and draws in a fixed order,
// so a given generator state always gives the same results.
//
// Faults: an empty range, or a float range whose width is not finite, throws Fault.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::random {

template <class G>
concept Generator = requires(G& g) {
  { g.next_u32() } -> std::same_as<std::uint32_t>;
  { g.next_u64() } -> std::same_as<std::uint64_t>;
};

namespace detail {

[[noreturn]] void fault_empty_range();
[[noreturn]] void fault_non_finite_range();
bool is_finite(double x) noexcept;

inline std::pair<std::uint64_t, std::uint64_t> wide_mul(std::uint64_t a, std::uint64_t b) noexcept {
  __extension__ typedef unsigned __int128 U128;
  const U128 product = static_cast<U128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

// A uniform value in [0, range) for 0 < range < 2^32: the high half of word × range, plus the
// carry out of the low half when a second word's contribution could reach it. The low half
// can only carry when it lies above 2^32 - range (the biased zone); only then is the second
// word drawn.
template <Generator G>
std::uint32_t sample_below_u32(G& g, std::uint32_t range) {
  const std::uint64_t product = static_cast<std::uint64_t>(g.next_u32()) * range;
  auto result = static_cast<std::uint32_t>(product >> 32);
  const auto low = static_cast<std::uint32_t>(product);
  if (low > 0U - range) {
    const auto extra = static_cast<std::uint32_t>((static_cast<std::uint64_t>(g.next_u32()) * range) >> 32);
    if (static_cast<std::uint32_t>(low + extra) < low) ++result;
  }
  return result;
}

// The same with 64-bit values, for 0 < range < 2^64.
template <Generator G>
std::uint64_t sample_below_u64(G& g, std::uint64_t range) {
  auto [result, low] = wide_mul(g.next_u64(), range);
  if (low > 0ULL - range) {
    const std::uint64_t extra = wide_mul(g.next_u64(), range).first;
    if (low + extra < low) ++result;
  }
  return result;
}

}  // namespace detail

// A uniform integer in [lo, hi], both included. Ranges of fewer than 2^32 values draw 32-bit
// words, larger ones 64-bit values; the draw takes one value, or two when the first falls in
// the biased zone. lo > hi throws Fault("cannot sample empty range").
template <std::integral T, Generator G>
  requires(!std::same_as<T, bool> && sizeof(T) <= 8)
T uniform_int(G& g, T lo, T hi) {
  if (lo > hi) detail::fault_empty_range();
  // Both bounds as 64-bit patterns whose difference, modulo 2^64, is the span.
  using Wide = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
  const auto low = static_cast<std::uint64_t>(static_cast<Wide>(lo));
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<Wide>(hi)) - low;
  std::uint64_t offset;
  if (span < 0xFFFFFFFFULL) {
    offset = detail::sample_below_u32(g, static_cast<std::uint32_t>(span + 1));
  } else if (span == ~0ULL) {
    offset = g.next_u64();
  } else {
    offset = detail::sample_below_u64(g, span + 1);
  }
  return static_cast<T>(static_cast<Wide>(low + offset));
}

// A uniform float in [0, 1) with 52 random bits: (x >> 12) / 2^52 for one 64-bit draw x.
template <Generator G>
double unit_f64(G& g) {
  return static_cast<double>(g.next_u64() >> 12) * 0x1.0p-52;
}

// A uniform float in the half-open range [lo, hi): lo + (hi - lo) · u. lo < hi is required
// and hi - lo must be finite, else Fault. The rare u for which the sum rounds up to hi is
// drawn again, so hi itself never comes out.
template <Generator G>
double uniform_f64(G& g, double lo, double hi) {
  if (!(lo < hi)) detail::fault_empty_range();
  const double width = hi - lo;
  if (!detail::is_finite(width)) detail::fault_non_finite_range();
  for (;;) {
    const double x = lo + width * unit_f64(g);
    if (x < hi) return x;
  }
}

// A uniform float in the closed range [lo, hi]: lo + (hi - lo) · u. lo <= hi is required and
// hi - lo must be finite, else Fault. A sum that rounds above hi is taken as hi.
template <Generator G>
double uniform_f64_closed(G& g, double lo, double hi) {
  if (!(lo <= hi)) detail::fault_empty_range();
  const double width = hi - lo;
  if (!detail::is_finite(width)) detail::fault_non_finite_range();
  const double x = lo + width * unit_f64(g);
  return x > hi ? hi : x;
}

// A uniform permutation in place: for i from the last position down to 1, swap the entries
// at i and at a uniform j in [0, i].
template <Generator G, std::ranges::random_access_range R>
void shuffle(G& g, R&& items) {
  const auto first = std::ranges::begin(items);
  const auto n = static_cast<std::size_t>(std::ranges::distance(items));
  for (std::size_t i = n; i-- > 1;) {
    const std::size_t j = uniform_int<std::size_t>(g, 0, i);
    std::ranges::iter_swap(first + static_cast<std::ptrdiff_t>(i), first + static_cast<std::ptrdiff_t>(j));
  }
}

// n floats, each uniform in [low, high), drawn in order.
template <Generator G>
std::vector<double> uniform_f64_list(G& g, std::size_t n, double low, double high) {
  std::vector<double> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(uniform_f64(g, low, high));
  return out;
}

// n floats, each uniform in [0.01, 1.0), drawn in order.
template <Generator G>
std::vector<double> collect_uniform_f64(G& g, std::size_t n) {
  return uniform_f64_list(g, n, 0.01, 1.0);
}

// The floats behind a list of n normalised decimal weights: n weights from
// collect_uniform_f64, summed in list order starting from -0.0, each divided by the sum. The
// caller turns each quotient into a decimal with the decimal type's conversion from binary
// floating point, taking 0 where it has no decimal form. n = 0 draws nothing. This form writes
// them into `weights` (replacing what it held), for callers that reuse one buffer.
template <Generator G>
void normalized_weight_floats(G& g, std::size_t n, std::vector<double>& weights) {
  weights.clear();
  weights.reserve(n);
  for (std::size_t i = 0; i < n; ++i) weights.push_back(uniform_f64(g, 0.01, 1.0));
  double sum = -0.0;
  for (const double w : weights) sum += w;
  for (double& w : weights) w /= sum;
}

template <Generator G>
std::vector<double> normalized_weight_floats(G& g, std::size_t n) {
  std::vector<double> weights;
  normalized_weight_floats(g, n, weights);
  return weights;
}

// One normalized_weight_floats list per size, in the order of the sizes.
template <Generator G>
std::vector<std::vector<double>> normalized_weight_float_lists(G& g, std::span<const std::size_t> sizes) {
  std::vector<std::vector<double>> out;
  out.reserve(sizes.size());
  for (const std::size_t n : sizes) out.push_back(normalized_weight_floats(g, n));
  return out;
}

// The floats behind n random decimals: each uniform in [0.01, 0.99), drawn in order. The
// caller converts each to a decimal, taking 0.5 where it has no decimal form.
template <Generator G>
std::vector<double> random_decimal_floats(G& g, std::size_t n) {
  return uniform_f64_list(g, n, 0.01, 0.99);
}

}  // namespace velmora::random
