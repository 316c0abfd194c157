/*
 * Checks the text forms of Decimal: its exact display, display truncated to a fixed number of
 * places, strict parsing, and that parsing a displayed text gives the same text back. Values are
 * built with parts from a sign, a mantissa and a scale, and parsed values are compared with
 * identical against such a triple.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/decimal/decimal.hpp"

namespace velmora::decimal {
namespace {

// Dereferences the result of from_parts without a check, so each triple given here must be one
// from_parts accepts; the widest used are kMaxMantissa and scale 28.
Decimal parts(bool negative, Decimal::Mantissa m, std::uint32_t scale) {
  return *Decimal::from_parts(negative, m, scale);
}

TEST(Display, KeepsTheScalesDigits) {
  struct Row {
    Decimal d;
    const char* want;
  };
  // The scale fixes the count of digits after the point: mantissa 250 at scale 2 shows "2.50" with
  // its trailing zero, and 12345 at scale 5 gains a "0" before the point. Negative zero keeps its
  // "-".
  const std::vector<Row> rows = {
      {parts(false, 250, 2), "2.50"},
      {parts(false, 0, 0), "0"},
      {parts(true, 0, 0), "-0"},
      {parts(false, 0, 2), "0.00"},
      {parts(true, 0, 2), "-0.00"},
      {parts(false, 1, 1), "0.1"},
      {parts(true, 5, 3), "-0.005"},
      {parts(false, 1, 28), "0.0000000000000000000000000001"},
      {parts(false, 12345, 5), "0.12345"},
      {parts(false, 12345, 4), "1.2345"},
      {parts(false, 10, 0), "10"},
      {parts(false, Decimal::kMaxMantissa, 0), "79228162514264337593543950335"},
      {parts(true, Decimal::kMaxMantissa, 28), "-7.9228162514264337593543950335"},
      {parts(false, Decimal::kMaxMantissa, 14), "792281625142643.37593543950335"},
      {parts(false, Decimal::Mantissa{1} << 64, 19), "1.8446744073709551616"},
  };
  // Each row is checked twice; the "x=" prefix must survive, so append_to has to add to the string
  // rather than replace it.
  for (const Row& r : rows) {
    EXPECT_EQ(r.d.to_string(), r.want);
    std::string appended = "x=";
    r.d.append_to(appended);
    EXPECT_EQ(appended, std::string("x=") + r.want);
  }
}

// Digits beyond the places are dropped, never rounded; missing ones are zeros.
TEST(Display, TruncatedToFixedPlaces) {
  // One quarter widened to 4 places gains zeros; one sixth displays its own last digit as 7, while
  // truncating it to 4 places cuts to 0.1666.
  const Decimal quarter = checked_div(Decimal::one(), Decimal::from_u64(4)).value();
  const Decimal sixth = checked_div(Decimal::one(), Decimal::from_u64(6)).value();
  EXPECT_EQ(quarter.to_string_truncated(4), "0.2500");
  EXPECT_EQ(sixth.to_string(), "0.1666666666666666666666666667");
  EXPECT_EQ(sixth.to_string_truncated(4), "0.1666");

  struct Row {
    Decimal d;
    std::uint32_t places;
    const char* want;
  };
  // For example, -1.23456 at 4 places gives -1.2345, not -1.2346, and kMaxMantissa at scale 28
  // widened to 30 places gains two zeros.
  const std::vector<Row> rows = {
      {parts(false, 99999, 5), 4, "0.9999"},
      {parts(false, 99999, 5), 0, "0"},
      {parts(true, 123456, 5), 4, "-1.2345"},
      {parts(true, 123456, 5), 2, "-1.23"},
      {parts(false, 5, 0), 0, "5"},
      {parts(false, 5, 0), 3, "5.000"},
      {parts(false, 25, 3), 2, "0.02"},
      {parts(false, 25, 3), 6, "0.025000"},
      {parts(false, 7, 10), 4, "0.0000"},
      {parts(true, 7, 10), 4, "-0.0000"},  // the sign of the value, whatever is left of it
      {parts(false, 0, 2), 1, "0.0"},
      {parts(false, Decimal::kMaxMantissa, 28), 30, "7.922816251426433759354395033500"},
  };
  // On failure, the full display of the value is printed beside the row.
  for (const Row& r : rows) EXPECT_EQ(r.d.to_string_truncated(r.places), r.want) << r.d.to_string();
}

TEST(Parse, AcceptsPlainDecimalTexts) {
  struct Row {
    const char* text;
    bool negative;
    Decimal::Mantissa mantissa;
    std::uint32_t scale;
  };
  // "5." must parse at scale 0, and the leading zeros of "007" must not raise the scale.
  const std::vector<Row> rows = {
      {"0", false, 0, 0},
      {"2.50", false, 250, 2},
      {"-0", true, 0, 0},
      {"-0.00", true, 0, 2},
      {"+1.5", false, 15, 1},
      {"007", false, 7, 0},
      {".5", false, 5, 1},
      {"5.", false, 5, 0},
      {"0.0000000000000000000000000001", false, 1, 28},
      {"79228162514264337593543950335", false, Decimal::kMaxMantissa, 0},
      {"-7.9228162514264337593543950335", true, Decimal::kMaxMantissa, 28},
      {"000000000000000000000000000000000000001", false, 1, 0},
  };
  for (const Row& r : rows) {
    const auto d = Decimal::parse(r.text);
    ASSERT_TRUE(d) << r.text;
    EXPECT_TRUE(d->identical(parts(r.negative, r.mantissa, r.scale))) << r.text;
  }
}

TEST(Parse, RejectsEverythingElse) {
  // Scale 29 is rejected even when the extra digit is a trailing zero, and a mantissa one above
  // kMaxMantissa is rejected.
  for (const char* text : {"", "-", "+", ".", "-.", "1.2.3", "1e5", "1E5", " 1", "1 ", "1_000", "--1",
                           "0x10", "inf", "NaN", "1,5", "79228162514264337593543950336",
                           "0.00000000000000000000000000001", "7.92281625142643375935439503350"}) {
    EXPECT_FALSE(Decimal::parse(text)) << '"' << text << '"';
  }
}

TEST(Parse, DisplayReadsBack) {
  for (const char* text : {"2.50", "-0", "-0.000", "0.0000000000000000000000000001",
                           "-79228162514264337593543950335", "123.456000"}) {
    // Parsing must keep the scale and the sign of zero, so "123.456000" and "-0.000" come back
    // unchanged.
    EXPECT_EQ(Decimal::parse(text)->to_string(), text);
  }
}

}  // namespace
}  // namespace velmora::decimal
