// The language core: the dialect, the value of a module, big ints, scopes and closures, and the
// interpreter's bounds.
#include <gtest/gtest.h>

#include <random>

#include "support.hpp"

using namespace velmora::starlark;
using velmora::starlark::testing::run_std;
using velmora::starlark::testing::starts_with;

namespace {

// One table row, shared by every parameterised suite in this file. Each row is run through
// `run_std`, the standard environment.
struct Case {
  const char* name;
  const char* source;
  // The repr of the result, or "error: <part of the message>", or "parse error: <part>".
  const char* want;
};

// `got` must start with the same prefix as `want`, so a runtime error never satisfies a
// parse-error expectation, and the reverse also holds. Neither prefix begins the other, so the
// order of the loop does not matter. After the prefix, only a substring has to match.
void check(const Case& c) {
  std::string got = run_std(c.source);
  std::string want = c.want;
  for (const char* prefix : {"parse error: ", "error: "}) {
    if (starts_with(want, prefix)) {
      ASSERT_TRUE(starts_with(got, prefix)) << c.name << ": got " << got;
      // The prefix's length is taken from the string itself, so both prefixes use the same code.
      EXPECT_NE(got.find(want.substr(std::string(prefix).size())), std::string::npos)
          << c.name << ": got " << got << ", want " << want;
      return;
    }
  }
  // Exact comparison of the result's repr, with the source printed on a mismatch.
  EXPECT_EQ(got, want) << c.name << "\n" << c.source;
}

// Names must be unique within an instantiation and use only letters, digits and underscores, as
// gtest requires.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// Found by gtest through argument-dependent lookup when printing a failing parameter, so only the
// name appears.
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ----- dialect: what the parser accepts and refuses -----

class Dialect : public ::testing::TestWithParam<Case> {};
// Every row of both instantiations goes through the same `check`. A refused row expects "parse
// error: ", so failing at run time instead would not pass.
TEST_P(Dialect, Source) { check(GetParam()); }

// Each construct must be rejected by the parser before anything runs. Examples are f-strings,
// positional-only parameters, bytes literals, `while`, chained comparisons, tabs, leading zeros
// and float literals that overflow.
INSTANTIATE_TEST_SUITE_P(
    Refused, Dialect,
    ::testing::Values(
        Case{"fstring", "f'x{1}'", "parse error: f-strings are not supported"},
        Case{"raw_fstring", "rf\"x\"", "parse error: f-strings are not supported"},
        Case{"positional_only", "def f(a, /, b):\n  pass", "parse error: positional-only parameters"},
        Case{"positional_only_last", "def f(a, /):\n  pass", "parse error: positional-only parameters"},
        Case{"bytes", "b'x'", "parse error: bytes literals are not supported"},
        Case{"while", "while True:\n  pass", "parse error: keyword `while` is reserved"},
        Case{"chained_comparison", "0 < 1 < 2", "parse error: not associative"},
        Case{"return_outside_def", "return 1", "parse error: return statement not within a function"},
        Case{"break_outside_loop", "break", "parse error: break not in a loop"},
        Case{"load_in_def", "def f():\n  load('m', 'x')", "parse error: load statement within a function"},
        Case{"duplicate_param", "def f(a, a):\n  pass", "parse error: duplicate parameter: a"},
        Case{"required_after_optional", "def f(a=1, b):\n  pass", "parse error: may not follow optional"},
        Case{"bare_star_alone", "def f(*):\n  pass", "parse error: bare * must be followed"},
        Case{"positional_after_named", "f(x=1, 2)", "parse error: positional argument may not follow named"},
        Case{"tab_indent", "if True:\n\tpass", "parse error: tab characters"},
        Case{"lambda_tuple_in_comprehension", "[x for x in 1, 2]", "parse error: unparenthesized tuple"},
        Case{"trailing_comma_loop_vars", "for a, b, in []:\n  pass", "parse error: trailing comma"},
        Case{"bad_escape", "'\\q'", "parse error: invalid escape sequence"},
        Case{"non_ascii_hex_escape", "'\\xff'", "parse error: non-ASCII hex escape"},
        Case{"surrogate", "'\\ud800'", "parse error: invalid Unicode code point"},
        Case{"leading_zero", "0123", "parse error: leading zeros"},
        Case{"huge_float", "1e400", "parse error: floating-point literal too large"},
        Case{"unterminated", "'abc", "parse error: unterminated string literal"},
        Case{"bad_unindent", "if True:\n    x = 1\n  y = 2", "parse error: unindent does not match"},
        Case{"annotated_without_value", "x: int", "parse error: an annotated variable needs a value"}),
    case_name);

// Constructs the parser accepts, checked by their evaluated result. `load` parses but fails at run
// time, since nothing can be loaded. Assigning an attribute parses but fails on a list.
// Multiplying a string by -1 gives the empty string.
INSTANTIATE_TEST_SUITE_P(
    Accepted, Dialect,
    ::testing::Values(
        Case{"def_defaults", "def f(a, b=2):\n  return a + b\nf(1), f(1, 3), f(b=5, a=1)", "(3, 4, 6)"},
        Case{"varargs_kwargs", "def f(a, *args, **kw):\n  return a, args, kw\nf(1, 2, 3, x=4)",
             "(1, (2, 3), {\"x\": 4})"},
        Case{"keyword_only", "def f(a, *, b, c=3):\n  return a + b + c\nf(1, b=2)", "6"},
        Case{"keyword_only_positionally", "def f(a, *, b):\n  return b\nf(1, 2)", "error: accepts 1 positional argument (2 given)"},
        Case{"lambda", "(lambda x, y=2: x * y)(4)", "8"},
        Case{"load_parses_then_fails", "load('other.star', 'x', y='z')", "error: cannot load \"other.star\""},
        Case{"toplevel_if", "x = 1\nif x > 0:\n  y = 'pos'\nelif x < 0:\n  y = 'neg'\nelse:\n  y = 'zero'\ny", "\"pos\""},
        Case{"toplevel_for_break_continue",
             "t = 0\nfor i in range(10):\n  if i % 2:\n    continue\n  if i > 6:\n    break\n  t += i\nt", "12"},
        Case{"pass", "def f():\n  pass\nf()", "None"},
        Case{"augmented_toplevel", "x = 5\nx -= 2\nx *= 3\nx //= 2\nx", "4"},
        Case{"unpacking", "a, (b, [c, d]) = 1, (2, [3, 4])\n[a, b, c, d]", "[1, 2, 3, 4]"},
        Case{"assign_index", "d = {}\nd['k'] = [0, 0]\nd['k'][1] = 7\nd['k'][1] += 1\nd", "{\"k\": [0, 8]}"},
        Case{"assign_attribute_parses", "x = []\nx.y = 1", "error: cannot set .y field of list value"},
        Case{"nested_comprehension", "[(x, y) for x in range(3) if x for y in 'ab'.elems() if y != 'a']",
             "[(1, \"b\"), (2, \"b\")]"},
        Case{"dict_comprehension", "{k: len(k) for k in ['a', 'bb']}", "{\"a\": 1, \"bb\": 2}"},
        Case{"conditional", "[('even' if n % 2 == 0 else 'odd') for n in (1, 2)]", "[\"odd\", \"even\"]"},
        Case{"slices", "'abcdef'[1:5:2], [0, 1, 2, 3][::-1], (1, 2, 3)[-2:]", "(\"bd\", [3, 2, 1, 0], (2, 3))"},
        Case{"annotations", "def f(x: int, y: str = 'a') -> str:\n  return y * x\nz: str = f(2)\nz", "\"aa\""},
        Case{"semicolons", "a = 1; b = 2; a + b", "3"},
        Case{"line_continuation", "x = 1 + \\\n  2\nx", "3"},
        Case{"raw_and_triple_strings", "r'a\\nb' + '''x\ny''' + \"\\u0041\\x42\\101\"", "\"a\\\\nbx\\nyABA\""},
        Case{"int_literals", "0x1F, 0o17, 0b101, 0XfF", "(31, 15, 5, 255)"},
        Case{"repetition", "'' * 88, 'ab' * 3, [] * 5, [1, 2] * 2, 2 * (0,), 'x' * -1", "(\"\", \"ababab\", [], [1, 2, 1, 2], (0, 0), \"\")"},
        Case{"float_literals", "1., .5, 1e3, 1.5e-3", "(1.0, 0.5, 1000.0, 0.0015)"},
        Case{"docstring_and_comments", "def f():\n  \"\"\"doc\"\"\"\n  # comment\n  return 1\nf()", "1"}),
    case_name);

// ----- the value of a module: its last statement when that is an expression -----

class LastStatement : public ::testing::TestWithParam<Case> {};
// The module's value is the value of its final top-level statement only when that statement is an
// expression. An assignment, `if`, `def`, empty source or comments-only source gives None.
// `x.append(2)` is an expression whose own value is None.
TEST_P(LastStatement, Value) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rule, LastStatement,
    ::testing::Values(Case{"assignment_then_expression", "x = 1\nx + 1", "2"},
                      Case{"expression_then_assignment", "1 + 1\ny = 3", "None"},
                      Case{"empty", "", "None"},
                      Case{"only_comments", "# nothing\n\n", "None"},
                      Case{"none_constant", "None", "None"},
                      Case{"if_last", "if True:\n  1", "None"},
                      Case{"def_last", "def f():\n  return 1", "None"},
                      Case{"call_last", "x = [1]\nx.append(2)", "None"},
                      Case{"semicolon_last", "1; 2", "2"},
                      Case{"tuple_last", "1, 'a'", "(1, \"a\")"}),
    case_name);

