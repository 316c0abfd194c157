// What the example inputs of a schema need, from the schema alone: how many one cycle yields,
// what the states hold and how many values the largest input holds; and the candidate lists
// behind the counts.
#include <algorithm>
#include <limits>

#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check {

namespace {

using examples::Wide;

// Saturating arithmetic sticks at 2^64 - 1 instead of wrapping, so a huge count stays huge.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

// Rounds up: ceil_div(7, 3) = 3 and ceil_div(6, 3) = 2. `b` must be nonzero, and drawn_share
// ensures that.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// How often a state is drawn at most when its parent is drawn `uses` times and it stands for
// `share` of the `slots` slots of a list the parent cycles through (each cycle uses each slot
// once).
std::uint64_t drawn_share(std::uint64_t uses, Wide slots, std::uint64_t share) {
  // Example: with uses 10, slots 4 and share 1, ceil(10/4) = 3 cycles run, so the state is drawn
  // at most 3 times. With uses 3, slots 8 and share 4, less than one cycle runs, which gives
  // min(3, 4) = 3.
  if (slots == 0 || share == 0) return 0;
  if (slots > uses) return std::min(uses, share);
  return std::min(uses, saturating_mul(ceil_div(uses, static_cast<std::uint64_t>(slots)), share));
}

// The walk behind `example_footprint`: `uses` is how often the schema's state is drawn at most,
// `draws` how many inputs the stream is built for. State bytes follow the states as
// example_inputs/state.hpp lays them out: each state, its slot list, an object's properties,
// an array's row bookkeeping, and the states below them.
ExampleFootprint measure(const InputSchema& schema, std::uint64_t uses, std::uint64_t draws) {
  using namespace examples;
  // Each state's slot list is sized from its slot count together with `draws` and this state's own
  // `uses`.
  const auto slot_bytes = [&](Wide slots) { return SlotList::bytes(slots, draws, uses); };
  // A leaf schema costs one State plus its slot list, and its input holds `values` values, one by
  // default.
  const auto scalar = [&](std::uint64_t slots, std::uint64_t values = 1) {
    return ExampleFootprint{sizeof(State) + slot_bytes(slots), values};
  };
  switch (schema.kind()) {
    case InputSchema::Kind::any_of: {
      const auto& members = std::get<AnyOfInputSchema>(schema).any_of;
      std::uint64_t largest = 0;
      for (const InputSchema& member : members) largest = std::max(largest, example_input_count(member));
      // The slot count is the member count times the largest member count, so 3 members with a
      // largest count of 4 give 12 slots.
      const Wide slots = Wide{members.size()} * largest;
      // Each member has `largest` slots of the list.
      const std::uint64_t member_uses = drawn_share(uses, slots, largest);
      ExampleFootprint out{sizeof(State) + slot_bytes(slots), 1};
      for (const InputSchema& member : members) {
        const ExampleFootprint m = measure(member, member_uses, draws);
        out.state_bytes = saturating_add(out.state_bytes, m.state_bytes);
        // Only one member answers each draw, so the input size is the largest member's, while the
        // state bytes of all members add up.
        out.input_values = std::max(out.input_values, m.input_values);
      }
      return out;
    }
    case InputSchema::Kind::object: {
      const auto& object = std::get<ObjectInputSchema>(schema);
      const RequiredNames required(object);
      // Each property costs an ObjectProperty entry besides the object's own State.
      ExampleFootprint out{saturating_add(sizeof(State), saturating_mul(object.properties.size(), sizeof(ObjectProperty))), 1};
      for (const auto& property : object.properties) {
        ExampleFootprint p;
        // A required property is drawn every time the object is.
        if (required.contains(property.key)) {
          p = measure(property.value, uses, draws);
        } else {
          // Present for half of the 2n slots of its list.
          const std::uint64_t n = example_input_count(property.value);
          // Example: n = 3 gives 6 slots, 3 of which hold the property. With uses 10 it is drawn
          // at most min(10, ceil(10/6) * 3) = 6 times.
          p = measure(property.value, drawn_share(uses, Wide{n} * 2, n), draws);
          p.state_bytes = saturating_add(p.state_bytes, sizeof(OptionalState) + slot_bytes(Wide{n} * 2));
        }
        out.state_bytes = saturating_add(out.state_bytes, p.state_bytes);
        // The key is a value of its own.
        out.input_values = saturating_add(out.input_values, saturating_add(p.input_values, 1 + property.key.size() / Context::kTextBytesPerValue));
      }
      return out;
    }
    case InputSchema::Kind::array: {
      const auto& array = std::get<ArrayInputSchema>(schema);
      const std::vector<std::uint64_t> lengths = array_example_lengths(array.min_items, array.max_items);
      // Row r is drawn once per cycle of the lengths.
      const ExampleFootprint items = measure(*array.items, drawn_share(uses, lengths.size(), 1), draws);
      // Each row keeps its length, its element offset and its element list, which is built when
      // the row is first drawn.
      constexpr std::uint64_t kRowBytes = sizeof(std::uint64_t) + sizeof(Wide) + sizeof(std::optional<std::vector<State>>);
      ExampleFootprint out{sizeof(State) + sizeof(ArrayState) + lengths.size() * kRowBytes + slot_bytes(lengths.size()), 1};
      std::uint64_t longest = 0;
      for (const std::uint64_t length : lengths) {
        // Every row may get built, so the state bytes add length × element bytes for each row. The
        // largest input is the longest row's value count.
        out.state_bytes = saturating_add(out.state_bytes, saturating_mul(length, items.state_bytes));
        longest = std::max(longest, saturating_mul(length, items.input_values));
      }
      // The 1 counted for the array itself is added to the longest row.
      out.input_values = saturating_add(out.input_values, longest);
      return out;
    }
    case InputSchema::Kind::string: {
      const auto& members = std::get<StringInputSchema>(schema).enum_values;
      // A free string has two slots. An enum string has one slot per member, and its input is
      // sized by its longest member.
      if (!members) return scalar(2);
      std::size_t longest = 0;
      for (const std::string& member : *members) longest = std::max(longest, member.size());
      return scalar(members->size(), 1 + longest / Context::kTextBytesPerValue);
    }
    case InputSchema::Kind::integer: {
      const auto& integer = std::get<IntegerInputSchema>(schema);
      // There is one slot per integer candidate that the bounds allow.
      return scalar(integer_example_candidates(integer.minimum, integer.maximum).size);
    }
    case InputSchema::Kind::number: {
      const auto& number = std::get<NumberInputSchema>(schema);
      return scalar(number_example_candidates(number.minimum, number.maximum).size);
    }
    case InputSchema::Kind::boolean: return scalar(2);
    case InputSchema::Kind::image: return scalar(4);
    case InputSchema::Kind::audio: return scalar(2);
    case InputSchema::Kind::video: return scalar(2);
    // The 16 file slots are one per subset of the four optional file fields.
    case InputSchema::Kind::file: return scalar(16);
  }
  return {};
}

}  // namespace

