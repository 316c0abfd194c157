// The canonical JSON text: the one compact form in which model values are hashed into
// content-addressed identifiers, encoded into continuation strings and compared. One byte of
// difference changes an identifier, so nothing here has options: no whitespace, record members
// in declaration order, map members in insertion order, integers in digits, floats in their
// shortest round-trip digits, texts with the minimal escapes and every other byte unchanged.
//
// Writers append to a buffer the caller owns, in one pass, and never fail.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include <velmora/encoding/identifier.hpp>
#include <velmora/json/value.hpp>

namespace velmora::serialization {

// Appends a JSON text: quotation marks around the UTF-8 bytes, escaping only the quotation
// mark, the backslash and the control characters below 0x20. Into the buffer of a
// `canonical_identifier` computation, a long text is hashed in pieces instead.
void append_json_text(std::string& out, std::string_view text);
// Appends `"name":`, after a comma when `comma` is set.
void append_json_key(std::string& out, std::string_view name, bool comma);

// The content-addressed identifier (XXH3-128 in base 62) of the canonical text that
// `write(out)` appends to an empty buffer. The buffer is one the thread keeps between calls;
// once it holds 64 KiB it is fed to a streaming hash and emptied, and a long text is escaped
// and hashed piece by piece (its unescaped runs straight from where they lie), so a large
// canonical text is never held whole. The identifier is that of the whole text at once.
template <class Write>
std::string canonical_identifier(Write&& write);

// Appends a binary64 float; a value that is not finite is written as null.
void append_json_float(std::string& out, double value);
void append_json_unsigned(std::string& out, uint64_t value);
void append_json_signed(std::string& out, int64_t value);
inline void append_json_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }
inline void append_json_null(std::string& out) { out.append("null"); }

// Appends a JSON number of a free-form value: integers in digits, floats by the float rule.
void write_json_number(std::string& out, const json::Value& number);
// Appends a free-form JSON value, object members in their stored order. Values reach here
// through the readers, whose nesting budget bounds the recursion.
void write_json_value(std::string& out, const json::Value& value);
// Appends a text-keyed map of free-form values as an object in stored order.
void write_json_object(std::string& out, const json::Object& object);

// Writes the members of one record. Every member is written as "key":value with a comma
// before it unless it is the first; a member left out leaves no trace.
class JsonObjectWriter {
 public:
  // Opens a record: appends "{".
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  // Opens a record of an internally tagged union with its tag member first.
  JsonObjectWriter(std::string& out, std::string_view tag_key, std::string_view tag) : out_(out) {
    out_.push_back('{');
    append_json_text(out_, tag_key);
    out_.push_back(':');
    append_json_text(out_, tag);
    first_ = false;
  }
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;
  ~JsonObjectWriter() { out_.push_back('}'); }

  // Appends the separator, the key and the colon, and returns the buffer for the value.
  std::string& key(std::string_view name) {
    append_json_key(out_, name, !first_);
    first_ = false;
    return out_;
  }

  void field_text(std::string_view name, std::string_view value) { append_json_text(key(name), value); }
  void field_bool(std::string_view name, bool value) { append_json_bool(key(name), value); }
  void field_unsigned(std::string_view name, uint64_t value) { append_json_unsigned(key(name), value); }
  void field_signed(std::string_view name, int64_t value) { append_json_signed(key(name), value); }
  void field_float(std::string_view name, double value) { append_json_float(key(name), value); }
  void field_null(std::string_view name) { append_json_null(key(name)); }

  // Optional kinds written as null when absent.
  template <class T, class Write>
  void field_optional(std::string_view name, const T* value, Write&& write) {
    std::string& out = key(name);
    if (value) {
      write(out, *value);
    } else {
      append_json_null(out);
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Writes "[" elements "]" with commas between, each element by `write(out, element)`.
template <class Range, class Write>
void append_json_array(std::string& out, const Range& elements, Write&& write) {
  out.push_back('[');
  bool first = true;
  for (const auto& element : elements) {
    if (!first) out.push_back(',');
    first = false;
    write(out, element);
  }
  out.push_back(']');
}

namespace detail {

// The hashing side of canonical_identifier, for the length of one computation: the buffer
// written into and, once the text outgrows it, the streaming hash. The innermost computation
// of the thread is the one append_json_text streams into.
class CanonicalHash {
 public:
  CanonicalHash();
  ~CanonicalHash();
  CanonicalHash(const CanonicalHash&) = delete;
  CanonicalHash& operator=(const CanonicalHash&) = delete;

  std::string& buffer() { return *buffer_; }
  // The identifier of everything written.
  std::string finish();

  // For append_json_text: hashes the buffer and empties it.
  void flush();
  // For append_json_text: `text` quoted and escaped, hashed in pieces.
  void stream_text(std::string_view text);

 private:
  std::string* buffer_;
  std::string own_;  // used when the thread's kept buffer is taken by an outer computation
  std::optional<encoding::Xxh3Hasher> hasher_;
  CanonicalHash* outer_;
};

}  // namespace detail

template <class Write>
std::string canonical_identifier(Write&& write) {
  detail::CanonicalHash hash;
  write(hash.buffer());
  return hash.finish();
}

}  // namespace velmora::serialization