// ----- ints of any size -----

class BigInts : public ::testing::TestWithParam<Case> {};
// Ints have no fixed width, and results move between small and big forms transparently.
TEST_P(BigInts, Value) { check(GetParam()); }

// 3037000500^2 = 9223372037000250000, which is just past 2^63-1. Floor division and modulo round
// toward negative infinity, and the remainder takes the divisor's sign: -7 // 2 is -4 and -7 % 2
// is 1. Comparing an int with a float is exact: 2^53+1 is greater than float(2^53). A float equal
// to an int finds the same dict key. 1 << 512 is refused as a shift count. Squaring 2^500 twenty
// times would need 2^(500*2^20), so it fails with "int too large". In hex, 2^64 is 1 followed by
// 16 zeros.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, BigInts,
    ::testing::Values(
        Case{"two_pow_64", "1 << 64", "18446744073709551616"},
        Case{"below_min_i64", "-(1 << 63) - 1", "-9223372036854775809"},
        Case{"min_i64_stays_small", "-(1 << 63)", "-9223372036854775808"},
        Case{"overflow_add", "9223372036854775807 + 1", "9223372036854775808"},
        Case{"overflow_mul", "3037000500 * 3037000500", "9223372037000250000"},
        Case{"negate_min", "-(-9223372036854775807 - 1)", "9223372036854775808"},
        Case{"floordiv_min_by_minus_one", "(-9223372036854775807 - 1) // -1", "9223372036854775808"},
        Case{"back_to_small", "(1 << 64) - (1 << 64) + 5", "5"},
        Case{"big_floordiv_mod", "(1 << 70) // -3, (1 << 70) % -3", "(-393530540239137101142, -2)"},
        Case{"small_floordiv_mod", "-7 // 2, -7 % 2, 7 // -2, 7 % -2", "(-4, 1, -4, -1)"},
        Case{"bitwise_big", "((1 << 70) | 1) & ~1, (1 << 70) ^ -1, -(1 << 70) >> 69", "(1180591620717411303424, -1180591620717411303425, -2)"},
        Case{"mix_with_float", "(1 << 64) + 0.5", "1.8446744073709552e+19"},
        Case{"exact_comparison", "(1 << 53) + 1 > float(1 << 53), (1 << 53) + 1 == (1 << 53) + 1.0", "(True, False)"},
        Case{"float_int_equal_hash", "{1 << 64: 'a'}[float(1 << 64)], {3: 'b'}[3.0]", "(\"a\", \"b\")"},
        Case{"true_division", "(1 << 64) / 2", "9.223372036854776e+18"},
        Case{"int_of_float", "int(1e20), int(-2.5)", "(100000000000000000000, -2)"},
        Case{"too_big_for_float", "float(1 << 500 << 500 << 100)", "error: int too large to convert to float"},
        Case{"too_big_for_float_mix", "(1 << 500 << 500 << 100) * 1.0", "error: int too large to convert to float"},
        Case{"int_from_text", "int('-123456789012345678901234567890'), int('ff', 16)", "(-123456789012345678901234567890, 255)"},
        Case{"big_literal", "123456789012345678901234567890 % 1000", "890"},
        Case{"hex_big_literal", "0x1000000000000001 * 0x1000000000000001", "1329227995784915875209650069494038529"},
        Case{"shift_limit", "1 << 512", "error: shift count too large"},
        Case{"negative_shift", "1 >> -1", "error: negative shift count"},
        Case{"division_by_zero", "(1 << 64) // 0", "error: integer division by zero"},
        Case{"modulo_by_zero", "5 % 0", "error: integer modulo by zero"},
        Case{"float_division_by_zero", "1 / 0", "error: floating-point division by zero"},
        Case{"runaway_growth", "x = 1 << 500\nfor i in range(20):\n  x = x * x\nx", "error: int too large"},
        Case{"format", "'%d %x %o' % (1 << 64, -(1 << 64), 1 << 64)",
             "\"18446744073709551616 -10000000000000000 2000000000000000000000\""}),
    case_name);

