#include "velmora/encoding/identifier.hpp"

#include <xxhash.h>

#include <new>

namespace velmora::encoding {
namespace {

constexpr char kBase62Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

Hash128 from_xxh(XXH128_hash_t hash) { return Hash128{hash.high64, hash.low64}; }

}  // namespace

Hash128 xxh3_128(std::string_view bytes) noexcept {
  return from_xxh(XXH3_128bits(bytes.data(), bytes.size()));
}

void append_base62(std::string& out, Hash128 value) {
  // 62^22 exceeds 2^128, so 22 places always hold the value; the places left
  // over after the last non-zero digit are the "0" padding. The value is cut
  // into pieces below 62^10, which fit 64 bits, so that only two divisions
  // work on 128 bits and the digits come from cheap 64-bit ones.
  constexpr std::uint64_t kPiece = 839299365868340224u;  // 62^10
  unsigned __int128 n = (static_cast<unsigned __int128>(value.high) << 64) | value.low;
  char text[kIdentifierLength];
  std::size_t end = kIdentifierLength;
  for (int round = 0; round < 3; ++round) {
    std::uint64_t piece;
    std::size_t digits;
    if (round < 2) {
      piece = static_cast<std::uint64_t>(n % kPiece);
      n /= kPiece;
      digits = 10;
    } else {
      piece = static_cast<std::uint64_t>(n);  // below 62^2
      digits = 2;
    }
    for (std::size_t k = 0; k < digits; ++k) {
      text[--end] = kBase62Digits[piece % 62];
      piece /= 62;
    }
  }
  out.append(text, kIdentifierLength);
}

std::string content_identifier(std::string_view bytes) {
  std::string out;
  out.reserve(kIdentifierLength);
  append_base62(out, xxh3_128(bytes));
  return out;
}

void Xxh3Hasher::StateDeleter::operator()(XXH3_state_s* state) const noexcept {
  XXH3_freeState(state);
}

Xxh3Hasher::Xxh3Hasher() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  reset();
}

Xxh3Hasher::~Xxh3Hasher() = default;
Xxh3Hasher::Xxh3Hasher(Xxh3Hasher&&) noexcept = default;
Xxh3Hasher& Xxh3Hasher::operator=(Xxh3Hasher&&) noexcept = default;

void Xxh3Hasher::reset() noexcept { XXH3_128bits_reset(state_.get()); }

void Xxh3Hasher::update(std::string_view bytes) noexcept {
  XXH3_128bits_update(state_.get(), bytes.data(), bytes.size());
}

Hash128 Xxh3Hasher::digest() const noexcept { return from_xxh(XXH3_128bits_digest(state_.get())); }

std::string Xxh3Hasher::identifier() const {
  std::string out;
  out.reserve(kIdentifierLength);
  append_base62(out, digest());
  return out;
}

}  // namespace velmora::encoding
