/*
 * Implements the slot list shared by every drawing state. A list is either a stored permutation,
 * reshuffled each cycle, or an unstored Fisher-Yates shuffle advanced one step per draw. The
 * unstored form remembers only the positions whose entries moved. The file also holds random
 * lowercase text, the lookup of required property names, and the context's cache of schema counts.
 */
#include <velmora/random/draws.hpp>

#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check::examples {

namespace {

// A slot uniform in [0, size), size at least 1.
Wide uniform_below(ChaCha12Rng& rng, Wide size) {
  const Wide last = size - 1;
  // When `size` - 1 fits in 64 bits, one bounded draw is enough.
  if (last >> 64 == 0) return random::uniform_int<std::uint64_t>(rng, 0, static_cast<std::uint64_t>(last));
  const auto high_last = static_cast<std::uint64_t>(last >> 64);
  for (;;) {
    // Otherwise the high half is drawn in range and the low half raw, and values past `last` are
    // rejected. For size 2^65, high_last is 1 and every value is accepted. For size 2^64 + 1, only
    // a high half of 0, or a high half of 1 with a low half of 0, is kept.
    const Wide v = Wide{random::uniform_int<std::uint64_t>(rng, 0, high_last)} << 64 | rng.next_u64();
    if (v <= last) return v;
  }
}

}  // namespace

SlotList::SlotList(Wide size, bool held, ChaCha12Rng& rng) : size_(size) {
  if (!held) return;
  // A held list never exceeds the larger of 2^16 and the draws, so every index fits in 32 bits.
  order_.resize(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
  if (order_.size() >= 2) random::shuffle(rng, order_);
}

std::uint64_t SlotList::bytes(Wide size, std::uint64_t draws, std::uint64_t uses) noexcept {
  if (held(size, draws)) return static_cast<std::uint64_t>(size) * sizeof(std::uint32_t);
  // Never more slots remembered than handed out, nor than a cycle has.
  const std::uint64_t remembered = size < uses ? static_cast<std::uint64_t>(size) : uses;
  // Saturates at 2^64 - 1 instead of wrapping when the product would overflow.
  return remembered > ~std::uint64_t{0} / kDrawnSlotBytes ? ~std::uint64_t{0} : remembered * kDrawnSlotBytes;
}

std::optional<Wide> SlotList::next(ChaCha12Rng& rng) {
  if (size_ == 0) return std::nullopt;
  if (!order_.empty()) return next_small(rng);
  // A finished cycle drops every remembered move and starts again from the unshuffled list.
  if (cursor_ == size_) {
    moved_.reset();
    cursor_ = 0;
  }
  if (!moved_) moved_ = std::make_unique<std::unordered_map<Wide, Wide, WideHash>>();
  const Wide k = cursor_++;
  // `j` is uniform in [k, size), the remaining positions of this cycle.
  const Wide j = k + uniform_below(rng, size_ - k);
  // The entry at a position is the position itself until an entry moves there.
  const auto entry = [&](Wide position) {
    const auto it = moved_->find(position);
    return it == moved_->end() ? position : it->second;
  };
  const Wide slot = entry(j);
  // The entry at `k` takes `j`'s place. Position `k` is then forgotten, since the cursor has
  // passed it, so the map holds no more entries than slots handed out. For size 5, k = 0 and j = 3
  // yield 3 and store 3 -> 0; then k = 1 and j = 3 yield 0.
  if (j != k) (*moved_)[j] = entry(k);
  moved_->erase(k);
  return slot;
}

std::size_t SlotList::next_small(ChaCha12Rng& rng) {
  if (cursor_ == size_) {
    // Requires a held, non-empty list: with size 0 the cursor equals the size at once and `order_`
    // would be indexed while empty.
    if (order_.size() >= 2) random::shuffle(rng, order_);
    cursor_ = 0;
  }
  return order_[static_cast<std::size_t>(cursor_++)];
}

std::string random_lowercase_text(ChaCha12Rng& rng) {
  const auto length = random::uniform_int<std::uint32_t>(rng, 1, 32);
  std::string text(length, '\0');
  for (char& c : text) c = static_cast<char>(random::uniform_int<std::uint32_t>(rng, 'a', 'z'));
  return text;
}

RequiredNames::RequiredNames(const ObjectInputSchema& schema)
    : list_(schema.required ? &*schema.required : nullptr) {
  // Only lists of more than 16 names are indexed; shorter lists are scanned. The views point into
  // the schema's own strings.
  if (list_ && list_->size() > 16) index_.insert(list_->begin(), list_->end());
}

bool RequiredNames::contains(std::string_view name) const {
  if (!list_) return false;
  if (!index_.empty()) return index_.contains(name);
  for (const std::string& required : *list_) {
    if (required == name) return true;
  }
  return false;
}

std::uint64_t Context::count_of(const InputSchema& schema) {
  // The cache is keyed by address, so only the same schema node hits it; equal schemas at other
  // nodes are counted separately.
  if (const auto it = counts.find(&schema); it != counts.end()) return it->second;
  const std::uint64_t n = example_input_count(schema);
  counts.emplace(&schema, n);
  return n;
}

}  // namespace velmora::functions::check::examples
