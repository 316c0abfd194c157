// Ints: 64-bit values held inline, bigger ones as GMP integers; every result is normalised so
// that an int within the 64-bit range is always held inline.
#include <climits>
#include <cmath>

#include "internal.hpp"

namespace velmora::starlark::detail {

namespace {

// Ints larger than this are refused: they could only come from runaway multiplication and would
// exhaust memory.
constexpr std::size_t kMaxIntBits = std::size_t{1} << 20;
// A left shift by this much or more fails. A right shift by this much or more is treated as
// shifting out every bit.
constexpr std::int64_t kMaxShift = 512;

// RAII holder for a GMP integer. It is initialised on construction and cleared on destruction, and
// it is not copyable, so each mpz_t is cleared exactly once. The Value constructor loads the value
// through int_to_mpz.
struct Mpz {
  mpz_t z;
  Mpz() { mpz_init(z); }
  explicit Mpz(const Value& v) {
    mpz_init(z);
    int_to_mpz(v, z);
  }
  ~Mpz() { mpz_clear(z); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

void check_bits(std::size_t bits) {
  if (bits > kMaxIntBits) fail("int too large (more than " + std::to_string(kMaxIntBits) + " bits)");
}

// Small ints count as 64 bits whatever their value, so size estimates built from this are upper
// bounds.
std::size_t bits_of(const Value& v) {
  if (v.is_small_int()) return 64;
  return mpz_sizeinbase(as_bigint(v)->z, 2);
}

}  // namespace

// Any value that fits a long is returned inline, which keeps the normalised form. Only larger
// values are size-checked and placed in a heap BigIntObj.
Value int_from_mpz(Heap& heap, const mpz_t z) {
  if (mpz_fits_slong_p(z)) return Value::integer(static_cast<std::int64_t>(mpz_get_si(z)));
  check_bits(mpz_sizeinbase(z, 2));
  auto* b = heap.make<BigIntObj>();
  mpz_set(b->z, z);
  return Value::object(b);
}

void int_to_mpz(const Value& v, mpz_t out) {
  if (v.is_small_int()) mpz_set_si(out, static_cast<long>(v.small_int()));
  else mpz_set(out, as_bigint(v)->z);
}

bool int_fits_i64(const Value& a) { return a.is_small_int(); }

Value int_from_u64(Heap& h, std::uint64_t n) {
  if (n <= static_cast<std::uint64_t>(INT64_MAX)) return Value::integer(static_cast<std::int64_t>(n));
  Mpz m;
  // Imports the single 64-bit word in native byte order. Only values above INT64_MAX reach here.
  mpz_import(m.z, 1, 1, sizeof n, 0, 0, &n);
  return int_from_mpz(h, m.z);
}

// Magnitudes over 100 bits are clamped to plus or minus 2^100. Smaller ones are exported as two
// 64-bit words and rebuilt. Example: 2^70 exports {0, 64}, which rebuilds as 64 << 64.
__int128 int_to_i128_saturated(const Value& a) {
  if (a.is_small_int()) return a.small_int();
  const mpz_t& z = as_bigint(a)->z;
  constexpr __int128 kLimit = static_cast<__int128>(1) << 100;
  if (mpz_sizeinbase(z, 2) > 100) return mpz_sgn(z) < 0 ? -kLimit : kLimit;
  std::uint64_t words[2] = {0, 0};
  std::size_t count = 0;
  // mpz_export writes only the magnitude, so the sign is reapplied afterwards.
  mpz_export(words, &count, -1, sizeof words[0], 0, 0, z);  // least significant word first
  __int128 magnitude = (static_cast<__int128>(words[1]) << 64) | words[0];
  return mpz_sgn(z) < 0 ? -magnitude : magnitude;
}

std::string i128_text(__int128 v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return std::to_string(static_cast<std::int64_t>(v));
  // Negating in unsigned __int128 keeps the most negative value from overflowing. Digits are then
  // collected least significant first and reversed at the end.
  unsigned __int128 m = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string digits;
  for (; m; m /= 10) digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
  if (v < 0) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

Value int_parse(Heap& heap, std::string_view digits, int base) {
  std::string s(digits);
  Mpz m;
  // mpz_set_str returns nonzero on any invalid digit for the base.
  if (s.empty() || mpz_set_str(m.z, s.c_str(), base) != 0) fail("invalid int literal: " + s);
  return int_from_mpz(heap, m.z);
}

// The fast path uses checked 64-bit arithmetic. On overflow, or when either operand is big, the
// operation is redone in GMP and normalised back.
Value int_add(Heap& h, const Value& a, const Value& b) {
  if (a.is_small_int() && b.is_small_int()) {
    std::int64_t r;
    if (!__builtin_add_overflow(a.small_int(), b.small_int(), &r)) return Value::integer(r);
  }
  Mpz x(a), y(b);
  mpz_add(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

Value int_sub(Heap& h, const Value& a, const Value& b) {
  if (a.is_small_int() && b.is_small_int()) {
    std::int64_t r;
    if (!__builtin_sub_overflow(a.small_int(), b.small_int(), &r)) return Value::integer(r);
  }
  Mpz x(a), y(b);
  mpz_sub(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

Value int_mul(Heap& h, const Value& a, const Value& b) {
  if (a.is_small_int() && b.is_small_int()) {
    std::int64_t r;
    if (!__builtin_mul_overflow(a.small_int(), b.small_int(), &r)) return Value::integer(r);
  }
  // A product has at most the sum of its operands' bit lengths. Subtracting 64 offsets the full 64
  // bits that bits_of charges a small int.
  check_bits(bits_of(a) + bits_of(b) - 64);
  Mpz x(a), y(b);
  mpz_mul(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

Value int_floordiv(Heap& h, const Value& a, const Value& b) {
  if (int_sign(b) == 0) fail("integer division by zero");
  if (a.is_small_int() && b.is_small_int()) {
    std::int64_t x = a.small_int(), y = b.small_int();
    // INT64_MIN / -1 overflows int64, so that case falls through to GMP and yields 2^63 as a big
    // int.
    if (!(x == INT64_MIN && y == -1)) {
      std::int64_t q = x / y, r = x % y;
      // C++ division truncates toward zero, so a remainder whose sign differs from the divisor's
      // steps the quotient down to the floor. Example: -7 // 2 gives q=-3 and r=-1, so q becomes
      // -4.
      if (r != 0 && ((r < 0) != (y < 0))) --q;
      return Value::integer(q);
    }
  }
  Mpz x(a), y(b);
  mpz_fdiv_q(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

Value int_mod(Heap& h, const Value& a, const Value& b) {
  if (int_sign(b) == 0) fail("integer modulo by zero");
  if (a.is_small_int() && b.is_small_int()) {
    std::int64_t x = a.small_int(), y = b.small_int();
    // Any x % -1 is 0, and INT64_MIN % -1 is undefined in C++, so this case is answered directly.
    if (y == -1) return Value::integer(0);
    std::int64_t r = x % y;
    // The result takes the divisor's sign. Example: -7 % 2 gives r=-1, adjusted to 1.
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    return Value::integer(r);
  }
  Mpz x(a), y(b);
  mpz_fdiv_r(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

Value int_and(Heap& h, const Value& a, const Value& b) {
  // GMP's bitwise operations treat negatives as infinite two's complement, which matches the
  // inline int64 path.
  if (a.is_small_int() && b.is_small_int()) return Value::integer(a.small_int() & b.small_int());
  Mpz x(a), y(b);
  mpz_and(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

Value int_or(Heap& h, const Value& a, const Value& b) {
  if (a.is_small_int() && b.is_small_int()) return Value::integer(a.small_int() | b.small_int());
  Mpz x(a), y(b);
  mpz_ior(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

Value int_xor(Heap& h, const Value& a, const Value& b) {
  if (a.is_small_int() && b.is_small_int()) return Value::integer(a.small_int() ^ b.small_int());
  Mpz x(a), y(b);
  mpz_xor(x.z, x.z, y.z);
  return int_from_mpz(h, x.z);
}

namespace {

std::int64_t shift_count(const Value& b, bool left) {
  if (int_sign(b) < 0) fail("negative shift count: " + int_to_string(b));
  if (!b.is_small_int() || b.small_int() >= kMaxShift) {
    if (left) fail("shift count too large: " + int_to_string(b));
    // This count exceeds the width of any int that check_bits admits, so the right shift leaves 0
    // or -1.
    return kMaxIntBits + 64;
  }
  return b.small_int();
}

}  // namespace

Value int_shl(Heap& h, const Value& a, const Value& b) {
  std::int64_t n = shift_count(b, true);
  if (a.is_small_int()) {
    std::int64_t x = a.small_int();
    if (x == 0) return Value::integer(0);
    // Shifting as unsigned avoids signed-overflow UB. Shifting back arithmetically detects lost
    // bits. Example: 3 << 62 gives r=0xC000000000000000, and r >> 62 is -1, not 3, so GMP takes
    // over.
    if (n < 63) {
      std::int64_t r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << n);
      if ((r >> n) == x) return Value::integer(r);
    }
  }
  check_bits(bits_of(a) + static_cast<std::size_t>(n));
  Mpz x(a);
  mpz_mul_2exp(x.z, x.z, static_cast<mp_bitcnt_t>(n));
  return int_from_mpz(h, x.z);
}

Value int_shr(Heap& h, const Value& a, const Value& b) {
  std::int64_t n = shift_count(b, false);
  if (a.is_small_int()) {
    std::int64_t x = a.small_int();
    // Shifts of 63 or more leave only the sign, which also avoids the undefined shift by 64 or
    // more.
    return Value::integer(n >= 63 ? (x < 0 ? -1 : 0) : (x >> n));
  }
  Mpz x(a);
  // mpz_fdiv_q_2exp rounds toward negative infinity, matching the inline arithmetic shift.
  mpz_fdiv_q_2exp(x.z, x.z, static_cast<mp_bitcnt_t>(n));
  return int_from_mpz(h, x.z);
}

Value int_neg(Heap& h, const Value& a) {
  // -INT64_MIN does not fit in int64, so it goes through GMP.
  if (a.is_small_int() && a.small_int() != INT64_MIN) return Value::integer(-a.small_int());
  Mpz x(a);
  mpz_neg(x.z, x.z);
  return int_from_mpz(h, x.z);
}

Value int_invert(Heap& h, const Value& a) {
  // ~x equals -x-1, which never overflows for an int64.
  if (a.is_small_int()) return Value::integer(~a.small_int());
  Mpz x(a);
  mpz_com(x.z, x.z);
  return int_from_mpz(h, x.z);
}

int int_sign(const Value& a) {
  if (a.is_small_int()) return a.small_int() < 0 ? -1 : a.small_int() > 0 ? 1 : 0;
  return mpz_sgn(as_bigint(a)->z);
}

int int_cmp(const Value& a, const Value& b) {
  if (a.is_small_int() && b.is_small_int())
    return a.small_int() < b.small_int() ? -1 : a.small_int() > b.small_int() ? 1 : 0;
  if (a.is_small_int()) {
    // This compares b against a, so the sign of the result is reversed.
    int c = mpz_cmp_si(as_bigint(b)->z, static_cast<long>(a.small_int()));
    return c < 0 ? 1 : c > 0 ? -1 : 0;
  }
  if (b.is_small_int()) {
    int c = mpz_cmp_si(as_bigint(a)->z, static_cast<long>(b.small_int()));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  int c = mpz_cmp(as_bigint(a)->z, as_bigint(b)->z);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int int_cmp_float(const Value& a, double d) {
  // NaN is unordered, and this reports the int as less.
  if (std::isnan(d)) return -1;
  if (a.is_small_int()) {
    std::int64_t i = a.small_int();
    // Floats of 2^63 or more exceed every int64, and floats below -2^63 are under every int64.
    // Inside that range, the int is compared to the truncated float, then the fractional part
    // breaks ties. Example: 3 vs 3.5 truncates to 3, and d > t gives -1.
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    double t = std::trunc(d);
    auto ti = static_cast<std::int64_t>(t);
    if (i != ti) return i < ti ? -1 : 1;
    if (d > t) return -1;
    if (d < t) return 1;
    return 0;
  }
  int c = mpz_cmp_d(as_bigint(a)->z, d);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

double int_to_double(const Value& a) {
  if (a.is_small_int()) return static_cast<double>(a.small_int());
  const mpz_t& z = as_bigint(a)->z;
  std::size_t n = mpz_sizeinbase(z, 2);
  // Up to 53 bits fit a double's mantissa exactly.
  if (n <= 53) return mpz_get_d(z);
  // Above 1100 bits the magnitude is far beyond the largest finite double.
  if (n > 1100) return mpz_sgn(z) < 0 ? -HUGE_VAL : HUGE_VAL;
  // Round to nearest, ties to even: keep 54 bits, note whether anything below them is set.
  Mpz m;
  mpz_abs(m.z, z);
  // Example: 2^54+1 has n=55 and shift=1. Bit 0 lies below the kept bits, so sticky is true. top
  // is 2^53, mant is 2^52 and half is 0, so no rounding happens. The result is 2^52 * 2^2 = 2^54.
  std::size_t shift = n - 54;
  bool sticky = mpz_scan1(m.z, 0) < shift;
  mpz_fdiv_q_2exp(m.z, m.z, static_cast<mp_bitcnt_t>(shift));
  std::uint64_t top = mpz_get_ui(m.z);  // 54 bits
  std::uint64_t mant = top >> 1;
  bool half = top & 1;
  // If incrementing carries mant to 2^53, ldexp still gives the correctly rounded power of two.
  if (half && (sticky || (mant & 1))) ++mant;
  double r = std::ldexp(static_cast<double>(mant), static_cast<int>(shift + 1));
  return mpz_sgn(z) < 0 ? -r : r;
}

double int_to_double_checked(const Value& a) {
  double d = int_to_double(a);
  if (std::isinf(d)) fail("int too large to convert to float");
  return d;
}

Value int_from_double(Heap& h, double d) {
  if (std::isnan(d)) fail("cannot convert float NaN to integer");
  if (std::isinf(d)) fail("cannot convert float infinity to integer");
  double t = std::trunc(d);
  // The half-open range [-2^63, 2^63) is exactly what static_cast<int64_t> can hold.
  if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) return Value::integer(static_cast<std::int64_t>(t));
  Mpz m;
  mpz_set_d(m.z, t);
  return int_from_mpz(h, m.z);
}

std::string int_to_string(const Value& a, int base, bool upper) {
  if (a.is_small_int() && base == 10) return std::to_string(a.small_int());
  Mpz m(a);
  // mpz_sizeinbase may overestimate by one. The two extra bytes hold a minus sign and the
  // terminator, and the string is then trimmed at the first NUL. A negative base makes mpz_get_str
  // use uppercase digits.
  std::size_t n = mpz_sizeinbase(m.z, base) + 2;
  std::string out(n, '\0');
  mpz_get_str(out.data(), upper ? -base : base, m.z);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::uint64_t int_hash(const Value& a) {
  // Because ints are normalised, an equal value always takes the same path here. Big ints fold
  // every limb into a seed chosen by sign.
  if (a.is_small_int()) return mix64(static_cast<std::uint64_t>(a.small_int()));
  const mpz_t& z = as_bigint(a)->z;
  std::uint64_t h = mpz_sgn(z) < 0 ? 0x5bd1e995ULL : 0x1b873593ULL;
  std::size_t n = mpz_size(z);
  for (std::size_t i = 0; i < n; ++i) h = mix64(h ^ static_cast<std::uint64_t>(mpz_getlimbn(z, static_cast<mp_size_t>(i))));
  return h;
}

std::uint64_t float_hash(double d) {
  if (std::isnan(d)) return 0x7ff8000000000000ULL;
  // An integral float hashes like the equal int: 2.0 hashes as 2. Floats beyond int64 range are
  // built as a big int in a scratch heap and hashed that way.
  if (std::isfinite(d) && std::trunc(d) == d) {
    // equal ints and floats hash alike
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return mix64(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
    Heap scratch;
    return int_hash(int_from_double(scratch, d));
  }
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Other finite and infinite floats hash their bit pattern, mixed with a constant.
  return mix64(bits ^ 0x2545F4914F6CDD1DULL);
}

}  // namespace velmora::starlark::detail
