#include "serialization/canonical_json.hpp"

#include <velmora/encoding/number_text.hpp>
#include <velmora/json/writer.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::serialization {

namespace {

// The buffer is hashed and emptied once it holds this much; texts at least this long are
// hashed in pieces.
constexpr std::size_t kPiece = std::size_t{64} << 10;
// Texts up to this long are escaped on the stack and appended at once.
constexpr std::size_t kShortText = 64;
// Room the kept buffer starts with: most canonical texts fit.
constexpr std::size_t kFirstRoom = 4096;
// A kept buffer that grew past this (long runs of numbers) is given back after the call.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

thread_local detail::CanonicalHash* current_hash = nullptr;
thread_local std::string kept_buffer;
thread_local bool kept_buffer_in_use = false;

// Whether none of the `n` bytes at `p` (fewer than 16) needs an escape, read as two
// overlapping words (or byte by byte below 4).
template <class W>
inline bool clean_words(const char* p, std::size_t n) {
  constexpr W kOnes = static_cast<W>(~W{0}) / 0xFF;
  constexpr W kHigh = kOnes * 0x80;
  const auto escapes = [](W w) {
    const W below_space = (w - kOnes * 0x20) & ~w;
    const W quote = w ^ (kOnes * '"');
    const W backslash = w ^ (kOnes * '\\');
    return (below_space | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHigh;
  };
  W a, b;
  std::memcpy(&a, p, sizeof(W));
  std::memcpy(&b, p + n - sizeof(W), sizeof(W));
  return (escapes(a) | escapes(b)) == 0;
}

// Copies `n` bytes (fewer than 16) as two overlapping words, or byte by byte below 4.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

#if defined(__SSE2__)
inline unsigned escape_mask(__m128i v) {
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// `text` quoted into `at`, which has room for escaped_room(size) + 2 bytes; returns the end. A
// text with nothing to escape (the usual short key or value) is copied without a call: whole
// 16-byte blocks, the last one overlapping the block before it, or overlapping words. From the
// first block holding a byte to escape, write_escaped takes over.
inline char* write_quoted(char* at, std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  *at++ = '"';
  std::size_t done = 0;  // bytes already copied unchanged
#if defined(__SSE2__)
  if (n >= 16) {
    for (; done + 16 <= n; done += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
      if (escape_mask(v) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + done), v);
    }
    if (done + 16 > n && done < n) {
      // The last 16 bytes: those before `done` were checked and are copied again unchanged.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
      if ((escape_mask(v) >> (16 - (n - done))) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + n - 16), v);
        done = n;
      }
    }
  } else if (n > 0 && (n >= 8 ? clean_words<std::uint64_t>(p, n) : n >= 4 ? clean_words<std::uint32_t>(p, n) : false)) {
    copy_short(at, p, n);
    done = n;
  }
#endif
  at += done;
  if (done < n) at = json::write_escaped(at, text.substr(done));
  *at++ = '"';
  return at;
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  // Only a buffer that reached a piece, or a text as long as one, concerns the hash.
  if (out.size() >= kPiece || text.size() >= kPiece) [[unlikely]] {
    detail::CanonicalHash* hash = current_hash;
    if (hash && &hash->buffer() == &out) {
      if (out.size() >= kPiece) hash->flush();
      if (text.size() >= kPiece) {
        hash->stream_text(text);
        return;
      }
    }
  }
  if (text.size() <= kShortText) {
    // Quoted and escaped on the stack, appended at once.
    char room[json::escaped_room(kShortText) + 2];
    out.append(room, static_cast<std::size_t>(write_quoted(room, text) - room));
    return;
  }
  json::append_string(out, text);
}

void append_json_key(std::string& out, std::string_view name, bool comma) {
  if (name.size() > kShortText || out.size() >= kPiece) [[unlikely]] {
    if (comma) out.push_back(',');
    append_json_text(out, name);
    out.push_back(':');
    return;
  }
  char room[json::escaped_room(kShortText) + 4];
  char* end = room;
  if (comma) *end++ = ',';
  end = write_quoted(end, name);
  *end++ = ':';
  out.append(room, static_cast<std::size_t>(end - room));
}

