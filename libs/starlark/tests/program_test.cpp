// Programs parsed and resolved once, then evaluated many times (in turn, nested inside one
// another, and from several threads), and the host's interrupt hook.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "velmora/starlark/starlark.hpp"

using namespace velmora::starlark;

namespace {

// The names `compile` passes to `resolve` as module variables; `set_variables` binds each of them,
// so a compiled program and a fresh `exec` see the same names.
constexpr std::string_view kNames[] = {"input", "output", "map"};

// Every evaluation starts from the same module apart from `input`: `output` is bound to `Value()`,
// which reprs as None, and `map` is bound to 7.
void set_variables(Module& m, std::int64_t input) {
  m.set("input", Value::integer(input));
  m.set("output", Value());
  m.set("map", Value::integer(7));
}

// What an evaluation shows: the printed lines, then the repr of the result or the rendered error.
std::string outcome(const Result<Value>& r, const std::string& printed) {
  // The printed lines come first in both branches, so output made before a failure is kept. For
  // example, `print_and_failure` with input 1 shows its printed line and then the rendered
  // division-by-zero error.
  if (!r) return printed + "error: " + r.error().render();
  return printed + r->repr();
}

// A fresh parse, resolution and evaluation.
std::string fresh(const std::string& source, std::int64_t input) {
  // This is the reference result: `exec` parses, resolves and evaluates anew on each call, and
  // `evaluate_compiled` must give the same string.
  Module m;
  set_variables(m, input);
  std::string printed;
  EvalOptions options;
  // The callback captures `printed` by reference, which holds because `exec` returns before
  // `printed` goes out of scope. Each print call adds one newline-terminated line.
  options.print = [&](std::string_view text) { printed += std::string(text) + "\n"; };
  return outcome(exec("expression", source, m, shared_starlark_globals(), options), printed);
}

// A program parsed and resolved once, as a host keeps it, or the error that stopped it.
struct Compiled {
  // After `compile`, exactly one of `program` and `error` is set.
  std::optional<Program> program;
  std::optional<Error> error;
};

// A parse failure returns before resolution. `resolve` returns an engaged optional only on
// failure, and only a successfully resolved program is moved into `program`. Tests with native
// functions pass their own globals.
Compiled compile(const std::string& source, const Globals& globals = shared_starlark_globals()) {
  Compiled c;
  auto p = Program::parse("expression", source);
  if (!p) {
    c.error = p.error();
    return c;
  }
  if (auto e = p->resolve(globals, kNames)) c.error = *e;
  else c.program = std::move(*p);
  return c;
}

std::string evaluate_compiled(const Compiled& c, std::int64_t input) {
  // A resolution error gets the same "error: " prefix as `outcome`, with nothing printed, so
  // `undefined_name` can match `fresh`, where `exec` fails the same way.
  if (c.error) return "error: " + c.error->render();
  // A new module per call; the program is reached only through a const `Compiled`, so several
  // callers can share `c`.
  Module m;
  set_variables(m, input);
  std::string printed;
  EvalOptions options;
  options.print = [&](std::string_view text) { printed += std::string(text) + "\n"; };
  return outcome(evaluate(*c.program, m, options), printed);
}

struct Source {
  const char* name;
  const char* text;
};

// Gives gtest the case's name instead of a dump of the struct, so failures identify the source.
[[maybe_unused]] void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class SharedProgram : public ::testing::TestWithParam<Source> {};

TEST_P(SharedProgram, RepeatedEvaluationMatchesFreshParses) {
  const std::string source = GetParam().text;
  Compiled c = compile(source);
  // Inputs repeat so that state left by one run would show on a later run with the same input. For
  // example, `mutable_default` with input 1 must return `k` as [1, 1] each time, not [1, 1, 1] on
  // the second run.
  for (std::int64_t input : {1, 0, 2, 1, 0}) EXPECT_EQ(evaluate_compiled(c, input), fresh(source, input)) << input;
}

// The last argument names each instance after `Source::name`.
INSTANTIATE_TEST_SUITE_P(
    Sources, SharedProgram,
    ::testing::Values(
        // Defaults are made per evaluation: appending to one does not leak into the next.
        Source{"mutable_default", "def f(x, *args, k=[1], **kw):\n  k.append(x)\n  return [x, args, k, kw]\nf(input, 2, z=3)"},
        Source{"constants_and_variables",
               "big = 123456789012345678901234567890\ns = 'text'\n(big + input, s * 2, '\\u00e9'.upper(), output, map)"},
        Source{"lambdas", "adders = [lambda y, n=n: y + n for n in range(3)]\n[a(input) for a in adders]"},
        Source{"closure_cells",
               "def outer():\n  c = [0]\n  def inner():\n    c[0] += input + 1\n    return c[0]\n  return inner\n"
               "g = outer()\n[g(), g()]"},
        // Fails for a non-zero input; the next evaluation must not see f as still running.
        Source{"recursion_refused", "def f(n):\n  return f(n - 1) if n else 0\nf(input)"},
        Source{"annotations", "x: int = input\ndef g(v: str) -> int:\n  return len(v)\ng(x)"},
        Source{"load", "load('m', 'y')\ny"},
        Source{"print_and_failure", "print('in', input)\nd = {'k': input}\nd['k'] // (input - 1)"},
        Source{"loops", "t = 0\nfor i in range(input * 10):\n  if i % 3:\n    continue\n  t += i\nt"},
        Source{"callbacks", "sorted([input, 3, 1], key=lambda v: -v)"},
        Source{"undefined_name", "undefined_name + input"}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

TEST(SharedProgram, ResolvedOnce) {
  Compiled c = compile("input + 1");
  ASSERT_TRUE(c.program);
  EXPECT_TRUE(c.program->resolved());
  // Resolving twice is an `InternalFault` throw, not an `Error` result.
  EXPECT_THROW((void)c.program->resolve(shared_starlark_globals(), kNames), InternalFault);
  auto unresolved = Program::parse("expression", "1");
  ASSERT_TRUE(unresolved.ok());
  Module m;
  // A parsed but never resolved program given to `evaluate` without globals also throws
  // `InternalFault`.
  EXPECT_THROW((void)evaluate(static_cast<const Program&>(*unresolved), m), InternalFault);
  // A failed resolution leaves the program unresolved, and resolving again fails the same way.
  auto p = Program::parse("expression", "nope");
  ASSERT_TRUE(p.ok());
  auto e = p->resolve(shared_starlark_globals(), kNames);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, Error::Kind::Evaluation);
  EXPECT_EQ(e->render(), "expression:1:1: undefined: nope (did you mean None?)");
  EXPECT_FALSE(p->resolved());
  EXPECT_EQ(p->resolve(shared_starlark_globals(), kNames)->render(), "expression:1:1: undefined: nope (did you mean None?)");
}

// A native function evaluates the same program again while the outer evaluation is inside one of
// its functions: each evaluation keeps its own record of the calls in progress.
TEST(SharedProgram, NestedEvaluationsOfOneProgram) {
  // The native function has to be in the globals before compiling, so `shared` stays null until
  // the program exists. It is set before any evaluation can call `again`.
  const Compiled* shared = nullptr;
  GlobalsBuilder b = GlobalsBuilder::standard();
  NativeSignature sig;
  NativeParam n;
  n.name = "n";
  n.type = "int";
  sig.params = {n};
  // `again` evaluates the shared program with `input` bound to `n` in a new module. It passes an
  // inner failure on through `CallContext::fail` and returns the inner int.
  b.add_function("again", sig, [&shared](CallContext& ctx, BoundArguments& a) -> Value {
    Module m;
    set_variables(m, *a.params[0].to_i64());
    auto r = evaluate(*shared->program, m);
    if (!r) CallContext::fail(r.error().message);
    return Value::integer(*r->to_i64());
  });
  Globals g = b.build();
  // Trace with input 5: `f(5)` calls `again(4)`, which evaluates the program with input 4, and so
  // on down to input 0, where `f` returns 0. Each level adds 1, giving "5".
  Compiled c = compile("def f(n):\n  return again(n - 1) + 1 if n > 0 else 0\nf(input)", g);
  ASSERT_TRUE(c.program);
  shared = &c;
  EXPECT_EQ(evaluate_compiled(c, 5), "5");
}

TEST(SharedProgram, EvaluatedByThreadsAtOnce) {
  const std::string source = "def f(n):\n  return {'n': n, 's': str(n) * 2}\n[f(i) for i in range(input)]";
  Compiled c = compile(source);
  ASSERT_TRUE(c.program);
  std::vector<std::string> want;
  // The expected strings for inputs 10 to 17 are computed on this thread before any worker starts.
  for (int i = 0; i < 8; ++i) want.push_back(fresh(source, 10 + i));
  // One string per thread, so workers write to different elements without a lock; each records the
  // iterations `k` that mismatched.
  std::vector<std::string> mismatches(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value, since the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        // Staggers the threads so that at the same `k` they use different inputs: at k=0, thread 0
        // uses 10 and thread 3 uses 13.
        int i = (k + t) % 8;
        if (evaluate_compiled(c, 10 + i) != want[static_cast<std::size_t>(i)]) mismatches[t] += std::to_string(k) + " ";
      }
    });
  }
  for (auto& th : threads) th.join();
  // An empty string means that thread saw no mismatch.
  for (const std::string& m : mismatches) EXPECT_EQ(m, "");
}

