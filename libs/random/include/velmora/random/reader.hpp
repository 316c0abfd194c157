#pragma once

// The reader that builds values from a buffer of random bytes, the source of those bytes for
// the random chunk generators, and the per-thread recursion guard of the record builders.
//
// The reader never fails for lack of bytes: a draw that finds fewer bytes than it would take
// uses what is there, so on an exhausted reader flags read false, numbers 0, texts empty,
// lists empty and optional values absent. The only failure a builder can meet is
// OutOfRandomData, from the recursion guard.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::random {

inline constexpr std::size_t kRandomChunkBytes = 4096;

// The bytes a random chunk is built from: the first 4096 bytes of the keystream of
// ChaCha12Rng::seed_from_u64(seed). Without a seed, a fresh one is drawn from the calling
// thread's generator and used once. Throws Fault only when the thread's generator cannot be
// keyed from the operating system.
std::vector<std::uint8_t> random_chunk_bytes(std::optional<std::uint64_t> seed);

// The failure of a builder that was asked for a record it cannot bound: a record type entered
// with no byte left while a record of the same type is already being built from an
// exhausted reader further out.
struct OutOfRandomData {
  static constexpr std::string_view kMessage =
      "There is not enough underlying raw data to construct the requested instance";
  std::string_view message() const noexcept { return kMessage; }
};

// A drawn value, or OutOfRandomData.
template <class T>
class [[nodiscard]] Drawn {
 public:
  using value_type = T;

