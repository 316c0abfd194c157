// Internal faults: a broken invariant, a decimal overflow, a poisoned shared runtime.
// A fault writes a report with its source location to standard error and unwinds to the
// call frame, which raises the module's panic exception. Errors a user can cause are never
// faults: they are values carrying a text.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace velmora {

class InternalFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the fault report to standard error and throws InternalFault.
[[noreturn]] void raise_fault(std::string message,
                              std::source_location where = std::source_location::current());

// Writes the fault report for a fault raised by a library (which reports nothing itself).
void report_fault(const std::string& message, const std::source_location& where);

}  // namespace velmora

#define VELMORA_FAULT(msg) ::velmora::raise_fault((msg))
