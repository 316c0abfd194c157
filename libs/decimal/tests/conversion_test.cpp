#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velmora/decimal/decimal.hpp"

namespace velmora::decimal {
namespace {

double bits64(std::uint64_t bits) { return std::bit_cast<double>(bits); }
float bits32(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::string from64(double x) {
  const auto d = Decimal::from_f64(x);
  return d ? d->to_string() : "none";
}
std::string from32(float x) {
  const auto d = Decimal::from_f32(x);
  return d ? d->to_string() : "none";
}

TEST(FromF64, DropsDigitsBeyondTheFloatsPrecision) {
  struct Row {
    double x;
    const char* want;
  };
  const std::vector<Row> rows = {
      {0.1, "0.1"},
      {0.2, "0.2"},
      {0.1 + 0.2, "0.3"},
      {-0.1, "-0.1"},
      {2.0 / 3.0, "0.666666666666667"},
      {0.3333333333333333, "0.3333333333333333"},
      {123456789.12345679, "123456789.1234568"},
      {123456.789, "123456.789"},
      {5.1, "5.1"},
      {1e-7, "0.0000001"},
      {1.5e-10, "0.00000000015"},
      {6.927e-5, "0.00006927"},
      {3.141592653589793, "3.141592653589793"},
      {-2.718281828459045, "-2.718281828459045"},
      {1e15, "1000000000000000"},
      {1e15 + 0.25, "1000000000000000"},  // .25 rounds to .3, which then goes too
      {1e16, "10000000000000000"},
      {9007199254740992.0, "9007199254740992"},
      {1.0, "1"},
      {0.5, "0.5"},
      // Whole floats are exact, up to the largest below 2^96.
      {1e28, "9999999999999999583119736832"},
      {bits64(0x45EFFFFFFFFFFFFF), "79228162514264328797450928128"},
      // The 28th place is the last one kept; smaller values become zero with the float's sign.
      {1e-28, "0.0000000000000000000000000001"},
      {1.5e-28, "0.0000000000000000000000000002"},
      {9.5e-29, "0.0000000000000000000000000001"},
      {7e-29, "0"},
      {1e-29, "0"},
      {1e-30, "0"},
      {-1e-30, "-0"},
      {bits64(1), "0"},  // the smallest subnormal
      {0.0, "0"},
      {-0.0, "-0"},
  };
  for (const Row& r : rows) EXPECT_EQ(from64(r.x), r.want) << r.x;
}

TEST(FromF64, RefusesWhatHasNoDecimal) {
  for (double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 1e30, -1e30, std::ldexp(1.0, 96),
                   std::numeric_limits<double>::max()}) {
    EXPECT_FALSE(Decimal::from_f64(x)) << x;
  }
}

TEST(FromF64, ScaleAndSignOfResults) {
  const Decimal tenth = *Decimal::from_f64(0.1);
  EXPECT_EQ(tenth.mantissa(), 1u);
  EXPECT_EQ(tenth.scale(), 1u);
  const Decimal zero = *Decimal::from_f64(-0.0);
  EXPECT_TRUE(zero.is_zero());
  EXPECT_TRUE(zero.is_negative());
  EXPECT_EQ(zero.scale(), 0u);
}

// Short decimal literals come back as written through a float, the point of dropping the digits
// beyond the float's precision.
TEST(FromF64, ShortLiteralsRoundTripThroughFloats) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 15);
    const int scale = static_cast<int>(rng() % (digits + 1));
    std::uint64_t mantissa = rng() % 1000000000000000ULL;
    std::uint64_t bound = 1;
    for (int k = 0; k < digits; ++k) bound *= 10;
    mantissa %= bound;
    const Decimal d = *Decimal::from_scaled(static_cast<std::int64_t>(mantissa), scale);
    const std::string text = d.to_string();
    const double x = std::strtod(text.c_str(), nullptr);
    const auto back = Decimal::from_f64(x);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, d) << text;
    // With at most 15 digits and scale 22 or less the rule's result is the nearest double.
    EXPECT_EQ(d.to_f64(), x) << text;
  }
}

