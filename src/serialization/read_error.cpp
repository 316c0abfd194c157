/*
 * Composes the texts of reading errors: descriptions of the value found, quoted text with escapes,
 * and the fixed templates that join a description with an expecting text. append_description
 * switches on the BufferedValue kind, and the Wording chooses how unit values and floats are
 * rendered. Text is walked with decode_utf8, which advances the index and returns a negative code
 * point for an invalid sequence. The quoting, lossy conversion and UTF-8 check all rely on that
 * contract.
 */
#include "serialization/read_error.hpp"

#include <unicode/uchar.h>

#include <velmora/encoding/number_text.hpp>
#include <velmora/encoding/unicode.hpp>
#include <velmora/encoding/utf8.hpp>

#include "serialization/buffered_value.hpp"

namespace velmora::serialization {

namespace {

using encoding::append_utf8;
using encoding::decode_utf8;

using encoding::is_printable;

void append_hex_escape(std::string& out, uint32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append("\\u{");
  int shift = 28;
  while (shift > 0 && ((cp >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
  out.push_back('}');
}

// Zero names gives "there are no variants", one name is quoted alone, two are joined by " or ",
// and three or more become "one of `a`, `b`, `c`".
void append_alternatives(std::string& out, std::span<const std::string_view> names) {
  const auto quoted = [&](std::string_view name) { out.append("`").append(name).append("`"); };
  if (names.empty()) {
    out.append("there are no variants");
    return;
  }
  out.append("expected ");
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out.append(" or ");
    quoted(names[1]);
  } else {
    out.append("one of ");
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out.append(", ");
      quoted(names[i]);
    }
  }
}

}  // namespace

void append_quoted_text(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t i = 0;
  bool first = true;
  // The loop ends only because decode_utf8 moves i forward even past an invalid sequence.
  while (i < text.size()) {
    const size_t start = i;
    const int32_t cp = decode_utf8(text, i);
    if (cp < 0) {
      // Each invalid sequence becomes one U+FFFD and counts as the first character for the
      // grapheme rule.
      out.append("\xEF\xBF\xBD");
      first = false;
      continue;
    }
    switch (cp) {
      case '\\': out.append("\\\\"); break;
      case '"': out.append("\\\""); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\n': out.append("\\n"); break;
      case 0: out.append("\\0"); break;
      default:
        // A combining mark that opens the text would attach to the quote: it is escaped.
        if (!is_printable(cp) || (first && u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND))) {
          append_hex_escape(out, static_cast<uint32_t>(cp));
        } else {
          // A printable character is copied as its original bytes, from start to the index after
          // decoding.
          out.append(text.substr(start, i - start));
        }
    }
    first = false;
  }
  out.push_back('"');
}

std::string describe_unsigned(uint64_t value) {
  std::string out = "integer `";
  encoding::append_unsigned(out, value);
  out.push_back('`');
  return out;
}

std::string describe_signed(int64_t value) {
  std::string out = "integer `";
  encoding::append_signed(out, value);
  out.push_back('`');
  return out;
}

// The python wording uses the plain positional layout and the json wording uses the JSON number
// writer's layout.
std::string describe_float(double value, Wording wording) {
  std::string out = "floating point `";
  if (wording == Wording::python) {
    encoding::append_plain_float(out, value);
  } else {
    encoding::append_json_float(out, value);
  }
  out.push_back('`');
  return out;
}

std::string describe_text(std::string_view text) {
  std::string out = "string ";
  append_quoted_text(out, text);
  return out;
}

// Every integer width goes through the 64-bit accessor of its signedness. Bytes, options and
// containers are described by kind only, never by content.
void append_description(std::string& out, const BufferedValue& value, Wording wording) {
  using K = BufferedValue::Kind;
  switch (value.kind()) {
    case K::boolean: out.append(value.as_bool() ? "boolean `true`" : "boolean `false`"); return;
    case K::u8:
    case K::u16:
    case K::u32:
    case K::u64: out.append(describe_unsigned(value.as_unsigned())); return;
    case K::i8:
    case K::i16:
    case K::i32:
    case K::i64: out.append(describe_signed(value.as_signed())); return;
    case K::f32:
    case K::f64: out.append(describe_float(value.as_float(), wording)); return;
    case K::character:
      out.append("character `");
      append_utf8(out, value.as_char());
      out.push_back('`');
      return;
    case K::text:
    case K::borrowed_text:
      out.append("string ");
      append_quoted_text(out, value.as_view());
      return;
    case K::bytes:
    case K::borrowed_bytes: out.append("byte array"); return;
    case K::none:
    case K::some: out.append("Option value"); return;
    // A unit value reads "unit value" on the Python road and "null" on the JSON road.
    case K::unit: out.append(wording == Wording::python ? "unit value" : "null"); return;
    case K::newtype: out.append("newtype struct"); return;
    case K::sequence: out.append("sequence"); return;
    case K::map: out.append("map"); return;
  }
}

std::string describe(const BufferedValue& value, Wording wording) {
  std::string out;
  append_description(out, value, wording);
  return out;
}

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(unexpected).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(unexpected).append(", expected ").append(expected);
  return out;
}

// For example, invalid_length(2, "struct Plugin with 4 elements") gives "invalid length 2,
// expected struct Plugin with 4 elements".
std::string invalid_length(size_t length, std::string_view expected) {
  std::string out = "invalid length ";
  encoding::append_unsigned(out, length);
  out.append(", expected ").append(expected);
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out.append(name).push_back('`');
  return out;
}

std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out.append(name).push_back('`');
  return out;
}

// For example, name "x" with names {a, b} gives "unknown variant `x`, expected `a` or `b`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out.append(name).append("`, ");
  append_alternatives(out, names);
  return out;
}

std::string unknown_variant_bytes(std::string_view bytes, std::span<const std::string_view> names) {
  return unknown_variant(lossy_utf8(bytes), names);
}

std::string no_variant_matched(std::string_view union_name) {
  std::string out = "data did not match any variant of untagged enum ";
  out.append(union_name);
  return out;
}

// The count chooses singular or plural, so 1 gives "struct Plugin with 1 element" and 3 gives "...
// with 3 elements".
std::string with_elements(std::string_view expecting, size_t count) {
  std::string out(expecting);
  out.append(" with ");
  encoding::append_unsigned(out, count);
  out.append(count == 1 ? " element" : " elements");
  return out;
}

std::string elements_in_sequence(size_t count) {
  std::string out;
  encoding::append_unsigned(out, count);
  out.append(count == 1 ? " element in sequence" : " elements in sequence");
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // The reservation is only a hint: each replacement is three bytes, so the output can be longer
  // than the input.
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t start = i;
    if (decode_utf8(bytes, i) < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    // decode_utf8 advances i past a valid multi-byte sequence. The first invalid one ends the
    // check with false.
    if (decode_utf8(bytes, i) < 0) return false;
  }
  return true;
}

}  // namespace velmora::serialization