TEST(SharedProgram, MemorySizeGrowsWithTheProgram) {
  Compiled small = compile("1");
  // The two bounds show the 100,000-byte literal is counted, and counted about once.
  Compiled literal = compile("s = '" + std::string(100000, 'x') + "'\nlen(s)");
  std::string defs;
  for (int i = 0; i < 200; ++i) defs += "def f" + std::to_string(i) + "(a, b=1):\n  return [a + b, input]\n";
  Compiled functions = compile(defs + "f0(1)");
  ASSERT_TRUE(small.program && literal.program && functions.program);
  EXPECT_LT(small.program->memory_size(), 2000u);
  EXPECT_GT(literal.program->memory_size(), 100000u);
  EXPECT_LT(literal.program->memory_size(), 110000u);
  // 200 function definitions must cost more than the length of their source text.
  EXPECT_GT(functions.program->memory_size(), defs.size());
}

// ----- the interrupt hook -----

struct Interrupt {
  // `calls` counts the questions asked. It is compared after the increment, so `stop_at` = 3
  // answers true on the third question.
  int calls = 0;
  int stop_at = 0;  // 0: never stop
  EvalOptions options() {
    EvalOptions o;
    // The lambda captures `this`, so the `Interrupt` must outlive any evaluation using these
    // options.
    o.interrupt = [this] { return ++calls == stop_at; };
    return o;
  }
};

