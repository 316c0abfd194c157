// The canonical JSON text: the one compact form in which model values are hashed into
// content-addressed identifiers, encoded into continuation strings and compared. One byte of
// difference changes an identifier, so nothing here has options: no whitespace, record members
// in declaration order, map members in insertion order, integers in digits, floats in their
// shortest round-trip digits, texts with the minimal escapes and every other byte unchanged.
//
// Writers append to a buffer the caller owns, in one pass, and never fail.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <velmora/encoding/identifier.hpp>
#include <velmora/json/value.hpp>

#include "python/work.hpp"

namespace velmora::serialization {

namespace detail {
class CanonicalHash;
}

// A canonical text being appended to a std::string, written straight into the string's
// memory: the string is held at its full capacity while this lives (the bytes past what was
// written are scratch) and left holding exactly what was written when this is destroyed.
// Writers reserve room for what they may write, write it through a pointer and commit its
// end, so a value costs no bounds check or call per byte. Writing into the buffer of a
// `canonical_identifier` computation, it hashes and empties the buffer once it holds a piece.
class JsonOut {
 public:
  explicit JsonOut(std::string& text);
  ~JsonOut();
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;

  // Room for `n` bytes at the end; returns where they go (commit with `advance_to`).
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - next_) < n) [[unlikely]] make_room(n);
    return next_;
  }
  void advance_to(char* end) { next_ = end; }
  void put(char c) { *room(1) = c; ++next_; }
  void put(std::string_view bytes) {
    char* at = room(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    next_ = at + bytes.size();
  }
  // `size` bytes at `bytes`, which stay readable for kFragmentSlack bytes: copied as one block.
  void put_fragment(const char* bytes, std::size_t size);

  // Runs `write(std::string&)` on the string holding what was written so far, for writers
  // that append to a std::string; writing resumes after what it appended.
  template <class Write>
  void with_string(Write&& write) {
    release();
    // Taken back also when `write` throws (out of memory, an interrupt), so that the
    // destructor finds the string as it left it.
    struct Acquire {
      JsonOut& out;
      ~Acquire() { out.acquire(); }
    } acquire_again{*this};
    write(*text_);
  }

  // For append_json_text: a text of a piece or more, into a hashed buffer (returns false
  // when not hashing).
  bool stream_long_text(std::string_view text);

  // Bytes past every fragment that stay readable.
  static constexpr std::size_t kFragmentSlack = 32;

 private:
  friend class detail::CanonicalHash;
  // The buffer of a hash computation: the whole string is scratch and stays at full size.
  JsonOut(std::string& text, detail::CanonicalHash* hash);
  std::string_view written() const { return {text_->data(), static_cast<std::size_t>(next_ - text_->data())}; }
  void make_room(std::size_t n);
  void release();
  void acquire();

  std::string* text_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  detail::CanonicalHash* hash_ = nullptr;
};

// A member text prepared at compile time: `,"name":` (a key with the comma before it) or
// `,"tag":"name"` (a whole tag member). Its bytes lie in a JsonKeyTable, followed by at least
// JsonOut::kFragmentSlack readable bytes.
struct JsonKey {
  const char* text;
  std::uint32_t size;
};

template <std::size_t Count, std::size_t Bytes>
struct JsonKeyTable {
  std::array<std::uint32_t, Count + 1> offsets{};
  std::array<char, Bytes + JsonOut::kFragmentSlack> bytes{};
  JsonKey operator[](std::size_t i) const { return {bytes.data() + offsets[i], offsets[i + 1] - offsets[i]}; }
};

namespace key_table_detail {

// The escapes of the canonical text, at compile time.
constexpr std::size_t escaped_size(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      n += 2;
    } else {
      n += c < 0x20 ? 6 : 1;
    }
  }
  return n;
}

template <class Out>
constexpr void put_raw(Out& out, std::size_t& at, std::string_view text) {
  for (char c : text) out[at++] = c;
}

template <class Out>
constexpr void put_quoted(Out& out, std::size_t& at, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out[at++] = '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    char named = 0;
    switch (c) {
      case '"': named = '"'; break;
      case '\\': named = '\\'; break;
      case '\b': named = 'b'; break;
      case '\f': named = 'f'; break;
      case '\n': named = 'n'; break;
      case '\r': named = 'r'; break;
      case '\t': named = 't'; break;
      default: break;
    }
    if (named != 0) {
      out[at++] = '\\';
      out[at++] = named;
    } else if (c < 0x20) {
      put_raw(out, at, "\\u00");
      out[at++] = kHex[c >> 4];
      out[at++] = kHex[c & 0xF];
    } else {
      out[at++] = ch;
    }
  }
  out[at++] = '"';
}

// The member text of one name: `,"name":`, or `,"tag":"name"` when `tag` is given.
constexpr std::size_t member_size(const std::string_view* tag, std::string_view name) {
  return tag ? 4 + escaped_size(*tag) + 2 + escaped_size(name) : 4 + escaped_size(name);
}

template <class Out>
constexpr void put_member(Out& out, std::size_t& at, const std::string_view* tag, std::string_view name) {
  out[at++] = ',';
  if (tag) {
    put_quoted(out, at, *tag);
    out[at++] = ':';
    put_quoted(out, at, name);
  } else {
    put_quoted(out, at, name);
    out[at++] = ':';
  }
}

