// The Starlark side of expression compilation: each evaluation runs in a fresh module (its own
// heap) holding `input`, `output` and `map`, against the process-wide frozen environment with
// the custom globals (libs/starlark). Programs are parsed under the file name "expression" and
// resolved once per source text, then kept in a bounded cache.
//
// Evaluation has no step or time limit, but it can be interrupted: every few thousand steps
// it asks the interpreter whether a signal is pending (as the interpreter itself does between
// bytecodes), so Ctrl-C stops `for i in range(1 << 60): pass` with KeyboardInterrupt.
// `print` writes its text and a line feed to standard error.
#pragma once

#include <cstddef>

#include "functions/expression/expression.hpp"
#include "functions/expression/program_cache.hpp"

namespace velmora::functions {

// Bounds of the parsed-program cache.
inline constexpr std::size_t kStarlarkCacheEntries = 1024;
inline constexpr std::size_t kStarlarkCacheBytes = std::size_t{64} << 20;

ProgramCacheStats starlark_cache_stats();
void reset_starlark_cache();

}  // namespace velmora::functions
