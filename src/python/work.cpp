#include "python/work.hpp"

#include <csignal>

#include "python/python.hpp"

namespace velmora::python::detail {

namespace {

// Native code also runs outside a call (the C++ tests, threads of their own): the interpreter
// is asked only by a thread it knows (inside a call, the one holding its lock).
bool may_ask() noexcept { return Py_IsInitialized() && PyGILState_GetThisThreadState() != nullptr; }

}  // namespace

bool ask_signals() noexcept {
  work_until_question = kWorkBetweenSignalChecks;
  return may_ask() && PyErr_CheckSignals() != 0;
}

bool sigint_waiting() noexcept {
  work_until_question = kWorkBetweenSignalChecks;
  if (!may_ask()) return false;
  // The interpreter's look at SIGINT takes the signal off its list; it is put back at once
  // (the Python handler in place then runs at the next check), and the next question is
  // asked at the first unit counted.
  if (!PyOS_InterruptOccurred()) return false;
  PyErr_SetInterruptEx(SIGINT);
  work_until_question = 0;
  return true;
}

}  // namespace velmora::python::detail
