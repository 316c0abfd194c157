// A bounded cache of parsed programs keyed by their source text, shared by every call of the
// process: an expression evaluated again (a mapped task's instances, the trials of a check, the
// same function compiled by many calls) is parsed once while it stays in the cache.
//
// Bounded in entries and in bytes (the source plus the program's own size estimate); the entry
// used least recently goes first. Programs are immutable once cached and handed out as shared
// pointers, so an entry evicted while in use lives until its last user lets go. A source that
// fails to parse is not cached: parsing it again fails the same way. The lock is held while a
// program is parsed, so one source is never parsed twice at once; parsing runs no Python code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "python/result.hpp"

namespace velmora::functions {

struct ProgramCacheStats {
  std::uint64_t parses = 0;  // programs parsed since the process started (or the last reset)
  std::size_t entries = 0;
  std::size_t bytes = 0;
};

template <class Program>
class ProgramCache {
 public:
  ProgramCache(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // The cached program of `source`, or the one `parse(source)` makes (a Result<Program, Error>
  // whose error is returned as it is). `size_of(program)` estimates its bytes.
  template <class Error, class Parse, class SizeOf>
  Result<std::shared_ptr<const Program>, Error> get(std::string_view source, Parse&& parse, SizeOf&& size_of) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = index_.find(source); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return std::shared_ptr<const Program>(it->second->program);
    }
    auto parsed = parse(source);
    ++stats_.parses;
    if (!parsed) return parsed.take_error();
    auto program = std::make_shared<const Program>(std::move(parsed).value());
    const std::size_t bytes = source.size() + size_of(*program);
    if (bytes <= max_bytes_) {
      order_.push_front(Entry{std::string(source), program, bytes});
      index_.emplace(order_.front().source, order_.begin());
      stats_.bytes += bytes;
      while (order_.size() > max_entries_ || stats_.bytes > max_bytes_) evict_last();
    }
    return std::shared_ptr<const Program>(std::move(program));
  }

  ProgramCacheStats stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ProgramCacheStats out = stats_;
    out.entries = order_.size();
    return out;
  }

  // Empties the cache and the counters (tests).
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    index_.clear();
    order_.clear();
    stats_ = {};
  }

 private:
  struct Entry {
    std::string source;
    std::shared_ptr<const Program> program;
    std::size_t bytes;
  };
  using Order = std::list<Entry>;

  void evict_last() {
    index_.erase(std::string_view(order_.back().source));
    stats_.bytes -= order_.back().bytes;
    order_.pop_back();
  }

  const std::size_t max_entries_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  Order order_;  // most recently used first
  std::unordered_map<std::string_view, typename Order::iterator> index_;  // views into order_
  ProgramCacheStats stats_;
};

}  // namespace velmora::functions
