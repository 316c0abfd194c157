#include "velmora/encoding/identifier.hpp"

#include <xxhash.h>
#if defined(VELMORA_XXHASH_DISPATCH)
// The library's x86 entry points that pick the widest vector unit of the machine at run time
// (AVX2 where there is one); they replace the names below and give the same values.
#include <xxh_x86dispatch.h>
#endif

#include <new>

namespace velmora::encoding {
namespace {

constexpr char kBase62Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

Hash128 from_xxh(XXH128_hash_t hash) { return Hash128{hash.high64, hash.low64}; }

}  // namespace

Hash128 xxh3_128(std::string_view bytes) noexcept {
  return from_xxh(XXH3_128bits(bytes.data(), bytes.size()));
}

namespace {

// (high * 2^64 + low) / divisor and its remainder, for high < divisor: one hardware division
// where there is one, instead of the library's 128-bit division.
inline std::uint64_t divide_wide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                                 std::uint64_t& remainder) noexcept {
#if defined(__x86_64__)
  std::uint64_t quotient;
  asm("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
  return quotient;
#else
  const unsigned __int128 n = (static_cast<unsigned __int128>(high) << 64) | low;
  remainder = static_cast<std::uint64_t>(n % divisor);
  return static_cast<std::uint64_t>(n / divisor);
#endif
}

// Writes the `count` base-62 digits of `piece` ending at text[end].
inline void write_digits(char* text, std::size_t end, std::uint64_t piece, std::size_t count) noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    text[--end] = kBase62Digits[piece % 62];
    piece /= 62;
  }
}

}  // namespace

void append_base62(std::string& out, Hash128 value) {
  // 62^22 exceeds 2^128, so 22 places always hold the value; the places left over after the
  // last non-zero digit are the "0" padding. The value is cut into two pieces below 62^10
  // (each fits 64 bits) and a top below 62^2, by 64-bit divisions of a 128-bit value held
  // in two limbs; the digits then come from cheap 64-bit divisions by a constant.
  constexpr std::uint64_t kPiece = 839299365868340224u;  // 62^10
  char text[kIdentifierLength];
  std::uint64_t low_piece = 0, middle_piece = 0;
  // value = q * 62^10 + low_piece, with q = q_high * 2^64 + q_low.
  const std::uint64_t q_high = value.high / kPiece;
  const std::uint64_t q_low = divide_wide(value.high % kPiece, value.low, kPiece, low_piece);
  // q = top * 62^10 + middle_piece; q < 2^128 / 62^10, so top < 62^2.
  const std::uint64_t top = divide_wide(q_high, q_low, kPiece, middle_piece);
  write_digits(text, kIdentifierLength, low_piece, 10);
  write_digits(text, kIdentifierLength - 10, middle_piece, 10);
  write_digits(text, 2, top, 2);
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
