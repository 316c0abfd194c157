// A fixed-point decimal number: a sign, a 96-bit unsigned mantissa and a scale of 0 to 28
// fractional digits; its value is sign × mantissa / 10^scale.
//
// The scale is part of the value's form: 2.5 and 2.50 compare equal but display differently, and
// arithmetic keeps the scale its operands imply (1.00 + 4 is 5.00). A zero may carry the sign (a
// negative zero comes from the float -0.0). Arithmetic never allocates and reports overflow and
// division by zero as a `Fault` instead of a value.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::decimal {

// Why a checked operation gave no value.
enum class Fault : std::uint8_t {
  none = 0,
  addition_overflow,
  subtraction_overflow,
  multiplication_overflow,
  division_overflow,
  division_by_zero,
};

// The message the system reports for a fault; empty for `Fault::none`.
constexpr std::string_view fault_text(Fault fault) noexcept {
  switch (fault) {
    case Fault::none:
      return {};
    case Fault::addition_overflow:
      return "Addition overflowed";
    case Fault::subtraction_overflow:
      return "Subtraction overflowed";
    case Fault::multiplication_overflow:
      return "Multiplication overflowed";
    case Fault::division_overflow:
      return "Division overflowed";
    case Fault::division_by_zero:
      return "Division by zero";
  }
  return {};
}

// The message of a float that has no decimal value (NaN, an infinity, a magnitude of 2^96 or more).
inline constexpr std::string_view kConversionErrorText = "Error while converting to Decimal";

namespace detail {
struct Ops;
}

class Checked;

class Decimal {
 public:
  using Mantissa = unsigned __int128;

  static constexpr std::uint32_t kMaxScale = 28;
  static constexpr Mantissa kMaxMantissa = (Mantissa{1} << 96) - 1;

  // Zero with scale 0.
  constexpr Decimal() noexcept = default;

  static constexpr Decimal from_u64(std::uint64_t value) noexcept {
    return Decimal(false, value, 0);
  }
  static constexpr Decimal from_i64(std::int64_t value) noexcept {
    // The magnitude of the most negative value is 2^63, which only the unsigned type holds.
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    return Decimal(value < 0, magnitude, 0);
  }
  // mantissa / 10^scale; none when the scale is above 28.
  static constexpr std::optional<Decimal> from_scaled(std::int64_t mantissa, std::uint32_t scale) noexcept {
    if (scale > kMaxScale) return std::nullopt;
    Decimal d = from_i64(mantissa);
    d.scale_ = static_cast<std::uint8_t>(scale);
    return d;
  }
  // ±magnitude / 10^scale; none when the magnitude needs more than 96 bits or the scale is above 28.
  static constexpr std::optional<Decimal> from_parts(bool negative, Mantissa magnitude,
                                                     std::uint32_t scale) noexcept {
    if (magnitude > kMaxMantissa || scale > kMaxScale) return std::nullopt;
    return Decimal(negative, magnitude, scale);
  }

  // The conversion from a 64-bit float: the binary value, carried in 96 bits, cut to at most 28
  // fractional digits (each removed digit of 5 or more rounds up), then, while fractional digits
  // remain and the mantissa is 2^52 or more, the last digit rounded away the same way, then
  // trailing fractional zeros dropped; so 0.1 gives 0.1 and 0.1 + 0.2 gives 0.3. A value too small
  // to keep a digit at the 28th place gives a zero carrying the float's sign. None for NaN, the
  // infinities and magnitudes of 2^96 or more.
  static std::optional<Decimal> from_f64(double value) noexcept;
  // The same conversion, or `fallback` where the float has none.
  static Decimal from_f64_or(double value, Decimal fallback) noexcept;
  // The same conversion from a single-precision float, with 2^24 in place of 2^52: digits beyond
  // single precision are dropped. (A single-precision value read as a number is widened to a
  // 64-bit float and goes through `from_f64` instead, which keeps more digits.)
  static std::optional<Decimal> from_f32(float value) noexcept;
  // A decimal text: an optional sign, digits with at most one ".", at least one digit, at most 28
  // digits after the point, a mantissa below 2^96; no exponent, blanks or separators. The scale is
  // the number of digits written after the point ("2.50" keeps scale 2). None otherwise.
  static std::optional<Decimal> parse(std::string_view text) noexcept;

  static constexpr Decimal zero() noexcept { return Decimal(); }
  static constexpr Decimal one() noexcept { return Decimal(false, 1, 0); }
  static constexpr Decimal max_value() noexcept { return Decimal(false, kMaxMantissa, 0); }
  static constexpr Decimal min_value() noexcept { return Decimal(true, kMaxMantissa, 0); }

  // The nearest-double conversion the system writes decimals with (to Python and to JSON). With
  // scale 0 it is the integer rounded to the nearest double (a zero gives 0.0 whatever its sign).
  // Otherwise, with q and r the integer quotient and remainder of the mantissa by 10^scale,
  // f = double(r) / double(10^scale) and p = double(10^scale): double(q) when f is 0, else
  // round((double(q) + f) × p) / p with halves away from zero; then the sign. Never fails.
  double to_f64() const noexcept;

  constexpr Mantissa mantissa() const noexcept { return (Mantissa{hi_} << 64) | lo_; }
  constexpr std::uint32_t scale() const noexcept { return scale_; }
  // The sign bit; true for a negative zero too.
  constexpr bool is_negative() const noexcept { return negative_; }
  constexpr bool is_zero() const noexcept { return lo_ == 0 && hi_ == 0; }

