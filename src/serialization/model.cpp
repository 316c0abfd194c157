#include "serialization/model.hpp"

namespace velmora::serialization {

BufferedValue untaken_as_map(const KeptEntries& kept) {
  BufferedValue::Map entries;
  for (const KeptEntry& entry : kept) {
    if (!entry.taken) entries.push_back(BufferedValue::Entry{entry.key.deep_copy(), entry.value.deep_copy()});
  }
  return BufferedValue::map(std::move(entries));
}

}  // namespace velmora::serialization