namespace detail {

namespace {

// The thread's kept buffer when no outer computation holds it, else `own`.
std::string* take_buffer(std::string& own) {
  if (kept_buffer_in_use) return &own;
  if (kept_buffer.capacity() < kFirstRoom) kept_buffer.reserve(kFirstRoom);
  kept_buffer_in_use = true;
  return &kept_buffer;
}

}  // namespace

CanonicalHash::CanonicalHash() : buffer_(take_buffer(own_)), outer_(current_hash), out_(*buffer_, this) {
  current_hash = this;
}

CanonicalHash::~CanonicalHash() {
  current_hash = outer_;
  if (buffer_ == &kept_buffer) {
    // Kept at its full size for the next computation, unless it grew large.
    if (kept_buffer.capacity() > kKeptCapacity) std::string().swap(kept_buffer);
    kept_buffer_in_use = false;
  }
}

void CanonicalHash::absorb(std::string_view bytes) {
  if (!hasher_) hasher_.emplace();
  hasher_->update(bytes);
}

void CanonicalHash::flush() {
  absorb(*buffer_);
  buffer_->clear();
}

void CanonicalHash::stream_text(std::string_view text) {
  buffer_->push_back('"');
  flush();
  absorb_escaped(text);
  buffer_->push_back('"');
}

void CanonicalHash::absorb_escaped(std::string_view text) {
  // Each piece's unescaped start is hashed where it lies; the rest is escaped into `room`.
  constexpr std::size_t kTextPiece = 4096;
  const std::unique_ptr<char[]> room(new char[json::escaped_room(kTextPiece)]);
  for (std::size_t i = 0; i < text.size(); i += kTextPiece) {
    const std::string_view piece = text.substr(i, kTextPiece);
    const std::size_t clean = json::unescaped_prefix(piece);
    if (clean > 0) absorb(piece.substr(0, clean));
    if (clean < piece.size()) {
      const char* end = json::write_escaped(room.get(), piece.substr(clean));
      absorb(std::string_view(room.get(), static_cast<std::size_t>(end - room.get())));
    }
  }
}

std::string CanonicalHash::finish() {
  std::string out;
  out.reserve(encoding::kIdentifierLength);
  if (hasher_) {
    absorb(out_.written());
    encoding::append_base62(out, hasher_->digest());
  } else {
    encoding::append_base62(out, encoding::xxh3_128(out_.written()));
  }
  return out;
}

}  // namespace detail

JsonOut::JsonOut(std::string& text) : text_(&text) { acquire(); }

JsonOut::JsonOut(std::string& text, detail::CanonicalHash* hash) : text_(&text), hash_(hash) {
  text.resize(text.capacity());
  next_ = text.data();
  end_ = next_ + text.size();
}

JsonOut::~JsonOut() {
  if (!hash_) release();
}

void JsonOut::release() { text_->resize(static_cast<std::size_t>(next_ - text_->data())); }

void JsonOut::acquire() {
  const std::size_t used = text_->size();
  text_->resize(text_->capacity());
  next_ = text_->data() + used;
  end_ = text_->data() + text_->size();
}

void JsonOut::make_room(std::size_t n) {
  std::size_t used = static_cast<std::size_t>(next_ - text_->data());
  if (hash_ && used >= kPiece) {
    hash_->absorb(written());
    next_ = text_->data();
    used = 0;
    if (static_cast<std::size_t>(end_ - next_) >= n) return;
  }
  text_->resize(std::max({used + n, 2 * text_->size(), std::size_t{64}}));
  text_->resize(text_->capacity());
  next_ = text_->data() + used;
  end_ = text_->data() + text_->size();
}

bool JsonOut::stream_long_text(std::string_view text) {
  if (!hash_) return false;
  put('"');
  hash_->absorb(written());
  next_ = text_->data();
  hash_->absorb_escaped(text);
  put('"');
  return true;
}

