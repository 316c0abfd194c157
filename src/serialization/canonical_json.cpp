#include "serialization/canonical_json.hpp"

#include <velmora/encoding/number_text.hpp>
#include <velmora/json/writer.hpp>

#include <memory>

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

// `text` quoted and escaped into `room` (escaped_room(size) + 2 bytes); returns its end.
char* write_quoted(char* room, std::string_view text) {
  *room++ = '"';
  room = json::write_escaped(room, text);
  *room++ = '"';
  return room;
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

CanonicalHash::CanonicalHash() : outer_(current_hash) {
  if (!kept_buffer_in_use) {
    kept_buffer_in_use = true;
    buffer_ = &kept_buffer;
    buffer_->clear();
    if (buffer_->capacity() < kFirstRoom) buffer_->reserve(kFirstRoom);
  } else {
    buffer_ = &own_;
  }
  current_hash = this;
}

CanonicalHash::~CanonicalHash() {
  current_hash = outer_;
  if (buffer_ == &kept_buffer) {
    if (kept_buffer.capacity() > kKeptCapacity) std::string().swap(kept_buffer);
    kept_buffer_in_use = false;
  }
}

void CanonicalHash::flush() {
  if (!hasher_) hasher_.emplace();
  hasher_->update(*buffer_);
  buffer_->clear();
}

void CanonicalHash::stream_text(std::string_view text) {
  buffer_->push_back('"');
  flush();
  // Each piece's unescaped start is hashed where it lies; the rest is escaped into `room`.
  constexpr std::size_t kTextPiece = 4096;
  const std::unique_ptr<char[]> room(new char[json::escaped_room(kTextPiece)]);
  for (std::size_t i = 0; i < text.size(); i += kTextPiece) {
    const std::string_view piece = text.substr(i, kTextPiece);
    const std::size_t clean = json::unescaped_prefix(piece);
    if (clean > 0) hasher_->update(piece.substr(0, clean));
    if (clean < piece.size()) {
      const char* end = json::write_escaped(room.get(), piece.substr(clean));
      hasher_->update(std::string_view(room.get(), static_cast<std::size_t>(end - room.get())));
    }
  }
  buffer_->push_back('"');
}

std::string CanonicalHash::finish() {
  std::string out;
  out.reserve(encoding::kIdentifierLength);
  if (hasher_) {
    flush();
    encoding::append_base62(out, hasher_->digest());
  } else {
    encoding::append_base62(out, encoding::xxh3_128(*buffer_));
  }
  return out;
}

}  // namespace detail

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
    case json::Value::Kind::array: append_json_array(out, value.as_array(), write_json_value); return;
    case json::Value::Kind::object: write_json_object(out, value.as_object()); return;
  }
}

void write_json_object(std::string& out, const json::Object& object) {
  JsonObjectWriter writer(out);
  for (const json::Object::Member& member : object) write_json_value(writer.key(member.key), member.value);
}

}  // namespace velmora::serialization
