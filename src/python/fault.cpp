/*
 * Writes fault reports to standard error; raise_fault writes the report first, then throws
 * InternalFault carrying the same message.
 */
#include "python/fault.hpp"

#include <pthread.h>

#include <cstdio>

namespace velmora {

void report_fault(const std::string& message, const std::source_location& where) {
  char name[32] = "<unnamed>";
  // If the thread's name cannot be read, the buffer is emptied, so the report shows '' instead of
  // the default text.
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
  std::fprintf(stderr, "thread '%s' faulted at %s:%u:%u:\n%s\n", name, where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
               message.c_str());
  std::fflush(stderr);
}

void raise_fault(std::string message, std::source_location where) {
  report_fault(message, where);
  throw InternalFault(std::move(message));
}

}  // namespace velmora
