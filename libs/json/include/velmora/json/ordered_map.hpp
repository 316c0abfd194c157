// Insertion-ordered map from text to a value: the members of a JSON object, and every
// text-keyed map of the data model read from outside (logit biases, schema properties, the
// object form of input values).
//
// Iteration follows first insertion; setting a key that is present keeps its place and takes
// the new value, so input with a repeated key reads as the key's first place with its last
// value. Small maps are searched in order; past a few entries the map keeps a hash index of
// positions, hashed with XXH3 under a seed drawn per thread from the system's generator, so
// that no input can be prepared to make its keys collide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::json {

namespace detail {

// A fresh seed from this thread's generator (seeded by the system).
std::uint64_t fresh_seed() noexcept;
// XXH3-64 of the key under the seed.
std::uint64_t key_hash(std::string_view key, std::uint64_t seed) noexcept;

// Open addressing over entry positions: a slot holds position + 1, or 0 when empty.
struct KeyIndex {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> slots;

  std::size_t mask() const { return slots.size() - 1; }
  std::size_t home(std::string_view key) const { return static_cast<std::size_t>(key_hash(key, seed)) & mask(); }
};

}  // namespace detail

// `Allocator` gives the memory of the entries (JSON objects take it from their document).
template <class V, template <class> class Allocator = std::allocator>
class OrderedMap {
 public:
  struct Entry {
    std::string key;
    V value;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  using Entries = std::vector<Entry, Allocator<Entry>>;

  OrderedMap() noexcept = default;
  OrderedMap(const OrderedMap& other) : entries_(other.entries_) {
    if (other.index_) index_ = std::make_unique<detail::KeyIndex>(*other.index_);
  }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      OrderedMap copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  OrderedMap& operator=(OrderedMap&&) noexcept = default;
  ~OrderedMap() = default;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  // Entries in insertion order.
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  const Entry* begin() const noexcept { return entries_.data(); }
  const Entry* end() const noexcept { return entries_.data() + entries_.size(); }
  V& value_at(std::size_t i) { return entries_[i].value; }

  const V* find(std::string_view key) const {
    const std::size_t i = lookup(key);
    return i < entries_.size() ? &entries_[i].value : nullptr;
  }
  V* find(std::string_view key) {
    const std::size_t i = lookup(key);
    return i < entries_.size() ? &entries_[i].value : nullptr;
  }

  // A new key goes last; a key already present keeps its place and takes `value`.
  V& set(std::string key, V value) {
    const std::size_t i = lookup(key);
    if (i < entries_.size()) {
      entries_[i].value = std::move(value);
      return entries_[i].value;
    }
    return append(std::move(key), std::move(value));
  }
  V& set(std::string_view key, V value) {
    const std::size_t i = lookup(key);
    if (i < entries_.size()) {
      entries_[i].value = std::move(value);
      return entries_[i].value;
    }
    return append(std::string(key), std::move(value));
  }
  V& set(const char* key, V value) { return set(std::string_view(key), std::move(value)); }

  // Moves the entries out in order, for consumers that take the map apart; the map is left
  // empty.
  Entries take_entries() noexcept {
    index_.reset();
    return std::move(entries_);
  }

  // Same entries in the same order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b)
    requires requires(const V& x) { x == x; }
  {
    return a.entries_ == b.entries_;
  }

 protected:
  // Position of the key, or size() when absent.
  std::size_t lookup(std::string_view key) const {
    if (!index_) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key) return i;
      }
      return entries_.size();
    }
    const std::size_t mask = index_->mask();
    for (std::size_t s = index_->home(key);; s = (s + 1) & mask) {
      const std::uint32_t slot = index_->slots[s];
      if (slot == 0) return entries_.size();
      if (entries_[slot - 1].key == key) return slot - 1;
    }
  }

  // Appends an entry whose key is not present.
  V& append(std::string key, V value) {
    entries_.push_back(Entry{std::move(key), std::move(value)});
    index_last();
    return entries_.back().value;
  }

  // Appends an entry whose key is not present, with the key copied in place and a default
  // value for the caller to fill in.
  V& append_key(std::string_view key) {
    Entry& entry = entries_.emplace_back();
    entry.key.assign(key.data(), key.size());
    index_last();
    return entry.value;
  }

  // Brings the index up to date with the entry just appended.
  void index_last() {
    const std::size_t n = entries_.size();
    if (index_) {
      if (n * 2 > index_->slots.size()) {
        rebuild_index();
      } else {
        index_entry(n - 1);
      }
    } else if (n > kIndexFrom) {
      rebuild_index();
    }
  }

  // Objects this small are searched in order.
  static constexpr std::size_t kIndexFrom = 16;

  void index_entry(std::size_t i) {
    const std::size_t mask = index_->mask();
    std::size_t s = index_->home(entries_[i].key);
    while (index_->slots[s] != 0) s = (s + 1) & mask;
    index_->slots[s] = static_cast<std::uint32_t>(i + 1);
  }

  // A new seed and a table at most half full; an index keeps the seed it was built with.
  void rebuild_index() {
    std::size_t capacity = 16;
    while (capacity < entries_.size() * 2) capacity *= 2;
    if (!index_) index_ = std::make_unique<detail::KeyIndex>();
    index_->seed = detail::fresh_seed();
    index_->slots.assign(capacity, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_entry(i);
  }

  Entries entries_;
  std::unique_ptr<detail::KeyIndex> index_;
};

}  // namespace velmora::json