namespace examples {

IntegerCandidates integer_example_candidates(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) {
  IntegerCandidates out;
  // Example: minimum 5 and maximum 9 exclude zero (minimum > 0) and give the minimum and maximum,
  // 2 candidates. No bounds give zero, a random negative and a random positive.
  if (!(maximum && *maximum < 0) && !(minimum && *minimum > 0)) out.add(IntegerCandidate::zero);
  if (minimum && *minimum != 0) out.add(IntegerCandidate::minimum);
  if (maximum && *maximum != 0) out.add(IntegerCandidate::maximum);
  if (!minimum) out.add(IntegerCandidate::random_negative);
  if (!maximum) out.add(IntegerCandidate::random_positive);
  return out;
}

NumberCandidates number_example_candidates(std::optional<double> minimum, std::optional<double> maximum) {
  NumberCandidates out;
  // Example: minimum 0 and maximum 1 give zero, the maximum and a positive fraction. The negative
  // fraction is left out because minimum >= 0, the random ones because both bounds exist.
  if (!(minimum && *minimum > 0) && !(maximum && *maximum < 0)) out.add(NumberCandidate::zero);
  if (minimum && *minimum != 0) out.add(NumberCandidate::minimum);
  if (maximum && *maximum != 0) out.add(NumberCandidate::maximum);
  if (!minimum) out.add(NumberCandidate::random_negative);
  if (!maximum) out.add(NumberCandidate::random_positive);
  if (!(minimum && *minimum >= 0) && !(maximum && *maximum < 0)) out.add(NumberCandidate::negative_fraction);
  if (!(minimum && *minimum > 0) && !(maximum && *maximum <= 0)) out.add(NumberCandidate::positive_fraction);
  if (out.size == 0) out.add(NumberCandidate::zero);
  return out;
}

}  // namespace examples

