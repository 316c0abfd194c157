#include "velmora/decimal/decimal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <new>

#include "float_conversion.hpp"
#include "wide.hpp"

namespace velmora::decimal {

using wide::divmod;
using wide::kLimit;
using wide::kPow10;
using wide::kPow10u64;
using wide::U256;
using wide::u128;
using wide::u64;

namespace {

constexpr std::uint32_t kMaxScale = Decimal::kMaxScale;

// The binary64 values of 10^0 to 10^28, each correctly rounded. The library pow() is allowed to be
// an ulp off (it is, for 10^23), and the conversion to floats depends on these exact values.
constexpr double kPow10Double[29] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
                                     1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28};

// Dropping k digits one at a time, each drop adding one when the digit is 5 or more, rounds up
// exactly when the dropped part is at least 44...45 (k - 1 fours, then a 5). Adding
// kSequentialHalf[k] = 55...5 (k fives) before one division by 10^k does the same.
constexpr std::array<u128, 39> kSequentialHalf = [] {
  std::array<u128, 39> table{};
  for (std::size_t k = 1; k < table.size(); ++k) table[k] = (kPow10[k] - 1) / 9 * 5;
  return table;
}();

// 5^0 to 5^41, the powers of five below 2^96.
constexpr std::array<u128, 42> kPow5 = wide::powers<u128, 42>(5);

// The largest m with m × 10^k below 2^96, for k <= 19.
constexpr std::array<u128, 20> kFitsTimesPow10 = [] {
  std::array<u128, 20> table{};
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = (kLimit - 1) / kPow10[k];
  return table;
}();

// The largest m with m × 10^k below 2^128, for k <= 28.
constexpr std::array<u128, 29> kFitsTimesPow10In128 = [] {
  std::array<u128, 29> table{};
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = ~u128{0} / kPow10[k];
  return table;
}();

// For d below 128, the most places s (at most 28) with 10^s <= 2^d.
constexpr std::array<std::uint8_t, 128> kPlacesWithin = [] {
  std::array<std::uint8_t, 128> table{};
  for (std::size_t d = 0; d < table.size(); ++d) {
    std::uint8_t s = 0;
    while (s < kMaxScale && kPow10[s + 1] <= (u128{1} << d)) ++s;
    table[d] = s;
  }
  return table;
}();

// The largest m with m × 5 below 2^96 ((2^96 - 1) is a multiple of 5).
constexpr u128 kFifthOfLimit = (kLimit - 1) / 5;

// Half to even: the dropped part is `digit` followed by more digits that are not all zero when
// `sticky` is set.
inline bool rounds_up(u64 digit, bool sticky, u128 kept) noexcept {
  return digit > 5 || (digit == 5 && (sticky || (kept & 1) != 0));
}

// Drops the fewest trailing digits, at least `min_drop`, that bring the magnitude `m` (held at
// `scale`) below 2^96 once rounded half to even. False when that needs more digits than `scale`.
template <class Wide>
bool fit(Wide m, std::uint32_t scale, std::uint32_t min_drop, u128& mantissa,
         std::uint32_t& out_scale) noexcept {
  std::uint32_t drop = min_drop;
  // A lower bound of the digits to drop, from the bit length (77/256 is just below log10 2).
  const unsigned bits = m.bit_length();
  if (bits > 97) drop = std::max<std::uint32_t>(drop, ((bits - 97) * 77) >> 8);
  if (drop > scale) return false;

  u64 digit = 0;  // the last digit dropped
  bool sticky = false;  // whether any digit dropped before it was not zero
  if (drop > 0) {
    for (std::uint32_t left = drop - 1; left > 0;) {
      const std::uint32_t chunk = std::min<std::uint32_t>(left, 19);
      if (m.divmod(kPow10u64[chunk]) != 0) sticky = true;
      left -= chunk;
    }
    digit = m.divmod(10);
  }
  while (!m.below_limit()) {
    sticky = sticky || digit != 0;
    digit = m.divmod(10);
    ++drop;
  }
  u128 kept = m.low();
  // Rounding 2^96 - 1 up reaches 2^96: one digit more has to go, rounded from the exact value.
  while (rounds_up(digit, sticky, kept)) {
    if (kept + 1 < kLimit) {
      ++kept;
      break;
    }
    sticky = sticky || digit != 0;
    digit = m.divmod(10);
    kept = m.low();
    ++drop;
  }
  if (drop > scale) return false;
  mantissa = kept;
  out_scale = scale - drop;
  return true;
}

// Three-way comparison of magnitudes given at their own scales.
int compare_magnitudes(u128 ma, std::uint32_t sa, u128 mb, std::uint32_t sb) noexcept {
  if (sa != sb) {
    const bool a_smaller_scale = sa < sb;
    const std::uint32_t d = a_smaller_scale ? sb - sa : sa - sb;
    u128& raised = a_smaller_scale ? ma : mb;
    if (d <= 9) {
      raised *= kPow10u64[d];  // below 2^126
    } else if (raised <= kFitsTimesPow10In128[d]) {
      raised *= kPow10[d];  // a short mantissa (a constant such as 0.99) raised far still fits
    } else {
      U256 x = U256::product(raised, kPow10[d]);
      const U256 y = U256::from(a_smaller_scale ? mb : ma);
      const int c = compare(x, y);
      return a_smaller_scale ? c : -c;
    }
  }
  return ma < mb ? -1 : (ma > mb ? 1 : 0);
}

}  // namespace