// ----- edge cases that once went wrong: substring tests, title case, ranges longer than 2^63,
// identifier characters, and text search, replacement and splitting on long inputs -----

class EdgeCases : public ::testing::TestWithParam<Case> {};
// Runs the same `check` on boundary cases in string methods, ranges and identifiers.
TEST_P(EdgeCases, Value) { check(GetParam()); }

// A range longer than 2^63 reports its length as a big int, 2^64-1, and can be indexed and sliced
// at positions past int64. In the out-of-range message, the valid indices are -(2^64-1) through
// 2^64-2. Replacing '' inserts at every boundary, so 'abc' has 4 and gives "-a-b-c-". The size of
// the result is computed before building it: 100000 + 100001*100000 = 10000200000 elements for the
// first oversized case, and 100000*100000 = 10^10 for the second. In `search_long_patterns`, t
// matches once, at 50000, and ends exactly at the end of s.
INSTANTIATE_TEST_SUITE_P(
    Fixed, EdgeCases,
    ::testing::Values(
        // S[start:end] is "" when start > end, and "" has the empty prefix and suffix.
        Case{"affix_of_empty_region",
             "'abc'.startswith('', 2, 1), 'abc'.endswith('', 2, 1), 'abc'.startswith('a', 2, 1), "
             "'abc'.endswith(('x', ''), 3, 0)",
             "(True, True, False, True)"},
        // Upper or title case only after an uncased character, lower case only after a cased one.
        Case{"istitle_tests_case",
             "['\\u00df'.istitle(), '\\u0138'.istitle(), '\\u0149'.istitle(), 'A\\u03d2'.istitle(), "
             "'Hello \\u00dfworld'.istitle(), '\\u01c5ungla'.istitle(), 'Hello, World!'.istitle(), "
             "'HAL-9000'.istitle()]",
             "[False, False, False, False, False, True, True, False]"},
        Case{"range_length_beyond_int64", "len(range(-(1 << 63), (1 << 63) - 1)), len(range((1 << 63) - 1, -(1 << 63), -1))",
             "(18446744073709551615, 18446744073709551615)"},
        Case{"range_ends",
             "range(-5, (1 << 63) - 1)[-1], range(-(1 << 63), 0)[0], range(-(1 << 63), (1 << 63) - 1, 3)[-1]",
             "(9223372036854775806, -9223372036854775808, 9223372036854775804)"},
        Case{"range_positions_beyond_int64",
             "r = range(-(1 << 63), (1 << 63) - 1)\n"
             "r[1 << 63], r[-(1 << 64) + 1], (1 << 63) - 2 in r, (1 << 63) - 1 in r, r[(1 << 63) + 5:][0]",
             "(0, -9223372036854775808, True, False, 5)"},
        Case{"range_slices_beyond_int64",
             "r = range(-(1 << 63), (1 << 63) - 1)\n"
             "len(r[::2]), r[::2][-1], len(r[::-1]), r[::-1][-1], list(r[::1 << 63]), r[::2]",
             "(9223372036854775808, 9223372036854775806, 18446744073709551615, -9223372036854775808, "
             "[-9223372036854775808, 0], range(-9223372036854775808, 9223372036854775808, 2))"},
        Case{"range_index_out_of_range", "range(-(1 << 63), (1 << 63) - 1)[-(1 << 64)]",
             "error: range index -18446744073709551616 out of range [-18446744073709551615:18446744073709551614]"},
        Case{"identifier_letters_and_digits", "\u00e9 = 1\n\u03c02 = \u00e9 + 1\n_x\u0663 = \u03c02\n_x\u0663", "2"},
        Case{"identifier_zero_width_space", "a\u200b = 1", "parse error: unexpected character U+200B"},
        Case{"identifier_combining_mark", "e\u0301 = 1", "parse error: unexpected character U+0301"},
        Case{"identifier_digit_first", "\u0663x = 1", "parse error: unexpected character U+0663"},
        Case{"byte_order_mark", "\ufeff1", "parse error: unexpected character U+FEFF"},
        Case{"not_utf8", "a\xff = 1", "parse error: unexpected character (byte 0xFF)"},
        Case{"search_long_patterns",
             "s = 'a' * 100000 + 'b'\nt = 'a' * 50000 + 'b'\n"
             "s.find(t), s.rfind(t), t in s, s.count(t), len(s.split(t)[0]), s.split(t)[1:], "
             "s.rsplit(t, 1)[0] == 'a' * 50000, s.partition(t)[2], s.rpartition(t)[0] == 'a' * 50000, s.index(t), "
             "s.rindex(t), s.replace(t, 'x')[-2:], ('a' * 1000).rfind('a' * 500 + 'b')",
             "(50000, 50000, True, 1, 50000, [\"\"], True, \"\", True, 50000, 50000, \"ax\", -1)"},
        Case{"replace_counts", "'abc'.replace('', '-'), 'abc'.replace('', '-', 2), 'aaa'.replace('a', 'bb', 2), "
                               "'a\\u00e9'.replace('', '.'), 'aaa'.replace('aa', '')",
             "(\"-a-b-c-\", \"-a-bc\", \"bbbba\", \".a.\u00e9.\", \"a\")"},
        // The size of a replacement is known before it is built: an oversized one fails at once.
        Case{"replace_refused_at_once", "('x' * 100000).replace('', 'y' * 100000)",
             "error: replace: result too large (10000200000 elements)"},
        Case{"replace_growth_refused_at_once", "('x' * 100000).replace('x', 'y' * 100000)",
             "error: replace: result too large (10000000000 elements)"},
        Case{"strip_long_cut_set", "s = ('ab' * 50000).strip('c' * 100000 + 'ba')\nlen(s), 'xyzabcx'.strip('zyx'), 'a\u00e9b'.rstrip('b\u00e9')",
             "(0, \"abc\", \"a\")"},
        Case{"whitespace_split", "' a\\u3000b\\t\\n c  '.split(), ' a b  c '.split(None, 1), ' a b  c '.rsplit(None, 1)",
             "([\"a\", \"b\", \"c\"], [\"a\", \"b  c \"], [\" a b\", \"c\"])"}),
    case_name);

