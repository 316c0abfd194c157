/*
 * Gathers the kept entries a flattened member left unclaimed into one map; since they are marked
 * taken, a second call yields an empty map.
 */
#include "serialization/model.hpp"

namespace velmora::serialization {

BufferedValue untaken_as_map(KeptEntries& kept) {
  BufferedValue::Map entries;
  entries.reserve(kept.size());
  for (KeptEntry& entry : kept) {
    if (entry.taken) continue;
    entries.push_back(BufferedValue::Entry{std::move(entry.key), std::move(entry.value)});
    entry.taken = true;
  }
  return BufferedValue::map(std::move(entries));
}

}  // namespace velmora::serialization