namespace detail {

struct Ops {
  static Decimal make(bool negative, u128 magnitude, std::uint32_t scale) noexcept {
    return Decimal(negative, magnitude, scale);
  }

  static Checked add(const Decimal& a, bool a_neg, const Decimal& b, bool b_neg, Fault overflow) noexcept {
    const u128 ma = a.mantissa(), mb = b.mantissa();
    const std::uint32_t sa = a.scale_, sb = b.scale_;
    if (ma == 0 || mb == 0) {
      if (ma != 0) return make(a_neg, ma, sa);
      if (mb != 0) return make(b_neg, mb, sb);
      return make(a_neg && b_neg, 0, std::max(sa, sb));
    }
    const std::uint32_t scale = std::max(sa, sb);
    const std::uint32_t d = scale - std::min(sa, sb);
    if (d <= 9) {
      // Both aligned magnitudes stay below 2^126, their sum below 2^127.
      const u128 xa = sa < sb ? ma * kPow10u64[d] : ma;
      const u128 xb = sb < sa ? mb * kPow10u64[d] : mb;
      bool negative;
      u128 sum;
      if (a_neg == b_neg) {
        sum = xa + xb;
        negative = a_neg;
      } else if (xa >= xb) {
        sum = xa - xb;
        negative = a_neg && sum != 0;
      } else {
        sum = xb - xa;
        negative = b_neg;
      }
      if (sum < kLimit) return make(negative, sum, scale);
      return finish(wide::U128{sum}, negative, scale, overflow);
    }
    U256 xa = sa < sb ? U256::product(ma, kPow10[d]) : U256::from(ma);
    U256 xb = sb < sa ? U256::product(mb, kPow10[d]) : U256::from(mb);
    bool negative;
    if (a_neg == b_neg) {
      xa.add(xb);
      negative = a_neg;
    } else if (compare(xa, xb) >= 0) {
      xa.sub(xb);
      negative = a_neg && (xa.limb[0] | xa.limb[1] | xa.limb[2] | xa.limb[3]) != 0;
    } else {
      xb.sub(xa);
      xa = xb;
      negative = b_neg;
    }
    if (xa.below_limit()) return make(negative, xa.low(), scale);
    return finish(xa, negative, scale, overflow);
  }

  template <class Wide>
  static Checked finish(const Wide& magnitude, bool negative, std::uint32_t scale, Fault overflow) noexcept {
    u128 mantissa;
    std::uint32_t out_scale;
    if (!fit(magnitude, scale, 0, mantissa, out_scale)) return overflow;
    return make(negative, mantissa, out_scale);
  }

