// The boolean, integer, number and string kinds.
#include <velmora/random/draws.hpp>

#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check::examples {

namespace {

// Wraps a value as the `InputValue` alternative at index `I`; each caller picks the index for its
// kind.
template <std::size_t I, class T>
InputValue value(T v) {
  return InputValue(std::in_place_index<I>, std::move(v));
}

}  // namespace

std::optional<InputValue> next_boolean(BooleanState& state, Context& context) {
  const std::size_t slot = state.slots.next_small(state.rng);
  context.count_value();
  // Slot 0 gives true and slot 1 gives false, so every two draws of a cycle yield both.
  return value<6>(slot == 0);
}

IntegerState build_integer(const IntegerInputSchema& schema, ChaCha12Rng rng, Context& context) {
  const IntegerCandidates candidates = integer_example_candidates(schema.minimum, schema.maximum);
  // One slot per candidate, so a cycle yields each candidate once in shuffled order.
  auto state = make_drawing<IntegerState>(candidates.size, rng, context);
  state.minimum = schema.minimum;
  state.maximum = schema.maximum;
  state.candidates = candidates;
  return state;
}

std::optional<InputValue> next_integer(IntegerState& state, Context& context) {
  const std::size_t slot = state.slots.next_small(state.rng);
  context.count_value();
  // Held slot lists hold exactly `candidates.size` slots, so `slot` always indexes an added
  // candidate.
  switch (state.candidates.items[slot]) {
    case IntegerCandidate::zero: return value<4>(std::int64_t{0});
    case IntegerCandidate::minimum: return value<4>(*state.minimum);
    case IntegerCandidate::maximum: return value<4>(*state.maximum);
    case IntegerCandidate::random_negative: {
      // The upper end is the maximum when it is below -1, else -1. For example, a maximum of 5
      // gives a value uniform in [-100, -1], and a maximum of -150 gives -150 itself.
      const std::int64_t high = state.maximum && *state.maximum < -1 ? *state.maximum : -1;
      if (high < -100) return value<4>(high);  // the range [-100, high] is empty
      return value<4>(random::uniform_int<std::int64_t>(state.rng, -100, high));
    }
    case IntegerCandidate::random_positive: {
      // The lower end is the minimum when it is at least 2, else 1. For example, a minimum of 150
      // yields 150, and no minimum gives a value uniform in [1, 100].
      const std::int64_t low = state.minimum && *state.minimum >= 2 ? *state.minimum : 1;
      if (low > 100) return value<4>(low);  // the range [low, 100] is empty
      return value<4>(random::uniform_int<std::int64_t>(state.rng, low, 100));
    }
  }
  // Reached only for a candidate value outside the enum.
  return std::nullopt;
}

NumberState build_number(const NumberInputSchema& schema, ChaCha12Rng rng, Context& context) {
  const NumberCandidates candidates = number_example_candidates(schema.minimum, schema.maximum);
  auto state = make_drawing<NumberState>(candidates.size, rng, context);
  state.minimum = schema.minimum;
  state.maximum = schema.maximum;
  state.candidates = candidates;
  return state;
}

std::optional<InputValue> next_number(NumberState& state, Context& context) {
  const std::size_t slot = state.slots.next_small(state.rng);
  context.count_value();
  switch (state.candidates.items[slot]) {
    case NumberCandidate::zero: return value<5>(0.0);
    case NumberCandidate::minimum: return value<5>(*state.minimum);
    case NumberCandidate::maximum: return value<5>(*state.maximum);
    case NumberCandidate::random_negative: {
      const double high = state.maximum && *state.maximum < -1.0 ? *state.maximum : -1.0;
      // The negated comparison treats any high end that is not at least -100 as an empty range.
      if (!(high >= -100.0)) return value<5>(high);  // the range [-100, high] is empty
      return value<5>(random::uniform_f64_closed(state.rng, -100.0, high));
    }
    case NumberCandidate::random_positive: {
      const double low = state.minimum && *state.minimum > 1.0 ? *state.minimum : 1.0;
      if (!(low <= 100.0)) return value<5>(low);  // the range [low, 100] is empty
      return value<5>(random::uniform_f64_closed(state.rng, low, 100.0));
    }
    // The unit draw is shifted down by one, giving the negative counterpart of
    // `positive_fraction`.
    case NumberCandidate::negative_fraction: return value<5>(random::unit_f64(state.rng) - 1.0);
    case NumberCandidate::positive_fraction: return value<5>(random::unit_f64(state.rng));
  }
  return std::nullopt;
}

StringState build_string(const StringInputSchema& schema, ChaCha12Rng rng, Context& context) {
  const std::vector<std::string>* members = schema.enum_values ? &*schema.enum_values : nullptr;
  // Without an `enum` there are two slots, the empty text and a random text. An empty `enum` gives
  // no slots, so every draw yields none.
  auto state = make_drawing<StringState>(members ? Wide{members->size()} : Wide{2}, rng, context);
  state.members = members;
  return state;
}

std::optional<InputValue> next_string(StringState& state, Context& context) {
  const std::optional<Wide> slot = state.slots.next(state.rng);
  if (!slot) return std::nullopt;
  if (state.members) {
    // Enum lists are held only when short enough, and otherwise drawn lazily; both paths yield
    // slots below the member count.
    const std::string& member = (*state.members)[static_cast<std::size_t>(*slot)];
    // The member's bytes add one value per 64, so a 130-byte member counts 1 + 130 / 64 = 3.
    context.count_value(member.size());
    return value<3>(member);
  }
  context.count_value();
  if (*slot == 0) return value<3>(std::string());
  return value<3>(random_lowercase_text(state.rng));
}

}  // namespace velmora::functions::check::examples
