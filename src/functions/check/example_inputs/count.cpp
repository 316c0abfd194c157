// How many example inputs one cycle of a schema yields, and the candidate lists behind it.
#include <algorithm>
#include <limits>

#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

}  // namespace

namespace examples {

IntegerCandidates integer_example_candidates(std::optional<std::int64_t> minimum, std::optional<std::int64_t> maximum) {
  IntegerCandidates out;
  if (!(maximum && *maximum < 0) && !(minimum && *minimum > 0)) out.add(IntegerCandidate::zero);
  if (minimum && *minimum != 0) out.add(IntegerCandidate::minimum);
  if (maximum && *maximum != 0) out.add(IntegerCandidate::maximum);
  if (!minimum) out.add(IntegerCandidate::random_negative);
  if (!maximum) out.add(IntegerCandidate::random_positive);
  return out;
}

NumberCandidates number_example_candidates(std::optional<double> minimum, std::optional<double> maximum) {
  NumberCandidates out;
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
    low = *max_items - 10;
  }
  std::uint64_t high = 10;
  if (max_items) {
    high = *max_items;
  } else if (min_items) {
    high = *min_items > kSaturated - 10 ? kSaturated : *min_items + 10;
  }
  // Halved in 128 bits: the sum of two lengths near 2^64 does not wrap.
  const auto middle = static_cast<std::uint64_t>((static_cast<unsigned __int128>(low) + high) / 2);
  std::vector<std::uint64_t> out{low};
  if (middle != low) out.push_back(middle);
  if (high != low && high != middle) out.push_back(high);
  return out;
}

std::uint64_t example_input_count(const InputSchema& schema) {
  switch (schema.kind()) {
    case InputSchema::Kind::any_of: {
      const auto& members = std::get<AnyOfInputSchema>(schema).any_of;
      std::uint64_t largest = 0;
      for (const InputSchema& member : members) largest = std::max(largest, example_input_count(member));
      return saturating_mul(members.size(), largest);
    }
    case InputSchema::Kind::object: {
      const auto& object = std::get<ObjectInputSchema>(schema);
      if (object.properties.empty()) return 1;
      const examples::RequiredNames required(object);
      std::uint64_t largest = 0;
      for (const auto& property : object.properties) {
        const std::uint64_t n = example_input_count(property.value);
        largest = std::max(largest, required.contains(property.key) ? n : saturating_mul(2, n));
      }
      return largest;
    }
    case InputSchema::Kind::array: {
      const auto& array = std::get<ArrayInputSchema>(schema);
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