std::vector<std::uint64_t> array_example_lengths(std::optional<std::uint64_t> min_items,
                                                 std::optional<std::uint64_t> max_items) {
  std::uint64_t low = 0;
  if (min_items) {
    low = *min_items;
  } else if (max_items && *max_items >= 10) {
    // With only a maximum of at least 10, the low length is 10 below it, so maximum 25 gives 15,
    // 20 and 25. A smaller maximum keeps the low length at 0.
    low = *max_items - 10;
  }
  std::uint64_t high = 10;
  if (max_items) {
    high = *max_items;
  } else if (min_items) {
    // A minimum within 10 of 2^64 saturates the high length instead of wrapping.
    high = *min_items > kSaturated - 10 ? kSaturated : *min_items + 10;
  }
  // Halved in 128 bits: the sum of two lengths near 2^64 does not wrap.
  const auto middle = static_cast<std::uint64_t>((static_cast<unsigned __int128>(low) + high) / 2);
  std::vector<std::uint64_t> out{low};
  // Duplicates are dropped: low 4 and high 5 make the middle 4, giving [4, 5], and min = max = 7
  // gives [7].
  if (middle != low) out.push_back(middle);
  if (high != low && high != middle) out.push_back(high);
  return out;
}

ExampleFootprint example_footprint(const InputSchema& schema, std::uint64_t draws) {
  // The root state is drawn at most once per input, so its uses equal `draws`.
  return measure(schema, draws, draws);
}

std::uint64_t example_input_count(const InputSchema& schema) {
  switch (schema.kind()) {
    case InputSchema::Kind::any_of: {
      const auto& members = std::get<AnyOfInputSchema>(schema).any_of;
      std::uint64_t largest = 0;
      for (const InputSchema& member : members) largest = std::max(largest, example_input_count(member));
      // The count is the member count times the largest member count, the same figure as the anyOf
      // slot list.
      return saturating_mul(members.size(), largest);
    }
    case InputSchema::Kind::object: {
      const auto& object = std::get<ObjectInputSchema>(schema);
      // An object without properties still counts as one input.
      if (object.properties.empty()) return 1;
      const examples::RequiredNames required(object);
      std::uint64_t largest = 0;
      for (const auto& property : object.properties) {
        const std::uint64_t n = example_input_count(property.value);
        // An optional property doubles its count, for a present half and an absent half, and the
        // object's count is the largest property's.
        largest = std::max(largest, required.contains(property.key) ? n : saturating_mul(2, n));
      }
      return largest;
    }
    case InputSchema::Kind::array: {
      const auto& array = std::get<ArrayInputSchema>(schema);
      // The count is the element count times the number of candidate lengths, for example 2 × 3 =
      // 6 with no bounds on a boolean array.
      return saturating_mul(example_input_count(*array.items),
                            array_example_lengths(array.min_items, array.max_items).size());
    }
    case InputSchema::Kind::string: {
      const auto& members = std::get<StringInputSchema>(schema).enum_values;
      return members ? members->size() : 2;
    }
    case InputSchema::Kind::integer: {
      const auto& integer = std::get<IntegerInputSchema>(schema);
      return examples::integer_example_candidates(integer.minimum, integer.maximum).size;
    }
    case InputSchema::Kind::number: {
      const auto& number = std::get<NumberInputSchema>(schema);
      return examples::number_example_candidates(number.minimum, number.maximum).size;
    }
    case InputSchema::Kind::boolean: return 2;
    case InputSchema::Kind::image: return 4;
    case InputSchema::Kind::audio: return 2;
    case InputSchema::Kind::video: return 2;
    case InputSchema::Kind::file: return 16;
  }
  return 0;
}

}  // namespace velmora::functions::check
