// The integer helpers under the arithmetic and the conversions against the compiler's own 128-bit
// division, on millions of random operands of every width and on the boundaries of each path.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "../src/wide.hpp"

namespace velmora::decimal::wide {
namespace {

// A value of 0 to 128 bits, uniform in its width, so that short and long operands come equally.
u128 random_width(std::mt19937_64& rng) {
  const u128 full = (u128{rng()} << 64) | rng();
  const unsigned bits = static_cast<unsigned>(rng() % 129);
  return bits == 0 ? 0 : full >> (128 - bits);
}

std::string text(u128 v) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return out;
}

TEST(WideDivision, QuotientAndRemainderMatchTheLibraryDivision) {
  std::mt19937_64 rng(2029);
  int bad = 0;
  const auto check = [&](u128 n, u128 d) {
    u128 rem = 0;
    const u128 q = divmod_wide(n, d, rem);
    if ((q != n / d || rem != n % d) && ++bad <= 10) {
      ADD_FAILURE() << text(n) << " / " << text(d) << ": got " << text(q) << " rem " << text(rem);
    }
  };
  for (int i = 0; i < 3'000'000; ++i) {
    const u128 d = random_width(rng);
    if (d != 0) check(random_width(rng), d);
  }
  // The divisions of the decimal quotient: a remainder times up to 10^9 by a divisor above it.
  for (int i = 0; i < 1'000'000; ++i) {
    const u128 d = random_width(rng) >> 32;
    if (d == 0) continue;
    check((random_width(rng) % d) * kPow10u64[rng() % 10], d);
  }
  const u128 max = ~u128{0};
  for (const u128 d : {u128{1}, u128{3}, (u128{1} << 64) - 1, u128{1} << 64, (u128{1} << 64) + 1, kLimit - 1, kLimit,
                       u128{1} << 127, max - 1, max}) {
    for (const u128 n : {u128{0}, d - 1, d, d + 1, 2 * d - 1, max - 1, max, (d << 1) >> 1, max / d * d}) check(n, d);
  }
  EXPECT_EQ(bad, 0);
}

TEST(WideDivision, PowersOfTenMatchTheLibraryDivision) {
  std::mt19937_64 rng(2030);
  int bad = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    const u128 n = random_width(rng);
    const unsigned k = static_cast<unsigned>(rng() % 39);
    u128 q = n;
    const u128 rem = divmod_pow10(q, k);
    if ((q != n / kPow10[k] || rem != n % kPow10[k]) && ++bad <= 10) {
      ADD_FAILURE() << text(n) << " / 10^" << k << ": got " << text(q) << " rem " << text(rem);
    }
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace velmora::decimal::wide
