// The global environments: the four expression functions that replace or extend the standard
// ones, the shared environment and its one-time construction, type annotations, and the standard
// built-ins where the conformance files say little (keyword arguments, float texts, print).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "support.hpp"
#include "velmora/starlark/once.hpp"

using namespace velmora::starlark;
using velmora::starlark::testing::run_expr;
using velmora::starlark::testing::run_std;
using velmora::starlark::testing::starts_with;

namespace {

// One table row, shared by the three parameterised suites in this file: `name` becomes the gtest
// test name, `source` is a Starlark program, and `want` is what `check` compares the run against.
struct Case {
  const char* name;
  const char* source;
  const char* want;  // repr, or "error: <part of the message>"
};

// gtest finds this overload by argument-dependent lookup when it prints a failing parameter.
// Printing only the name keeps failure output to one word instead of a byte dump of the struct.
// Nothing calls it directly, hence `[[maybe_unused]]`.
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
// gtest accepts only letters, digits and underscores in generated test names, and each name must
// be unique within one instantiation. Every `name` in the tables below keeps to that.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// An error expectation is matched in two parts. The prefix must match exactly, and the `ASSERT`
// returns from `check` at once if it fails. The rest need only appear somewhere in `got`. For
// example, want "error: sum: expected number, got string" passes for any error text containing
// "sum: expected number, got string". Every other expectation is compared for exact equality.
void check(const std::string& got, const Case& c) {
  std::string want = c.want;
  if (starts_with(want, "error: ")) {
    ASSERT_TRUE(starts_with(got, "error: ")) << c.name << ": got " << got;
    // 7 is the length of "error: ", so the search is for the message part alone.
    EXPECT_NE(got.find(want.substr(7)), std::string::npos) << c.name << ": got " << got << ", want " << want;
    return;
  }
  // The source is printed on a mismatch because several cases are multi-line programs.
  EXPECT_EQ(got, want) << c.name << "\n" << c.source;
}

// ----- sum, abs, float and round of the expression environment -----

class Extensions : public ::testing::TestWithParam<Case> {};
// This suite evaluates through `run_expr`, the expression environment with the replaced `sum`,
// `abs`, `float` and `round`. The suites for annotations and standard built-ins use `run_std`
// instead.
TEST_P(Extensions, Value) { check(run_expr(GetParam().source), GetParam()); }

// `sum` yields a float even for ints or an empty list, and it rejects bools and tuples. `round`
// rounds halves away from zero (2.5 to 3, -2.5 to -3). It saturates at the int64 ends (1e300 gives
// 2^63-1) and maps NaN to 0; here x is float(2^1100), which is infinity, so x - x is NaN. Int
// inputs pass through a double: 2^53+1 comes back as 2^53, and 9223372036854774784 (2^63-1024, the
// largest double below 2^63) is kept exactly. In `standard_still_there`, str([1, 2, 3]) is "[1, 2,
// 3]", which has 9 characters.
INSTANTIATE_TEST_SUITE_P(
    Functions, Extensions,
    ::testing::Values(
        Case{"sum_empty", "sum([])", "0.0"},
        Case{"sum_ints_is_float", "sum([1, 2, 3])", "6.0"},
        Case{"sum_float_rounding", "sum([0.1, 0.2])", "0.30000000000000004"},
        Case{"sum_string", "sum([1, 'a'])", "error: sum: expected number, got string"},
        Case{"sum_bool", "sum([True])", "error: sum: expected number, got bool"},
        Case{"sum_none", "sum([1, None])", "error: sum: expected number, got NoneType"},
        Case{"sum_tuple", "sum((1, 2))", "error: parameter `xs` must be of type `list`, got (1, 2) of type `tuple`"},
        Case{"sum_huge_int_is_infinite", "sum([1 << 500 << 500 << 100]) > 1e308", "True"},
        Case{"abs_int_is_float", "abs(-3)", "3.0"},
        Case{"abs_float", "abs(-2.5)", "2.5"},
        Case{"abs_negative_zero", "abs(-0.0)", "0.0"},
        Case{"abs_bool", "abs(True)", "error: abs: parameter `x` must be of type `int | float`, got True of type `bool`"},
        Case{"float_int", "float(2)", "2.0"},
        Case{"float_string", "float('1.5')", "error: float: parameter `x` must be of type `int | float`, got \"1.5\""},
        Case{"float_missing", "float()", "error: float: missing argument for x"},
        Case{"float_huge_int", "float(-(1 << 500 << 500 << 100))", "-inf"},
        Case{"round_half_up", "round(2.5)", "3"},
        Case{"round_half_down", "round(-2.5)", "-3"},
        Case{"round_half_small", "round(0.5)", "1"},
        Case{"round_below_half", "round(2.4999)", "2"},
        Case{"round_int_stays_int", "round(7)", "7"},
        Case{"round_nan", "x = float(1 << 500 << 500 << 100)\nround(x - x)", "0"},
        Case{"round_big_positive", "round(1e300)", "9223372036854775807"},
        Case{"round_big_negative", "round(-1e300)", "-9223372036854775808"},
        Case{"round_two_pow_63", "round(1 << 63)", "9223372036854775807"},
        Case{"round_largest_below_two_pow_63", "round(9223372036854774784.0)", "9223372036854774784"},
        Case{"round_two_pow_53_plus_one", "round((1 << 53) + 1)", "9007199254740992"},
        Case{"round_named", "round(x=1.5)", "error: round: unexpected keyword arguments"},
        Case{"sum_named", "sum(xs=[1])", "error: sum: unexpected keyword arguments"},
        Case{"round_two_args", "round(1, 2)", "error: round: got 2 positional arguments, want at most 1"},
        Case{"standard_still_there", "len(str(sorted([3, 1, 2]))), round(abs(-1.4)), type(sum([]))",
             "(9, 1, \"float\")"},
        Case{"standard_float_of_string_gone", "float('nan')", "error: float: parameter `x`"}),
    case_name);

// The docstrings are expected with their leading space kept. A standard built-in such as `len` has
// no docstring and yields `nullopt`.
TEST(SharedEnvironment, DocstringsAndNames) {
  const Globals& g = shared_starlark_globals();
  EXPECT_EQ(g.docstring(), " Register custom functions that extend Starlark's standard library.");
  EXPECT_EQ(g.function_doc("sum"), " Sum of a list of numbers. Returns 0 for empty list.");
  EXPECT_EQ(g.function_doc("abs"), " Absolute value of a number.");
  EXPECT_EQ(g.function_doc("float"), " Convert to float.");
  EXPECT_EQ(g.function_doc("round"), " Round a number to the nearest integer.");
  EXPECT_EQ(g.function_doc("len"), std::nullopt);
  std::vector<std::string> names = g.names();
  for (const char* n : {"None", "True", "False", "any", "all", "bool", "dict", "dir", "enumerate", "fail", "float",
                        "getattr", "hasattr", "hash", "int", "len", "list", "max", "min", "print", "range", "repr",
                        "reversed", "sorted", "str", "tuple", "type", "zip", "sum", "abs", "round"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  // The custom abs and float take the places of the standard ones; sum and round follow the rest.
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  // Registering the custom `abs` is expected to keep the standard `abs`'s position, which comes
  // before `len`.
  EXPECT_LT(pos("abs"), pos("len"));
  // `round` is expected to be appended after the standard names, so it comes after `zip`.
  EXPECT_GT(pos("round"), pos("zip"));
}

// Eight threads race on the first call. Every one must get the same address, and that address must
// equal the one seen after all of them have joined.
TEST(SharedEnvironment, BuiltOnceAcrossThreads) {
  std::vector<const Globals*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &shared_starlark_globals(); });
  for (auto& t : threads) t.join();
  for (const Globals* g : seen) EXPECT_EQ(g, &shared_starlark_globals());
  // Evaluations may run on several threads at once against it.
  std::atomic<int> ok{0};
  // All threads were joined above. Clearing joined threads is required before reuse, since
  // destroying a joinable `std::thread` calls `std::terminate`.
  threads.clear();
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&ok] {
      // Each evaluation sums 0 through 49, which is 49*50/2 = 1225. The custom `sum` returns it as
      // a float, "1225.0". The keys are strings, so `sorted` orders them as text, but the sum does
      // not depend on the order.
      for (int k = 0; k < 50; ++k)
        if (run_expr("x = {str(i): [i] for i in range(50)}\nsum([x[k][0] for k in sorted(x)])") == "1225.0") ++ok;
    });
  for (auto& t : threads) t.join();
  // 4 threads times 50 evaluations each is 200, so every concurrent run must produce the right
  // value.
  EXPECT_EQ(ok.load(), 200);
}

