// Ctrl-C in a long check. A check may draw up to 2^20 example inputs, so each input counts its
// work on the call's work meter (bindings/work.hpp), which asks the interpreter for pending
// signals every few thousand units; the exception a signal handler raises (KeyboardInterrupt by
// default) ends the check as an interrupt (check_result.hpp), which reaches the caller unchanged.
//
// The signal check can run Python code (the handlers, and in newer interpreters a collection
// that was due), so an input's work is counted only where the check holds no borrowed Python
// object and no UTF-8 view of one: the checks work on records read and copied before they start.
#pragma once

#include <cstdint>

#include "python/work.hpp"
#include "functions/check/check_result.hpp"

namespace velmora::functions::check {

// What checking one example input weighs beyond its values when it compiles expressions, so a
// check over cheap inputs asks at least every 64 inputs.
inline constexpr std::uint64_t kExampleCheckUnits = 64;

// Counts `units` of an example input's work: the exception a signal handler raised, if any.
inline CheckResult count_example_work(std::uint64_t units) {
  if (!python::work_interrupted(static_cast<std::size_t>(units))) return std::nullopt;
  return CheckFailure::interrupted(python::PendingError::fetch());
}

}  // namespace velmora::functions::check
