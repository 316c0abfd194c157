// One-time construction of a process-wide value, poisoned when construction fails.
#pragma once

#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace velmora::starlark {

// Builds a T on the first get() and hands the same object to every later caller; concurrent
// callers wait for the builder. When the builder throws, the exception reaches that caller and the
// cell is poisoned: every later get() throws the exception made by `poisoned()` instead of
// building again. Running out of memory poisons nothing: the cell stays empty and the next get()
// builds again. Constant-initialised and trivially destructible (the value lives until the
// process ends), so a namespace-scope instance runs no code when the library is loaded.
template <class T>
class PoisonOnce {
 public:
  constexpr PoisonOnce() noexcept = default;
  PoisonOnce(const PoisonOnce&) = delete;
  PoisonOnce& operator=(const PoisonOnce&) = delete;

  template <class Build, class Poisoned>
  const T& get(Build&& build, Poisoned&& poisoned) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::Ready) return *value_;
    if (state_ == State::Poisoned) throw poisoned();
    try {
      value_ = new T(build());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      state_ = State::Poisoned;
      throw;
    }
    state_ = State::Ready;
    return *value_;
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Poisoned;
  }

 private:
  enum class State { Empty, Ready, Poisoned };
  mutable std::mutex mutex_;
  State state_ = State::Empty;
  T* value_ = nullptr;
};

}  // namespace velmora::starlark
