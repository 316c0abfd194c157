/*
 * Asks the interpreter once for pending signals, turning a raised exception into an interrupt.
 */
#include "functions/check/interrupts.hpp"

#include "bindings/python.hpp"

namespace velmora::functions::check {

CheckResult pending_interrupt() {
  if (PyErr_CheckSignals() == 0) return std::nullopt;
  return CheckFailure::interrupted(bindings::PendingError::fetch());
}

}  // namespace velmora::functions::check