// A successful build is cached. A build that throws is expected to leave the cell poisoned for
// good: later callers get the exception made by the second argument, and their builders are never
// run.
TEST(PoisonOnce, BuildsOnceAndPoisonsOnFailure) {
  struct Poisoned {};
  // Process-lifetime cells, as they are used.
  static PoisonOnce<int> cell;
  int builds = 0;
  // `get` is expected to throw the object this factory returns once the cell is poisoned.
  auto poisoned = [] { return Poisoned{}; };
  // The comma operator counts the build and then yields 42.
  EXPECT_EQ(cell.get([&] { return ++builds, 42; }, poisoned), 42);
  // The builder that would yield 7 must not run; the cached 42 comes back.
  EXPECT_EQ(cell.get([&] { return ++builds, 7; }, poisoned), 42);
  EXPECT_EQ(builds, 1);

  static PoisonOnce<int> bad;
  struct BuildFault {};
  // The explicit `-> int` is needed because a body that only throws would otherwise deduce `void`,
  // which does not match `PoisonOnce<int>`. The `BuildFault` itself is expected to propagate to
  // this first caller.
  EXPECT_THROW(bad.get([&]() -> int { ++builds; throw BuildFault{}; }, poisoned), BuildFault);
  EXPECT_TRUE(bad.poisoned());
  // Later callers get the poisoned error and the builder is not run again.
  EXPECT_THROW(bad.get([&] { return ++builds, 1; }, poisoned), Poisoned);
  EXPECT_THROW(bad.get([&] { return ++builds, 1; }, poisoned), Poisoned);
  // The count is 2: one build for `cell` and one failed build for `bad`. Neither call after
  // poisoning ran its builder.
  EXPECT_EQ(builds, 2);
}