TEST(Interrupt, AskedEveryIntervalOfSteps) {
  // 10,000 loop iterations and the call of range: two questions.
  Interrupt hook;
  Compiled c = compile("n = 0\nfor i in range(10000):\n  n += 1\nn");
  Module m;
  auto r = evaluate(*c.program, m, hook.options());
  ASSERT_TRUE(r.ok()) << r.error().render();
  EXPECT_EQ(r->to_i64(), 10000);
  EXPECT_EQ(hook.calls, 2);
}

TEST(Interrupt, StopsLongLoopsComprehensionsAndCalls) {
  // Each source loops over range(1 << 60), so only the hook can end it in practice.
  for (const char* source : {"for i in range(1 << 60):\n  pass",
                             "[x for x in range(1 << 60) for y in range(2)]",
                             "def f(x):\n  return x\ndef g():\n  for i in range(1 << 60):\n    f(i)\ng()",
                             // A native function's try_call does not catch the interruption.
                             "def spin():\n  for i in range(1 << 60):\n    pass\nquietly(spin)"}) {
    GlobalsBuilder b = GlobalsBuilder::standard();
    NativeSignature sig;
    NativeParam f;
    f.name = "f";
    sig.params = {f};
    // `quietly` turns any error from `try_call` into None; the test requires the interruption to
    // get through anyway.
    b.add_function("quietly", sig, [](CallContext& ctx, BoundArguments& a) -> Value {
      auto r = ctx.try_call(a.params[0], {});
      return r ? *r : Value();
    });
    Globals g = b.build();
    Compiled c = compile(source, g);
    ASSERT_TRUE(c.program) << source;
    Interrupt hook;
    hook.stop_at = 3;
    Module m;
    auto r = evaluate(*c.program, m, hook.options());
    ASSERT_FALSE(r.ok()) << source;
    EXPECT_EQ(r.error().kind, Error::Kind::Interrupted) << source;
    EXPECT_EQ(r.error().message, "evaluation interrupted");
    // Exactly 3: once the hook answers true, the evaluation stops and asks no more.
    EXPECT_EQ(hook.calls, 3) << source;
  }
  // The program is as good as before.
  Compiled c = compile("def f(n):\n  return n\n[f(i) for i in range(input)]");
  Interrupt hook;
  hook.stop_at = 1;
  Module stopped;
  // An input of 1 << 20 makes the comprehension long enough that the hook is asked, and stop_at 1
  // stops it then.
  set_variables(stopped, 1 << 20);
  EXPECT_EQ(evaluate(*c.program, stopped, hook.options()).error().kind, Error::Kind::Interrupted);
  // A new module and no hook: the interrupted run left nothing in the program.
  EXPECT_EQ(evaluate_compiled(c, 3), "[0, 1, 2]");
}

}  // namespace
