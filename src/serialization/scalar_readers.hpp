// Readers of plain values from a buffered value: integers of each width with their range
// checks, floats, booleans and texts. Later readers only name their expecting text.
//
// The integer readers accept every integer kind whose value is in range; a float is never
// an integer, not even 1.0. The float reader accepts every number. Owned and borrowed forms
// of these readers give the same results, so each exists once, over a borrowed value; the
// text reader alone has a taking form, which moves the text out instead of copying it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "serialization/buffered_value.hpp"
#include "serialization/read_error.hpp"

namespace velmora::serialization {

// Any integer kind from 0 to `max`; the invalid-value text (the value with its sign) out of
// range, the invalid-type text for every other kind.
template <class C>
ReadResult<C, std::uint64_t> read_unsigned(const BufferedValue& value, std::uint64_t max, std::string_view expecting) {
  if (value.is_unsigned()) {
    if (value.as_unsigned() <= max) return value.as_unsigned();
    return fail<C>(invalid_value(describe_unsigned(value.as_unsigned()), expecting));
  }
  if (value.is_signed()) {
    const std::int64_t v = value.as_signed();
    if (v >= 0 && static_cast<std::uint64_t>(v) <= max) return static_cast<std::uint64_t>(v);
    return fail<C>(invalid_value(describe_signed(v), expecting));
  }
  return fail_invalid_type<C>(value, expecting);
}

template <class C>
ReadResult<C, std::uint8_t> read_u8(const BufferedValue& value) {
  auto v = read_unsigned<C>(value, 0xFF, "u8");
  if (!v) return v.take_error();
  return static_cast<std::uint8_t>(v.value());
}

template <class C>
ReadResult<C, std::uint16_t> read_u16(const BufferedValue& value) {
  auto v = read_unsigned<C>(value, 0xFFFF, "u16");
  if (!v) return v.take_error();
  return static_cast<std::uint16_t>(v.value());
}

template <class C>
ReadResult<C, std::uint64_t> read_u64(const BufferedValue& value) {
  return read_unsigned<C>(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// Every signed kind; unsigned kinds up to 2^63 - 1.
template <class C>
ReadResult<C, std::int64_t> read_i64(const BufferedValue& value) {
  if (value.is_signed()) return value.as_signed();
  if (value.is_unsigned()) {
    if (value.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value.as_unsigned());
    }
    return fail<C>(invalid_value(describe_unsigned(value.as_unsigned()), "i64"));
  }
  return fail_invalid_type<C>(value, "i64");
}

// Integers to the nearest double, floats as they are.
template <class C>
ReadResult<C, double> read_f64(const BufferedValue& value) {
  if (value.is_float()) return value.as_float();
  if (value.is_unsigned()) return static_cast<double>(value.as_unsigned());
  if (value.is_signed()) return static_cast<double>(value.as_signed());
  return fail_invalid_type<C>(value, "f64");
}

template <class C>
ReadResult<C, bool> read_bool(const BufferedValue& value) {
  if (value.kind() == BufferedValue::Kind::boolean) return value.as_bool();
  return fail_invalid_type<C>(value, "a boolean");
}

// A text (copied), or a byte string holding valid UTF-8.
template <class C>
ReadResult<C, std::string> read_text(const BufferedValue& value) {
  if (value.is_text()) return std::string(value.as_view());
  if (value.is_bytes()) {
    if (is_utf8(value.as_view())) return std::string(value.as_view());
    return fail<C>(invalid_value("byte array", "a string"));
  }
  return fail_invalid_type<C>(value, "a string");
}

// The same, moving an owned text or byte string out of the value.
template <class C>
ReadResult<C, std::string> take_text(BufferedValue& value) {
  if (value.is_text()) return value.take_string();
  if (value.is_bytes()) {
    if (is_utf8(value.as_view())) return value.take_string();
    return fail<C>(invalid_value("byte array", "a string"));
  }
  return fail_invalid_type<C>(value, "a string");
}

}  // namespace velmora::serialization
