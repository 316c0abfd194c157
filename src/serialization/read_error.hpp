// Reading errors: the templates every reader fills, and the two carriers that bring a
// failed read back to the caller.
//
// A reading error is one text composed from a template, the description of the value found
// and the expecting text of the reader that failed. No reader adds a path or a prefix; an
// enclosing untagged union drops its members' errors instead.
//
// Two carriers exist, and a reader over a buffered value is a template over the one it
// reports with:
// - PyCarrier: the road that starts from Python objects. Errors are ConversionErrors of the
//   message kind; a Python None is described as "unit value" and a float in its plain
//   positional form.
// - JsonCarrier: the road of JSON texts and expression results. Errors are the JSON reader's
//   error without a position; a null is described as "null" and a float in the form of the
//   JSON number writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <velmora/json/reader.hpp>

#include "python/errors.hpp"
#include "python/result.hpp"

namespace velmora::serialization {

class BufferedValue;

// How a description words the values whose rendering depends on the road.
enum class Wording : std::uint8_t { python, json };

struct PyCarrier {
  using Error = python::ConversionError;
  static constexpr Wording wording = Wording::python;
  static Error error(std::string text) { return Error::message(std::move(text)); }
};

struct JsonCarrier {
  using Error = json::Error;
  static constexpr Wording wording = Wording::json;
  static Error error(std::string text) { return json::Error{std::move(text)}; }
};

template <class C, class T>
using ReadResult = Result<T, typename C::Error>;
template <class C>
using ReadStatus = Status<typename C::Error>;

// Returns the carrier's error made from a text.
template <class C>
Err<typename C::Error> fail(std::string text) {
  return Err<typename C::Error>{C::error(std::move(text))};
}

// ---- descriptions (the first {} of the invalid-type and invalid-value templates) ----------

// Appends the description of a value in the road's wording: boolean `true`, integer `5`,
// floating point `2.5`, string "a\"b", byte array, unit value (python) or null (json), ...
void append_description(std::string& out, const BufferedValue& value, Wording wording);
std::string describe(const BufferedValue& value, Wording wording);

// "integer `{}`" for integers of each width, 128-bit ones included.
std::string describe_unsigned(std::uint64_t value);
std::string describe_signed(std::int64_t value);
// "floating point `{}`" in the road's float layout.
std::string describe_float(double value, Wording wording);
// "string " and the text quoted with the escapes of a description.
std::string describe_text(std::string_view text);
// Appends the text between double quotes: \\ \" \t \r \n \0 escaped, other control and
// non-printable characters as \u{hex}, every other character as itself.
void append_quoted_text(std::string& out, std::string_view text);

// ---- templates ---------------------------------------------------------------------------

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `{}`, expected {}" with the alternatives written as one name, two joined
// by " or ", or "one of " and the names joined by ", "; "there are no variants" when empty.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// The same for a name given as bytes: shown as text, each invalid UTF-8 sequence as U+FFFD.
std::string unknown_variant_bytes(std::string_view bytes, std::span<const std::string_view> names);
std::string no_variant_matched(std::string_view union_name);

// "invalid type: {description}, expected {expected}" for a buffered value.
template <class C>
Err<typename C::Error> fail_invalid_type(const BufferedValue& value, std::string_view expected) {
  return fail<C>(invalid_type(describe(value, C::wording), expected));
}

// Expecting texts of the sequence forms: "struct Plugin with 4 elements" (one element:
// "element"), and "4 elements in sequence" for leftover elements.
std::string with_elements(std::string_view expecting, std::size_t count);
std::string elements_in_sequence(std::size_t count);

// Bytes shown as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);

inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

}  // namespace velmora::serialization