  static Checked mul(const Decimal& a, const Decimal& b) noexcept {
    const u128 ma = a.mantissa(), mb = b.mantissa();
    if (ma == 0 || mb == 0) return Decimal();
    const bool negative = a.negative_ != b.negative_;
    const std::uint32_t scale = std::uint32_t{a.scale_} + b.scale_;
    if ((ma >> 64) == 0 && (mb >> 64) == 0) {
      // A product of two mantissas below 2^32 stays below 2^64, so with more than 47 fractional
      // digits it is less than half a unit of the 28th place: zero, at scale 0.
      if ((ma >> 32) == 0 && (mb >> 32) == 0 && scale > kMaxScale + 19) return Decimal();
      const u128 product = static_cast<u128>(static_cast<u64>(ma)) * static_cast<u64>(mb);
      if (scale <= kMaxScale && product < kLimit) return make(negative, product, scale);
    }
    u128 mantissa;
    std::uint32_t out_scale;
    const std::uint32_t min_drop = scale > kMaxScale ? scale - kMaxScale : 0;
    const U256 product = U256::product(ma, mb);
    const bool fitted = product.fits_u128()
                            ? fit(wide::U128{product.low()}, scale, min_drop, mantissa, out_scale)
                            : fit(product, scale, min_drop, mantissa, out_scale);
    if (!fitted) return Fault::multiplication_overflow;
    return make(negative, mantissa, out_scale);
  }

  // Long division in steps: after the quotient at the natural scale, each step appends as many
  // digits as keep the quotient below 2^96 and the scale within 28, until the remainder is zero or
  // no digit fits; the last digit is then rounded half to even. The result is the quotient at the
  // largest scale that fits, whatever the steps: a step takes up to 19 digits when the divisor
  // fits in 64 bits (the widened remainder stays below 2^128), up to 9 otherwise.
  static Checked div(const Decimal& a, const Decimal& b) noexcept {
    const u128 divisor = b.mantissa();
    if (divisor == 0) return Fault::division_by_zero;
    const u128 dividend = a.mantissa();
    if (dividend == 0) return Decimal();

    int scale = static_cast<int>(a.scale_) - static_cast<int>(b.scale_);
    u128 rem;
    u128 quotient = wide::divmod_wide(dividend, divisor, rem);

    const int widest = (divisor >> 64) == 0 ? 19 : 9;
    bool inexact = false;  // a remainder was met: trailing zeros of the quotient are not significant
    for (;;) {
      int step;
      if (rem == 0) {
        if (scale >= 0) break;
        // Exact, but the scale is negative: bring it back to 0.
        step = std::min(9, -scale);
        quotient *= kPow10u64[step];
        if (quotient >= kLimit) return Fault::division_overflow;
        scale += step;
        continue;
      }
      inexact = true;
      step = 0;
      if (scale < static_cast<int>(kMaxScale)) {
        step = std::min(widest, static_cast<int>(kMaxScale) - scale);
        while (step > 0 && quotient > kFitsTimesPow10[step]) --step;
      }
      if (step < widest && scale + step < 0) return Fault::division_overflow;  // cannot reach scale 0
      if (step == 0) {
        const u128 twice = rem << 1;  // rem < divisor < 2^96
        if (twice > divisor || (twice == divisor && (quotient & 1) != 0)) {
          ++quotient;
          if (quotient == kLimit) {
            if (!drop_one_digit(quotient, scale, true)) return Fault::division_overflow;
          }
        }
        break;
      }
      quotient *= kPow10u64[step];
      const u128 widened = rem * kPow10u64[step];  // below 2^126, or 2^128 for a 64-bit divisor
      const u128 digits = wide::divmod_wide(widened, divisor, rem);
      scale += step;
      quotient += digits;
      if (quotient >= kLimit) {
        if (!drop_one_digit(quotient, scale, rem != 0)) return Fault::division_overflow;
        break;
      }
    }
    if (inexact) {
      while (scale > 0) {
        u128 shorter = quotient;
        if (divmod(shorter, 10) != 0) break;
        quotient = shorter;
        --scale;
      }
    }
    return make(quotient != 0 && a.negative_ != b.negative_, quotient, static_cast<std::uint32_t>(scale));
  }

