// The object kind and the optional state of a property that is not required.
#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check::examples {

// Each property takes one child seed from `rng`, in schema order, whether it is required or not.
// Adding or removing a property therefore shifts the seeds of every property after it.
ObjectState build_object(const ObjectInputSchema& schema, ChaCha12Rng rng, Context& context) {
  ObjectState state;
  const RequiredNames required(schema);
  state.properties.reserve(schema.properties.size());
  for (const auto& property : schema.properties) {
    // The key points into the schema, which outlives the state.
    ObjectProperty out{&property.key, nullptr, nullptr};
    const ChaCha12Rng child = rng.child();
    if (required.contains(property.key)) {
      out.required = std::make_unique<State>(build_state(property.value, child, context));
    } else {
      out.optional = std::make_unique<OptionalState>(build_optional(property.value, child, context));
    }
    state.properties.push_back(std::move(out));
  }
  return state;
}

// The slots are shuffled before the inner state's generator is drawn.
OptionalState build_optional(const InputSchema& schema, ChaCha12Rng rng, Context& context) {
  // The count is cached in the context by schema address, so repeated element states do not
  // recount it.
  const std::uint64_t n = context.count_of(schema);
  // There are 2n slots: those below n mean present and the other n mean absent, so each cycle
  // yields the property and omits it equally often. The product is widened because n can be 2^64 -
  // 1.
  auto state = make_drawing<OptionalState>(Wide{n} * 2, rng, context);
  state.n = n;
  state.inner = std::make_unique<State>(build_state(schema, rng.child(), context));
  // The kept generator is reassigned after the child seed is drawn, so it does not repeat the draw
  // that seeded the inner state.
  state.rng = rng;
  return state;
}

std::optional<InputValue> next_object(ObjectState& state, Context& context) {
  // The object itself counts as one value before its properties are counted.
  context.count_value();
  InputValue::Object out;
  out.reserve(state.properties.size());
  for (ObjectProperty& property : state.properties) {
    std::optional<InputValue> value;
    if (property.required) {
      value = next_value(*property.required, context);
      // A required property without a value leaves nothing to yield.
      if (!value) return std::nullopt;
    } else {
      OptionalState& optional = *property.optional;
      // A count of 0 gives an empty list and no slot, and the property is then always absent.
      const std::optional<Wide> slot = optional.slots.next(optional.rng);
      if (slot && *slot < optional.n) value = next_value(*optional.inner, context);
      // Unlike a required property, an optional one that is absent or yields nothing is simply
      // left out of the object.
      if (!value) continue;
    }
    // The key is counted as a value of its own, with its text bytes.
    context.count_value(property.key->size());
    out.set(*property.key, std::move(*value));
  }
  return InputValue(std::in_place_index<1>, std::move(out));
}

}  // namespace velmora::functions::check::examples
