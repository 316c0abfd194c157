/*
 * Checks the checked decimal operations mostly through tables of rows, each giving an operation,
 * two operands as decimal text and the expected display (scale included) or the fault text. D and
 * F turn text and doubles into values, apply runs a row's operation, and show turns its result
 * into the string that is compared. Further tests cover the exact fault texts, the scale of exact
 * and rounded results, quotients and remainders, comparisons across scales and signs, and small
 * compositions such as normalised vectors and weighted sums built from doubles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/decimal/decimal.hpp"

namespace velmora::decimal {
namespace {

// A text that does not parse records a failure, and the test goes on with a zero operand, so one
// bad row does not hide the rest of its table.
Decimal D(const char* text) {
  const auto d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "not a decimal text: " << text;
  return d.value_or(Decimal());
}

// Same pattern for doubles: a failed conversion names the value and gives zero in its place.
Decimal F(double value) {
  const auto d = Decimal::from_f64(value);
  if (!d) ADD_FAILURE() << "no decimal for " << value;
  return d.value_or(Decimal());
}

// The display of a result, or the fault's text.
std::string show(const Checked& c) { return c.ok() ? c.value().to_string() : std::string(c.fault_text()); }

// kMax is 2^96 − 1, the largest 96-bit mantissa at scale 0, and kMin is its negation; rows use
// them to reach the edge of the range.
constexpr const char* kMax = "79228162514264337593543950335";
constexpr const char* kMin = "-79228162514264337593543950335";

enum class Op { add, sub, mul, div, rem };

// The switch returns for every enumerator, so the final return is reached only for a value outside
// them.
Checked apply(Op op, const Decimal& a, const Decimal& b) {
  switch (op) {
    case Op::add:
      return checked_add(a, b);
    case Op::sub:
      return checked_sub(a, b);
    case Op::mul:
      return checked_mul(a, b);
    case Op::div:
      return checked_div(a, b);
    case Op::rem:
      return checked_rem(a, b);
  }
  return Fault::none;
}

struct Row {
  Op op;
  const char* a;
  const char* b;
  const char* want;  // display with its scale, or the fault text
};

// The failure message prints the operands with the operation's enumerator index, from add as 0 to
// rem as 4.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    EXPECT_EQ(show(apply(r.op, D(r.a), D(r.b))), r.want) << r.a << " op#" << static_cast<int>(r.op) << " " << r.b;
  }
}

TEST(Faults, TextsAreTheSystemsOwn) {
  EXPECT_EQ(fault_text(Fault::addition_overflow), "Addition overflowed");
  EXPECT_EQ(fault_text(Fault::subtraction_overflow), "Subtraction overflowed");
  EXPECT_EQ(fault_text(Fault::multiplication_overflow), "Multiplication overflowed");
  EXPECT_EQ(fault_text(Fault::division_overflow), "Division overflowed");
  EXPECT_EQ(fault_text(Fault::division_by_zero), "Division by zero");
  EXPECT_EQ(fault_text(Fault::none), "");
  EXPECT_EQ(kConversionErrorText, "Error while converting to Decimal");
}

TEST(Faults, EachOperationReportsItsOwn) {
  check_rows({
      {Op::add, kMax, "1", "Addition overflowed"},
      {Op::add, kMax, "0.5", "Addition overflowed"},  // half to even rounds up to 2^96
      {Op::add, kMin, "-1", "Addition overflowed"},
      {Op::sub, kMin, "1", "Subtraction overflowed"},
      {Op::sub, kMax, "-0.9", "Subtraction overflowed"},
      {Op::mul, kMax, "1.1", "Multiplication overflowed"},
      {Op::mul, "281474976710656", "281474976710656", "Multiplication overflowed"},  // 2^48 × 2^48
      {Op::div, kMax, "0.1", "Division overflowed"},
      // Nine more digits fit before the scale reaches 0, their sum does not: still an overflow.
      {Op::div, "237684487542793012781", "0.0000000003", "Division overflowed"},
      {Op::div, kMax, "0.5", "Division overflowed"},
      {Op::div, "1", "0", "Division by zero"},
      {Op::div, "0", "0.00", "Division by zero"},
      {Op::rem, "1", "0", "Division by zero"},
      {Op::rem, "0", "-0", "Division by zero"},
  });
  // A failed result still carries a value: the overflowing sum holds a zero identical to a default
  // Decimal, with the same scale and sign.
  const Checked failed = checked_add(Decimal::max_value(), Decimal::one());
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.fault(), Fault::addition_overflow);
  EXPECT_TRUE(failed.value().identical(Decimal()));
  // The zero a failure holds is a plain zero once it is taken as a value again.
  const Checked again(failed.value());
  // Wrapped in a new Checked, that zero is ok again and adds like any zero: 0 + 1 gives 1,
  // identical in scale to Decimal::one().
  EXPECT_TRUE(again.ok());
  EXPECT_TRUE(checked_add(failed.value(), Decimal::one()).value().identical(Decimal::one()));
}

// Exact sums keep the larger scale, and exact products add the scales: 2.20 × 1.1 has scale 2 + 1
// = 3, giving 2.420.
TEST(Arithmetic, ScalesOfExactResults) {
  check_rows({
      {Op::add, "1.00", "4", "5.00"},
      {Op::sub, "1.00", "4", "-3.00"},
      {Op::mul, "1.00", "4", "4.00"},
      {Op::mul, "2.20", "1.1", "2.420"},
      {Op::mul, "-2.5", "4.00", "-10.000"},
      {Op::sub, "1.5", "1.5", "0.0"},
      {Op::add, "1", "-1.0000000000", "0.0000000000"},
      {Op::add, "1234.5678", "0.1234567890123456", "1234.6912567890123456"},
      {Op::mul, "1234.5678", "0.1234567890123456", "152.41577640603568023168"},
      {Op::mul, kMax, "0.0000000000000000000000000001", "7.9228162514264337593543950335"},
  });
}

TEST(Arithmetic, ZeroOperands) {
  check_rows({
      // A zero operand of a sum gives the other operand as it is, scale included.
      {Op::add, "0.000", "5", "5"},
      {Op::sub, "0.000", "5", "-5"},
      {Op::add, "-0.00", "1.5", "1.5"},
      {Op::add, "0.5", "0", "0.5"},
      {Op::sub, "0.5", "0", "0.5"},
      // Two zeros: the larger scale, negative only when both are.
      {Op::add, "0", "0.00", "0.00"},
      {Op::sub, "0", "0.00", "0.00"},
      {Op::add, "-0.00", "-0", "-0.00"},
      {Op::add, "0", "-0.00", "0.00"},
      // Products, quotients and remainders of zero are zero with scale 0.
      {Op::mul, "0.5", "0", "0"},
      {Op::mul, "-0.00", "1.5", "0"},
      {Op::mul, "-1", "0.000", "0"},
      {Op::div, "0.000", "5", "0"},
      {Op::div, "-0.00", "1.5", "0"},
      {Op::rem, "0.000", "5", "0"},
  });
}

// A result that outgrows 96 bits loses places and is rounded half to even. kMax + 0.1 would need
// the mantissa 792281625142643375935439503351 at scale 1, so it drops to scale 0 and the .1 rounds
// away. kMax × 0.1 fits at scale 1 exactly.
TEST(Arithmetic, RoundingToFit96Bits) {
  check_rows({
      {Op::add, kMax, "0.1", kMax},
      {Op::sub, kMax, "0.5", "79228162514264337593543950334"},  // .5 to the even neighbour
      {Op::sub, kMax, "1.5", "79228162514264337593543950334"},
      {Op::add, "79228162514264337593543950334", "0.5", "79228162514264337593543950334"},
      {Op::add, "7922816251426433759354395033.5", "0.5", "7922816251426433759354395034"},
      {Op::sub, "7922816251426433759354395033.5", "0.5", "7922816251426433759354395033.0"},
      {Op::mul, kMax, "0.1", "7922816251426433759354395033.5"},
      {Op::mul, "7922816251426433759354395033.5", "0.5", "3961408125713216879677197516.8"},
  });
}

// Products with more than 28 places are rounded to 28: 0.0000000000000000000000000015 × 0.1 has
// scale 29, and its last digits 1.5 round to 2 at scale 28.
TEST(Arithmetic, ProductsBeyond28Places) {
  check_rows({
      {Op::mul, "0.0000000000000000000000000015", "0.1", "0.0000000000000000000000000002"},
      {Op::mul, "0.0000000000000000000000000025", "0.1", "0.0000000000000000000000000002"},  // to even
      {Op::mul, "0.0000000000000000000000000005", "0.1", "0.0000000000000000000000000000"},
      {Op::mul, "-0.0000000000000000000000000005", "0.1", "-0.0000000000000000000000000000"},
      {Op::mul, "0.0000000000000000000000000001", "10", "0.0000000000000000000000000010"},
      // Far below the last place: zero with scale 0.
      {Op::mul, "0.0000000000000000000000000001", "0.0000000000000000000000000001", "0"},
      {Op::mul, "1.0000000000000000000000000001", "1.0000000000000000000000000001", "1.0000000000000000000000000002"},
      {Op::mul, "3.5", "0.0000000000000000000000000002", "0.0000000000000000000000000007"},
  });
}

// For 12.88 / 5.6 the natural scale is 2 − 1 = 1, and 1288 / 56 = 23 exactly, so the result is
// 2.3.
TEST(Arithmetic, Quotients) {
  check_rows({
      // Exact at the natural scale: that scale is kept.
      {Op::div, "1.00", "4", "0.25"},
      {Op::div, "2.20", "1.1", "2.0"},
      {Op::div, "12.88", "5.6", "2.3"},
      {Op::div, "1.0", "0.5", "2"},
      {Op::div, "100", "0.01", "10000"},
      {Op::div, "0.0000000000000000000000000005", "0.1", "0.000000000000000000000000005"},
      {Op::div, "3.5", "0.0000000000000000000000000002", "17500000000000000000000000000"},
      {Op::div, "7922816251426433759354395033.5", "0.5", "15845632502852867518708790067"},
      {Op::div, kMax, "-1", kMin},
      // Developed further: trailing zeros dropped, the last digit rounded half to even.
      {Op::div, "1", "4", "0.25"},
      {Op::div, "10", "4", "2.5"},
      {Op::div, "-1", "8", "-0.125"},
      {Op::div, "1", "3", "0.3333333333333333333333333333"},
      {Op::div, "2", "3", "0.6666666666666666666666666667"},
      {Op::div, "-2", "3", "-0.6666666666666666666666666667"},
      {Op::div, "1", "7", "0.1428571428571428571428571429"},
      {Op::div, "1", "6", "0.1666666666666666666666666667"},
      {Op::div, "1.23", "-4.5600", "-0.2697368421052631578947368421"},
      {Op::div, "1234.5678", "0.1234567890123456", "9999.99926999999982999953127"},
      {Op::div, "12345678901234567890.12345678", "98765432109876543210.87654321", "0.1249999988609375000143789062"},
      {Op::div, "1", "0.0000000000000000000000000003", "3333333333333333333333333333.3"},
      // Quotients that round to nothing are a positive zero with scale 0.
      {Op::div, "0.0000000000000000000000000001", "10", "0"},
      {Op::div, "1", kMax, "0"},
      {Op::div, "-0.0520633294793732871050756096", "17074607715976981316158265537", "0"},
  });
}

// A remainder takes the dividend's sign. For 12.88 rem 5.6 the operands align at scale 2, and 1288
// − 2 × 560 = 168 gives 1.68.
TEST(Arithmetic, Remainders) {
  check_rows({
      {Op::rem, "1", "3", "1"},
      {Op::rem, "-2", "3", "-2"},
      {Op::rem, "10", "4", "2"},
      {Op::rem, "-7.5", "2", "-1.5"},
      {Op::rem, "12.88", "5.6", "1.68"},
      {Op::rem, "1234.5678", "0.1234567890123456", "0.1233666655563456"},
      // A dividend smaller than the divisor comes back unchanged, scale included.
      {Op::rem, "1.00", "4", "1.00"},
      {Op::rem, "1.23", "-4.5600", "1.23"},
      // Equal magnitudes give zero with scale 0; other exact multiples a zero at the larger scale
      // with the dividend's sign.
      {Op::rem, "1.5", "1.5", "0"},
      {Op::rem, kMax, kMax, "0"},
      {Op::rem, "1.0", "0.5", "0.0"},
      {Op::rem, "-1.0", "0.5", "-0.0"},
      {Op::rem, "2.20", "1.1", "0.00"},
      {Op::rem, kMax, "0.1", "0.0"},
      // The scaled-up dividend would not fit 96 bits; the remainder is still exact.
      {Op::rem, "1", "0.0000000000000000000000000003", "0.0000000000000000000000000001"},
      {Op::rem, kMax, "0.0000000000000000000000000007", "0.0000000000000000000000000000"},
      {Op::rem, "158672669387707542573112561.46", "-33098893318.73741491540842588", "23118557618.24669775840435224"},
  });
}

// The operations the system composes from these: sums of costs, normalised vectors, weighted sums,
// merged swarm weights, means.
TEST(Arithmetic, SumsOfFloatValuesAreExact) {
  // The sum shows as 0.3 only because the conversions give 0.1 and 0.2 and not longer binary
  // expansions. Converted back, it is the double 0.3, which adding the two doubles directly does
  // not give.
  const Checked sum = checked_add(F(0.1), F(0.2));
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum.value().to_string(), "0.3");
  EXPECT_EQ(sum.value().to_f64(), 0.3);
}

// Divides each value by the sum of all magnitudes. The sum is accumulated with .value(), so an
// overflowing sum would continue as zero.
std::vector<std::string> l1_normalized(const std::vector<double>& xs) {
  Decimal s;
  for (double x : xs) s = checked_add(s, F(x).abs()).value();
  std::vector<std::string> out;
  for (double x : xs) {
    // An all-zero input would divide by zero, so each entry becomes 1/n: four zeros give 0.25
    // each, three give 1/3 rounded to 28 places.
    const Checked q = s.is_zero() ? checked_div(Decimal::one(), Decimal::from_u64(xs.size())) : checked_div(F(x), s);
    out.push_back(show(q));
  }
  return out;
}

TEST(Arithmetic, NormalisedVectors) {
  EXPECT_EQ(l1_normalized({0.2, 0.3}), (std::vector<std::string>{"0.4", "0.6"}));
  // Magnitudes sum to 2, so 1 and −1 become 0.5 and −0.5 and keep their signs.
  EXPECT_EQ(l1_normalized({1, -1}), (std::vector<std::string>{"0.5", "-0.5"}));
  EXPECT_EQ(l1_normalized({0, 0, 0, 0}), (std::vector<std::string>(4, "0.25")));
  EXPECT_EQ(l1_normalized({0, 0, 0}), (std::vector<std::string>(3, "0.3333333333333333333333333333")));
}

// The weights are i/(n − 1): 0, 0.5 and 1 for three values, so the sum is 0.2 × 0 + 0.3 × 0.5 +
// 0.5 × 1 = 0.65.
TEST(Arithmetic, WeightedSum) {
  const std::vector<double> xs = {0.2, 0.3, 0.5};
  Decimal acc;
  const Decimal last = Decimal::from_u64(xs.size() - 1);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const Checked w = checked_div(Decimal::from_u64(i), last);
    const Checked p = checked_mul(F(xs[i]), w.value());
    // The assertion comes after both .value() calls, so a fault is only reported once both results
    // exist.
    ASSERT_TRUE(w && p);
    acc = checked_add(acc, p.value()).value();
  }
  EXPECT_EQ(acc.to_string(), "0.65");
}

TEST(Arithmetic, MergedWeights) {
  // 0.5 × 2 + 0.8 × 1 = 1.8, divided by the merged count 3.
  const Decimal sum = checked_add(checked_mul(F(0.5), Decimal::from_u64(2)).value(),
                                  checked_mul(F(0.8), Decimal::from_u64(1)).value())
                          .value();
  EXPECT_EQ(sum.to_string(), "1.8");
  EXPECT_EQ(show(checked_div(sum, Decimal::from_u64(3))), "0.6");
  // 500.5 / 1000 is not exact at the dividend's scale of 1, so the quotient is developed to four
  // places, 0.5005.
  EXPECT_EQ(show(checked_div(D("500.5"), Decimal::from_u64(1000))), "0.5005");
}

// Comparison operators go by value, ignoring scale and the sign of zero; identical compares the
// representation, so 1.0 and 1.00 are equal but not identical.
TEST(Comparison, ByValueAcrossScalesAndSigns) {
  EXPECT_EQ(D("1.0"), D("1.00"));
  EXPECT_EQ(D("-0"), D("0.000"));
  EXPECT_EQ(D("1"), D("1.0000000000000000000000000000"));
  EXPECT_NE(D("1"), D("1.0000000000000000000000000001"));
  EXPECT_FALSE(D("1.0").identical(D("1.00")));

  // Each row is strictly increasing.
  const std::vector<const char*> ascending = {
      kMin, "-7922816251426433759354395033.5", "-1", "-0.0000000000000000000000000001", "0",
      "0.0000000000000000000000000001", "0.1", "0.1000000000000000000000000001", "1",
      "1.0000000000000000000000000001", "7922816251426433759354395033.5", kMax};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const Decimal lo = D(ascending[i]), hi = D(ascending[i + 1]);
    EXPECT_TRUE(lo < hi) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(hi > lo);
    EXPECT_FALSE(hi <= lo);
    // Negation reverses the order, so each negated pair must compare the other way round.
    EXPECT_TRUE(-hi < -lo);
  }
  // Negative zero equals zero, so >= holds.
  EXPECT_TRUE(D("-0") >= D("0"));
  EXPECT_TRUE(Decimal::min_value() < Decimal::max_value());
}

// Negation flips the sign flag even on zero, which keeps showing as −0.0; abs clears it, and
// is_negative reads the flag, not the value.
TEST(Values, SignAndMagnitude) {
  EXPECT_EQ(D("-2.50").abs().to_string(), "2.50");
  EXPECT_EQ((-D("2.50")).to_string(), "-2.50");
  EXPECT_EQ((-D("0.0")).to_string(), "-0.0");
  EXPECT_EQ((-(-D("0.0"))).to_string(), "0.0");
  EXPECT_TRUE(D("-0.00").is_zero());
  EXPECT_TRUE(D("-0.00").is_negative());
  EXPECT_FALSE(D("-0.00").abs().is_negative());

  EXPECT_EQ(Decimal::from_i64(-7).to_string(), "-7");
  // The most negative 64-bit integer converts without overflow because its magnitude fits the
  // 96-bit mantissa.
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_u64(UINT64_MAX).to_string(), "18446744073709551615");
  EXPECT_EQ(Decimal::from_scaled(-1005, 3)->to_string(), "-1.005");
  EXPECT_EQ(Decimal::from_scaled(1, 28)->to_string(), "0.0000000000000000000000000001");
  // Scales run from 0 to 28, so scale 29 is refused.
  EXPECT_FALSE(Decimal::from_scaled(1, 29));
  // A mantissa above kMaxMantissa is refused, and kMaxMantissa with the sign set is exactly kMin.
  EXPECT_FALSE(Decimal::from_parts(false, Decimal::kMaxMantissa + 1, 0));
  EXPECT_EQ(Decimal::from_parts(true, Decimal::kMaxMantissa, 0)->to_string(), kMin);
  EXPECT_EQ(Decimal::max_value().to_string(), kMax);
  EXPECT_EQ(Decimal::min_value().to_string(), kMin);
}

}  // namespace
}  // namespace velmora::decimal
