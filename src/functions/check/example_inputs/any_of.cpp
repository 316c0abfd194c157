// The anyOf kind: one state per member and a slot list that holds every member as often as
// the largest member count.
#include <algorithm>

#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check::examples {

AnyOfState build_any_of(const AnyOfInputSchema& schema, ChaCha12Rng rng, Context& context) {
  AnyOfState state;
  for (const InputSchema& member : schema.any_of) state.per_member = std::max(state.per_member, context.count_of(member));
  state.members.reserve(schema.any_of.size());
  for (const InputSchema& member : schema.any_of) {
    state.members.push_back(build_state(member, rng.child(), context));
  }
  // Slot s stands for member s / per_member: shuffling the slots shuffles the member list.
  const Wide slots = Wide{schema.any_of.size()} * state.per_member;
  state.slots = SlotList(slots, SlotList::held(slots, context.draws), rng);
  state.rng = rng;
  return state;
}

std::optional<InputValue> next_any_of(AnyOfState& state, Context& context) {
  const std::optional<Wide> slot = state.slots.next(state.rng);
  if (!slot) return std::nullopt;
  return next_value(state.members[static_cast<std::size_t>(*slot / state.per_member)], context);
}

}  // namespace velmora::functions::check::examples