  Drawn(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Drawn(OutOfRandomData) noexcept {}           // NOLINT

  bool ok() const noexcept { return value_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
};

template <class R>
inline constexpr bool is_drawn_v = false;
template <class T>
inline constexpr bool is_drawn_v<Drawn<T>> = true;

class RandomReader {
 public:
  explicit RandomReader(std::span<const std::uint8_t> bytes) noexcept
      : data_(bytes.data()), size_(bytes.size()) {}
  // The reader only views its bytes: a temporary buffer would be gone before the first draw.
  explicit RandomReader(std::vector<std::uint8_t>&&) = delete;

  std::size_t remaining() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The lowest bit of one byte; false, taking nothing, when no byte is left.
  bool draw_flag() noexcept;
  // One byte; 0 when none is left.
  std::uint8_t draw_byte() noexcept;
  // Up to 2 or 4 bytes, little-endian; missing high bytes count as 0.
  std::uint16_t draw_u16() noexcept;
  std::uint32_t draw_u32() noexcept;
  // draw_u32 read as two's complement.
  std::int32_t draw_i32() noexcept;
  // An index in [0, n): (draw_u32 × n) >> 32. n = 0 throws Fault.
  std::uint32_t draw_choice(std::uint32_t n);
  // A value in [lo, hi]: nothing is taken when lo = hi; otherwise up to four bytes,
  // big-endian, one more only while hi - lo still has bits above those taken, reduced modulo
  // the range size (not reduced when the range is all 2^32 values). lo > hi throws Fault.
  std::uint32_t draw_in_range(std::uint32_t lo, std::uint32_t hi);
  // A length taken from the back of the bytes left (1 byte while at most 256 are left, 2 up
  // to 65537, 4 up to 2^32 + 3, else 8, read big-endian and reduced below the bytes left
  // after it), then the longest well-formed UTF-8 prefix of that many bytes from the front.
  // Only that prefix is consumed; bytes of an ill-formed sequence stay for later draws.
  std::string draw_text();
  // The single-precision value behind a decimal draw: draw_u32 read as an IEEE 754 single,
  // divided in single precision by 1e13 (exactly 9999999827968). The caller converts it with
  // the decimal type's conversion from single precision, taking 0 when it is NaN or
  // infinite.
  float draw_decimal_f32() noexcept;
  // A list of bytes: draw_byte while a flag drawn before each byte is true.
  std::vector<std::uint8_t> draw_byte_list();

  // A flag, then, when it is true, one value drawn by `draw(reader)`. `draw` returns a value
  // or a Drawn value; in the second case the result is Drawn too and fails when it fails.
  template <class F>
  auto draw_optional(F&& draw);

  // Values drawn by `draw(reader)` while a flag drawn before each of them is true. An
  // element that fails discards the list and fails it.
  template <class F>
  auto draw_list(F&& draw);

 private:
  std::uint32_t take_le(std::size_t n) noexcept;
  void advance(std::size_t n) noexcept {
    data_ += n;
    size_ -= n;
  }

  const std::uint8_t* data_;
  std::size_t size_;
};

template <class F>
auto RandomReader::draw_optional(F&& draw) {
  using R = std::invoke_result_t<F&, RandomReader&>;
  if constexpr (is_drawn_v<R>) {
    using T = typename R::value_type;
    using Out = Drawn<std::optional<T>>;
    if (!draw_flag()) return Out(std::optional<T>());
    R value = std::invoke(draw, *this);
    if (!value.ok()) return Out(OutOfRandomData{});
    return Out(std::optional<T>(std::move(value).value()));
  } else {
    if (!draw_flag()) return std::optional<R>();
    return std::optional<R>(std::invoke(draw, *this));
  }
}

template <class F>
auto RandomReader::draw_list(F&& draw) {
  using R = std::invoke_result_t<F&, RandomReader&>;
  if constexpr (is_drawn_v<R>) {
    using T = typename R::value_type;
    std::vector<T> items;
    while (draw_flag()) {
      R value = std::invoke(draw, *this);
      if (!value.ok()) return Drawn<std::vector<T>>(OutOfRandomData{});
      items.push_back(std::move(value).value());
    }
    return Drawn<std::vector<T>>(std::move(items));
  } else {
    std::vector<R> items;
    while (draw_flag()) items.push_back(std::invoke(draw, *this));
    return items;
  }
}

namespace detail {
// A fresh index into every thread's table of recursion counters.
std::size_t new_recursion_counter() noexcept;
// The calling thread's counter at `index`, made (0) on first use; its place never moves. The
// table lives on the heap: one thread-local per record type would grow the thread-local block
// of a dlopen'd module past the room in which its variables are reached without a call into
// the loader.
std::uint32_t& recursion_counter_at(std::size_t index);
}  // namespace detail

// The calling thread's recursion counter of the generated record type T (any tag type will
// do for a chosen alternative). 0 whenever no build of T from an exhausted reader is running.
template <class T>
std::uint32_t& recursion_counter() {
  static const std::size_t index = detail::new_recursion_counter();
  return detail::recursion_counter_at(index);
}

// Guards one build of a record type. With bytes left the build goes ahead and the counter is
// not touched. With none left, a non-zero counter refuses the build (the builder then fails
// with OutOfRandomData); a zero counter is raised to 1 for the life of the guard and lowered
// again when it ends, whether the build succeeded or failed.
class [[nodiscard]] RecursionGuard {
 public:
  RecursionGuard(std::uint32_t& counter, const RandomReader& reader) noexcept {
    if (!reader.empty()) return;
    if (counter != 0) {
      refused_ = true;
      return;
    }
    counter = 1;
    raised_ = &counter;
  }
  ~RecursionGuard() {
    if (raised_ != nullptr) --*raised_;
  }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;

  bool refused() const noexcept { return refused_; }

 private:
  std::uint32_t* raised_ = nullptr;
  bool refused_ = false;
};

// Runs `build(reader)`, which returns a value or a Drawn value, under the recursion guard of
// the record type (or tag) Tag; the result is Drawn and fails when the guard refuses.
template <class Tag, class F>
auto generate_guarded(RandomReader& reader, F&& build) {
  using R = std::invoke_result_t<F&, RandomReader&>;
  using Out = std::conditional_t<is_drawn_v<R>, R, Drawn<R>>;
  RecursionGuard guard(recursion_counter<Tag>(), reader);
  if (guard.refused()) return Out(OutOfRandomData{});
  return Out(std::invoke(build, reader));
}

}  // namespace velmora::random