  // quotient (below 10 × 2^96) loses its last digit, rounded half to even. At scale 0 or below
  // (a quotient still short of its integer digits) there is no digit to lose: an overflow.
  static bool drop_one_digit(u128& quotient, int& scale, bool sticky) noexcept {
    if (scale <= 0) return false;
    const u64 digit = divmod(quotient, 10);
    if (rounds_up(digit, sticky, quotient)) ++quotient;
    --scale;
    return true;
  }

  static Checked rem(const Decimal& a, const Decimal& b) noexcept {
    const u128 mb = b.mantissa();
    if (mb == 0) return Fault::division_by_zero;
    const u128 ma = a.mantissa();
    if (ma == 0) return Decimal();
    const int order = compare_magnitudes(ma, a.scale_, mb, b.scale_);
    if (order < 0) return a;
    if (order == 0) return Decimal();
    if (a.scale_ >= b.scale_) {
      // The divisor at the dividend's scale is no larger than the dividend, so below 2^96.
      const u128 divisor = mb * kPow10[a.scale_ - b.scale_];
      return make(a.negative_, ma % divisor, a.scale_);
    }
    // (ma × 10^d) mod mb, a few digits at a time.
    u128 r = ma % mb;
    for (std::uint32_t d = std::uint32_t{b.scale_} - a.scale_; d > 0;) {
      const std::uint32_t step = std::min<std::uint32_t>(d, 9);
      r = (r * kPow10u64[step]) % mb;
      d -= step;
    }
    return make(a.negative_, r, b.scale_);
  }

  // m with its last k digits dropped one at a time, each drop adding one when the digit is 5 or
  // more (m < 2^96, k <= 30).
  static u128 drop_digits(u128 m, int k) noexcept {
    if (k <= 0) return m;
    u128 n = m + kSequentialHalf[k];
    if (k <= 19) {
      divmod(n, kPow10u64[k]);
      return n;
    }
    return n / kPow10[k];
  }

  // The exact value mantissa × 2^exponent (mantissa below 2^53), turned into decimal digits by the
  // steps the conversion from floats is defined by; `digit_bits` is 52 for doubles and 24 for
  // singles (the mantissa limit of the result when it has fractional digits).
  //
  // The value is m × 5^p5 × 10^p10 with p5 = -exponent, p10 = exponent. While p5 > 0, each step
  // takes one factor 5 out: an even m is halved (exact, and p10 grows); an odd m is multiplied by
  // 5 when that stays below 2^96, and otherwise halved with its lowest bit lost. The result
  // depends on where those bits are lost, so the steps are kept as they are; only their cost is
  // cut: the leading exact halvings and multiplications are done at once, and the steps near
  // 2^96 run without branches.
  static std::optional<Decimal> from_binary(bool negative, u64 mantissa, int exponent, unsigned digit_bits) noexcept {
    if (mantissa == 0) return make(negative, 0, 0);
    const int bits = 64 - __builtin_clzll(mantissa);
    if (exponent >= 0) {
      // A whole number: exact when it fits in 96 bits, refused otherwise.
      if (bits + exponent > 96) return std::nullopt;
      return make(negative, u128{mantissa} << exponent, 0);
    }
    // Below 2^-94 (about 5.0e-29) nothing reaches the 28th place: the steps only ever lower the
    // value, and 5.0e-29 with its digit at the 29th place rounded up stays below 1e-28.
    if (bits + exponent <= -94) return make(negative, 0, 0);

    u128 m = mantissa;
    int p5 = -exponent;  // at most 146 here
    int p10 = exponent;
    const int zeros = std::min(p5, __builtin_ctzll(mantissa));
    m >>= zeros;
    p10 += zeros;
    p5 -= zeros;
    if (p5 > 0) {
      // m is odd and stays odd through the multiplications by 5 that fit: at least
      // floor((96 - bits) × log5 2) of them (441/1024 is just below log5 2), then at most one more.
      const int m_bits = bits - zeros;
      int times = std::min(p5, ((96 - m_bits) * 441) >> 10);
      m *= kPow5[times];
      p5 -= times;
      if (p5 > 0 && m <= kFifthOfLimit) {
        m *= 5;
        --p5;
      }
      // Near 2^96: a run of halvings (floor(m / 2^t) at once) until m is odd with a product by 5
      // that fits, then that multiplication; the last run may be cut short by p5.
      while (p5 > 0) {
        const int above = static_cast<int>(m > kFifthOfLimit) + static_cast<int>(m > 2 * kFifthOfLimit + 1) +
                          static_cast<int>(m > 4 * kFifthOfLimit + 3);
        // The run ends at the lowest set bit of m at or above bit `above`.
        const u64 low = static_cast<u64>(m) & (~u64{0} << above);
        const int run = low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(static_cast<u64>(m >> 64));
        if (run >= p5) {
          m >>= p5;
          p10 += p5;
          break;
        }
        m >>= run;
        p10 += run;
        m *= 5;
        p5 -= run + 1;
      }
    }
    return finish_float(negative, m, p10, digit_bits);
  }

