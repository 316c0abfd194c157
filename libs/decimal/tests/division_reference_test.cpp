// Division against the plain form of its rule, kept here as the reference: long division in steps
// of nine digits with the compiler's own 128-bit division. The library takes wider steps and its
// own division; these tests hold it to identical results (sign, mantissa, scale and fault) on
// millions of operands of every width and scale. Comparison likewise, against digit texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "velmora/decimal/decimal.hpp"

namespace velmora::decimal {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u128 kLimit = u128{1} << 96;

u128 pow10(int k) {
  u128 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

bool drop_one_digit(u128& quotient, int& scale, bool sticky) {
  if (scale <= 0) return false;
  const u64 digit = static_cast<u64>(quotient % 10);
  quotient /= 10;
  if (digit > 5 || (digit == 5 && (sticky || (quotient & 1) != 0))) ++quotient;
  --scale;
  return true;
}

Checked reference_div(const Decimal& a, const Decimal& b) {
  const u128 divisor = b.mantissa();
  if (divisor == 0) return Fault::division_by_zero;
  const u128 dividend = a.mantissa();
  if (dividend == 0) return Decimal();
  int scale = static_cast<int>(a.scale()) - static_cast<int>(b.scale());
  u128 quotient = dividend / divisor, rem = dividend % divisor;
  bool inexact = false;
  for (;;) {
    int step;
    if (rem == 0) {
      if (scale >= 0) break;
      step = std::min(9, -scale);
      quotient *= pow10(step);
      if (quotient >= kLimit) return Fault::division_overflow;
      scale += step;
      continue;
    }
    inexact = true;
    step = 0;
    if (scale < 28) {
      step = std::min(9, 28 - scale);
      while (step > 0 && quotient * pow10(step) >= kLimit) --step;
    }
    if (step < 9 && scale + step < 0) return Fault::division_overflow;
    if (step == 0) {
      const u128 twice = rem << 1;
      if (twice > divisor || (twice == divisor && (quotient & 1) != 0)) {
        ++quotient;
        if (quotient == kLimit && !drop_one_digit(quotient, scale, true)) return Fault::division_overflow;
      }
      break;
    }
    quotient *= pow10(step);
    const u128 widened = rem * pow10(step);
    scale += step;
    quotient += widened / divisor;
    rem = widened % divisor;
    if (quotient >= kLimit) {
      if (!drop_one_digit(quotient, scale, rem != 0)) return Fault::division_overflow;
      break;
    }
  }
  if (inexact) {
    while (scale > 0 && quotient % 10 == 0) {
      quotient /= 10;
      --scale;
    }
  }
  return *Decimal::from_parts(quotient != 0 && a.is_negative() != b.is_negative(), quotient,
                              static_cast<std::uint32_t>(scale));
}

bool same(const Checked& x, const Checked& y) {
  if (x.fault() != y.fault()) return false;
  return !x.ok() || x.value().identical(y.value());
}

// A mantissa of 0 to 96 bits, uniform in its width, or a short decimal one now and then (exact
// quotients, trailing zeros).
Decimal random_operand(std::mt19937_64& rng) {
  const u128 full = ((u128{rng()} << 64) | rng()) & (kLimit - 1);
  const unsigned bits = static_cast<unsigned>(rng() % 97);
  u128 m = bits == 0 ? 0 : full >> (96 - bits);
  if (rng() % 8 == 0) m = pow10(static_cast<int>(rng() % 20)) * (rng() % 1000);
  if (m >= kLimit) m %= kLimit;
  return *Decimal::from_parts((rng() & 1) != 0, m, static_cast<std::uint32_t>(rng() % 29));
}

TEST(DivisionReference, RandomOperandsOfEveryWidthAndScale) {
  std::mt19937_64 rng(2031);
  int bad = 0;
  const auto check = [&](const Decimal& a, const Decimal& b) {
    const Checked want = reference_div(a, b), got = checked_div(a, b);
    if (!same(want, got) && ++bad <= 10) {
      ADD_FAILURE() << a.to_string() << " / " << b.to_string() << ": got "
                    << (got.ok() ? got.value().to_string() : std::string(got.fault_text())) << ", want "
                    << (want.ok() ? want.value().to_string() : std::string(want.fault_text()));
    }
  };
  for (int i = 0; i < 2'000'000; ++i) check(random_operand(rng), random_operand(rng));
  // The divisions of the checks: values of one scale over their sum, means over counts.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 300'000; ++i) {
    const Decimal x = *Decimal::from_f64(unit(rng)), y = *Decimal::from_f64(unit(rng));
    check(x, checked_add(x, y).value());
    check(x, Decimal::from_u64(rng() % 2000 + 1));
    check(Decimal::from_u64(rng() % 2000), Decimal::from_u64(rng() % 2000 + 1));
  }
  EXPECT_EQ(bad, 0);
}

// The magnitude as decimal digits at scale 28, without leading zeros: two of them compare as
// numbers by length, then as texts.
std::string digits_at_28(const Decimal& d) {
  std::string out;
  for (u128 m = d.mantissa(); m != 0; m /= 10) out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  if (out.empty()) return out;
  return out + std::string(28 - d.scale(), '0');
}

int reference_compare(const Decimal& a, const Decimal& b) {
  const int sa = a.is_zero() ? 0 : (a.is_negative() ? -1 : 1);
  const int sb = b.is_zero() ? 0 : (b.is_negative() ? -1 : 1);
  if (sa != sb) return sa < sb ? -1 : 1;
  const std::string x = digits_at_28(a), y = digits_at_28(b);
  int c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
  c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return sa < 0 ? -c : c;
}

TEST(ComparisonReference, RandomOperandsOfEveryWidthAndScale) {
  std::mt19937_64 rng(2032);
  int bad = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    const Decimal a = random_operand(rng), b = random_operand(rng);
    const auto order = a <=> b;
    const int got = order < 0 ? -1 : (order > 0 ? 1 : 0);
    if (got != reference_compare(a, b) && ++bad <= 10) {
      ADD_FAILURE() << a.to_string() << " <=> " << b.to_string() << ": got " << got;
    }
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace velmora::decimal
