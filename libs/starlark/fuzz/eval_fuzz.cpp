// Feeds arbitrary bytes to the parser and, when they parse, resolves the program once against the
// expression environment and evaluates it twice, each time in a fresh module, then inspects the
// results. What must hold for every input:
// - no crash, no undefined behaviour and no leak (the sanitizers), and every failure is an
//   ordinary error that renders as text;
// - both evaluations end the same way (same repr, or same error text): evaluation leaves the
//   resolved program unchanged.
// The interrupt hook stops an evaluation after about 200,000 steps (loop iterations and calls), so
// that long loops end quickly, and always at the same step.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmora/starlark/starlark.hpp"

using namespace velmora::starlark;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "starlark fuzz: %s\n", what);
  std::abort();
}

std::string run(const Program& program) {
  Module module;
  module.set("input", module.heap().dict({{module.heap().string("a"), module.heap().list({Value::integer(1)})}}));
  module.set("output", Value());
  module.set("map", Value::integer(3));
  int polls = 0;
  EvalOptions options;
  options.print = [](std::string_view) {};
  options.interrupt = [&polls] { return ++polls == 50; };
  auto result = evaluate(program, module, options);
  if (!result) return "error " + result.error().render();
  try {
    return "ok " + result->repr();
  } catch (const Failure& f) {
    return "repr failed " + f.message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string source(reinterpret_cast<const char*>(data), size);
  // Long digit runs mostly buy huge repetitions: legitimate, slow, uninteresting.
  int digits = 0;
  for (char c : source) {
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits > 5) return 0;
  }
  auto program = Program::parse("expression", source);
  if (!program) {
    (void)program.error().render();
    return 0;
  }
  constexpr std::string_view names[] = {"input", "output", "map"};
  if (auto error = program->resolve(shared_starlark_globals(), names)) {
    (void)error->render();
    return 0;
  }
  if (run(*program) != run(*program)) fail("two evaluations of one program end differently");
  return 0;
}