  // The same conversion for the common case, without its steps: exponent < 0 and the value in
  // [2^-88, 2^(digit_bits - 1)). False when the answer is not certain here (about one value in
  // 2^30), for `from_binary` to give it.
  //
  // Why it holds. The steps give V' = m × 10^p10 with V(1 - 2^-84) <= V' <= V for the exact value
  // V: only a halving of an odd m loses anything, less than 2^a units of an m above
  // 2^(a - 1) × (2^96 - 1) / 5 when a bits go, a relative 2^-92.6 at most, and there are at most
  // 146 of them. What the steps do next is a function of V' alone: dropping digits one at a time,
  // each adding one when it is 5 or more, rounds a finite decimal up exactly when its dropped part
  // is above 4/9, so V' kept to s places is floor(V' × 10^s + 5/9); the places kept are the most,
  // at most 28, that leave that below 2^digit_bits; then trailing zeros go. (Above 2^-88 the 28th
  // place always keeps a digit, below 2^(digit_bits - 1) at least one place fits.) Both ends of
  // the interval give one answer almost always; the answer is taken only when they do.
  [[gnu::always_inline]] static bool from_binary_direct(bool negative, u64 mantissa, int exponent,
                                                        unsigned digit_bits, Decimal& out) noexcept {
    const int top = 64 - __builtin_clzll(mantissa) + exponent;  // V in [2^(top - 1), 2^top)
    if (exponent >= 0 || top < -87 || top > static_cast<int>(digit_bits) - 1) return false;
    // The most places that certainly fit, 10^s <= 2^(digit_bits - top); one more may fit too
    // (V may be as low as 2^(top - 1)), two more never do.
    int s = kPlacesWithin[std::min(static_cast<int>(digit_bits) - top, 127)];
    // y = floor(V × 10^s × 2^64), exactly V × 10^s × 2^64 less under 1: mantissa × 10^s in three
    // words, shifted. V × 10^s < 2^digit_bits, so y < 2^116.
    const u128 p10 = kPow10[s];
    const u128 low = u128{mantissa} * static_cast<u64>(p10);
    const u128 high = u128{mantissa} * static_cast<u64>(p10 >> 64) + (low >> 64);
    const int shift = -(exponent + 64);  // at most 78
    u128 y;
    if (shift <= 0) {
      y = ((high << 64) | static_cast<u64>(low)) << -shift;
    } else if (shift < 64) {
      y = (high << (64 - shift)) | (static_cast<u64>(low) >> shift);
    } else {
      y = high >> (shift - 64);
    }
    const u128 error = 1;  // V × 10^s × 2^64 is in [y, y + error)
    constexpr u128 kFiveNinths = 0x8E38E38E38E38E38ull;  // floor(5/9 × 2^64)
    const u128 limit = u128{1} << digit_bits;
    // floor(V' × 10^s + 5/9) for every V' of the interval, or ~0 when they differ.
    const auto kept = [&](u128 at, u128 err) -> u128 {
      const u128 lowest = (at - ((at >> 84) + 1) + kFiveNinths) >> 64;
      const u128 highest = (at + err + kFiveNinths) >> 64;
      return lowest == highest ? lowest : ~u128{0};
    };
    u128 digits = kept(y, error);
    if (digits >= limit) return false;
    if (s < static_cast<int>(kMaxScale)) {
      const u128 next = kept(y * 10, error * 10);
      if (next == ~u128{0}) return false;
      if (next < limit) {
        digits = next;
        ++s;
      }
    }
    u64 small = static_cast<u64>(digits);
    while (s > 0 && small % 10 == 0) {
      small /= 10;
      --s;
    }
    out = make(negative, small, static_cast<std::uint32_t>(s));
    return true;
  }