// "nonsense" is not a known type, so registration is expected to throw `InternalFault` when
// `add_function` is called rather than when the function is invoked. The callback body is never
// run.
TEST(GlobalsBuilder, BadDeclaredTypeIsAnInternalFault) {
  GlobalsBuilder b;
  NativeSignature sig;
  NativeParam p;
  p.name = "x";
  p.type = "int | nonsense";
  sig.params.push_back(p);
  EXPECT_THROW(b.add_function("f", sig, [](CallContext&, BoundArguments&) { return Value(); }), InternalFault);
}

// ----- type annotations are enforced when the code runs -----

class Annotations : public ::testing::TestWithParam<Case> {};
// Annotations are checked through `run_std`, the standard environment.
TEST_P(Annotations, Value) { check(run_std(GetParam().source), GetParam()); }

// Enforcement is strict. A bool is not an int, and an int is not a float. Element types of `list`,
// `dict` and `tuple` are checked, and a tuple's length must match. An unused default is checked
// when it is taken. Return values and annotated assignments, including ones inside functions, are
// checked. Annotations that cannot be resolved are reported as "unsupported type annotation".
INSTANTIATE_TEST_SUITE_P(
    Enforced, Annotations,
    ::testing::Values(
        Case{"int_ok", "def f(x: int) -> int:\n  return x + 1\nf(1)", "2"},
        Case{"int_bad", "def f(x: int):\n  return x\nf('a')",
             "error: function f: parameter `x` must be of type `int`, got \"a\" of type `string`"},
        Case{"bool_is_not_int", "def f(x: int):\n  return x\nf(True)", "error: parameter `x` must be of type `int`, got True"},
        Case{"float_is_strict", "def f(x: float):\n  return x\nf(1)", "error: parameter `x` must be of type `float`, got 1"},
        Case{"str_bool_none", "def f(a: str, b: bool, c: None):\n  return a\nf('s', False, None)", "\"s\""},
        Case{"containers_bare", "def f(a: list, b: dict, c: tuple):\n  return len(a) + len(b) + len(c)\nf([1], {}, (1, 2))", "3"},
        Case{"list_of_int", "def f(x: list[int]):\n  return x\nf([1, 2]), f([])", "([1, 2], [])"},
        Case{"list_of_int_bad", "def f(x: list[int]):\n  return x\nf([1, 'b'])",
             "error: parameter `x` must be of type `list[int]`, got [1, \"b\"] of type `list`"},
        Case{"dict_of", "def f(x: dict[str, int]):\n  return x\nf({'a': 1})", "{\"a\": 1}"},
        Case{"dict_of_bad_key", "def f(x: dict[str, int]):\n  return x\nf({1: 1})",
             "error: must be of type `dict[str, int]`"},
        Case{"tuple_of", "def f(x: tuple[int, str]):\n  return x\nf((1, 'a'))", "(1, \"a\")"},
        Case{"tuple_of_wrong_length", "def f(x: tuple[int, str]):\n  return x\nf((1, 'a', 2))",
             "error: must be of type `tuple[int, str]`"},
        Case{"union", "def f(x: int | None = None):\n  return x\nf(), f(3)", "(None, 3)"},
        Case{"union_bad", "def f(x: int | str):\n  return x\nf(1.5)", "error: must be of type `int | str`, got 1.5"},
        Case{"nested", "def f(x: list[list[int]] | dict[str, list[str]]):\n  return x\nf([[1]]), f({'a': ['b']})",
             "([[1]], {\"a\": [\"b\"]})"},
        Case{"default_is_checked", "def f(x: int = 'a'):\n  return x\nf()", "error: parameter `x` must be of type `int`"},
        Case{"varargs_unchecked_types_of_named", "def f(*args, k: int = 0):\n  return k\nf(1, 2, k=3)", "3"},
        Case{"return_bad", "def f() -> str:\n  return 1\nf()",
             "error: function f: return value must be of type `str`, got 1 of type `int`"},
        Case{"return_none", "def f() -> None:\n  pass\nf()", "None"},
        Case{"assignment_ok", "x: list[str] = ['a']\nx", "[\"a\"]"},
        Case{"assignment_bad", "x: int = 'a'", "error: variable `x` must be of type `int`, got \"a\" of type `string`"},
        Case{"assignment_in_function", "def f():\n  y: float = 1\n  return y\nf()", "error: variable `y` must be of type `float`"},
        Case{"lambda_in_annotated_def", "def f(g: int) -> int:\n  return (lambda v: v * 2)(g)\nf(4)", "8"},
        Case{"unknown_type", "def f(x: Foo):\n  pass", "error: unsupported type annotation: unknown type `Foo`"},
        Case{"not_a_union", "def f() -> li / t[int]:\n  pass", "error: unsupported type annotation: only | may combine types"},
        Case{"not_a_type", "x: [int] = []", "error: unsupported type annotation: not a type"}),
    case_name);