// Substring search against a direct oracle, on short strings of two letters where periodic
// patterns (the hard cases of linear-time search) are common.
TEST(EdgeCases, SearchAgreesWithDirectSearch) {
  // The fixed seed gives the same 3000 pairs on every run; `std::mt19937`'s sequence is fixed by
  // the C++ standard.
  std::mt19937 rng(7);
  Module module;
  Heap& heap = module.heap();
  std::vector<Value> pairs;
  std::vector<std::pair<std::string, std::string>> texts;
  for (int k = 0; k < 3000; ++k) {
    // The length is drawn from [0, max] by `rng() % (max + 1)`. Each character is then 'b' when
    // `rng() % 3` is 0, about one in three, and 'a' otherwise. The two-letter alphabet makes
    // repetitive patterns and overlapping matches common.
    auto random_text = [&](std::size_t max) {
      std::string t(rng() % (max + 1), 'a');
      for (char& c : t) c = rng() % 3 ? 'a' : 'b';
      return t;
    };
    std::string s = random_text(40), sub = random_text(9);
    // An empty pattern is replaced because the oracle loop below advances by `t.size()`. With size
    // 0, `find` would return the same position forever.
    if (sub.empty()) sub = "a";
    // All pairs go into one list bound as `input`, so a single `exec` evaluates all 3000 in one
    // comprehension.
    pairs.push_back(heap.tuple({heap.string(s), heap.string(sub)}));
    texts.emplace_back(s, sub);
  }
  module.set("input", heap.list(std::move(pairs)));
  auto r = exec("expression", "[(s.find(t), s.rfind(t), s.count(t), len(s.rsplit(t)), t in s) for s, t in input]",
                module, velmora::starlark::testing::standard_globals());
  ASSERT_TRUE(r.ok()) << r.error().render();
  auto results = r->items();
  ASSERT_EQ(results.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const auto& [s, t] = texts[k];
    std::int64_t count = 0;
    // Counts non-overlapping matches by restarting the search just past each match. For s "aaa"
    // and t "aa", the match at 0 moves the search to 2, which finds nothing, so the count is 1.
    for (std::size_t p = s.find(t); p != std::string::npos; p = s.find(t, p + t.size())) ++count;
    // Maps `std::string::npos` to -1, the Starlark result for "not found", so both sides compare
    // as `int64`.
    auto f = [](std::size_t p) { return p == std::string::npos ? std::int64_t{-1} : static_cast<std::int64_t>(p); };
    auto got = results[k].items();
    EXPECT_EQ(got[0].to_i64(), f(s.find(t))) << s << " / " << t;
    EXPECT_EQ(got[1].to_i64(), f(s.rfind(t))) << s << " / " << t;
    EXPECT_EQ(got[2].to_i64(), count) << s << " / " << t;
    // `rsplit` with no limit splits at every non-overlapping match, so it yields one more piece
    // than the count.
    EXPECT_EQ(got[3].to_i64(), count + 1) << s << " / " << t;
    EXPECT_EQ(got[4].as_bool(), s.find(t) != std::string::npos) << s << " / " << t;
  }
}

