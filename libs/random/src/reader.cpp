/*
 * Turns a finite byte buffer into typed values, and makes a reproducible chunk of ChaCha12
 * keystream bytes from a seed or from the thread generator. RandomReader reads from the front of
 * data_ with size_ bytes left, and its draws step past the bytes they used. When bytes run short,
 * draws build their result from what remains, down to zero or false, instead of failing; only
 * draw_choice and draw_in_range throw Fault, and only on an impossible request. draw_text also
 * takes its length bytes off the back. The detail functions hand out a process-wide index that
 * each thread maps to its own counter.
 */
#include "velmora/random/reader.hpp"

#include <atomic>
#include <bit>
#include <deque>
#include <limits>
#include <memory>

#include "velmora/random/chacha.hpp"
#include "velmora/random/fault.hpp"

namespace velmora::random {
namespace {

// The single-precision number nearest to 10^13.
constexpr float kDecimalDivisor = 1e13F;
static_assert(kDecimalDivisor == 9999999827968.0F);

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) noexcept { return b >= lo && b <= hi; }

// The length of the longest prefix of p[0, n) that is well-formed UTF-8: no overlong forms,
// no surrogates, nothing above U+10FFFF, no sequence cut short.
std::size_t valid_utf8_prefix(const std::uint8_t* p, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    // ASCII bytes stand alone.
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t tail;
    std::uint8_t second_lo = 0x80;
    std::uint8_t second_hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
    if (in(b, 0xC2, 0xDF)) {
      tail = 1;
    } else if (b == 0xE0) {
      tail = 2;
      // After 0xE0 the second byte must be at least 0xA0, or the three-byte form would be
      // overlong.
      second_lo = 0xA0;
    } else if (in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) {
      tail = 2;
    } else if (b == 0xED) {
      tail = 2;
      // After 0xED the second byte stops at 0x9F, which keeps out the surrogates U+D800 to U+DFFF.
      second_hi = 0x9F;
    } else if (b == 0xF0) {
      tail = 3;
      // After 0xF0 the second byte must be at least 0x90 to avoid overlong four-byte forms; 0xF4
      // below caps it at 0x8F to stay at or below U+10FFFF.
      second_lo = 0x90;
    } else if (in(b, 0xF1, 0xF3)) {
      tail = 3;
    } else if (b == 0xF4) {
      tail = 3;
      second_hi = 0x8F;
    } else {
      // Continuation bytes, 0xC0, 0xC1 and 0xF5 and above cannot start a sequence, so the prefix
      // ends before them.
      return i;
    }
    // n - i <= tail means fewer than tail bytes follow the lead: a three-byte lead at i = 3 of n =
    // 5 has only one follower, so the prefix stops at 3.
    if (n - i <= tail) return i;
    if (!in(p[i + 1], second_lo, second_hi)) return i;
    for (std::size_t k = 2; k <= tail; ++k) {
      if (!in(p[i + k], 0x80, 0xBF)) return i;
    }
    i += tail + 1;
  }
  return i;
}

}  // namespace

std::vector<std::uint8_t> random_chunk_bytes(std::optional<std::uint64_t> seed) {
  // Without a seed, one draw of the thread generator supplies it, so unseeded chunks differ
  // between calls while a given seed always yields the same bytes.
  const std::uint64_t key_seed = seed ? *seed : thread_rng().next_u64();
  ChaCha12Rng rng = ChaCha12Rng::seed_from_u64(key_seed);
  std::vector<std::uint8_t> bytes(kRandomChunkBytes);
  rng.fill_bytes(bytes);
  return bytes;
}

std::uint32_t RandomReader::take_le(std::size_t n) noexcept {
  // A short buffer gives fewer bytes and the missing high bytes stay zero: with 0x34 0x12 left,
  // draw_u32 returns 0x1234 and empties the reader.
  const std::size_t k = n < size_ ? n : size_;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < k; ++i) value |= static_cast<std::uint32_t>(data_[i]) << (8 * i);
  advance(k);
  return value;
}

bool RandomReader::draw_flag() noexcept {
  if (size_ == 0) return false;
  // Only the low bit decides, but the whole byte is spent.
  const bool flag = (data_[0] & 1U) != 0;
  advance(1);
  return flag;
}

std::uint8_t RandomReader::draw_byte() noexcept { return static_cast<std::uint8_t>(take_le(1)); }

std::uint16_t RandomReader::draw_u16() noexcept { return static_cast<std::uint16_t>(take_le(2)); }

std::uint32_t RandomReader::draw_u32() noexcept { return take_le(4); }

