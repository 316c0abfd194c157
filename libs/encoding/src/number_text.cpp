#include "velmora/encoding/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace velmora::encoding {
namespace {

// The shortest round-trip digits of a finite, non-zero magnitude: d1 d2 ... dn
// without trailing zeros, and the power of ten of d1.
struct ShortestDigits {
  char digits[17];
  int count;
  int exponent;
};

ShortestDigits shortest_digits(double magnitude) {
  // Scientific form is "d[.ddd]e<sign><digits>"; 32 bytes hold the longest.
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  ShortestDigits out{};
  const char* p = text;
  const char* end = result.ptr;
  out.digits[out.count++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') out.digits[out.count++] = *p++;
  }
  ++p;  // 'e'
  const bool negative = *p == '-';
  ++p;  // the exponent's sign is always present
  int exponent = 0;
  std::from_chars(p, end, exponent);
  out.exponent = negative ? -exponent : exponent;
  return out;
}

void append_zeros(std::string& out, int count) {
  if (count > 0) out.append(static_cast<std::size_t>(count), '0');
}

// d1...dn times 10^e written without exponent; whole values end in ".0".
void append_positional(std::string& out, const ShortestDigits& d) {
  if (d.exponent < 0) {
    out.append("0.");
    append_zeros(out, -d.exponent - 1);
    out.append(d.digits, static_cast<std::size_t>(d.count));
  } else if (d.exponent < d.count - 1) {
    out.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
    out.push_back('.');
    out.append(d.digits + d.exponent + 1, static_cast<std::size_t>(d.count - d.exponent - 1));
  } else {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    append_zeros(out, d.exponent - d.count + 1);
    out.append(".0");
  }
}

// Writes the sign and returns true when the magnitude still has to be written.
bool append_sign_and_zero(std::string& out, double value) {
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out.append("0.0");
    return false;
  }
  return true;
}

template <typename T>
void append_integer(std::string& out, T value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

}  // namespace

void append_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (!append_sign_and_zero(out, value)) return;
  const ShortestDigits d = shortest_digits(std::fabs(value));
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_positional(out, d);
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  append_integer(out, d.exponent < 0 ? -d.exponent : d.exponent);
}

void append_plain_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  if (!append_sign_and_zero(out, value)) return;
  append_positional(out, shortest_digits(std::fabs(value)));
}

void append_unsigned(std::string& out, std::uint64_t value) { append_integer(out, value); }

void append_signed(std::string& out, std::int64_t value) { append_integer(out, value); }

void append_unsigned128(std::string& out, unsigned __int128 value) {
  // At most 39 digits; written from the last digit backwards.
  char text[40];
  char* p = text + sizeof text;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(p, text + sizeof text);
}

void append_signed128(std::string& out, __int128 value) {
  if (value < 0) {
    out.push_back('-');
    // The magnitude of the most negative value only fits the unsigned type.
    append_unsigned128(out, 0 - static_cast<unsigned __int128>(value));
    return;
  }
  append_unsigned128(out, static_cast<unsigned __int128>(value));
}

}  // namespace velmora::encoding
