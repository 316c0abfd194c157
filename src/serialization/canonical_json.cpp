#include "serialization/canonical_json.hpp"

#include <velmora/encoding/number_text.hpp>
#include <velmora/json/writer.hpp>

namespace velmora::serialization {

namespace {

// The buffer is hashed and emptied once it holds this much; texts at least this long are
// hashed in pieces.
constexpr std::size_t kPiece = std::size_t{64} << 10;
// Room the kept buffer starts with: most canonical texts fit.
constexpr std::size_t kFirstRoom = 4096;
// A kept buffer that grew past this (long runs of numbers) is given back after the call.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

thread_local detail::CanonicalHash* current_hash = nullptr;
thread_local std::string kept_buffer;
thread_local bool kept_buffer_in_use = false;

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  detail::CanonicalHash* hash = current_hash;
  if (hash && &hash->buffer() == &out) {
    if (out.size() >= kPiece) hash->flush();
    if (text.size() >= kPiece) {
      hash->stream_text(text);
      return;
    }
  }
  json::append_string(out, text);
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
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = json::unescaped_prefix(text.substr(i));
    if (run >= kPiece / 4) {
      // A long run is hashed where it lies, after what the buffer holds.
      flush();
      hasher_->update(text.substr(i, run));
    } else {
      buffer_->append(text.data() + i, run);
    }
    i += run;
    if (i < text.size()) {
      json::append_escape(*buffer_, static_cast<unsigned char>(text[i]));
      ++i;
    }
    if (buffer_->size() >= kPiece) flush();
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
