// The process-wide JMESPath runtime of the module: the standard functions plus
// the arithmetic and vector functions expressions use (add, subtract,
// multiply, divide, mod, zip_map, l1_normalize), and the search of an
// expression against the parameter object {"input", "map", "output"}.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/jmespath/engine.hpp"
#include "velmora/jmespath/error.hpp"
#include "velmora/jmespath/value.hpp"

namespace velmora::jmespath {

// Registers the seven custom functions, in order: add, subtract, multiply,
// divide, mod (each "number", "number"), zip_map ("expref", "array[array]"),
// l1_normalize ("array[number]").
void register_custom_functions(Runtime& runtime);

// A new runtime: the standard functions, then the custom ones (33 in all).
Runtime build_jmespath_runtime();

// The runtime shared by the whole process, built on the first call (callers
// racing on the first call wait for one build) and never changed or released
// afterwards. Nothing is built when the library is loaded.
const Runtime& shared_runtime();

// The object every expression is searched against. `output` is the task
// output already converted (null when there is none); `map` is the instance
// index, null when absent.
Value parameter_object(Value input, Value output, std::optional<std::uint64_t> map);

// Searches a compiled expression against the parameter object.
Result<Value> search_jmespath(const Expression& compiled, const Value& params, const SearchOptions& options = {});

// Parses `source` with the shared runtime and searches it against the
// parameter object; parse and runtime failures come back as errors.
Result<Value> search_jmespath(std::string_view source, const Value& params);

}  // namespace velmora::jmespath