std::int32_t RandomReader::draw_i32() noexcept { return static_cast<std::int32_t>(draw_u32()); }

std::uint32_t RandomReader::draw_choice(std::uint32_t n) {
  if (n == 0) throw Fault("cannot choose among no alternatives");
  // Multiply-shift maps the word into [0, n) without division: n = 3 and a word of 0x80000000 give
  // (0x80000000 · 3) >> 32 = 1.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(draw_u32()) * n) >> 32);
}

std::uint32_t RandomReader::draw_in_range(std::uint32_t lo, std::uint32_t hi) {
  if (lo > hi) throw Fault("cannot sample empty range");
  if (lo == hi) return lo;
  // hi - lo is computed in 32 bits before widening, which cannot wrap because lo <= hi here.
  const std::uint64_t width = hi - lo;
  std::uint64_t acc = 0;
  // Takes only as many bytes as the width needs, most significant first: width 300 takes two
  // bytes, width 255 one. It stops early if the buffer empties.
  for (std::size_t taken = 0; taken < 4 && (width >> (8 * taken)) != 0 && size_ > 0; ++taken) {
    acc = acc << 8 | data_[0];
    advance(1);
  }
  // At the full 32-bit width every accumulated value is already in range, so no reduction is
  // applied.
  if (width == std::numeric_limits<std::uint32_t>::max()) return lo + static_cast<std::uint32_t>(acc);
  // Reduces by the number of values: lo 10, hi 12 and a byte of 7 give 10 + 7 % 3 = 11.
  return lo + static_cast<std::uint32_t>(acc % (width + 1));
}

std::string RandomReader::draw_text() {
  // The length comes off the back, in as many bytes as the remainder needs, and is reduced
  // below the number of bytes left after it, so it never overruns the front.
  std::size_t length = 0;
  const std::size_t r = size_;
  if (r > 0) {
    std::size_t bytes;
    // The thresholds keep r - bytes within what that many bytes can express: r = 0x100 leaves
    // width 0xFF for one byte, 0x10001 leaves 0xFFFF for two, and 0x100000003 leaves 0xFFFFFFFF
    // for four.
    if (r <= 0x100) {
      bytes = 1;
    } else if (r <= 0x10001) {
      bytes = 2;
    } else if (static_cast<std::uint64_t>(r) <= 0x100000003ULL) {
      bytes = 4;
    } else {
      bytes = 8;
    }
    const std::uint64_t width = static_cast<std::uint64_t>(r - bytes);
    const std::uint8_t* tail = data_ + (r - bytes);
    // The length bytes are cut off the end before any text is read, so they cannot also appear in
    // the text.
    size_ -= bytes;
    std::uint64_t acc = 0;
    // Worked case: r = 10 gives width 9 and reads data_[9]; a byte of 23 gives length 23 % 10 = 3
    // out of the 9 front bytes. Width 0 reads nothing and gives length 0.
    for (std::size_t i = 0; i < bytes && (width >> (8 * i)) != 0; ++i) acc = acc << 8 | tail[i];
    length = static_cast<std::size_t>(width == std::numeric_limits<std::uint64_t>::max() ? acc : acc % (width + 1));
  }
  // Only the valid UTF-8 prefix is copied and spent; the bytes of a broken sequence stay for later
  // draws.
  const std::size_t valid = valid_utf8_prefix(data_, length);
  std::string text(reinterpret_cast<const char*>(data_), valid);
  advance(valid);
  return text;
}

float RandomReader::draw_decimal_f32() noexcept {
  // The word's bit pattern is reinterpreted as a float and then divided, so the drawn exponent
  // bits set the magnitude.
  return std::bit_cast<float>(draw_u32()) / kDecimalDivisor;
}

std::vector<std::uint8_t> RandomReader::draw_byte_list() { return draw_list(&RandomReader::draw_byte); }

namespace detail {

std::size_t new_recursion_counter() noexcept {
  static std::atomic<std::size_t> next{0};
  // Each call gets a distinct index across threads; the atomic increment alone gives that, so
  // relaxed ordering is used.
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t& recursion_counter_at(std::size_t index) {
  // A deque grown at its end keeps the places of the counters already made (a guard holds one).
  thread_local std::unique_ptr<std::deque<std::uint32_t>> counters;
  // Each thread creates its store on first use.
  if (!counters) counters = std::make_unique<std::deque<std::uint32_t>>();
  // Indices not yet seen are filled with zeros, so a new counter starts at 0.
  if (index >= counters->size()) counters->resize(index + 1, 0);
  return (*counters)[index];
}

}  // namespace detail

}  // namespace velmora::random
