// The array kind: one row of element states per candidate length.
//
// Every element state is seeded from one 64-bit draw of the array's generator, row by row and
// element by element, and the generator is kept after all of them and the shuffle of the
// lengths. A 64-bit draw takes two words of the keystream, so the seed of element k is at a
// known position and a row can be built when its length is first drawn, with the seeds it
// would have had, while the kept generator jumps past all of them at once.
#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check::examples {

std::unique_ptr<ArrayState> build_array(const ArrayInputSchema& schema, ChaCha12Rng rng, Context& context) {
  auto made = std::make_unique<ArrayState>();
  ArrayState& state = *made;
  state.items = &*schema.items;
  state.lengths = array_example_lengths(schema.min_items, schema.max_items);
  Wide elements = 0;
  for (const std::uint64_t length : state.lengths) {
    state.offsets.push_back(elements);
    elements += length;
  }
  state.rows.resize(state.lengths.size());
  state.seeds = rng;
  rng.set_word_pos(rng.word_pos() + 2 * elements);
  state.slots = SlotList(state.lengths.size(), true, rng);
  state.rng = rng;
  return made;
}

namespace {

void build_row(ArrayState& state, std::size_t r, Context& context) {
  const std::uint64_t length = state.lengths[r];
  ChaCha12Rng seeds = state.seeds;
  seeds.set_word_pos(seeds.word_pos() + 2 * state.offsets[r]);
  std::vector<State> row;
  row.reserve(static_cast<std::size_t>(length));
  for (std::uint64_t i = 0; i < length; ++i) {
    row.push_back(build_state(*state.items, ChaCha12Rng::seed_from_u64(seeds.next_u64()), context));
  }
  state.rows[r] = std::move(row);
}

}  // namespace

std::optional<InputValue> next_array(ArrayState& state, Context& context) {
  const std::size_t r = state.slots.next_small(state.rng);
  // The stream's footprint holds every row and the longest input: the length fits.
  const std::uint64_t length = state.lengths[r];
  context.count_value();
  if (!state.rows[r]) build_row(state, r, context);
  InputValue::Array out;
  out.reserve(static_cast<std::size_t>(length));
  for (State& element : *state.rows[r]) {
    std::optional<InputValue> value = next_value(element, context);
    // An element without a value leaves nothing to yield.
    if (!value) return std::nullopt;
    out.push_back(std::move(*value));
  }
  return InputValue(std::in_place_index<2>, std::move(out));
}

}  // namespace velmora::functions::check::examples
