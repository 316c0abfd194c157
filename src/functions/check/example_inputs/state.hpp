// The states behind an example-input stream, one kind per schema kind, and what they share:
// the context, the slot list and the random draws of texts. Internal to example_inputs/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <velmora/random/chacha.hpp>

#include "functions/check/example_inputs/example_inputs.hpp"

namespace velmora::functions::check::examples {

using random::ChaCha12Rng;
using Wide = unsigned __int128;

// What the states of one stream share while it is built and drawn.
struct Context {
  static constexpr std::uint64_t kTextBytesPerValue = 64;

  // The inputs the stream is built for: a slot list they may use up is held (SlotList::held).
  std::uint64_t draws = 0;
  // The values of the input being drawn, counted as for `ExampleLimits::input_values`.
  std::uint64_t values = 0;
  // Counts of the schemas met so far: the optional and anyOf states of every array element
  // ask for the same counts again.
  std::unordered_map<const InputSchema*, std::uint64_t> counts;

  std::uint64_t count_of(const InputSchema& schema);
  // Counts one value holding `text_bytes` bytes of text.
  void count_value(std::uint64_t text_bytes = 0) noexcept { values += 1 + text_bytes / kTextBytesPerValue; }
};

// Whether a property name is listed in an object schema's `required`; a long list is indexed.
class RequiredNames {
 public:
  explicit RequiredNames(const ObjectInputSchema& schema);
  bool contains(std::string_view name) const;

 private:
  const std::vector<std::string>* list_;
  std::unordered_set<std::string_view> index_;
};

struct WideHash {
  std::size_t operator()(Wide v) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(v) ^ (static_cast<std::uint64_t>(v >> 64) * 0x9E3779B97F4A7C15ULL));
  }
};

// The slots 0 .. size-1 handed out one at a time in a shuffled order; after a full cycle the
// order is shuffled again (only when there are at least 2 slots). A list held is a permutation
// shuffled when built, 4 bytes a slot. A list not held is shuffled as it is needed: the k-th
// slot of a cycle is the entry at a position drawn uniformly from [k, size) of the list
// 0 .. size-1, which then takes the k-th entry's place (a Fisher-Yates shuffle done one step at
// a time), and only the positions whose entry moved are remembered (`kDrawnSlotBytes` a slot
// handed out), until the cycle ends.
class SlotList {
 public:
  SlotList() = default;
  // Shuffles a held list with `rng`; one not held takes nothing from it now.
  SlotList(Wide size, bool held, ChaCha12Rng& rng);

  // Whether a list of `size` slots is held in a stream built for `draws` inputs: when the
  // draws may use up its cycle, or when it is short anyway.
  static bool held(Wide size, std::uint64_t draws) noexcept { return size <= kMaxHeldSlots || size <= draws; }
  // The most memory such a list holds when it hands out `uses` slots.
  static std::uint64_t bytes(Wide size, std::uint64_t draws, std::uint64_t uses) noexcept;

  bool empty() const noexcept { return size_ == 0; }

  // The next slot, reshuffling with `rng` first when the cycle is used up; none when empty.
  std::optional<Wide> next(ChaCha12Rng& rng);
  // The same for held lists that are never empty.
  std::size_t next_small(ChaCha12Rng& rng);

 private:
  Wide size_ = 0;
  Wide cursor_ = 0;
  std::vector<std::uint32_t> order_;
  std::unique_ptr<std::unordered_map<Wide, Wide, WideHash>> moved_;  // slots not held: position -> entry
};

// A length uniform in [1, 32], then that many letters uniform in a to z.
std::string random_lowercase_text(ChaCha12Rng& rng);

struct State;

// A state that draws keeps its generator and its slots.
struct Drawing {
  ChaCha12Rng rng;
  SlotList slots;
};

// Shuffles the slots of a drawing state with `rng`, then keeps a copy of `rng`.
template <class S>
S make_drawing(Wide slots, ChaCha12Rng& rng, const Context& context) {
  S state;
  state.slots = SlotList(slots, SlotList::held(slots, context.draws), rng);
  state.rng = rng;
  return state;
}

struct BooleanState : Drawing {};

// A few candidates in the order they were added.
template <class E, std::size_t N>
struct Candidates {
  std::array<E, N> items{};
  std::uint8_t size = 0;
  void add(E e) noexcept { items[size++] = e; }
};

