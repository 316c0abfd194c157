/*
 * Pins the text that the number writers append. append_json_float writes the shortest digits that
 * round-trip: positional for magnitudes from 1e-5 up to below 1e16, with a signed exponent
 * otherwise, and null for NaN and infinities. append_plain_float stays positional at every
 * magnitude, and writes NaN, inf or -inf for values that are not finite. Both end whole values in
 * .0. A random round-trip test checks that both layouts parse back to the same double, and the
 * integer writers are checked at their 64- and 128-bit limits.
 */
#include "velmora/encoding/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace velmora::encoding {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each helper appends to an empty string, so a case sees only the written text.
std::string json(double v) {
  std::string out;
  append_json_float(out, v);
  return out;
}

std::string plain(double v) {
  std::string out;
  append_plain_float(out, v);
  return out;
}

TEST(JsonFloat, Layout) {
  const FloatCase cases[] = {
      // zeros keep their sign
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      // positional, whole values end in ".0"
      {1.0, "1.0"},
      {3.0, "3.0"},
      {7.0, "7.0"},
      {100.0, "100.0"},
      {2500.0, "2500.0"},
      {1e15, "1000000000000000.0"},
      {-1e15, "-1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      // positional with a fraction
      {0.1, "0.1"},
      {0.5, "0.5"},
      {2.5, "2.5"},
      {-0.25, "-0.25"},
      {12.5, "12.5"},
      {3.14, "3.14"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456.789, "123456.789"},
      // negative powers down to -5 stay positional
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {0.000099999, "0.000099999"},
      // beyond the positional range: exponent sign always written
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1.5e16, "1.5e+16"},
      {1.5e17, "1.5e+17"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000001, "1e-6"},
      {0.0000099999, "9.9999e-6"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {-1.5e-7, "-1.5e-7"},
      {2.5e-10, "2.5e-10"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      // not finite: the JSON literal null
      {kNaN, "null"},
      {-kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json(c.value), c.text) << "value " << c.text;
}

TEST(PlainFloat, Layout) {
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {2.0, "2.0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},
      {1e16, "10000000000000000.0"},
      {1e21, "1000000000000000000000.0"},
      {1.5e-7, "0.00000015"},
      {1e-6, "0.000001"},
      {123456789.125, "123456789.125"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.value), c.text) << "value " << c.text;
}

TEST(PlainFloat, ExtremeMagnitudesStayPositional) {
  // 1e300 is a whole value: the digit 1, then 300 zeros, then .0.
  EXPECT_EQ(plain(1e300), "1" + std::string(300, '0') + ".0");
  EXPECT_EQ(plain(-1.5e300), "-15" + std::string(299, '0') + ".0");
  // The smallest subnormal needs 323 zeros after the point before its single digit 5, 326
  // characters in all.
  EXPECT_EQ(plain(5e-324), "0." + std::string(323, '0') + "5");
  const std::string max = plain(1.7976931348623157e308);
  EXPECT_EQ(max.substr(0, 17), "17976931348623157");
  // The largest double has 309 integer digits, its 17 shortest digits followed by zeros; with .0
  // that makes 311 characters.
  EXPECT_EQ(max.size(), 309u + 2u);
}

// Both layouts must keep the shortest digits exact: reading the text back gives
// the same double for values spread over the whole range.
TEST(FloatText, RoundTrips) {
  // Xorshift over 64 bits with shifts 13, 7 and 17. Each state's bits are reused as a double, so
  // the samples cover every exponent, subnormals included. Patterns with an all-ones exponent are
  // infinities or NaNs and are skipped, because only finite values are expected to round-trip.
  std::uint64_t bits = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double v;
    static_assert(sizeof v == sizeof bits);
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    EXPECT_EQ(std::strtod(json(v).c_str(), nullptr), v) << json(v);
    EXPECT_EQ(std::strtod(plain(v).c_str(), nullptr), v) << plain(v);
  }
}

// Each writer appends after what is already there. The json layout gives 1e+16, while the plain
// layout keeps -0.0 with its sign.
TEST(NumberText, AppendsAfterExistingContent) {
  std::string out = "[";
  append_json_float(out, 1e16);
  out += ',';
  append_plain_float(out, -0.0);
  out += ',';
  append_signed(out, -3);
  out += ']';
  EXPECT_EQ(out, "[1e+16,-0.0,-3]");
}

TEST(IntegerText, Digits) {
  // Calls any append function with one value on an empty string.
  const auto text = [](auto append, auto value) {
    std::string out;
    append(out, value);
    return out;
  };
  EXPECT_EQ(text(append_unsigned, std::uint64_t{0}), "0");
  EXPECT_EQ(text(append_unsigned, std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(text(append_signed, std::int64_t{0}), "0");
  EXPECT_EQ(text(append_signed, std::int64_t{-1}), "-1");
  // The most negative 64-bit value has no positive counterpart in int64, so negating it there
  // would overflow.
  EXPECT_EQ(text(append_signed, std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(text(append_signed, std::numeric_limits<std::int64_t>::max()), "9223372036854775807");

  using u128 = unsigned __int128;
  using i128 = __int128;
  EXPECT_EQ(text(append_unsigned128, u128{0}), "0");
  EXPECT_EQ(text(append_unsigned128, u128{1} << 70), "1180591620717411303424");
  EXPECT_EQ(text(append_unsigned128, ~u128{0}), "340282366920938463463374607431768211455");
  EXPECT_EQ(text(append_signed128, -(i128{1} << 70)), "-1180591620717411303424");
  // Converting 2^127 to i128 gives the most negative 128-bit value, which again has no positive
  // counterpart.
  EXPECT_EQ(text(append_signed128, static_cast<i128>(u128{1} << 127)),
            "-170141183460469231731687303715884105728");
  EXPECT_EQ(text(append_signed128, static_cast<i128>((u128{1} << 127) - 1)),
            "170141183460469231731687303715884105727");
}

}  // namespace
}  // namespace velmora::encoding