  constexpr Decimal abs() const noexcept { return Decimal(false, mantissa(), scale_); }
  // Flips the sign; a zero becomes a negative zero and back.
  constexpr Decimal operator-() const noexcept { return Decimal(!negative_, mantissa(), scale_); }

  // Same sign, mantissa and scale: the representation, not the value.
  constexpr bool identical(const Decimal& other) const noexcept {
    return lo_ == other.lo_ && hi_ == other.hi_ && scale_ == other.scale_ && negative_ == other.negative_;
  }

  // "-" for a negative value (a negative zero too), the integer digits (at least "0"), then, when
  // the scale is above 0, "." and exactly `scale` digits: "2.50", "-0", "0.0001".
  std::string to_string() const;
  void append_to(std::string& out) const;
  // The same layout with exactly `places` digits after the point (none and no point for 0): digits
  // beyond are dropped, never rounded, and missing ones are written as zeros ("0.1666", "0.2500").
  std::string to_string_truncated(std::uint32_t places) const;
  void append_truncated_to(std::string& out, std::uint32_t places) const;

  // Exact comparison by value: 1.0 == 1.00 and -0 == 0.
  friend bool operator==(const Decimal& a, const Decimal& b) noexcept { return (a <=> b) == 0; }
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
    // Two values of one scale, neither carrying the sign (zeros included): the mantissas decide.
    if (a.scale_ == b.scale_ && !a.negative_ && !b.negative_) {
      const Mantissa x = a.mantissa(), y = b.mantissa();
      return x < y ? std::weak_ordering::less : (x > y ? std::weak_ordering::greater : std::weak_ordering::equivalent);
    }
    return compare_values(a, b);
  }

 private:
  friend struct detail::Ops;
  friend class Checked;

  // Comparison by value in general: signs, zeros, scales.
  static std::weak_ordering compare_values(const Decimal& a, const Decimal& b) noexcept;

  constexpr Decimal(bool negative, Mantissa magnitude, std::uint32_t scale) noexcept
      : lo_(static_cast<std::uint64_t>(magnitude)),
        hi_(static_cast<std::uint32_t>(magnitude >> 64)),
        scale_(static_cast<std::uint8_t>(scale)),
        negative_(negative) {}

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
  // No part of the value: a `Checked` keeps its fault in this otherwise empty byte, so that it
  // is as small as a decimal and travels in two registers.
  std::uint8_t fault_ = 0;
};

// The outcome of a checked operation: a value, or the fault that prevented it.
class [[nodiscard]] Checked {
 public:
  constexpr Checked(Decimal value) noexcept : value_(value) { value_.fault_ = 0; }  // NOLINT: implicit by design
  constexpr Checked(Fault fault) noexcept { value_.fault_ = static_cast<std::uint8_t>(fault); }  // NOLINT: implicit

  constexpr bool ok() const noexcept { return value_.fault_ == 0; }
  constexpr explicit operator bool() const noexcept { return ok(); }
  // The value; zero when the operation failed.
  constexpr const Decimal& value() const noexcept { return value_; }
  constexpr Fault fault() const noexcept { return static_cast<Fault>(value_.fault_); }
  // The fault's message; empty on success.
  constexpr std::string_view fault_text() const noexcept { return decimal::fault_text(fault()); }

 private:
  Decimal value_;  // its spare byte holds the fault
};
static_assert(sizeof(Checked) == sizeof(Decimal));

// Checked arithmetic. A result that needs more than 96 bits of mantissa loses fractional digits,
// rounding half to even, as far as scale 0; beyond that it is the operation's overflow fault.
//
// - add, sub: the exact result at the larger of the two scales (1.00 + 4 = 5.00); a zero operand
//   gives the other operand unchanged (0.000 + 5 = 5), two zeros a zero at the larger scale that
//   is negative only when both are; non-zero operands that cancel give a positive zero.
// - mul: the scales add up, the product keeps at most 28 fractional digits (half to even); a zero
//   operand gives zero with scale 0.
// - div: an exact quotient at the natural scale (dividend scale minus divisor scale, raised to 0)
//   keeps that scale (1.00 / 4 = 0.25, 2.20 / 1.1 = 2.0); otherwise the quotient is developed to as
//   many digits as fit in 96 bits and 28 places, rounded half to even, and its trailing zeros are
//   dropped (1 / 3 = 0.3333333333333333333333333333, 10 / 4 = 2.5). A zero divisor is
//   `division_by_zero`; a zero quotient is a positive zero with scale 0.
// - rem: the remainder of the quotient truncated toward zero, with the dividend's sign, at the
//   larger scale; exact and never overflowing. A dividend smaller in magnitude than the divisor is
//   returned unchanged; equal magnitudes give zero with scale 0. A zero divisor is
//   `division_by_zero`.
Checked checked_add(const Decimal& a, const Decimal& b) noexcept;
Checked checked_sub(const Decimal& a, const Decimal& b) noexcept;
Checked checked_mul(const Decimal& a, const Decimal& b) noexcept;
Checked checked_div(const Decimal& a, const Decimal& b) noexcept;
Checked checked_rem(const Decimal& a, const Decimal& b) noexcept;

}  // namespace velmora::decimal