  // The digits of m × 10^p10 (m below 2^96, p10 <= 0) cut to the 28th place, then below the
  // float's precision, then without trailing zeros. Digits are dropped one at a time, each adding
  // one when it is 5 or more: n such drops are one division, (m + 55...5) / 10^n (kSequentialHalf),
  // and so are two runs of them one after the other; the decisions between the runs are
  // comparisons of m against the bound each run must meet.
  static std::optional<Decimal> finish_float(bool negative, u128 m, int p10, unsigned digit_bits) noexcept {
    int drop = 0;  // the digits to drop from m
    if (p10 < -static_cast<int>(kMaxScale)) {
      // Beyond the 28th place. Should the value shrink to nothing on the way, it is zero:
      // fewer than 10 left after all but the last drop.
      drop = -static_cast<int>(kMaxScale) - p10;
      if (drop > 30) return make(negative, 0, 0);  // m < 10^29: nothing survives 29 drops
      if (m + kSequentialHalf[drop - 1] < kPow10[drop]) return make(negative, 0, 0);
      p10 = -static_cast<int>(kMaxScale);
    }
    // Beyond the float's precision: while fractional digits remain, the fewest more drops that
    // bring the mantissa below 2^digit_bits. The mantissa after n drops is below that bound when
    // m + 55...5 (n fives) < 2^digit_bits × 10^n; when that product needs more than 128 bits it is
    // far above m.
    const int room = -p10;
    const bool fits_bound = (kPow10[drop] >> (128 - digit_bits)) == 0;
    if (room > 0 && fits_bound && m + kSequentialHalf[drop] >= (kPow10[drop] << digit_bits)) {
      // No fewer than floor((bits - digit_bits - 1) × log10 2) drops in all can do (77/256 is just
      // below log10 2): 10^n × 2^digit_bits stays below 2^(bits - 1) <= m.
      const int m_bits = static_cast<int>(wide::U128{m}.bit_length());
      int n = std::max(drop + 1, ((m_bits - static_cast<int>(digit_bits) - 1) * 77) >> 8);
      n = std::min(n, drop + room);
      while (n < drop + room && m + kSequentialHalf[n] >= (kPow10[n] << digit_bits)) ++n;
      p10 += n - drop;
      drop = n;
    }
    m = drop_digits(m, drop);
    if (p10 < 0) {
      // Here m < 2^digit_bits: 64-bit divisions by a constant.
      u64 small = static_cast<u64>(m);
      while (p10 < 0 && small % 10 == 0 && small != 0) {
        small /= 10;
        ++p10;
      }
      if (small == 0) p10 = 0;
      m = small;
    }
    return make(negative, m, static_cast<std::uint32_t>(-p10));
  }
};

}  // namespace detail

using detail::Ops;

Checked checked_add(const Decimal& a, const Decimal& b) noexcept {
  return Ops::add(a, a.is_negative(), b, b.is_negative(), Fault::addition_overflow);
}

