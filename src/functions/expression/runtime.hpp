// The JMESPath side of expression compilation: the shared runtime with the custom functions
// (built on first use by libs/jmespath), the parameter object every expression is searched
// against, and the cache of parsed expressions.
#pragma once

#include <cstddef>

#include <velmora/jmespath/value.hpp>

#include "functions/expression/expression.hpp"
#include "functions/expression/program_cache.hpp"

namespace velmora::functions {

// Bounds of the parsed-expression cache.
inline constexpr std::size_t kJmespathCacheEntries = 4096;
inline constexpr std::size_t kJmespathCacheBytes = std::size_t{32} << 20;

// {"input": ..., "map": ..., "output": ...}: the input as its JMESPath variable, the task output
// (null when absent) and the instance index (null when absent).
jmespath::Value parameter_object(const ExpressionParams& params);

// Parses, and counts, the expressions the cache has not seen.
ProgramCacheStats jmespath_cache_stats();
void reset_jmespath_cache();

}  // namespace velmora::functions
