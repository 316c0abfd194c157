// Helpers shared by the interpreter's tests.
#pragma once

#include <string>

#include "velmora/starlark/starlark.hpp"

namespace velmora::starlark::testing {

// Evaluates `source` in a fresh module and returns repr() of the result, or "error: " followed by
// the error message (parse errors as "parse error: ...").
inline std::string run(const std::string& source, const Globals& globals) {
  Module module;
  auto r = exec("expression", source, module, globals);
  if (!r) {
    const Error& e = r.error();
    return std::string(e.kind == Error::Kind::Parse ? "parse error: " : "error: ") + e.message;
  }
  return r->repr();
}

inline const Globals& standard_globals() {
  static const Globals g = GlobalsBuilder::standard().build();
  return g;
}

inline std::string run_std(const std::string& source) { return run(source, standard_globals()); }
inline std::string run_expr(const std::string& source) { return run(source, shared_starlark_globals()); }

inline bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace velmora::starlark::testing