// With `ParsedOnly`, annotations are parsed but not enforced, so `f` returns the int 1 despite `->
// str`. With `Refused`, any annotation fails at parse time with the exact message shown.
TEST(AnnotationsDialect, ParsedOnlyAndRefused) {
  Dialect parsed_only;
  parsed_only.annotations = Dialect::Annotations::ParsedOnly;
  auto p = Program::parse("expression", "def f(x: int) -> str:\n  return x\nf(1)", parsed_only);
  ASSERT_TRUE(p.ok());
  Module m;
  // Evaluated against the standard globals, matching the `run_std` suites, so only the dialect
  // setting differs.
  auto r = evaluate(*p, m, velmora::starlark::testing::standard_globals());
  ASSERT_TRUE(r.ok()) << r.error().render();
  EXPECT_EQ(r->repr(), "1");

  Dialect refused;
  refused.annotations = Dialect::Annotations::Refused;
  auto q = Program::parse("expression", "x: int = 1", refused);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().message, "type annotations are not allowed");
}

// ----- the standard environment -----

class Standard : public ::testing::TestWithParam<Case> {};
// All three instantiations below share this suite and run through the standard environment.
TEST_P(Standard, Value) { check(run_std(GetParam().source), GetParam()); }

// Float repr uses the shortest text that reads back to the same double. It switches to exponent
// form at 1e6 and above, or below 1e-4: 1234567.0 prints as 1.234567e+06, while 0.0001 stays
// plain. The exponent has a sign and at least two digits. Non-finite values print as nan, -inf and
// +inf.
INSTANTIATE_TEST_SUITE_P(
    FloatText, Standard,
    ::testing::Values(Case{"shortest", "0.1 + 0.2", "0.30000000000000004"},
                      Case{"integral", "123456.0, 1.0, -0.0", "(123456.0, 1.0, -0.0)"},
                      Case{"exponent_from_1e6", "1234567.0, 1e6, 1e22, 1e-5, 0.0001", "(1.234567e+06, 1e+06, 1e+22, 1e-05, 0.0001)"},
                      Case{"extremes", "5e-324, 1.7976931348623157e308", "(5e-324, 1.7976931348623157e+308)"},
                      Case{"non_finite", "float('nan'), float('-inf'), float('+Infinity')", "(nan, -inf, +inf)"},
                      Case{"str_matches_repr", "str(0.1), str(1e100)", "(\"0.1\", \"1e+100\")"},
                      Case{"percent_forms", "'%e %f %g %E' % (1.5, 1.5, 1.5, 1e20)",
                           "\"1.500000e+00 1.500000 1.5 1.000000E+20\""},
                      Case{"round_trip", "float(str(0.1 + 0.2)) == 0.1 + 0.2", "True"}),
    case_name);

