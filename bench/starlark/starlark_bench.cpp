// Parse and evaluate typical expressions, each in a fresh module against the shared expression
// environment, as every `$starlark` expression is evaluated. Compare with python_eval.py, which
// compiles and evaluates the same texts with the system Python.
#include <benchmark/benchmark.h>

#include <string>

#include "velmora/starlark/starlark.hpp"

using namespace velmora::starlark;

namespace {

const char* const kExpressions[] = {
    "1 + 2",
    "[x * 2 for x in range(100)]",
    "{str(i): i for i in range(100)}",
    "\",\".join([str(i) for i in range(100)])",
    "sum([x * 0.5 for x in range(100) if x % 3 == 0])",
};

void ParseAndEvaluate(benchmark::State& state) {
  const std::string source = kExpressions[state.range(0)];
  const Globals& globals = shared_starlark_globals();
  for (auto _ : state) {
    Module module;
    auto program = Program::parse("expression", source);
    auto result = evaluate(*program, module, globals);
    if (!result) state.SkipWithError(result.error().render().c_str());
    benchmark::DoNotOptimize(result.ok());
  }
  state.SetLabel(source);
}

// The same expressions parsed and resolved once, as a cache of programs keeps them: only the
// fresh module and the evaluation are paid per run.
void EvaluateResolved(benchmark::State& state) {
  const std::string source = kExpressions[state.range(0)];
  auto program = Program::parse("expression", source);
  constexpr std::string_view names[] = {"input", "output", "map"};
  if (auto e = program->resolve(shared_starlark_globals(), names)) state.SkipWithError(e->render().c_str());
  for (auto _ : state) {
    Module module;
    module.set("input", Value());
    module.set("output", Value());
    module.set("map", Value());
    auto result = evaluate(*program, module);
    benchmark::DoNotOptimize(result.ok());
  }
  state.SetLabel(source);
}

void ParseOnly(benchmark::State& state) {
  const std::string source = kExpressions[state.range(0)];
  for (auto _ : state) {
    auto program = Program::parse("expression", source);
    benchmark::DoNotOptimize(program.ok());
  }
  state.SetLabel(source);
}

void ModuleWithInput(benchmark::State& state) {
  // A module variable built per evaluation, as the input of an expression is.
  const Globals& globals = shared_starlark_globals();
  for (auto _ : state) {
    Module module;
    std::vector<std::pair<Value, Value>> entries;
    for (int i = 0; i < 20; ++i)
      entries.emplace_back(module.heap().string("k" + std::to_string(i)), Value::integer(i));
    module.set("input", module.heap().dict(std::move(entries)));
    auto result = exec("expression", "[input[k] * 2 for k in input if input[k] % 2 == 0]", module, globals);
    benchmark::DoNotOptimize(result.ok());
  }
}

// Text search, replacement and splitting on large strings: each must stay linear in its input.
const char* const kTextCases[] = {
    "('a' * 1000000 + 'b').find('a' * 500000 + 'b')",
    "('a' * 1000000).rfind('a' * 500000 + 'b')",
    "('a' * 500000 + 'b') in ('a' * 1000000 + 'b')",
    "('ab' * 500000).count('ab' * 1000 + 'b')",
    "len(('a' * 1000000 + 'b').split('a' * 500000 + 'b'))",
    "len(('word ' * 3000000).split())",
    "('x' * 100000).replace('', 'y' * 100000)",  // refused: the result would exceed the size cap
};

void Text(benchmark::State& state) {
  const std::string source = kTextCases[state.range(0)];
  const Globals& globals = shared_starlark_globals();
  for (auto _ : state) {
    Module module;
    auto result = exec("expression", source, module, globals);
    benchmark::DoNotOptimize(result.ok());
  }
  state.SetLabel(source);
}

}  // namespace

BENCHMARK(ParseAndEvaluate)->DenseRange(0, 4);
BENCHMARK(EvaluateResolved)->DenseRange(0, 4);
BENCHMARK(ParseOnly)->DenseRange(0, 4);
BENCHMARK(ModuleWithInput);
BENCHMARK(Text)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
