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
// saturates at 2^64 - 1, and array lengths come from the schema, so the generation is bounded:
// - a check draws every input of a count up to `kMaxFullExampleDraws` (2^20), so the checks
//   see each input the count promises; a larger count (one that saturates or could not be
//   drawn in full in practice) is sampled with `kMaxExampleInputs` (10,000) draws
//   (`example_draws`). A check drawing many inputs asks the interpreter for pending signals
//   between them (check/example_loop.hpp), so Ctrl-C ends it.
// - one stream stays within its `ExampleLimits`, which bound what it holds at one time, never
//   how much it has yielded in all (that would end long streams early, after a number of
//   inputs that depends on their sizes): the memory its states hold (a state is held for the
//   stream's life; a slot list drawn rather than held pays for each slot it has handed out in
//   the current cycle, and gets it back when the cycle ends) and the values of one input, which
//   its caller holds until it draws the next one (a text counts one more per 64 bytes). A
//   stream that would pass a limit yields nothing from then on, so the check stops drawing
//   there (and reports that it drew none when that was the first input).
// - slot lists of more than `kMaxHeldSlots` entries (an optional property or anyOf over a huge
//   count) are not held: their slots are drawn without replacement as they are needed (a
//   shuffle taken one step per draw, which remembers only the positions it moved). Array
//   element states are built when their length is first drawn, from the seeds they would have
//   had, so a large length costs nothing until it is drawn.
// - empty random ranges from valid schemas (an integer or number `minimum` above 100 with no
//   `maximum`, a `maximum` below -100 with no `minimum`) yield that bound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

struct ExampleLimits {
  std::uint64_t state_bytes = std::uint64_t{128} << 20;   // held by the states at one time
  std::uint64_t input_values = std::uint64_t{1} << 22;    // in one input
};
inline constexpr std::uint64_t kMaxHeldSlots = std::uint64_t{1} << 16;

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
  ExampleInputs(InputSchema schema, random::ChaCha12Rng rng, ExampleLimits limits = {});
  ExampleInputs(ExampleInputs&&) noexcept;
  ExampleInputs& operator=(ExampleInputs&&) noexcept;
  ~ExampleInputs();

  // The next example input; none when the schema cannot give one (an anyOf without members, a
  // string with an empty `enum`, or such a value where a required property or an array element
  // needs one) or once a limit is reached.
  std::optional<InputValue> next();
  // The values the last input drawn counted against `ExampleLimits::input_values`: a measure
  // of the work it took.
  std::uint64_t last_input_values() const noexcept;

 private:
  std::unique_ptr<const InputSchema> schema_;  // the states point into it
  std::unique_ptr<examples::Context> context_;
  std::unique_ptr<examples::State> state_;
};

}  // namespace velmora::functions::check
