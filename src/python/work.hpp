// The work meter: how long native work answers Ctrl-C.
//
// A call runs native code under the interpreter lock, so a signal that arrives meanwhile waits
// for the call to end, and data that is large or shares itself (a list holding one sub-list
// twice, 40 levels deep, is read as 2^40 leaves) can keep a call busy for hours. Every long
// walk therefore counts its work on a per-thread meter, and every kWorkBetweenSignalChecks
// units the meter asks the interpreter for pending signals (PyErr_CheckSignals, lock held), as
// the Starlark and JMESPath hooks do between their steps. A unit is a small step: an object
// read or written, a value converted, an element compared. Between two questions the meter
// costs a decrement and a branch.
//
// A signal handler is Python code and may change or free anything a walk only borrows, so the
// question is asked only where the walk holds strong references to what it uses (the snapshot
// road, writers, native values). The plain road, which walks dicts in place and holds UTF-8
// views, asks `plain_road_must_stop` instead: it only looks whether a SIGINT is waiting, runs
// nothing, and gives up when one is, so the snapshot road starts over and raises it at its
// first question.
//
// This header knows nothing of CPython: the questions are answered in work.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::python {

inline constexpr std::int64_t kWorkBetweenSignalChecks = 4096;

// Thrown by `count_work` when a signal handler raised: the exception is pending in the
// interpreter, and the call frame raises it. For steps that have no error to return (merging,
// writing canonical JSON); the exception unwinds their partial work.
struct Interrupted {};

namespace detail {
inline thread_local std::int64_t work_until_question = kWorkBetweenSignalChecks;
bool ask_signals() noexcept;   // resets the meter; true when a handler raised
bool sigint_waiting() noexcept;  // resets the meter; runs no Python code
}  // namespace detail

// Counts `units` of work. True when the interpreter's signal check raised: its exception is
// pending (take it with PendingError::fetch or ConversionError::python_exception).
[[nodiscard]] inline bool work_interrupted(std::size_t units = 1) noexcept {
  if ((detail::work_until_question -= static_cast<std::int64_t>(units)) > 0) return false;
  return detail::ask_signals();
}

// The same, throwing Interrupted.
inline void count_work(std::size_t units = 1) {
  if (work_interrupted(units)) throw Interrupted{};
}

// For walks that must not run Python code: counts `units`, and true when a SIGINT is waiting.
// The signal stays waiting, and the next `work_interrupted` asks at once.
[[nodiscard]] inline bool plain_road_must_stop(std::size_t units = 1) noexcept {
  if ((detail::work_until_question -= static_cast<std::int64_t>(units)) > 0) return false;
  return detail::sigint_waiting();
}

}  // namespace velmora::python