// ----- scopes and closures -----

class Scopes : public ::testing::TestWithParam<Case> {};
// Name binding: closures, comprehension scopes, globals, and the refusal of recursion.
TEST_P(Scopes, Value) { check(GetParam()); }

// A closure reads the variable's current value, not the value when it was defined, so `get_x` sees
// 1 and then 2. A default parameter binds early. In `[x for _ in [3] for x in x]`, the second `x`
// already belongs to the comprehension and is unbound. Only the first iterable is evaluated
// outside. Recursion is refused even when it is indirect, but two functions that merely name each
// other are fine.
INSTANTIATE_TEST_SUITE_P(
    Binding, Scopes,
    ::testing::Values(
        Case{"closure_sees_later_assignment",
             "def f(x):\n  res = []\n  def get_x():\n    res.append(x)\n  get_x()\n  x = 2\n  get_x()\n  return res\nf(1)",
             "[1, 2]"},
        Case{"stateful_closure",
             "def counter():\n  n = [0]\n  def inc():\n    n[0] += 1\n    return n[0]\n  return inc\nc = counter()\nc(), c(), c()",
             "(1, 2, 3)"},
        Case{"three_levels",
             "def a(x):\n  def b():\n    def c():\n      return x * 10\n    return c\n  return b\na(4)()()",
             "40"},
        Case{"lambda_captures_parameter", "def make(k):\n  return lambda v: v + k\n[make(1)(1), make(10)(1)]", "[2, 11]"},
        Case{"late_binding_in_comprehension", "fs = [lambda: i for i in range(3)]\n[f() for f in fs]", "[2, 2, 2]"},
        Case{"default_binds_early", "fs = [lambda i=i: i for i in range(3)]\n[f() for f in fs]", "[0, 1, 2]"},
        Case{"comprehension_does_not_leak", "x = 1\n_ = [x for x in [2]]\nx", "1"},
        Case{"comprehension_block_is_whole",
             "x = [1, 2]\n[x for _ in [3] for x in x]", "error: local variable x referenced before assignment"},
        Case{"first_iterable_outside", "x = [[1, 2]]\n[x for x in x for y in x]", "[[1, 2], [1, 2]]"},
        Case{"local_shadows_global", "g = 123\ndef f():\n  g = 1\n  return g\n[f(), g]", "[1, 123]"},
        Case{"local_before_assignment",
             "def f():\n  y = x\n  x = 1\nf()", "error: local variable x referenced before assignment"},
        Case{"inner_uninitialised_cell",
             "def g():\n  def inner():\n    return x\n  if False:\n    x = 0\n  return inner()\ng()",
             "error: local variable x referenced before assignment"},
        Case{"global_before_assignment", "def f():\n  return g\nf()\ng = 1",
             "error: global variable g referenced before assignment"},
        Case{"global_forward_reference", "def f():\n  return g\ng = 1\nf()", "1"},
        Case{"undefined_name", "def f():\n  if False:\n    nope()", "error: undefined: nope"},
        Case{"undefined_suggestion", "lenn([])", "error: undefined: lenn (did you mean len?)"},
        Case{"shadow_builtin", "len = 3\nlen + 2", "5"},
        Case{"shadowed_builtin_used_early", "y = len\nlen = 3", "error: global variable len referenced before assignment"},
        Case{"global_reassignment", "x = 1\nx = x + 1\nx += 1\nx", "3"},
        Case{"for_variable_is_local", "def f():\n  for g in (1, 2, 3):\n    pass\n  return g\nf()", "3"},
        Case{"recursion_refused", "def fib(n):\n  return n if n < 2 else fib(n - 1) + fib(n - 2)\nfib(5)",
             "error: function fib called recursively"},
        Case{"indirect_recursion_refused", "def a(n):\n  return b(n)\ndef b(n):\n  return a(n) if n else 0\na(1)",
             "error: function a called recursively"},
        Case{"mutual_definition_is_fine", "def a(n):\n  return b(n) if n else 'a'\ndef b(n):\n  return n\na(0), a(5)",
             "(\"a\", 5)"},
        Case{"nested_def_same_name_ok", "def f():\n  def f():\n    return 1\n  return f()\nf()", "1"}),
    case_name);

