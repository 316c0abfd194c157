// The alpha checks on typical functions (one of each kind, as a function author writes them):
// calls per second, and where a call's time goes; then the example inputs of a large schema
// drawn in full, with the memory their states hold. "Parse" is what a call costs more when the
// parsed-program caches start empty (a first call in a process); "evaluation" is the time spent
// running expressions (JMESPath, Starlark and specials, from the parameters they read to the
// typed value they give) with warm caches; "rest" is everything else: example inputs, the
// fabricated raw results and their conversions, validation against schemas, bookkeeping.
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "functions/alpha_scalar/check/check.hpp"
#include "functions/alpha_vector/check/check.hpp"
#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/expression/runtime.hpp"
#include "functions/expression/starlark.hpp"
#include "functions/expression/timing.hpp"
#include "serialization/conversion.hpp"

namespace {

namespace fn = velmora::functions;
using clock_type = std::chrono::steady_clock;

template <class T>
T read(const char* text) {
  PyObject* json = PyImport_ImportModule("json");
  PyObject* object = json ? PyObject_CallMethod(json, "loads", "s", text) : nullptr;
  Py_XDECREF(json);
  if (!object) {
    PyErr_Print();
    std::abort();
  }
  auto value = velmora::serialization::read_argument<T>(object);
  Py_DECREF(object);
  if (!value) std::abort();
  return std::move(value).value();
}

constexpr const char* kLeafScalar = R"({
  "type": "alpha.scalar.leaf.function", "description": "Rates how well a text answers a question.",
  "input_schema": {"type": "object", "properties": {"q": {"type": "string"}}, "required": ["q"]},
  "tasks": [{"type": "vector.completion",
             "messages": {"$jmespath": "[{role: 'user', content: [{type: 'text', text: input.q}]}]"},
             "responses": [[{"type": "text", "text": "yes"}], [{"type": "text", "text": "no"}]]}]})";

constexpr const char* kBranchScalar = R"({
  "type": "alpha.scalar.branch.function", "description": "Rates a text in parts.",
  "input_schema": {"type": "object", "properties": {"q": {"type": "string"}}, "required": ["q"]},
  "tasks": [{"type": "placeholder.alpha.scalar.function",
             "input_schema": {"type": "object", "properties": {"x": {"type": "string"}}, "required": ["x"]},
             "input": {"$jmespath": "{x: input.q}"}},
            {"type": "placeholder.alpha.scalar.function",
             "input_schema": {"type": "object", "properties": {"x": {"type": "string"}}, "required": ["x"]},
             "input": {"$starlark": "{'x': input['q'].upper()}"}}]})";

constexpr const char* kLeafVector = R"({
  "type": "alpha.vector.leaf.function", "description": "Ranks items.", "input_schema": {"items": {"type": "string"}},
  "tasks": [{"type": "vector.completion",
             "messages": {"$jmespath": "[{role: 'user', content: [{type: 'text', text: 'Which is best?'}]}]"},
             "responses": {"$jmespath": "input.items[*].[{type: 'text', text: @}]"}}]})";

constexpr const char* kBranchVector = R"({
  "type": "alpha.vector.branch.function", "description": "Ranks items in parts.",
  "input_schema": {"items": {"type": "string"}},
  "tasks": [{"type": "placeholder.alpha.vector.function", "input_schema": {"items": {"type": "string"}},
             "input": {"items": {"$jmespath": "input.items"}}},
            {"type": "placeholder.alpha.scalar.function",
             "input_schema": {"type": "object", "properties": {"x": {"type": "string"}}, "required": ["x"]},
             "input": {"$starlark": "{'x': input['items'][map]}"}}]})";

struct Figures {
  double plain_seconds = 0;  // per call, the expression clock off
  double warm_seconds = 0;   // per call, the expression clock on
  double cold_seconds = 0;   // per call, the clock on and the parsed-program caches emptied first
  double evaluation_seconds = 0;  // per warm call, inside expression runs
  double runs = 0;                // expression runs per warm call
};

int g_rounds = 40;

// What reading the clock costs. Of the two readings around an expression run about one falls
// inside the time it measures, so each run's measured time carries about one reading too many.
double clock_reading_seconds() {
  constexpr int kReadings = 1'000'000;
  const auto start = clock_type::now();
  clock_type::time_point last{};
  for (int i = 0; i < kReadings; ++i) last = clock_type::now();
  return std::chrono::duration<double>(last - start).count() / kReadings;
}

// Calls per second come from rounds without the expression clock; evaluation from rounds with it,
// less one clock reading per run; parsing from the clocked rounds with and without empty caches.
Figures measure(const std::function<void()>& check) {
  const int rounds = g_rounds;
  Figures f;
  check();  // warm the caches
  auto start = clock_type::now();
  for (int i = 0; i < rounds; ++i) check();
  f.plain_seconds = std::chrono::duration<double>(clock_type::now() - start).count() / rounds;
  fn::ExpressionClock clock;
  fn::set_expression_clock(&clock);
  start = clock_type::now();
  for (int i = 0; i < rounds; ++i) check();
  f.warm_seconds = std::chrono::duration<double>(clock_type::now() - start).count() / rounds;
  f.runs = static_cast<double>(clock.runs) / rounds;
  f.evaluation_seconds = static_cast<double>(clock.nanoseconds) * 1e-9 / rounds;
  double cold = 0;
  for (int i = 0; i < rounds; ++i) {
    fn::reset_jmespath_cache();
    fn::reset_starlark_cache();
    start = clock_type::now();
    check();
    cold += std::chrono::duration<double>(clock_type::now() - start).count();
  }
  fn::set_expression_clock(nullptr);
  f.cold_seconds = cold / rounds;
  return f;
}