// Keyword handling in the standard built-ins. `key` and `reverse` are keyword-only for `sorted`. A
// misspelt keyword gets a suggestion. `get` takes no keywords. `int` with base 0 reads the base
// from the prefix, so '0x1f' is 31.
INSTANTIATE_TEST_SUITE_P(
    Keywords, Standard,
    ::testing::Values(
        Case{"sorted_key_reverse", "sorted(['bb', 'a', 'ccc'], key=len, reverse=True)", "[\"ccc\", \"bb\", \"a\"]"},
        Case{"sorted_key_positionally", "sorted([1], len)", "error: sorted: got 2 positional arguments, want at most 1"},
        Case{"min_max_key", "min('aa', 'b', key=len), max([3, -5], key=abs)", "(\"b\", -5)"},
        Case{"min_key_misspelt", "min([1], keg=len)", "error: min: unexpected keyword argument \"keg\" (did you mean key?)"},
        Case{"dict_kwargs", "dict([('a', 1)], b=2)", "{\"a\": 1, \"b\": 2}"},
        Case{"update_kwargs", "d = {'a': 1}\nd.update({'b': 2}, c=3)\nd", "{\"a\": 1, \"b\": 2, \"c\": 3}"},
        Case{"format_kwargs", "'{a}-{0}-{b!r}'.format(1, a='x', b='y')", "\"x-1-\\\"y\\\"\""},
        Case{"int_base", "int('ff', base=16), int('0x1f', 0), int('-101', 2)", "(255, 31, -5)"},
        Case{"enumerate_start", "enumerate(['a'], start=5)", "[(5, \"a\")]"},
        Case{"fail_sep", "fail('a', 'b', sep='/')", "error: fail: a/b"},
        Case{"get_no_keywords", "{}.get(1, default=2)", "error: get: unexpected keyword arguments"},
        Case{"splitlines_keepends", "'a\\r\\nb\\nc'.splitlines(True)", "[\"a\\r\\n\", \"b\\n\", \"c\"]"}),
    case_name);