// ----- bounds: each ends in an error, never a crash -----

std::string repeat(const std::string& s, int n) {
  // Builds the deep and long test sources below.
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 127 levels of brackets are accepted and 128 are refused, so the limit falls between them. For
// lists, only the first three characters of the long repr are compared. Unary minus, `not`,
// attribute chains, calls, conditional expressions and subscripts each count as nesting too. Each
// must give the nesting error rather than exhausting the stack.
TEST(Bounds, ParserNesting) {
  EXPECT_EQ(run_std(repeat("(", 127) + "1" + repeat(")", 127)), "1");
  EXPECT_EQ(run_std(repeat("[", 127) + repeat("]", 127)).substr(0, 3), "[[[");
  for (const std::string& src : {repeat("(", 128) + "1" + repeat(")", 128), repeat("[", 5000) + repeat("]", 5000),
                                 repeat("-", 5000) + "1", repeat("not ", 5000) + "True",
                                 "x = 1\n" + repeat("x.y", 1) + repeat(".y", 5000),
                                 repeat("f(", 3000) + repeat(")", 3000),
                                 "x = " + repeat("1 if True else ", 3000) + "1",
                                 "x = [0]\nx" + repeat("[0]", 5000)}) {
    std::string got = run_std(src);
    EXPECT_TRUE(starts_with(got, "parse error: code is nested too deeply")) << got.substr(0, 200);
  }
  std::string blocks;
  // Indentation grows by one space per level, so 200 nested `if` blocks are valid layout, and only
  // the depth causes the refusal.
  for (int i = 0; i < 200; ++i) blocks += std::string(static_cast<std::size_t>(i) * 1, ' ') + "if True:\n";
  blocks += std::string(200, ' ') + "pass\n";
  EXPECT_TRUE(starts_with(run_std(blocks), "parse error: code is nested too deeply"));
}

// 20000 chained binary operators are a flat left-associative chain, not nesting. Both chains must
// parse and evaluate, giving 20000 and True.
TEST(Bounds, LongChainsAreNotNesting) {
  // A long flat expression is not deep.
  EXPECT_EQ(run_std("x = 0" + repeat(" + 1", 20000) + "\nx"), "20000");
  EXPECT_EQ(run_std("x = True" + repeat(" and True", 20000) + "\nx"), "True");
}

// Every function in the chain has a distinct name, so the recursion check never fires. Only the
// call-depth limit can stop it, 50 calls past `kMaxCallDepth`, with an error that mentions "too
// deep".
TEST(Bounds, CallDepth) {
  std::string src;
  const int n = kMaxCallDepth + 50;
  for (int i = 0; i < n; ++i) src += "def f" + std::to_string(i) + "():\n  return f" + std::to_string(i + 1) + "()\n";
  src += "def f" + std::to_string(n) + "():\n  return 0\nf0()";
  std::string got = run_std(src);
  EXPECT_TRUE(starts_with(got, "error: ")) << got;
  EXPECT_NE(got.find("too deep"), std::string::npos) << got;
  // A chain well within the limit runs.
  src.clear();
  // Each of f0 to f99 adds 1 to the result of the next, and f100 returns 0, so f0 returns 100.
  for (int i = 0; i < 100; ++i) src += "def f" + std::to_string(i) + "():\n  return f" + std::to_string(i + 1) + "() + 1\n";
  src += "def f100():\n  return 0\nf0()";
  EXPECT_EQ(run_std(src), "100");
}

// These values are built 300 levels deep by a loop, which the parser's nesting limit cannot catch.
// `str`, `repr`, `==`, `<` and hashing each walk the value and must stop with a recursion-depth
// error.
TEST(Bounds, ValueNesting) {
  const std::string deep_list = "x = []\nfor i in range(300):\n  x = [x]\n";
  const std::string deep_tuple = "t = ()\nfor i in range(300):\n  t = (t,)\n";
  const std::string deep_dict = "d = {}\nfor i in range(300):\n  d = {'k': d}\n";
  for (const std::string& src :
       {deep_list + "str(x)", deep_list + "x == x", deep_list + "x < [x]", deep_tuple + "{t: 1}",
        deep_tuple + "repr(t)", deep_dict + "d == d", deep_dict + "str(d)"}) {
    std::string got = run_std(src);
    EXPECT_TRUE(starts_with(got, "error: maximum recursion depth exceeded")) << src << " -> " << got.substr(0, 100);
  }
  // 126 levels are fine.
  EXPECT_EQ(run_std("x = []\nfor i in range(126):\n  x = [x]\nlen(str(x))"), "254");
}

TEST(Bounds, Cycles) {
  // Printing a self-containing list or dict shows the repeated container as [...] or {...}.
  // Comparing a self-containing list with itself is expected to hit the depth error instead.
  EXPECT_EQ(run_std("x = [1, 2]\nx.append(x)\nstr(x)"), "\"[1, 2, [...]]\"");
  EXPECT_EQ(run_std("d = {}\nd['self'] = d\nstr(d)"), "\"{\\\"self\\\": {...}}\"");
  EXPECT_TRUE(starts_with(run_std("x = []\nx.append(x)\nx == x"), "error: maximum recursion depth exceeded"));
  // A cycle through a dict and a list, left for the heap to release.
  EXPECT_EQ(run_std("a = []\nb = {'a': a}\na.append(b)\nlen(a)"), "1");
}

// Each program asks for a result of around 2^30 elements or bytes, or far more. For example, [1] *
// 2^20 repeated 2^10 times gives 2^30 elements, and 70 joined copies of 2^24 bytes give about
// 1.17e9 bytes. Each must fail with an error.
TEST(Bounds, Materialisation) {
  // Each is refused before the memory is taken.
  for (const char* src : {"'x' * (1 << 40)", "[0] * (1 << 31)", "(0,) * (1 << 31)", "list(range(1 << 40))",
                          "tuple(range(1 << 40))", "sorted(range(1 << 40))", "reversed(range(1 << 40))",
                          "enumerate(range(1 << 40))", "'ab' * 600000000", "'x' * (1 << 64)",
                          "x = [1] * (1 << 20)\nx * (1 << 10)", "s = 'x' * (1 << 24)\n''.join([s] * 70)"}) {
    std::string got = run_std(src);
    EXPECT_TRUE(starts_with(got, "error: ")) << src << " -> " << got.substr(0, 100);
  }
  // A range is not materialised.
  EXPECT_EQ(run_std("r = range(1 << 62)\nlen(r), r[-1], (1 << 61) in r"), "(4611686018427387904, 4611686018427387903, True)");
}

// 10000 iterations each create a string, two lists and a dict. The count is taken after `exec`
// returns, while the module is still alive, so it must already have dropped to the last `y`, what
// `y` holds, and the constants.
TEST(Heap, GarbageIsReleasedDuringEvaluation) {
  Module module;
  auto r = exec("expression", "for i in range(10000):\n  y = [str(i), {'k': [i]}]\nlen(y)", module,
                velmora::starlark::testing::standard_globals());
  ASSERT_TRUE(r.ok()) << r.error().render();
  // Only a few objects survive: the last `y` and what it holds, and the string constants.
  EXPECT_LT(module.heap().object_count(), 20u);
}

// The chain of 200000 lists is far deeper than the 300 levels that stop the walks in
// `ValueNesting`. It is also built by a loop rather than by nested source.
TEST(Heap, DeepChainsAndCyclesAreReleased) {
  // Releasing a chain far deeper than any walk budget must not recurse; cycles go with the heap.
  Module module;
  auto r = exec("expression",
                "x = []\nfor i in range(200000):\n  x = [x]\nc = []\nc.append(c)\nd = {}\nd['d'] = [d, c]\nlen(x)", module,
                velmora::starlark::testing::standard_globals());
  ASSERT_TRUE(r.ok()) << r.error().render();
  // While `x` is bound, the whole chain is still held, so more than 200000 objects are present.
  EXPECT_GT(module.heap().object_count(), 200000u);
  // Replacing `x` with a default `Value` drops the only reference to the head of the chain. The
  // count must then fall below 100, while the cycles `c` and `d` stay bound.
  module.set("x", Value());
  EXPECT_LT(module.heap().object_count(), 100u);
}

}  // namespace
