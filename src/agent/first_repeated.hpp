// The first item of a list that has a later equal one, found in one pass over the list.
//
// The duplicate checks of agent and swarm attachments (fallback ids, plugins, MCP servers,
// laboratories) report the earliest item equal to some later item. That item is the first
// place of the earliest value met twice, so one pass that remembers the first place of each
// value, and marks it when the value comes again, finds it; comparing every pair would make a
// long outside list cost its square. Items are hashed with the seeded key hash of the JSON
// maps, so no input can be prepared to make them collide, and the equality given decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <velmora/json/ordered_map.hpp>

namespace velmora::agent {

// Hashes the parts of one item in order under a seed; items that are equal must be fed the
// same parts.
class ItemHash {
 public:
  explicit ItemHash(std::uint64_t seed) : hash_(seed) {}
  ItemHash& text(std::string_view part) {
    // The length keeps the split between parts from mattering ("ab"+"c" vs "a"+"bc").
    hash_ = json::detail::key_hash(part, hash_ ^ (part.size() * 0x9E3779B97F4A7C15ull));
    return *this;
  }
  ItemHash& flag(bool value) { return text(value ? std::string_view("\1", 1) : std::string_view("\0", 1)); }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_;
};

// The position of the first of `n` items that has a later equal item, or `n` when all differ.
// `hash(i, ItemHash&)` feeds item i's parts; `equal(i, j)` compares two items.
template <class Hash, class Equal>
std::size_t first_repeated(std::size_t n, Hash&& hash, Equal&& equal) {
  if (n < 2) return n;
  const std::uint64_t seed = json::detail::fresh_seed();
  std::size_t size = 4;
  while (size < 2 * n) size *= 2;
  const std::size_t mask = size - 1;
  // A slot holds the first place of a value + 1, or 0 when empty.
  std::vector<std::size_t> slots(size, 0);
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i) {
    ItemHash h(seed);
    hash(i, h);
    for (std::size_t at = static_cast<std::size_t>(h.value()) & mask;; at = (at + 1) & mask) {
      const std::size_t held = slots[at];
      if (held == 0) {
        slots[at] = i + 1;
        break;
      }
      if (equal(held - 1, i)) {
        if (held - 1 < first) first = held - 1;
        break;
      }
    }
  }
  return first;
}

}  // namespace velmora::agent