// In `dict_order`, deleting 'b' and inserting it again moves it after 'c', giving a, c, b.
// Mutating a list or dict while a `for` loop iterates it is an error, but iterating a copy made
// with `list(x)` allows appending. `dir` lists methods in sorted order.
INSTANTIATE_TEST_SUITE_P(
    Values, Standard,
    ::testing::Values(
        Case{"type_names", "[type(x) for x in [None, True, 1, 1 << 70, 1.0, 's', [], (), {}, range(1), len, ''.count]]",
             "[\"NoneType\", \"bool\", \"int\", \"int\", \"float\", \"string\", \"list\", \"tuple\", \"dict\", \"range\", "
             "\"builtin_function_or_method\", \"builtin_function_or_method\"]"},
        Case{"function_type_and_str", "def f():\n  pass\ntype(f), str(f), str(lambda: 0), str(len)",
             "(\"function\", \"<function f>\", \"<function lambda>\", \"<built-in function len>\")"},
        Case{"dict_order", "d = {'b': 1, 'a': 2}\nd['c'] = 3\nd.pop('b')\nd['b'] = 4\nd.keys()", "[\"a\", \"c\", \"b\"]"},
        Case{"dict_equality_ignores_order", "{'a': 1, 'b': 2} == {'b': 2, 'a': 1}", "True"},
        Case{"duplicate_key_literal", "{'a': 1, 'a': 2}", "error: duplicate key: \"a\""},
        Case{"unhashable", "{[]: 1}", "error: unhashable type: list"},
        Case{"string_hash", "hash('hello'), hash(''), hash('Hello, 世界!')", "(99162322, 0, 417292677)"},
        Case{"mutation_during_iteration", "x = [1, 2]\nfor i in x:\n  x.append(i)",
             "error: cannot append to list during iteration"},
        Case{"dict_insert_during_iteration", "d = {1: 1}\nfor k in d:\n  d[k + 1] = 1",
             "error: cannot insert into hash table during iteration"},
        Case{"iteration_ends_mutation_allowed", "x = [1]\nfor i in list(x):\n  x.append(i)\nx", "[1, 1]"},
        Case{"string_methods", "'a,b,,c'.split(','), ' x '.strip(), 'Hello'.upper(), 'ab'.replace('b', 'c')",
             "([\"a\", \"b\", \"\", \"c\"], \"x\", \"HELLO\", \"ac\")"},
        Case{"unicode_case", "'ǉubović'.title(), 'ÉTÉ'.lower(), 'straße'.upper()",
             "(\"ǈubović\", \"été\", \"STRAßE\")"},
        Case{"percent_mapping", "'%(a)s=%(b)d' % {'a': 'x', 'b': 2}", "\"x=2\""},
        Case{"percent_errors", "'%d' % 'x'", "error: %d format requires integer, not string"},
        Case{"dir_sorted", "dir([])", "[\"append\", \"clear\", \"extend\", \"index\", \"insert\", \"pop\", \"remove\"]"},
        Case{"getattr_bound_method", "getattr('a-b', 'split')('-'), hasattr([], 'nope')", "([\"a\", \"b\"], False)"},
        Case{"attribute_suggestion", "'x'.uper()", "error: string has no .uper field or method (did you mean .upper?)"},
        Case{"range_semantics", "list(range(10, 0, -3)), range(5)[1:4], len(range(0, 10, 3)), 6 in range(0, 10, 3)",
             "([10, 7, 4, 1], range(1, 4), 4, True)"},
        Case{"zip_and_reversed", "zip([1, 2], 'ab'.elems()), reversed((1, 2))", "([(1, \"a\"), (2, \"b\")], [2, 1])"},
        Case{"any_all", "any([0, '', 1]), all([]), all([1, 0])", "(True, True, False)"}),
    case_name);

// Without a print handler, `print` is expected to write its space-separated arguments plus a line
// feed to standard error. The program's value is still its last expression, 2.
TEST(Print, WritesTextAndLineFeedToStandardError) {
  ::testing::internal::CaptureStderr();
  std::string got = run_expr("print('hello', 1)\n2");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, "2");
  EXPECT_EQ(err, "hello 1\n");
}

// A handler given in `EvalOptions` receives each line without the trailing line feed, so `print()`
// arrives as an empty string. Nothing is expected on standard error.
TEST(Print, GoesToTheHandlerWhenOneIsGiven) {
  std::vector<std::string> lines;
  EvalOptions opts;
  opts.print = [&](std::string_view s) { lines.emplace_back(s); };
  Module m;
  auto r = exec("expression", "print('a', 'b', sep='-')\nprint()\n'x'", m, shared_starlark_globals(), opts);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->repr(), "\"x\"");
  EXPECT_EQ(lines, (std::vector<std::string>{"a-b", ""}));
}

// Freezing the dict is expected to freeze the list it holds as well. Each mutation attempt must
// then fail with its exact message.
TEST(Frozen, ValuesRefuseMutation) {
  Module m;
  Value list = m.heap().list({Value::integer(1)});
  Value dict = m.heap().dict({{m.heap().string("k"), list}});
  freeze(dict);
  EXPECT_TRUE(list.frozen());
  // Bound as a global of the module, so every program below sees the same frozen value.
  m.set("input", dict);
  for (const auto& [src, want] : std::vector<std::pair<std::string, std::string>>{
           {"input['k'].append(2)", "cannot append to frozen list"},
           {"input['x'] = 1", "cannot insert into frozen hash table"},
           {"input.clear()", "cannot clear frozen hash table"},
           {"l = input['k']\nl += [1]", "cannot apply += to frozen list"},
           {"input['k'][0] = 5", "cannot assign to element of frozen list"}}) {
    // The same module is reused across all five programs, so a failed run must not leave the value
    // altered for the next one.
    auto r = exec("expression", src, m, shared_starlark_globals());
    ASSERT_FALSE(r.ok()) << src;
    EXPECT_EQ(r.error().message, want) << src;
  }
  // Reading is fine, and copies are not frozen.
  auto r = exec("expression", "c = list(input['k'])\nc.append(2)\nc", m, shared_starlark_globals());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->repr(), "[1, 2]");
}

}  // namespace