template <std::size_t N>
constexpr std::size_t table_size(const std::string_view* tag, const std::array<std::string_view, N>& names) {
  std::size_t n = 0;
  for (std::string_view name : names) n += member_size(tag, name);
  return n;
}

template <std::size_t Bytes, std::size_t N>
constexpr JsonKeyTable<N, Bytes> make_table(const std::string_view* tag, const std::array<std::string_view, N>& names) {
  JsonKeyTable<N, Bytes> table{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    table.offsets[i] = static_cast<std::uint32_t>(at);
    put_member(table.bytes, at, tag, names[i]);
  }
  table.offsets[N] = static_cast<std::uint32_t>(at);
  return table;
}

}  // namespace key_table_detail

// The bytes of `,"name":` for each name.
template <std::size_t N>
constexpr std::size_t json_keys_size(const std::array<std::string_view, N>& names) {
  return key_table_detail::table_size(nullptr, names);
}
template <std::size_t Bytes, std::size_t N>
constexpr JsonKeyTable<N, Bytes> json_keys(const std::array<std::string_view, N>& names) {
  return key_table_detail::make_table<Bytes>(nullptr, names);
}
// The bytes of `,"tag":"name"` for each name.
template <std::size_t N>
constexpr std::size_t json_tag_members_size(std::string_view tag, const std::array<std::string_view, N>& names) {
  return key_table_detail::table_size(&tag, names);
}
template <std::size_t Bytes, std::size_t N>
constexpr JsonKeyTable<N, Bytes> json_tag_members(std::string_view tag, const std::array<std::string_view, N>& names) {
  return key_table_detail::make_table<Bytes>(&tag, names);
}

inline void JsonOut::put_fragment(const char* bytes, std::size_t size) {
  if (size <= kFragmentSlack) [[likely]] {
    char* at = room(kFragmentSlack);
    std::memcpy(at, bytes, kFragmentSlack);
    next_ = at + size;
  } else {
    put(std::string_view(bytes, size));
  }
}

// Writes the members of one record into a JsonOut: "{", each member with a comma before it
// unless it is the first, "}". A member left out leaves no trace.
class JsonFields {
 public:
  explicit JsonFields(JsonOut& out) : out_(out) { out_.put('{'); }
  JsonFields(const JsonFields&) = delete;
  JsonFields& operator=(const JsonFields&) = delete;
  ~JsonFields() { out_.put('}'); }

  // Appends a prepared member text (a key, or a whole tag member) and returns the sink for
  // what follows.
  JsonOut& key(JsonKey member) {
    const std::size_t skip = first_ ? 1 : 0;
    out_.put_fragment(member.text + skip, member.size - skip);
    first_ = false;
    return out_;
  }
  // A key known only at run time.
  JsonOut& key(std::string_view name);

 private:
  JsonOut& out_;
  bool first_ = true;
};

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

// The same primitives into a JsonOut.
void append_json_text(JsonOut& out, std::string_view text);
void append_json_float(JsonOut& out, double value);
void append_json_unsigned(JsonOut& out, uint64_t value);
void append_json_signed(JsonOut& out, int64_t value);
inline void append_json_bool(JsonOut& out, bool value) {
  if (value) {
    out.put(std::string_view("true"));
  } else {
    out.put(std::string_view("false"));
  }
}
inline void append_json_null(JsonOut& out) { out.put(std::string_view("null")); }
void write_json_value(JsonOut& out, const json::Value& value);
void write_json_object(JsonOut& out, const json::Object& object);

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

// Writes "[" elements "]" with commas between, each element by `write(out, element)`; `out` is
// a std::string or a JsonOut.
template <class Out, class Range, class Write>
void append_json_array(Out& out, const Range& elements, Write&& write) {
  const auto put = [&out](char c) {
    if constexpr (std::is_same_v<Out, std::string>) {
      out.push_back(c);
    } else {
      out.put(c);
    }
  };
  put('[');
  bool first = true;
  for (const auto& element : elements) {
    // Each element is a unit of work; the writer has no error to return, so a signal handler
    // that raises unwinds it (Interrupted).
    python::count_work();
    if (!first) put(',');
    first = false;
    write(out, element);
  }
  put(']');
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

  // The buffer as a string, while the writer lends it (JsonOut::with_string).
  std::string& buffer() { return *buffer_; }
  JsonOut& out() { return out_; }
  // The identifier of everything written.
  std::string finish();

  // Hashes `bytes` (the start of the buffer, or bytes that follow it).
  void absorb(std::string_view bytes);
  // For append_json_text on the lent string: hashes the string and empties it.
  void flush();
  // For append_json_text on the lent string: `text` quoted and escaped, hashed in pieces.
  void stream_text(std::string_view text);
  // `text` escaped (no quotation marks), hashed in pieces.
  void absorb_escaped(std::string_view text);

 private:
  std::string own_;  // used when the thread's kept buffer is taken by an outer computation
  std::string* buffer_;
  std::optional<encoding::Xxh3Hasher> hasher_;
  CanonicalHash* outer_;
  JsonOut out_;
};

}  // namespace detail

template <class Write>
std::string canonical_identifier(Write&& write) {
  detail::CanonicalHash hash;
  if constexpr (std::is_invocable_v<Write&, JsonOut&>) {
    write(hash.out());
  } else {
    hash.out().with_string(write);
  }
  return hash.finish();
}

}  // namespace velmora::serialization