JsonOut& JsonFields::key(std::string_view name) {
  if (!first_) out_.put(',');
  first_ = false;
  append_json_text(out_, name);
  out_.put(':');
  return out_;
}

void append_json_text(JsonOut& out, std::string_view text) {
  // Texts up to a block are escaped straight into place; longer ones block by block.
  constexpr std::size_t kBlock = 4096;
  if (text.size() <= kBlock) [[likely]] {
    char* at = out.room(json::escaped_room(text.size()) + 2);
    out.advance_to(write_quoted(at, text));
    return;
  }
  if (text.size() >= kPiece && out.stream_long_text(text)) return;
  out.put('"');
  for (std::size_t i = 0; i < text.size(); i += kBlock) {
    const std::string_view block = text.substr(i, kBlock);
    char* at = out.room(json::escaped_room(block.size()));
    out.advance_to(json::write_escaped(at, block));
  }
  out.put('"');
}

void append_json_float(JsonOut& out, double value) {
  // Kept per thread on the heap: the module's thread-local block stays small.
  thread_local std::unique_ptr<std::string> kept;
  if (!kept) kept = std::make_unique<std::string>();
  std::string& digits = *kept;
  digits.clear();
  encoding::append_json_float(digits, value);
  out.put(digits);
}

void append_json_unsigned(JsonOut& out, uint64_t value) {
  char* at = out.room(20);
  out.advance_to(std::to_chars(at, at + 20, value).ptr);
}

void append_json_signed(JsonOut& out, int64_t value) {
  char* at = out.room(20);
  out.advance_to(std::to_chars(at, at + 20, value).ptr);
}

void write_json_value(JsonOut& out, const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::null: append_json_null(out); return;
    case json::Value::Kind::boolean: append_json_bool(out, value.as_bool()); return;
    case json::Value::Kind::u64: append_json_unsigned(out, value.as_u64()); return;
    case json::Value::Kind::i64: append_json_signed(out, value.as_i64()); return;
    case json::Value::Kind::f64: append_json_float(out, value.as_f64()); return;
    case json::Value::Kind::string: append_json_text(out, value.as_string()); return;
    case json::Value::Kind::array:
      append_json_array(out, value.as_array(), [](JsonOut& o, const json::Value& v) { write_json_value(o, v); });
      return;
    case json::Value::Kind::object: write_json_object(out, value.as_object()); return;
  }
}

void write_json_object(JsonOut& out, const json::Object& object) {
  JsonFields fields(out);
  for (const json::Object::Member& member : object) write_json_value(fields.key(member.key), member.value);
}

void append_json_float(std::string& out, double value) { encoding::append_json_float(out, value); }
void append_json_unsigned(std::string& out, uint64_t value) { encoding::append_unsigned(out, value); }
void append_json_signed(std::string& out, int64_t value) { encoding::append_signed(out, value); }

void write_json_number(std::string& out, const json::Value& number) {
  switch (number.kind()) {
    case json::Value::Kind::u64: append_json_unsigned(out, number.as_u64()); return;
    case json::Value::Kind::i64: append_json_signed(out, number.as_i64()); return;
    default: append_json_float(out, number.as_f64()); return;
  }
}

void write_json_value(std::string& out, const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::null: append_json_null(out); return;
    case json::Value::Kind::boolean: append_json_bool(out, value.as_bool()); return;
    case json::Value::Kind::u64:
    case json::Value::Kind::i64:
    case json::Value::Kind::f64: write_json_number(out, value); return;
    case json::Value::Kind::string: append_json_text(out, value.as_string()); return;
    case json::Value::Kind::array:
      append_json_array(out, value.as_array(), [](std::string& o, const json::Value& v) { write_json_value(o, v); });
      return;
    case json::Value::Kind::object: write_json_object(out, value.as_object()); return;
  }
}

void write_json_object(std::string& out, const json::Object& object) {
  JsonObjectWriter writer(out);
  for (const json::Object::Member& member : object) write_json_value(writer.key(member.key), member.value);
}

}  // namespace velmora::serialization