Checked checked_sub(const Decimal& a, const Decimal& b) noexcept {
  return Ops::add(a, a.is_negative(), b, !b.is_negative(), Fault::subtraction_overflow);
}

Checked checked_mul(const Decimal& a, const Decimal& b) noexcept { return Ops::mul(a, b); }

Checked checked_div(const Decimal& a, const Decimal& b) noexcept { return Ops::div(a, b); }

Checked checked_rem(const Decimal& a, const Decimal& b) noexcept { return Ops::rem(a, b); }

namespace {

// The last conversions of each thread, by the float's bits (direct-mapped): records read in
// streams repeat the same few numbers (a cost per chunk, a multiplier), and the conversion is
// a function of the bits alone.
struct F64Conversion {
  u64 bits = 0;
  Decimal value;
  bool made = false;
};
constexpr int kF64CacheBits = 6;
using F64Conversions = std::array<F64Conversion, std::size_t{1} << kF64CacheBits>;

// The thread's table lives on the heap, made on its first use and freed at the thread's exit:
// the thread-local block of a dlopen'd module must stay small for its variables to be reached
// without a call into the loader. None when memory is short: the conversion is then not kept.
F64Conversions* f64_conversions() noexcept {
  thread_local std::unique_ptr<F64Conversions> table;
  if (!table) table.reset(new (std::nothrow) F64Conversions());
  return table.get();
}

std::optional<Decimal> convert_f64(u64 bits) noexcept {
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const u64 fraction = bits & ((u64{1} << 52) - 1);
  if (biased == 0x7FF) return std::nullopt;  // NaN or an infinity
  if (biased == 0) return Ops::from_binary(negative, fraction, -1074, 52);
  return Ops::from_binary(negative, fraction | (u64{1} << 52), biased - 1075, 52);
}

// The direct conversion of a normal double, where its error bound leaves one answer.
[[gnu::always_inline]] inline bool f64_direct(u64 bits, Decimal& out) noexcept {
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  return biased != 0 && biased != 0x7FF &&
         Ops::from_binary_direct((bits >> 63) != 0, (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52), biased - 1075,
                                 52, out);
}

// The conversion by its steps, kept per thread by the float's bits.
std::optional<Decimal> f64_by_steps_kept(u64 bits) noexcept {
  F64Conversions* const table = f64_conversions();
  if (table == nullptr) return convert_f64(bits);
  F64Conversion& kept = (*table)[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kF64CacheBits)];
  if (kept.made && kept.bits == bits) return kept.value;
  const std::optional<Decimal> converted = convert_f64(bits);
  if (converted) kept = F64Conversion{bits, *converted, true};
  return converted;
}

}  // namespace

std::optional<Decimal> Decimal::from_f64(double value) noexcept {
  const u64 bits = std::bit_cast<u64>(value);
  Decimal direct;
  if (f64_direct(bits, direct)) return direct;
  return f64_by_steps_kept(bits);
}

Decimal Decimal::from_f64_or(double value, Decimal fallback) noexcept {
  const u64 bits = std::bit_cast<u64>(value);
  Decimal direct;
  if (f64_direct(bits, direct)) return direct;
  return f64_by_steps_kept(bits).value_or(fallback);
}

namespace {

// A finite float as sign, significand and binary exponent (value = significand * 2^exponent);
// none for infinities and NaN.
struct F32Parts {
  bool negative;
  u64 significand;
  int exponent;
  bool subnormal;
};

std::optional<F32Parts> split_f32(float value) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const u64 fraction = bits & ((std::uint32_t{1} << 23) - 1);
  if (biased == 0xFF) return std::nullopt;
  if (biased == 0) return F32Parts{negative, fraction, -149, true};
  return F32Parts{negative, fraction | (u64{1} << 23), biased - 150, false};
}

}  // namespace

std::optional<Decimal> Decimal::from_f32(float value) noexcept {
  const std::optional<F32Parts> p = split_f32(value);
  if (!p) return std::nullopt;
  Decimal direct;
  if (!p->subnormal && Ops::from_binary_direct(p->negative, p->significand, p->exponent, 24, direct)) return direct;
  return Ops::from_binary(p->negative, p->significand, p->exponent, 24);
}

