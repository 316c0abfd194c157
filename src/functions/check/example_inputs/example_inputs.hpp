// Example inputs: values that nobody wrote by hand, generated from an input schema, on which the
// checks run a function's expressions. A stream cycles through the corners of its schema: both
// booleans, zero and the bounds of number ranges with random values on their open sides, the
// empty text and a random one, every image detail, both audio formats and video part kinds,
// every combination of a file part's fields, the lowest, middle and highest array length, every
// member of an anyOf, each optional property present and absent.
//
// Randomness comes from the generator handed in, so a seeded generator reproduces every draw.
// Every state that draws keeps its own generator, copied after its construction draws; child
// states (object properties, array elements, anyOf members, the inner state of an optional
// property) are seeded from one 64-bit draw of their parent each, in a fixed order.
//
// Bounds. A schema's count (`example_input_count`) grows multiplicatively with nesting and
// saturates at 2^64 - 1, and array lengths come from the schema, so the generation is bounded.
// Every bound is decided from the schema alone, before anything is drawn, so a schema gets the
// same answer on every run and every seed: either every input a check draws fits, or the check
// fails at once, naming the bound (it never passes on fewer inputs than it must draw).
// - How many inputs: a check draws every input of a count up to `kMaxFullExampleDraws` (2^20),
//   so it sees each input the count promises; a larger count (one that saturates or could not
//   be drawn in full in practice) is sampled with `kMaxExampleInputs` (10,000) draws
//   (`example_draws`). Decided by the check from the count; a check drawing many inputs asks
//   the interpreter for pending signals between them (check/example_loop.hpp), so Ctrl-C ends it.
// - What a stream holds (`ExampleLimits`), measured by `example_footprint` for the number of
//   draws and checked when the stream is made, where the check would draw its first input:
//   - `state_bytes` (128 MiB) bounds the memory of its states at their largest: every state it
//     may build (an array row is built when its length is first drawn, but counts as if every
//     length were) and every slot list at its most;
//   - `input_values` (2^22) bounds the values of its largest input, which the caller holds
//     until it draws the next one (every property present, the longest length of every array,
//     the largest member of every anyOf; a text counts one more per 64 bytes, a property's key
//     as a value of its own).
//   A stream over either bound builds nothing and yields nothing (`over_bound` says which).
// - Slot lists: a list whose cycle the draws may use up (at most `kMaxHeldSlots` entries, or no
//   more than the draws) is held, 4 bytes a slot, shuffled when built. A longer one (an optional
//   property or anyOf over a huge count, sampled) is not held: its slots are drawn without
//   replacement as they are needed (a shuffle taken one step per draw, which remembers the
//   positions it moved: `kDrawnSlotBytes` a slot, for no more slots than the state is drawn).
// - empty random ranges from valid schemas (an integer or number `minimum` above 100 with no
//   `maximum`, a `maximum` below -100 with no `minimum`) yield that bound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/random/chacha.hpp>

#include "functions/input_schema.hpp"
#include "functions/input_value.hpp"

namespace velmora::functions::check {

inline constexpr std::uint64_t kMaxFullExampleDraws = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxExampleInputs = 10'000;

// How many inputs a check draws from a schema whose count is `count`: all of them up to
// 2^20, else 10,000.
constexpr std::uint64_t example_draws(std::uint64_t count) noexcept {
  return count <= kMaxFullExampleDraws ? count : kMaxExampleInputs;
}

// What one stream may hold; the defaults serve every check.
struct ExampleLimits {
  std::uint64_t state_bytes = std::uint64_t{128} << 20;   // by its states at their largest
  std::uint64_t input_values = std::uint64_t{1} << 22;    // in its largest input
};
inline constexpr std::uint64_t kMaxHeldSlots = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kDrawnSlotBytes = 80;  // a slot of a list not held: a node of a map and its bucket

// What the example inputs of a schema need when `draws` inputs are drawn, from the schema
// alone, with saturating arithmetic.
struct ExampleFootprint {
  std::uint64_t state_bytes = 0;   // held by the states at their largest
  std::uint64_t input_values = 0;  // in the largest input
};
ExampleFootprint example_footprint(const InputSchema& schema, std::uint64_t draws);

// A limit that a schema's example inputs pass, and the text that says so, as
// "input_schema's example inputs need more than 128 MiB of generator state".
enum class ExampleBound : std::uint8_t { input_values, state_bytes };
std::string example_bound_text(ExampleBound bound, const ExampleLimits& limits);

// How many example inputs one cycle of the schema yields, computed from the schema alone;
// products and doublings saturate at 2^64 - 1.
std::uint64_t example_input_count(const InputSchema& schema);

// The candidate lengths of an array schema: the low, middle and high length, each only once.
std::vector<std::uint64_t> array_example_lengths(std::optional<std::uint64_t> min_items,
                                                 std::optional<std::uint64_t> max_items);

namespace examples {
struct State;
struct Context;
}  // namespace examples

// The example-input stream of one schema.
class ExampleInputs {
 public:
  // Measures the schema for `draws()` inputs and builds its states, unless a limit is passed.
  ExampleInputs(InputSchema schema, random::ChaCha12Rng rng, ExampleLimits limits = {});
  ExampleInputs(ExampleInputs&&) noexcept;
  ExampleInputs& operator=(ExampleInputs&&) noexcept;
  ~ExampleInputs();

  // How many inputs a check draws from this stream: `example_draws` of the schema's count. The
  // footprint holds for that many; a stream drawn further holds more only in slot lists it
  // does not hold, one slot per draw.
  std::uint64_t draws() const noexcept { return draws_; }
  // The text of the limit the schema's example inputs pass (values first), if they pass one.
  const std::optional<std::string>& over_bound() const noexcept { return over_bound_; }

  // The next example input; none when the schema cannot give one (an anyOf without members, a
  // string with an empty `enum`, or such a value where a required property or an array element
  // needs one), and always none over a bound.
  std::optional<InputValue> next();
  // The values the last input drawn holds, counted as for `ExampleLimits::input_values`: a
  // measure of the work it took.
  std::uint64_t last_input_values() const noexcept;

 private:
  std::uint64_t draws_ = 0;
  std::optional<std::string> over_bound_;
  std::unique_ptr<const InputSchema> schema_;  // the states point into it
  std::unique_ptr<examples::Context> context_;
  std::unique_ptr<examples::State> state_;
};

}  // namespace velmora::functions::check
