// Ctrl-C in a long check. A check may draw up to 2^20 example inputs, so between inputs it asks
// the interpreter for pending signals, as a Starlark evaluation does between its steps; the
// exception a signal handler raises (KeyboardInterrupt by default) ends the check as an
// interrupt (check_result.hpp), which reaches the caller unchanged.
//
// The signal check can run Python code (the handlers, and in newer interpreters a collection
// that was due), so it is asked only where the check holds no borrowed Python object and no
// UTF-8 view of one: the checks work on records read and copied before they start.
#pragma once

#include <cstdint>

#include "functions/check/check_result.hpp"

namespace velmora::functions::check {

// The interpreter's signal check, with the lock held: the exception it raised, if any.
CheckResult pending_interrupt();

// What checking one example input weighs beyond its values: it compiles expressions, so a check
// over cheap inputs asks at least every 64 inputs.
inline constexpr std::uint64_t kExampleCheckUnits = 64;

// Asks for pending signals once per `kUnits` units of work (an example input weighs its values,
// plus what its check costs), so that cheap inputs do not pay for a check each.
class InterruptPoll {
 public:
  static constexpr std::uint64_t kUnits = 4096;

  CheckResult after(std::uint64_t units) {
    gathered_ += units;
    if (gathered_ < kUnits) return std::nullopt;
    gathered_ = 0;
    return pending_interrupt();
  }

 private:
  std::uint64_t gathered_ = 0;
};

}  // namespace velmora::functions::check
