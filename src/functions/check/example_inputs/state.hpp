// The states behind an example-input stream, one kind per schema kind, and what they share:
// the budget, the slot list and the random draws of texts. Internal to example_inputs/.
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

// What a stream may still hold (ExampleLimits): the memory of its states, and the values of
// the input being drawn.
class Budget {
 public:
  static constexpr std::uint64_t kTextBytesPerValue = 64;

  explicit Budget(const ExampleLimits& limits) noexcept
      : state_bytes_(limits.state_bytes), input_limit_(limits.input_values) {}

  // Starts counting the values of the next input.
  void start_input() noexcept { input_values_ = input_limit_; }
  // Pays for `bytes` of state; false, and nothing more from then on, when fewer are left.
  bool spend_state(std::uint64_t bytes) noexcept { return take(state_bytes_, bytes); }
  // Gives back state that is no longer held.
  void release_state(std::uint64_t bytes) noexcept { state_bytes_ += bytes; }
  // Pays for one value holding `text_bytes` bytes of text.
  bool spend_value(std::uint64_t text_bytes = 0) noexcept { return take(input_values_, 1 + text_bytes / kTextBytesPerValue); }
  // Whether `n` more values would fit in the input.
  bool holds_values(std::uint64_t n) const noexcept { return !spent_ && n <= input_values_; }
  // The values the input drawn last has taken.
  std::uint64_t input_values_taken() const noexcept { return input_limit_ - input_values_; }
  // Ends the stream.
  void exhaust() noexcept { spent_ = true; }
  bool spent() const noexcept { return spent_; }

 private:
  bool take(std::uint64_t& left, std::uint64_t n) noexcept {
    if (spent_ || n > left) {
      spent_ = true;
      return false;
    }
    left -= n;
    return true;
  }

  std::uint64_t state_bytes_, input_limit_, input_values_ = 0;
  bool spent_ = false;
};

// What the states of one stream share while it is built and drawn.
struct Context {
  Budget budget;
  // Counts of the schemas met so far: the optional and anyOf states of every array element
  // ask for the same counts again.
  std::unordered_map<const InputSchema*, std::uint64_t> counts;

  std::uint64_t count_of(const InputSchema& schema);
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
// order is shuffled again (only when there are at least 2 slots). Up to kMaxHeldSlots slots
// are held as a list shuffled when built; more are shuffled as they are needed: the k-th slot
// of a cycle is the entry at a position drawn uniformly from [k, size) of the list 0 .. size-1,
// which then takes the k-th entry's place (a Fisher-Yates shuffle done one step at a time), and
// only the positions whose entry moved are remembered, until the cycle ends. Each slot handed
// out costs `kDrawnSlotBytes` of the state budget until then.
class SlotList {
 public:
  SlotList() = default;
  // Shuffles a held list with `rng`; a drawn one takes nothing from it now.
  SlotList(Wide size, ChaCha12Rng& rng);

  bool empty() const noexcept { return size_ == 0; }
  // The memory a list of `size` slots holds.
  static std::uint64_t bytes_held(Wide size) noexcept {
    return size <= kMaxHeldSlots ? static_cast<std::uint64_t>(size) * sizeof(std::uint32_t) : 0;
  }
  static constexpr std::uint64_t kDrawnSlotBytes = 80;  // at most one node of the map and its bucket

  // The next slot, reshuffling with `rng` first when the cycle is used up; none when empty or
  // when the budget cannot remember one more drawn slot (the stream then ends).
  std::optional<Wide> next(ChaCha12Rng& rng, Budget& budget);
  // The same for held lists (those of the scalar kinds, never huge and never empty).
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

// Pays for a drawing state, then shuffles its slots with `rng` and keeps a copy of `rng`;
// once the budget is spent the state is left empty.
template <class S>
S make_drawing(Wide slots, ChaCha12Rng& rng, Context& context) {
  S state;
  if (!context.budget.spend_state(SlotList::bytes_held(slots))) return state;
  state.slots = SlotList(slots, rng);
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

// Builds the state of `schema` from `rng`, paying for it; stops early once a limit is reached
// (the stream then yields nothing, so a state left incomplete is never drawn).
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