namespace detail {

std::optional<Decimal> from_f64_by_steps(double value) noexcept { return convert_f64(std::bit_cast<u64>(value)); }

std::optional<Decimal> from_f32_by_steps(float value) noexcept {
  const std::optional<F32Parts> p = split_f32(value);
  if (!p) return std::nullopt;
  return Ops::from_binary(p->negative, p->significand, p->exponent, 24);
}

}  // namespace detail

std::optional<Decimal> Decimal::parse(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  u128 m = 0;
  std::uint32_t scale = 0;
  bool point = false, digits = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    if (point && ++scale > kMaxScale) return std::nullopt;
    m = m * 10 + static_cast<unsigned>(c - '0');
    if (m >= kLimit) return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return Decimal(negative, m, scale);
}

double Decimal::to_f64() const noexcept {
  const u128 m = mantissa();
  if (scale_ == 0) {
    if (m == 0) return 0.0;
    const double v = static_cast<double>(m);  // nearest, ties to even
    return negative_ ? -v : v;
  }
  u128 integral = m;
  const u128 fraction = wide::divmod_pow10(integral, scale_);
  const double p = kPow10Double[scale_];  // == double(10^scale)
  const double f = static_cast<double>(fraction) / p;
  const double i = static_cast<double>(integral);
  const double v = f == 0.0 ? i : std::round((i + f) * p) / p;
  return negative_ ? -v : v;
}

namespace {

// Writes the decimal digits of m so that they end at `end`; returns where they start.
char* write_digits(u128 m, char* end) noexcept {
  char* p = end;
  while ((m >> 64) != 0) {
    u64 chunk = divmod(m, kPow10u64[19]);
    for (int k = 0; k < 19; ++k) {
      *--p = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  u64 rest = static_cast<u64>(m);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return p;
}

}  // namespace

void Decimal::append_to(std::string& out) const {
  append_truncated_to(out, scale_);
}

void Decimal::append_truncated_to(std::string& out, std::uint32_t places) const {
  char buffer[48];
  char* const end = buffer + sizeof buffer;
  const char* digits = write_digits(mantissa(), end);
  const std::size_t count = static_cast<std::size_t>(end - digits);
  const std::size_t scale = scale_;
  if (negative_) out.push_back('-');
  if (count > scale) {
    out.append(digits, count - scale);
  } else {
    out.push_back('0');
  }
  if (places == 0) return;
  out.push_back('.');
  // The fraction is `scale` digits: leading zeros, then the digits after the integer part.
  const std::size_t leading = count < scale ? scale - count : 0;
  const char* fraction = count > scale ? end - scale : digits;
  const std::size_t zeros = std::min<std::size_t>(leading, places);
  out.append(zeros, '0');
  const std::size_t taken = std::min<std::size_t>(scale - leading, places - zeros);
  out.append(fraction, taken);
  out.append(places - zeros - taken, '0');
}

std::string Decimal::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

std::string Decimal::to_string_truncated(std::uint32_t places) const {
  std::string out;
  append_truncated_to(out, places);
  return out;
}

std::weak_ordering Decimal::compare_values(const Decimal& a, const Decimal& b) noexcept {
  const bool a_zero = a.is_zero(), b_zero = b.is_zero();
  if (a_zero && b_zero) return std::weak_ordering::equivalent;
  const int a_sign = a_zero ? 0 : (a.is_negative() ? -1 : 1);
  const int b_sign = b_zero ? 0 : (b.is_negative() ? -1 : 1);
  if (a_sign != b_sign) return a_sign < b_sign ? std::weak_ordering::less : std::weak_ordering::greater;
  int c = compare_magnitudes(a.mantissa(), a.scale(), b.mantissa(), b.scale());
  if (a_sign < 0) c = -c;
  return c < 0 ? std::weak_ordering::less : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}


}  // namespace velmora::decimal
