// The nesting budget of every recursive walk of outside data.
//
// Python objects can nest without bound (a list may even contain itself), and a walk that
// recursed on them would overflow the native stack and kill the interpreter. Each walk that
// opens a container takes one level of a per-thread budget shared by all walks of one call:
// at most 127 containers may be open at once, and opening the 128th fails with "recursion
// limit exceeded". JSON texts get the same budget from the JSON reader.
#pragma once

#include <cstddef>

namespace velmora::serialization {

inline constexpr std::size_t kNestingBudget = 128;

namespace detail {
inline thread_local std::size_t open_containers = 0;
}

// Takes one level for the lifetime of the guard; test `ok()` before walking into the
// container.
class DepthGuard {
 public:
  DepthGuard() noexcept : open_(detail::open_containers), ok_(open_ + 1 < kNestingBudget) {
    if (ok_) ++open_;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() {
    if (ok_) --open_;
  }
  bool ok() const noexcept { return ok_; }

 private:
  std::size_t& open_;  // the thread's counter, looked up once
  bool ok_;
};

}  // namespace velmora::serialization