TEST(FromF32, DropsDigitsBeyondSinglePrecision) {
  struct Row {
    float x;
    const char* want;
  };
  const std::vector<Row> rows = {
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {1.0f, "1"},
      {123456.789f, "123456.79"},
      {2.5e-8f, "0.000000025"},
      {16777216.0f, "16777216"},
      {-0.0f, "-0"},
      {bits32(1), "0"},
  };
  for (const Row& r : rows) EXPECT_EQ(from32(r.x), r.want) << r.x;
  EXPECT_FALSE(Decimal::from_f32(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(Decimal::from_f32(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(Decimal::from_f32(-std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(Decimal::from_f32(std::numeric_limits<float>::max()));
  // Widened to a double first, a single keeps the double's digits instead.
  EXPECT_EQ(from64(0.1f), "0.1000000014901161");
  EXPECT_EQ(from64(0.3f), "0.300000011920929");
}

// The random decimal of the chunk generators: 32 bits read as a single, divided in single
// precision by 1e13 (9999999827968 as a single), converted with the single-precision rule.
TEST(FromF32, RandomDecimalDraws) {
  const float divisor = 1e13f;
  ASSERT_EQ(static_cast<double>(divisor), 9999999827968.0);
  struct Row {
    std::uint32_t bits;
    const char* want;
  };
  const std::vector<Row> rows = {
      {0x3F800000, "0.00000000000010000001"},
      {0xBF000000, "-0.00000000000005"},
      {0x4B800000, "0.000001677722"},
      {0x7F7FFFFF, "34028236094955121058775040"},  // the largest result
      {0x00000001, "0"},
      {0x12345678, "0"},
      {0x00000000, "0"},
      {0x80000000, "-0"},
  };
  for (const Row& r : rows) {
    const float q = bits32(r.bits) / divisor;
    EXPECT_EQ(from32(q), r.want) << std::hex << r.bits;
  }
  for (std::uint32_t bits : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(Decimal::from_f32(bits32(bits) / divisor)) << std::hex << bits;
  }
}

TEST(ToF64, ConversionRule) {
  struct Row {
    const char* decimal;
    double want;
  };
  const std::vector<Row> rows = {
      {"0.1", 0.1},
      {"1.005", 1.005},
      {"5", 5.0},
      {"2.50", 2.5},
      {"-0.25", -0.25},
      {"1.10", 1.1},
      {"0.0000000000025", 2.5e-12},
      {"1000000.0000000000025", 1000000.0},
      {"9007199254740993", 9007199254740992.0},  // ties to even
      {"79228162514264337593543950335", 7.922816251426434e28},
      {"-79228162514264337593543950335", -7.922816251426434e28},
      {"21234567890123456789012345678", 2.1234567890123458e28},
      {"123456.789", 123456.789},
      {"1.59283191", 1.59283191},
      {"0.30000000000000000000000000", 0.3},
      // Not the nearest double to the decimal: the rule rounds through 10^scale.
      {"0.0000000000000000000000000001", bits64(0x3A1FB0F6BE50601A)},
      {"0.3333333333333333333333333333", 0.33333333333333337},
      {"2.1234567890123456789012345678", 2.1234567890123457},
      // 10^23 as a double is the correctly rounded one (a library pow may be an ulp off).
      {"6281.75017056781476856136822", 6281.750170567814},
      {"864.76831298451097107261275", 864.7683129845111},
  };
  for (const Row& r : rows) {
    const Decimal d = *Decimal::parse(r.decimal);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d.to_f64()), std::bit_cast<std::uint64_t>(r.want))
        << r.decimal << " gave " << d.to_f64();
  }
}

TEST(ToF64, SignedZeros) {
  EXPECT_FALSE(std::signbit(Decimal::from_parts(true, 0, 0)->to_f64()));
  EXPECT_TRUE(std::signbit(Decimal::from_parts(true, 0, 2)->to_f64()));
  EXPECT_FALSE(std::signbit(Decimal::from_parts(false, 0, 2)->to_f64()));
  EXPECT_FALSE(std::signbit(Decimal::from_f64(-0.0)->to_f64()));  // read from -0.0: scale 0
}

// Scale 0 is the integer rounded to the nearest double, ties to even, checked against strtod.
TEST(ToF64, IntegersRoundToNearest) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; ++i) {
    const int bits = 1 + static_cast<int>(rng() % 96);
    Decimal::Mantissa m = (Decimal::Mantissa{rng()} << 64) | rng();
    m &= (Decimal::Mantissa{1} << bits) - 1;
    if (i % 3 == 0) m |= Decimal::Mantissa{1} << (bits - 1);
    const Decimal d = *Decimal::from_parts(false, m, 0);
    const std::string text = d.to_string();
    EXPECT_EQ(d.to_f64(), std::strtod(text.c_str(), nullptr)) << text;
  }
}

}  // namespace
}  // namespace velmora::decimal
