#pragma once

// The content-addressed identifier: XXH3-128 with seed 0 over a byte string,
// taken as one unsigned 128-bit integer (high half in the upper 64 bits) and
// written in base 62 (0-9, A-Z, a-z), right-aligned in 22 characters padded
// with "0".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct XXH3_state_s;

namespace velmora::encoding {

// A 128-bit hash value as two halves; the integer it stands for is
// high * 2^64 + low.
struct Hash128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

inline constexpr std::size_t kIdentifierLength = 22;

// XXH3-128 with seed 0 of the bytes.
Hash128 xxh3_128(std::string_view bytes) noexcept;

// Appends exactly kIdentifierLength base-62 characters of the value.
void append_base62(std::string& out, Hash128 value);

// The identifier of a byte string: base 62 of its XXH3-128.
std::string content_identifier(std::string_view bytes);

// Streaming XXH3-128 (seed 0) for callers that produce the hashed bytes in
// pieces; any split of the bytes gives the value of the one-shot function.
class Xxh3Hasher {
 public:
  Xxh3Hasher();
  ~Xxh3Hasher();
  Xxh3Hasher(Xxh3Hasher&&) noexcept;
  Xxh3Hasher& operator=(Xxh3Hasher&&) noexcept;
  Xxh3Hasher(const Xxh3Hasher&) = delete;
  Xxh3Hasher& operator=(const Xxh3Hasher&) = delete;

  // A moved-from hasher may only be assigned to or destroyed.

  // Starts over as if freshly made.
  void reset() noexcept;
  void update(std::string_view bytes) noexcept;
  // The hash of everything given since the start; more bytes may follow.
  Hash128 digest() const noexcept;
  // base 62 of digest().
  std::string identifier() const;

 private:
  struct StateDeleter {
    void operator()(XXH3_state_s* state) const noexcept;
  };
  std::unique_ptr<XXH3_state_s, StateDeleter> state_;
};

}  // namespace velmora::encoding
