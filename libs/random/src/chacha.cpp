#include "velmora/random/chacha.hpp"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "velmora/random/fault.hpp"

namespace velmora::random {
namespace {

constexpr std::uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kPcgIncrement = 11634580027462260723ULL;

// "expand 32-byte k"
constexpr std::uint32_t kSigma[4] = {0x61707865U, 0x3320646eU, 0x79622d32U, 0x6b206574U};
constexpr int kDoubleRounds = 6;
constexpr std::size_t kLanes = ChaCha12Rng::kBufferWords / ChaCha12Rng::kBlockWords;

void store_le(std::uint32_t word, std::uint8_t* out) noexcept {
  out[0] = static_cast<std::uint8_t>(word);
  out[1] = static_cast<std::uint8_t>(word >> 8);
  out[2] = static_cast<std::uint8_t>(word >> 16);
  out[3] = static_cast<std::uint8_t>(word >> 24);
}

std::uint32_t load_le(const std::uint8_t* in) noexcept {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// The four blocks of one refill are computed side by side, one lane of a four-word vector
// each, so that every step of a round is one vector instruction.
using Lane4 = std::uint32_t __attribute__((vector_size(16)));
static_assert(kLanes == 4);

template <int n>
inline Lane4 rotl(Lane4 v) noexcept {
  return (v << n) | (v >> (32 - n));
}

inline void quarter_round(Lane4& a, Lane4& b, Lane4& c, Lane4& d) noexcept {
  a += b;
  d = rotl<16>(d ^ a);
  c += d;
  b = rotl<12>(b ^ c);
  a += b;
  d = rotl<8>(d ^ a);
  c += d;
  b = rotl<7>(b ^ c);
}

void os_key(Key& key) { os_random_bytes(key); }

}  // namespace

Key pcg32_seed_key(std::uint64_t seed) noexcept {
  Key key{};
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < 8; ++i) {
    state = state * kPcgMultiplier + kPcgIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rotation = static_cast<int>(state >> 59);
    store_le(std::rotr(xorshifted, rotation), key.data() + 4 * i);
  }
  return key;
}

void os_random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Fault(std::string("the operating system's random source failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
}

ChaCha12Rng ChaCha12Rng::from_seed(const Key& key) noexcept {
  ChaCha12Rng rng;
  rng.rekey(key);
  return rng;
}

ChaCha12Rng ChaCha12Rng::seed_from_u64(std::uint64_t seed) noexcept {
  return from_seed(pcg32_seed_key(seed));
}

ChaCha12Rng ChaCha12Rng::from_os_rng() {
  Key key;
  os_random_bytes(key);
  return from_seed(key);
}

void ChaCha12Rng::rekey(const Key& key) noexcept {
  for (std::size_t i = 0; i < key_.size(); ++i) key_[i] = load_le(key.data() + 4 * i);
  counter_ = 0;
}

std::uint64_t ChaCha12Rng::next_u64() noexcept {
  if (index_ + 1 < kBufferWords) {
    const std::uint64_t low = buffer_[index_];
    const std::uint64_t high = buffer_[index_ + 1];
    index_ += 2;
    return high << 32 | low;
  }
  if (index_ >= kBufferWords) {
    refill();
    index_ = 2;
    return static_cast<std::uint64_t>(buffer_[1]) << 32 | buffer_[0];
  }
  const std::uint64_t low = buffer_[kBufferWords - 1];
  refill();
  index_ = 1;
  return static_cast<std::uint64_t>(buffer_[0]) << 32 | low;
}

namespace {
constexpr ChaCha12Rng::WordPos kWordPosMask = (ChaCha12Rng::WordPos{1} << 68) - 1;
}

ChaCha12Rng::WordPos ChaCha12Rng::word_pos() const noexcept {
  // The buffer holds the words just below counter_ × 16; index_ of them have been drawn.
  return ((WordPos{counter_} << 4) + index_ - kBufferWords) & kWordPosMask;
}

void ChaCha12Rng::set_word_pos(WordPos pos) noexcept {
  pos &= kWordPosMask;
  counter_ = static_cast<std::uint64_t>(pos >> 4);
  refill();
  index_ = static_cast<std::uint32_t>(pos & 15);
}

void ChaCha12Rng::fill_bytes(std::span<std::uint8_t> out) noexcept {
  std::size_t pos = 0;
  // Whole words, as many as the buffer holds at a time.
  while (out.size() - pos >= 4) {
    if (index_ >= kBufferWords) refill();
    const std::size_t words = std::min<std::size_t>(kBufferWords - index_, (out.size() - pos) / 4);
    for (std::size_t i = 0; i < words; ++i) store_le(buffer_[index_ + i], out.data() + pos + 4 * i);
    index_ += static_cast<std::uint32_t>(words);
    pos += 4 * words;
  }
  // The rest of a final partial word; its unused bytes are dropped.
  if (pos < out.size()) {
    if (index_ >= kBufferWords) refill();
    std::uint8_t bytes[4];
    store_le(buffer_[index_++], bytes);
    std::memcpy(out.data() + pos, bytes, out.size() - pos);
  }
}

void ChaCha12Rng::refill() noexcept {
  Lane4 input[16];
  for (std::size_t i = 0; i < 4; ++i) input[i] = Lane4{} + kSigma[i];
  for (std::size_t i = 0; i < 8; ++i) input[4 + i] = Lane4{} + key_[i];
  for (std::size_t l = 0; l < kLanes; ++l) {
    const std::uint64_t block = counter_ + l;
    input[12][l] = static_cast<std::uint32_t>(block);
    input[13][l] = static_cast<std::uint32_t>(block >> 32);
  }
  input[14] = Lane4{};  // the nonce is always zero
  input[15] = Lane4{};
  Lane4 x[16];
  for (std::size_t i = 0; i < 16; ++i) x[i] = input[i];
  for (int r = 0; r < kDoubleRounds; ++r) {
    quarter_round(x[0], x[4], x[8], x[12]);
    quarter_round(x[1], x[5], x[9], x[13]);
    quarter_round(x[2], x[6], x[10], x[14]);
    quarter_round(x[3], x[7], x[11], x[15]);
    quarter_round(x[0], x[5], x[10], x[15]);
    quarter_round(x[1], x[6], x[11], x[12]);
    quarter_round(x[2], x[7], x[8], x[13]);
    quarter_round(x[3], x[4], x[9], x[14]);
  }
  for (std::size_t i = 0; i < 16; ++i) {
    const Lane4 sum = x[i] + input[i];
    for (std::size_t l = 0; l < kLanes; ++l) buffer_[l * kBlockWords + i] = sum[l];
  }
  counter_ += kLanes;
  index_ = 0;
}

void RekeyingRng::prepare(std::size_t words) {
  if (!keyed_) {
    Key key;
    source_(key);
    rng_ = ChaCha12Rng::from_seed(key);
    keyed_ = true;
    return;
  }
  if (rng_.words_left() < words &&
      rng_.block_counter() * (ChaCha12Rng::kBlockWords * 4) >= kRekeyBytes) {
    Key key;
    source_(key);
    rng_.rekey(key);
  }
}

std::uint32_t RekeyingRng::next_u32() {
  prepare(1);
  return rng_.next_u32();
}

std::uint64_t RekeyingRng::next_u64() {
  prepare(2);
  return rng_.next_u64();
}

void RekeyingRng::fill_bytes(std::span<std::uint8_t> out) {
  // Word by word, so that a refill in the middle of a long fill can still rekey; the bytes
  // are the same as one fill_bytes over the whole span.
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::uint32_t word = next_u32();
    for (std::size_t i = 0; i < 4 && pos < out.size(); ++i, ++pos) {
      out[pos] = static_cast<std::uint8_t>(word >> (8 * i));
    }
  }
}

namespace {

// The thread's generator lives on the heap, made (and keyed) on its first draw and freed at
// the thread's exit: the thread-local block of a dlopen'd module must stay small for its
// variables to be reached without a call into the loader.
RekeyingRng& thread_state() {
  thread_local std::unique_ptr<RekeyingRng> state;
  if (!state) state = std::make_unique<RekeyingRng>(&os_key);
  return *state;
}

}  // namespace

std::uint32_t ThreadRng::next_u32() { return thread_state().next_u32(); }
std::uint64_t ThreadRng::next_u64() { return thread_state().next_u64(); }
void ThreadRng::fill_bytes(std::span<std::uint8_t> out) { thread_state().fill_bytes(out); }

}  // namespace velmora::random