void report(const char* name, const Figures& f, double reading) {
  const double parse = f.cold_seconds > f.warm_seconds ? f.cold_seconds - f.warm_seconds : 0;
  const double evaluation = std::max(0.0, f.evaluation_seconds - f.runs * reading);
  const double rest = std::max(0.0, f.plain_seconds - evaluation);
  const double total = f.plain_seconds + parse;
  std::printf("%-36s %8.0f calls/s  %8.3f ms  %7.0f runs   parse %4.1f%%  evaluation %4.1f%%  rest %4.1f%%\n", name,
              1 / f.plain_seconds, f.plain_seconds * 1e3, f.runs, 100 * parse / total, 100 * evaluation / total,
              100 * rest / total);
}

// The memory the process holds now, from /proc/self/statm.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The example inputs of an object of 101 required properties, each a string enum of 70,000
// members: the count is 70,000, every input is drawn, and every slot list is held. The stream
// takes the schema over here; a check copies it first.
void example_inputs_in_full() {
  namespace check = fn::check;
  constexpr std::size_t kProperties = 101, kMembers = 70'000;
  // Names as "m12" and "p3".
  const auto name = [](char prefix, std::size_t i) { return std::string(1, prefix).append(std::to_string(i)); };
  std::vector<std::string> members;
  for (std::size_t m = 0; m < kMembers; ++m) members.push_back(name('m', m));
  fn::ObjectInputSchema object;
  object.required.emplace();
  for (std::size_t p = 0; p < kProperties; ++p) {
    object.properties.set(name('p', p), fn::InputSchema(fn::StringInputSchema{{}, std::nullopt, members}));
    object.required->push_back(name('p', p));
  }
  fn::InputSchema schema(std::move(object));
  const std::uint64_t count = check::example_input_count(schema);
  const check::ExampleFootprint footprint = check::example_footprint(schema, check::example_draws(count));
  const double before = resident_bytes();
  const auto start = clock_type::now();
  check::ExampleInputs inputs(std::move(schema), velmora::random::ChaCha12Rng::seed_from_u64(1));
  const double built = std::chrono::duration<double>(clock_type::now() - start).count();
  const double held = resident_bytes() - before;
  std::uint64_t drawn = 0;
  while (drawn < inputs.draws() && inputs.next()) ++drawn;
  const double total = std::chrono::duration<double>(clock_type::now() - start).count();
  std::printf("example inputs, %zu enums of %zu members: %llu of %llu drawn in %.2f s (built in %.3f s); "
              "states %.1f MB resident, %.1f MB measured\n",
              kProperties, kMembers, static_cast<unsigned long long>(drawn), static_cast<unsigned long long>(count),
              total, built, held / 1e6, static_cast<double>(footprint.state_bytes) / 1e6);
}

}  // namespace

// A first argument keeps only the checks whose name contains it, a second sets the rounds per
// figure (40), for profiling one check at a time.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (argc > 2) g_rounds = std::max(1, std::atoi(argv[2]));
  const auto wanted = [&](const char* name) { return std::string(name).find(only) != std::string::npos; };
  Py_Initialize();
  const auto leaf_scalar = read<fn::alpha_scalar::RemoteFunction>(kLeafScalar);
  const auto branch_scalar = read<fn::alpha_scalar::RemoteFunction>(kBranchScalar);
  const auto leaf_vector = read<fn::alpha_vector::RemoteFunction>(kLeafVector);
  const auto branch_vector = read<fn::alpha_vector::RemoteFunction>(kBranchVector);
  const std::uint64_t seed = 1;
  const auto pass = [](const velmora::functions::check::CheckResult& r) {
    if (r) {
      std::fprintf(stderr, "check failed: %s\n", r->text().c_str());
      std::abort();
    }
  };
  const double reading = clock_reading_seconds();
  std::printf("one call per check, seeded; shares of a call with empty caches (a clock reading: %.0f ns)\n",
              reading * 1e9);
  if (wanted("alpha_check_leaf_scalar_function")) {
    report("alpha_check_leaf_scalar_function", measure([&] { pass(fn::alpha_scalar::check_leaf(leaf_scalar, seed)); }),
           reading);
  }
  if (wanted("alpha_check_branch_scalar_function")) {
    report("alpha_check_branch_scalar_function",
           measure([&] { pass(fn::alpha_scalar::check_branch(branch_scalar, nullptr, seed)); }), reading);
  }
  if (wanted("alpha_check_leaf_vector_function")) {
    report("alpha_check_leaf_vector_function", measure([&] { pass(fn::alpha_vector::check_leaf(leaf_vector, seed)); }),
           reading);
  }
  if (wanted("alpha_check_branch_vector_function")) {
    report("alpha_check_branch_vector_function",
           measure([&] { pass(fn::alpha_vector::check_branch(branch_vector, nullptr, seed)); }), reading);
  }
  if (wanted("example_inputs")) example_inputs_in_full();
  return 0;
}
