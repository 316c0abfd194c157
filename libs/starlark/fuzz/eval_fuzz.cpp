// Feeds arbitrary bytes to the parser and, when they parse, to the evaluator against the
// expression environment, then inspects the result. What must hold for every input: no crash,
// no undefined behaviour and no leak (the sanitizers), and every failure is an ordinary error.
// Sources that loop for long are the fuzzer's timeouts, not failures: the interpreter has no step
// limit by design.
#include <cstddef>
#include <cstdint>
#include <string>

#include "velmora/starlark/starlark.hpp"

using namespace velmora::starlark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string source(reinterpret_cast<const char*>(data), size);
  // Long digit runs mostly buy huge repetitions and long loops: legitimate, slow, uninteresting.
  int run = 0;
  for (char c : source) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > 5) return 0;
  }
  auto program = Program::parse("expression", source);
  if (!program) {
    (void)program.error().render();
    return 0;
  }
  Module module;
  module.set("input", module.heap().dict({{module.heap().string("a"), module.heap().list({Value::integer(1)})}}));
  module.set("output", Value());
  module.set("map", Value::integer(3));
  EvalOptions options;
  options.print = [](std::string_view) {};
  auto result = evaluate(*program, module, shared_starlark_globals(), options);
  if (!result) {
    (void)result.error().render();
    return 0;
  }
  try {
    (void)result->repr();
  } catch (const Failure&) {
  }
  return 0;
}
