/*
 * Flattens either form of a swarm's weights into one shape: the count of either list, and entries
 * whose invert flag is false for bare numbers and for entries that omit it.
 */
#include "agent/swarm/weights.hpp"

namespace velmora::agent {

std::size_t Weights::size() const {
  return std::visit([](const auto& list) { return list.size(); }, static_cast<const variant&>(*this));
}

std::vector<WeightEntry> Weights::to_entries() const {
  std::vector<WeightEntry> entries;
  entries.reserve(size());
  if (const auto* numbers = std::get_if<std::vector<Decimal>>(this)) {
    for (const Decimal& weight : *numbers) entries.push_back(WeightEntry{weight, false});
  } else {
    for (const WeightsEntry& entry : std::get<std::vector<WeightsEntry>>(*this)) {
      entries.push_back(WeightEntry{entry.weight, entry.invert.value_or(false)});
    }
  }
  return entries;
}

}  // namespace velmora::agent
