#pragma once

// Texts of numbers. Every function appends to a buffer the caller owns and
// allocates nothing beyond the growth of that buffer.

#include <cstdint>
#include <string>

namespace velmora::encoding {

// Appends the canonical JSON text of a binary64 float: the shortest digits that
// read back to the same value, positional when the power of ten of the first
// digit lies from -5 to 15 (12.5, 100.0, 0.00001, 1000000000000000.0), otherwise
// exponential with the exponent's sign always written (1e+16, 1.25e-7, 5e-324).
// Zero keeps its sign (0.0, -0.0). A value that is not finite has no JSON number
// form: it is written as the literal null, which is what every canonical JSON
// writer wants in its place, so callers need no test of their own.
void append_json_float(std::string& out, double value);

// Appends the plain text of a binary64 float used where a float is described to
// a person (the "floating point `...`" description of a reading error for values
// that came from Python): the same shortest digits, always positional, with ".0"
// when the value is whole (2.5, 1.0, 1e21 as 1000000000000000000000.0, 1.5e-7 as
// 0.00000015). Not-a-number gives NaN, the infinities inf and -inf.
void append_plain_float(std::string& out, double value);

// Decimal digits of integers, a minus sign before a negative value, never a plus
// sign or leading zeros. The 128-bit forms describe Python integers that do not
// fit in 64 bits.
void append_unsigned(std::string& out, std::uint64_t value);
void append_signed(std::string& out, std::int64_t value);
void append_unsigned128(std::string& out, unsigned __int128 value);
void append_signed128(std::string& out, __int128 value);

}  // namespace velmora::encoding
