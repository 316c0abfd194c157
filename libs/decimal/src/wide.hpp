// Unsigned integer helpers for the decimal arithmetic: 128-bit values divided by 64-bit divisors and
// a 256-bit accumulator for the rare results (aligned sums, full products) that outgrow 128 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::decimal::wide {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Every mantissa stays below 2^96.
inline constexpr u128 kLimit = u128{1} << 96;

// base^0 to base^(N-1); the caller picks N so that every power fits in T.
template <class T, std::size_t N>
constexpr std::array<T, N> powers(T base) {
  std::array<T, N> table{};
  T value = 1;
  for (auto& entry : table) {
    entry = value;
    value *= base;
  }
  return table;
}

inline constexpr std::array<u64, 20> kPow10u64 = powers<u64, 20>(10);

// 10^0 to 10^38, every power that fits in 128 bits.
inline constexpr std::array<u128, 39> kPow10 = powers<u128, 39>(10);

// (hi:lo) / d with hi < d, so that the quotient fits in 64 bits; the remainder goes to `rem`.
inline u64 div_2by1(u64 hi, u64 lo, u64 d, u64& rem) noexcept {
#if defined(__x86_64__)
  u64 quotient;
  __asm__("divq %[d]" : "=a"(quotient), "=d"(rem) : [d] "rm"(d), "a"(lo), "d"(hi));
  return quotient;
#else
  const u128 n = (u128{hi} << 64) | lo;
  rem = static_cast<u64>(n % d);
  return static_cast<u64>(n / d);
#endif
}

// n /= d; returns n % d. The compiler's own 128-bit division is a library call even for constant
// divisors; two hardware divisions are much cheaper.
inline u64 divmod(u128& n, u64 d) noexcept {
  const u64 hi = static_cast<u64>(n >> 64);
  const u64 lo = static_cast<u64>(n);
  const u64 q_hi = hi / d;
  u64 rem;
  const u64 q_lo = div_2by1(hi % d, lo, d, rem);
  n = (u128{q_hi} << 64) | q_lo;
  return rem;
}

// n / d with the remainder in `rem`, for any d > 0. A divisor of more than 64 bits gives a
// quotient below 2^64: both are shifted until the divisor's leading bit is the top one, one
// hardware division of the leading 128 bits of n by the divisor's leading 64 bits estimates it,
// one too large at most (Knuth's algorithm D with a single quotient digit). The compiler's own
// 128-bit division is a much slower library call.
inline u128 divmod_wide(u128 n, u128 d, u128& rem) noexcept {
  u64 d1 = static_cast<u64>(d >> 64), d0 = static_cast<u64>(d);
  if (d1 == 0) {
    u128 q = n;
    rem = divmod(q, d0);
    return q;
  }
  u64 n1 = static_cast<u64>(n >> 64), n0 = static_cast<u64>(n);
  const unsigned shift = static_cast<unsigned>(__builtin_clzll(d1));
  if (shift == 0) {  // d >= 2^127: the quotient is 0 or 1
    const u64 q = n >= d ? 1 : 0;
    rem = n - (q != 0 ? d : 0);
    return q;
  }
  const unsigned back = 64 - shift;
  d1 = (d1 << shift) | (d0 >> back);
  d0 <<= shift;
  const u64 n2 = n1 >> back;  // below 2^shift <= 2^63 <= d1
  n1 = (n1 << shift) | (n0 >> back);
  n0 <<= shift;
  u64 r1;
  u64 q = div_2by1(n2, n1, d1, r1);
  // (r1:n0) - q × d0 is the shifted remainder; when negative, q was one too large.
  const u128 product = u128{q} * d0;
  u128 r = (u128{r1} << 64) | n0;
  if (product > r) {
    --q;
    r += (u128{d1} << 64) | d0;  // wraps back into range: the true remainder is below d
  }
  r -= product;
  rem = r >> shift;
  return q;
}

