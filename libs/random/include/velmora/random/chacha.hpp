#pragma once

// The ChaCha12 random generator, the ways to key it, and the per-thread generator.
//
// The generator is the ChaCha stream cipher with 12 rounds (six double rounds) under a
// 256-bit key, a 64-bit block counter starting at 0 and a 64-bit nonce that is always zero.
// Its output is buffered four blocks (64 words) at a time; every draw takes whole words from
// the buffer, so a given key always yields the same sequence of draws whatever mix of
// next_u32, next_u64 and fill_bytes reads it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::random {

using Key = std::array<std::uint8_t, 32>;

// Expands a 64-bit seed into a key: eight steps of the PCG32 generator (state = state *
// 6364136223846793005 + 11634580027462260723, then the XSH-RR output of the new state),
// each 32-bit output stored little-endian.
Key pcg32_seed_key(std::uint64_t seed) noexcept;

// Fills `out` from the operating system's random source (getrandom). Throws Fault when the
// source fails.
void os_random_bytes(std::span<std::uint8_t> out);

class ChaCha12Rng {
 public:
  static constexpr std::size_t kBlockWords = 16;
  static constexpr std::size_t kBufferWords = 4 * kBlockWords;

  // The all-zero key. Real uses key the generator through one of the factories below.
  constexpr ChaCha12Rng() noexcept = default;

  static ChaCha12Rng from_seed(const Key& key) noexcept;
  // Keyed by pcg32_seed_key(seed).
  static ChaCha12Rng seed_from_u64(std::uint64_t seed) noexcept;
  // Keyed by 32 bytes of operating-system randomness; throws Fault when none can be had.
  static ChaCha12Rng from_os_rng();

  // A generator seeded by seed_from_u64 from one next_u64 of this one. Later draws of the
  // parent do not affect the child.
  ChaCha12Rng child() noexcept { return seed_from_u64(next_u64()); }

  std::uint32_t next_u32() noexcept {
    if (index_ >= kBufferWords) refill();
    return buffer_[index_++];
  }

  // Two consecutive words, the first one the low half. When only one word is left it becomes
  // the low half and the first word of the refilled buffer the high half.
  std::uint64_t next_u64() noexcept;

  // Copies whole words little-endian into `out`; the unused bytes of a final partial word
  // are dropped, so ceil(out.size() / 4) words are consumed.
  void fill_bytes(std::span<std::uint8_t> out) noexcept;

  // Replaces the key and restarts the block counter for the blocks still to come; the words
  // already buffered are handed out first.
  void rekey(const Key& key) noexcept;

  // The position in the keystream: the number of words before the one the next draw reads,
  // counted from the start of the current key's stream, modulo 2^68 (sixteen words for each of
  // the 2^64 block counter values).
  using WordPos = unsigned __int128;
  WordPos word_pos() const noexcept;
  // Moves to a position in the keystream (taken modulo 2^68): the next draw reads the word at
  // `pos`, as if that many words had been drawn since the key was set. Jumping ahead costs one
  // refill whatever the distance.
  void set_word_pos(WordPos pos) noexcept;

  // Blocks generated under the current key.
  std::uint64_t block_counter() const noexcept { return counter_; }
  // Words left in the buffer before the next refill.
  std::size_t words_left() const noexcept { return kBufferWords - index_; }

  friend bool operator==(const ChaCha12Rng&, const ChaCha12Rng&) = default;

 private:
  void refill() noexcept;

  std::array<std::uint32_t, 8> key_{};
  std::uint64_t counter_ = 0;
  std::array<std::uint32_t, kBufferWords> buffer_{};
  std::uint32_t index_ = kBufferWords;  // starts exhausted
};

// A ChaCha12 generator that takes its key from a key source on first use and takes a fresh
// one after every 64 KiB generated under one key, so that a long-lived generator never
// leaks much output of a single key. It is constant-initialised: nothing runs until the
// first draw.
class RekeyingRng {
 public:
  // Writes a fresh key; throws Fault when it cannot.
  using KeySource = void (*)(Key& key);
  static constexpr std::uint64_t kRekeyBytes = 64 * 1024;

  constexpr explicit RekeyingRng(KeySource source) noexcept : source_(source) {}

  std::uint32_t next_u32();
  std::uint64_t next_u64();
  void fill_bytes(std::span<std::uint8_t> out);

 private:
  // Keys the generator on first use, and rekeys it when the next `words` words need a
  // refill after the limit has been reached.
  void prepare(std::size_t words);

  ChaCha12Rng rng_;
  KeySource source_;
  bool keyed_ = false;
};

// Handle on the calling thread's generator: a RekeyingRng keyed from operating-system
// randomness on the thread's first draw. Copies of the handle share the thread's state.
class ThreadRng {
 public:
  std::uint32_t next_u32();
  std::uint64_t next_u64();
  void fill_bytes(std::span<std::uint8_t> out);
};

inline ThreadRng thread_rng() noexcept { return {}; }

}  // namespace velmora::random
