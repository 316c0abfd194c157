// The weights of a swarm's members (and of a profile's tasks): a list of numbers, or a list
// of entries that may also invert a member's vote.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"

namespace velmora::agent {

using serialization::Decimal;

struct WeightsEntry {
  Decimal weight;
  std::optional<bool> invert;
  friend bool operator==(const WeightsEntry&, const WeightsEntry&) = default;
};

// A weight with its invert flag always set (absent counts as false).
struct WeightEntry {
  Decimal weight;
  bool invert = false;
};

// Numbers first: an empty list reads as numbers.
struct Weights : std::variant<std::vector<Decimal>, std::vector<WeightsEntry>> {
  using variant::variant;
  friend bool operator==(const Weights&, const Weights&) = default;

  std::size_t size() const;
  // One entry per weight, in order.
  std::vector<WeightEntry> to_entries() const;
};

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::WeightsEntry> {
  using T = agent::WeightsEntry;
  static constexpr auto description =
      record<T>("WeightsEntry", field("weight", &T::weight), field("invert", &T::invert).omitted_when_absent());
};

template <>
struct Model<agent::Weights> {
  static constexpr auto description = untagged_union<agent::Weights>("Weights");
};

}  // namespace velmora::serialization