enum class IntegerCandidate : std::uint8_t { zero, minimum, maximum, random_negative, random_positive };
using IntegerCandidates = Candidates<IntegerCandidate, 5>;
// Never empty; equal bounds give two candidates.
IntegerCandidates integer_example_candidates(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum);

struct IntegerState : Drawing {
  std::optional<std::int64_t> minimum, maximum;
  IntegerCandidates candidates;
};

enum class NumberCandidate : std::uint8_t {
  zero, minimum, maximum, random_negative, random_positive, negative_fraction, positive_fraction
};
using NumberCandidates = Candidates<NumberCandidate, 7>;
NumberCandidates number_example_candidates(std::optional<double> minimum, std::optional<double> maximum);

struct NumberState : Drawing {
  std::optional<double> minimum, maximum;
  NumberCandidates candidates;
};

struct StringState : Drawing {
  const std::vector<std::string>* members = nullptr;  // the schema's `enum`, when it has one
};

struct ImageState : Drawing {};
struct AudioState : Drawing {};
struct VideoState : Drawing {};
struct FileState : Drawing {};

// A property that is not required: present for slots below n, absent for the other n.
struct OptionalState : Drawing {
  std::uint64_t n = 0;
  std::unique_ptr<State> inner;
};

struct ObjectProperty {
  const std::string* key;
  std::unique_ptr<State> required;    // the state of a required property
  std::unique_ptr<OptionalState> optional;  // or of one that is not
};
struct ObjectState {
  std::vector<ObjectProperty> properties;
};

// One row of element states per candidate length, built when the length is first drawn.
struct ArrayState : Drawing {
  const InputSchema* items = nullptr;
  ChaCha12Rng seeds;  // the generator as it was handed in: row r's seeds start at its offset
  std::vector<std::uint64_t> lengths;
  std::vector<Wide> offsets;  // elements of the rows before each row
  std::vector<std::optional<std::vector<State>>> rows;
};

// Slot s picks member s / per_member.
struct AnyOfState : Drawing {
  std::uint64_t per_member = 0;
  std::vector<State> members;
};

// The array state, the largest, lives apart so that every element state is small.
struct State : std::variant<AnyOfState, ObjectState, std::unique_ptr<ArrayState>, StringState, IntegerState, NumberState, BooleanState,
                            ImageState, AudioState, VideoState, FileState> {
  using variant::variant;
};

// Builds the state of `schema` from `rng`.
State build_state(const InputSchema& schema, ChaCha12Rng rng, Context& context);
std::optional<InputValue> next_value(State& state, Context& context);

// The kinds, each in its own file.
IntegerState build_integer(const IntegerInputSchema& schema, ChaCha12Rng rng, Context& context);
NumberState build_number(const NumberInputSchema& schema, ChaCha12Rng rng, Context& context);
StringState build_string(const StringInputSchema& schema, ChaCha12Rng rng, Context& context);
ObjectState build_object(const ObjectInputSchema& schema, ChaCha12Rng rng, Context& context);
OptionalState build_optional(const InputSchema& schema, ChaCha12Rng rng, Context& context);
std::unique_ptr<ArrayState> build_array(const ArrayInputSchema& schema, ChaCha12Rng rng, Context& context);
AnyOfState build_any_of(const AnyOfInputSchema& schema, ChaCha12Rng rng, Context& context);

std::optional<InputValue> next_boolean(BooleanState& state, Context& context);
std::optional<InputValue> next_integer(IntegerState& state, Context& context);
std::optional<InputValue> next_number(NumberState& state, Context& context);
std::optional<InputValue> next_string(StringState& state, Context& context);
std::optional<InputValue> next_image(ImageState& state, Context& context);
std::optional<InputValue> next_audio(AudioState& state, Context& context);
std::optional<InputValue> next_video(VideoState& state, Context& context);
std::optional<InputValue> next_file(FileState& state, Context& context);
std::optional<InputValue> next_object(ObjectState& state, Context& context);
std::optional<InputValue> next_array(ArrayState& state, Context& context);
std::optional<InputValue> next_any_of(AnyOfState& state, Context& context);

}  // namespace velmora::functions::check::examples