// n /= 10^k for k <= 38; returns n % 10^k. Powers beyond 64 bits go in two steps,
// n / 10^k = (n / 10^19) / 10^(k - 19), each a pair of hardware divisions.
inline u128 divmod_pow10(u128& n, unsigned k) noexcept {
  if (k <= 19) return divmod(n, kPow10u64[k]);
  const u64 low = divmod(n, kPow10u64[19]);
  const u64 high = divmod(n, kPow10u64[k - 19]);
  return u128{high} * kPow10u64[19] + low;
}

inline unsigned count_trailing_zeros(u128 n) noexcept {  // n != 0
  const u64 lo = static_cast<u64>(n);
  return lo != 0 ? static_cast<unsigned>(__builtin_ctzll(lo))
                 : 64U + static_cast<unsigned>(__builtin_ctzll(static_cast<u64>(n >> 64)));
}

// A 128-bit value with the interface of U256 below, for the narrower of two paths.
struct U128 {
  u128 value = 0;

  unsigned bit_length() const noexcept {
    const u64 hi = static_cast<u64>(value >> 64);
    if (hi != 0) return 128U - static_cast<unsigned>(__builtin_clzll(hi));
    const u64 lo = static_cast<u64>(value);
    return lo != 0 ? 64U - static_cast<unsigned>(__builtin_clzll(lo)) : 0U;
  }
  bool below_limit() const noexcept { return value < kLimit; }
  u128 low() const noexcept { return value; }
  u64 divmod(u64 d) noexcept { return wide::divmod(value, d); }
};

// A 256-bit unsigned integer, least significant limb first.
struct U256 {
  std::array<u64, 4> limb{};

  static U256 from(u128 v) noexcept {
    U256 r;
    r.limb[0] = static_cast<u64>(v);
    r.limb[1] = static_cast<u64>(v >> 64);
    return r;
  }

  // The full product of two 128-bit values.
  static U256 product(u128 a, u128 b) noexcept {
    const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    const u128 p00 = u128{a0} * b0, p01 = u128{a0} * b1, p10 = u128{a1} * b0, p11 = u128{a1} * b1;
    U256 r;
    r.limb[0] = static_cast<u64>(p00);
    const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    r.limb[1] = static_cast<u64>(mid);
    const u128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<u64>(p11);
    r.limb[2] = static_cast<u64>(high);
    r.limb[3] = static_cast<u64>((high >> 64) + (p11 >> 64));
    return r;
  }

  bool fits_u128() const noexcept { return limb[2] == 0 && limb[3] == 0; }
  bool below_limit() const noexcept { return fits_u128() && (limb[1] >> 32) == 0; }
  u128 low() const noexcept { return (u128{limb[1]} << 64) | limb[0]; }

  unsigned bit_length() const noexcept {
    for (int i = 3; i >= 0; --i) {
      if (limb[i] != 0) return static_cast<unsigned>(64 * i + 64 - __builtin_clzll(limb[i]));
    }
    return 0;
  }

  // *this /= d; returns the remainder.
  u64 divmod(u64 d) noexcept {
    u64 rem = 0;
    for (int i = 3; i >= 0; --i) {
      if (rem == 0 && limb[i] < d) {  // skips the empty high limbs cheaply
        rem = limb[i];
        limb[i] = 0;
        continue;
      }
      limb[i] = div_2by1(rem, limb[i], d, rem);
    }
    return rem;
  }

  void add(const U256& o) noexcept {
    u64 carry = 0;
    for (int i = 0; i < 4; ++i) {
      const u128 t = u128{limb[i]} + o.limb[i] + carry;
      limb[i] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
  }

  // *this -= o, with *this >= o.
  void sub(const U256& o) noexcept {
    u64 borrow = 0;
    for (int i = 0; i < 4; ++i) {
      const u64 x = limb[i], y = o.limb[i];
      const u64 d = x - y - borrow;
      borrow = (x < y || (x == y && borrow)) ? 1 : 0;
      limb[i] = d;
    }
  }

  friend int compare(const U256& a, const U256& b) noexcept {
    for (int i = 3; i >= 0; --i) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
  }
};

}  // namespace velmora::decimal::wide
