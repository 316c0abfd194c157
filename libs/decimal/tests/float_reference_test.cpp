// The float conversions against the plain step-by-step form of their rule, kept here as the
// reference: one halving or multiplication by 5 per factor of two, one digit per drop. The library
// takes shortcuts through the same steps; these tests hold them to identical results, sign and
// scale included, on millions of random floats across every exponent and on the boundaries where
// a shortcut could slip.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "../src/float_conversion.hpp"
#include "velmora/decimal/decimal.hpp"

namespace velmora::decimal {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u128 kLimit = u128{1} << 96;
constexpr int kMaxScale = 28;

u128 pow10(int k) {
  u128 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// 55...5 (k fives): added before one division by 10^k, it rounds as k drops of one digit would,
// each adding one when the digit is 5 or more.
u128 sequential_half(int k) { return (pow10(k) - 1) / 9 * 5; }

u128 drop_digits(u128 m, int k) {
  if (k <= 0) return m;
  return (m + sequential_half(k)) / pow10(k);
}

struct Result {
  bool ok;
  bool negative;
  u128 mantissa;
  std::uint32_t scale;
  bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  if (!r.ok) return os << "none";
  return os << (r.negative ? "-" : "+") << Decimal::from_parts(r.negative, r.mantissa, r.scale)->to_string()
            << " (scale " << r.scale << ")";
}

Result of(const std::optional<Decimal>& d) {
  if (!d) return {false, false, 0, 0};
  return {true, d->is_negative(), d->mantissa(), d->scale()};
}

Result reference(bool negative, u64 mantissa, int exponent, u128 digit_limit) {
  if (mantissa == 0) return {true, negative, 0, 0};
  u128 m = mantissa;
  int p5 = -exponent;  // pending powers of five: value = m × 5^p5 × 10^p10
  int p10 = exponent;
  while (p5 > 0) {
    if ((m & 1) == 0) {
      m >>= 1;  // exact
      ++p10;
    } else if (m * 5 < kLimit) {
      m *= 5;
    } else {
      m >>= 1;  // the lowest bit is lost
      ++p10;
    }
    --p5;
  }
  while (p5 < 0) {
    if (m < (u128{1} << 95)) {
      m <<= 1;
      --p10;
    } else if (2 * p10 > -p5) {
      return {false, false, 0, 0};
    } else {
      m /= 5;
    }
    ++p5;
  }
  while (p10 > 0) {
    m *= 10;
    --p10;
    if (m >= kLimit) return {false, false, 0, 0};
  }
  if (p10 < -kMaxScale) {
    const int k = -kMaxScale - p10;
    if (k > 30) return {true, negative, 0, 0};
    m = drop_digits(m, k - 1);
    if (m < 10) return {true, negative, 0, 0};
    m = drop_digits(m, 1);
    p10 = -kMaxScale;
  }
  if (p10 < 0 && m >= digit_limit) {
    int k = 1;
    while (k < -p10 && m + sequential_half(k) >= digit_limit * pow10(k)) ++k;
    m = drop_digits(m, k);
    p10 += k;
  }
  while (p10 < 0 && m % 10 == 0) {
    m /= 10;
    ++p10;
  }
  return {true, negative, m, static_cast<std::uint32_t>(-p10)};
}

Result reference64(double x) {
  const u64 bits = std::bit_cast<u64>(x);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const u64 fraction = bits & ((u64{1} << 52) - 1);
  if (biased == 0x7FF) return {false, false, 0, 0};
  if (biased == 0) return reference(negative, fraction, -1074, u128{1} << 52);
  return reference(negative, fraction | (u64{1} << 52), biased - 1075, u128{1} << 52);
}

Result reference32(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const u64 fraction = bits & ((std::uint32_t{1} << 23) - 1);
  if (biased == 0xFF) return {false, false, 0, 0};
  if (biased == 0) return reference(negative, fraction, -149, u128{1} << 24);
  return reference(negative, fraction | (u64{1} << 23), biased - 150, u128{1} << 24);
}

// Stops a sweep after a few differences so that a fault reports its first cases, not millions.
class Mismatches {
 public:
  void check64(double x) {
    const Result want = reference64(x), got = of(Decimal::from_f64(x));
    if (want != got && ++count_ <= 10) {
      ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " (" << x << "): got " << got << ", want " << want;
    }
  }
  void check32(float x) {
    const Result want = reference32(x), got = of(Decimal::from_f32(x));
    if (want != got && ++count_ <= 10) {
      ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " (" << x << "): got " << got << ", want " << want;
    }
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

double bits64(u64 b) { return std::bit_cast<double>(b); }
float bits32(std::uint32_t b) { return std::bit_cast<float>(b); }

TEST(FloatConversionReference, RandomDoublesOfEveryExponent) {
  std::mt19937_64 rng(2027);
  Mismatches bad;
  // Raw bit patterns cover every exponent evenly; the exponents that give digits (about 2^-100 to
  // 2^96) get a denser sweep, as do uniform draws in [0, 1), the values the checks convert most.
  for (int i = 0; i < 300'000; ++i) bad.check64(bits64(rng()));
  std::uniform_int_distribution<int> exponent(-110, 100);
  for (int i = 0; i < 1'500'000; ++i) {
    const u64 fraction = rng() >> 12;
    const u64 biased = static_cast<u64>(1023 + exponent(rng));
    bad.check64(bits64((rng() & (u64{1} << 63)) | (biased << 52) | fraction));
  }
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 700'000; ++i) bad.check64(unit(rng));
  EXPECT_EQ(bad.count(), 0);
}

// Conversions are kept per thread by the float's bits: values met again, and values sharing a
// place with others, still convert as the reference does (NaN and the infinities never kept).
TEST(FloatConversionReference, RepeatedDoublesConvertAlike) {
  std::mt19937_64 rng(2029);
  std::vector<double> pool;
  for (int i = 0; i < 200; ++i) pool.push_back(bits64(rng()));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200; ++i) pool.push_back(unit(rng) * 100);
  pool.push_back(std::numeric_limits<double>::quiet_NaN());
  pool.push_back(std::numeric_limits<double>::infinity());
  pool.push_back(0.0);
  pool.push_back(-0.0);
  Mismatches bad;
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  for (int i = 0; i < 100'000; ++i) bad.check64(pool[pick(rng)]);
  EXPECT_EQ(bad.count(), 0);
}

TEST(FloatConversionReference, RandomSinglesOfEveryExponent) {
  std::mt19937_64 rng(2028);
  Mismatches bad;
  for (int i = 0; i < 1'000'000; ++i) bad.check32(bits32(static_cast<std::uint32_t>(rng())));
  // The random decimals of the chunk generators: 32 random bits as a single, divided by 1e13.
  for (int i = 0; i < 500'000; ++i) bad.check32(bits32(static_cast<std::uint32_t>(rng())) / 1e13f);
  EXPECT_EQ(bad.count(), 0);
}

// Every float with few significant bits (short mantissas multiply by 5 many times before reaching
// 2^96, and trailing zeros halve exactly), at every exponent.
TEST(FloatConversionReference, ShortMantissasAtEveryExponent) {
  Mismatches bad;
  for (int biased = 0; biased < 0x7FF; ++biased) {
    for (u64 top = 0; top < 64; ++top) {
      const u64 fraction = top << 46;
      bad.check64(bits64((u64(biased) << 52) | fraction));
      bad.check64(bits64((u64(biased) << 52) | fraction | 1));
      bad.check64(bits64((u64(biased) << 52) | (fraction ^ ((u64{1} << 52) - 1))));
    }
  }
  for (std::uint32_t biased = 0; biased < 0xFF; ++biased) {
    for (std::uint32_t fraction = 0; fraction < (1u << 23); fraction += 4099) {
      bad.check32(bits32((biased << 23) | fraction));
    }
  }
  EXPECT_EQ(bad.count(), 0);
}

// Neighbours of the places where the result changes shape: zero, subnormals, the 28th place
// (1e-28 and the values that keep or lose their last digit), 2^96, the float precision limits,
// and the ties of decimal literals (x.5 at the last kept digit).
TEST(FloatConversionReference, BoundariesAndTheirNeighbours) {
  Mismatches bad;
  std::vector<double> centres = {0.0,     1e-28,   5e-29,   9.5e-29, 1.5e-28, 5e-28,  1e-27,
                                 0.5,     1.0,     0.1,     0.3,     2.5,     1e15,   4503599627370496.0,
                                 1e16,    9007199254740992.0, 1e28,  std::ldexp(1.0, 96), std::ldexp(1.0, 95),
                                 std::ldexp(1.0, -94), std::ldexp(1.0, -93), std::ldexp(1.0, -1022),
                                 std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  for (int e = -30; e <= 29; ++e) {
    centres.push_back(std::pow(10.0, e));
    centres.push_back(5 * std::pow(10.0, e));
    centres.push_back(4.5 * std::pow(10.0, e));
    centres.push_back(std::ldexp(1.0, e * 3));
  }
  // Decimal literals ending in 5 at the 15th to 17th significant digit: ties for the digit drops.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const int digits = 14 + static_cast<int>(rng() % 4);
    const u64 m = (rng() % pow10(digits - 1)) * 10 + 5;
    centres.push_back(static_cast<double>(m) * std::pow(10.0, -static_cast<int>(rng() % 30)));
  }
  for (double c : centres) {
    for (double sign : {1.0, -1.0}) {
      double x = sign * c;
      double lo = x, hi = x;
      for (int step = 0; step < 16; ++step) {
        bad.check64(lo);
        bad.check64(hi);
        bad.check32(static_cast<float>(lo));
        bad.check32(std::nextafter(static_cast<float>(hi), std::numeric_limits<float>::infinity()));
        lo = std::nextafter(lo, -std::numeric_limits<double>::infinity());
        hi = std::nextafter(hi, std::numeric_limits<double>::infinity());
      }
    }
  }
  for (u64 b = 0; b < 4096; ++b) {  // the smallest subnormals and those next to the normals
    bad.check64(bits64(b));
    bad.check64(bits64((u64{1} << 52) - 1 - b));
    bad.check32(bits32(static_cast<std::uint32_t>(b)));
    bad.check32(bits32(static_cast<std::uint32_t>((1u << 23) - 1 - b)));
  }
  EXPECT_EQ(bad.count(), 0);
}

// Most conversions skip the steps: the digits come from the exact product of the float and a
// power of ten, taken only where an error bound on the steps leaves one answer. Held here to the
// conversion by steps on many millions of floats: the uniform draws and normalised weights the
// checks convert, every exponent around the direct road's range, and values just beside the
// places where a digit is kept or dropped (decimal ties, 2^52 after rounding, the 28th place).
TEST(FloatConversionReference, DirectConversionMatchesTheSteps) {
  std::mt19937_64 rng(2031);
  int bad = 0;
  const auto check64 = [&](double x) {
    const Result want = of(detail::from_f64_by_steps(x)), got = of(Decimal::from_f64(x));
    if (want != got && ++bad <= 10) {
      ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " (" << x << "): got " << got << ", want " << want;
    }
  };
  const auto check32 = [&](float x) {
    const Result want = of(detail::from_f32_by_steps(x)), got = of(Decimal::from_f32(x));
    if (want != got && ++bad <= 10) {
      ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << " (" << x << "): got " << got << ", want " << want;
    }
  };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 2'500'000; ++i) check64(unit(rng));
  std::uniform_real_distribution<double> weight(0.01, 1.0);
  for (int i = 0; i < 700'000; ++i) {
    const double a = weight(rng), b = weight(rng), c = weight(rng);
    const double sum = a + b + c;
    check64(a / sum);
    check64(b / sum);
    check64(c / sum);
  }
  std::uniform_int_distribution<int> exponent(-100, 60);
  for (int i = 0; i < 2'500'000; ++i) {
    const u64 biased = static_cast<u64>(1023 + exponent(rng));
    check64(bits64((rng() & (u64{1} << 63)) | (biased << 52) | (rng() >> 12)));
  }
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint32_t biased = static_cast<std::uint32_t>(127 + exponent(rng) / 2);
    check32(bits32((static_cast<std::uint32_t>(rng()) & 0x80000000u) | (biased << 23) |
                   (static_cast<std::uint32_t>(rng()) >> 9)));
  }
  // Decimals of 15 to 17 digits ending in 5 or 4 or 6, and 2^52 - 1/2 to 2^52 kept at each scale,
  // with their neighbours: where dropping a digit, or keeping one more, is decided.
  for (int i = 0; i < 200'000; ++i) {
    const int digits = 15 + static_cast<int>(rng() % 3);
    const u64 m = (rng() % pow10(digits - 1)) * 10 + 4 + rng() % 3;
    double x = static_cast<double>(m) / static_cast<double>(pow10(static_cast<int>(rng() % 29)));
    for (int step = 0; step < 4; ++step) {
      check64(x);
      x = std::nextafter(x, 2.0 * x);
    }
  }
  for (int scale = 0; scale <= 28; ++scale) {
    const double centre = std::ldexp(1.0, 52) / static_cast<double>(pow10(scale));
    double lo = centre, hi = centre;
    for (int step = 0; step < 200; ++step) {
      check64(lo);
      check64(hi);
      lo = std::nextafter(lo, 0.0);
      hi = std::nextafter(hi, 1e300);
    }
  }
  for (int e = -95; e <= 56; ++e) {  // powers of two, across both ends of the direct road
    double lo = std::ldexp(1.0, e), hi = lo;
    for (int step = 0; step < 64; ++step) {
      check64(lo);
      check64(hi);
      lo = std::nextafter(lo, 0.0);
      hi = std::nextafter(hi, 1e300);
    }
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace velmora::decimal
