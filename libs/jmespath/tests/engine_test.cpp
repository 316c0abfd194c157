// The engine beyond the compliance files: number kinds of the standard
// functions, exact number comparison, JSON text and events, the function
// table, and the depth budgets of parsing, evaluation and values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora/jmespath/jmespath.hpp"

namespace jp = velmora::jmespath;

namespace {

// Parses JSON text for a test. A text that fails to read records a non-fatal failure naming it and
// yields a default-constructed Value, so the calling test goes on.
jp::Value json(std::string_view text) {
  jp::Result<jp::Value> v = jp::from_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : jp::Value();
}

// The runtime with the built-in functions is made on the first call and shared by every later one.
// The static is initialized once, and the pointer is never deleted, so the runtime stays valid
// until the process ends. Tests that need other functions build their own Runtime instead.
const jp::Runtime& standard() {
  static const jp::Runtime* runtime = [] {
    auto* r = new jp::Runtime();
    r->register_builtins();
    return r;
  }();
  return *runtime;
}

// Compiles and searches in one step, returning a compile failure as the error, so callers check
// parse and evaluation errors through the same Result.
jp::Result<jp::Value> eval(const jp::Runtime& runtime, std::string_view expression, const jp::Value& data) {
  jp::Result<jp::Expression> e = runtime.compile(expression);
  if (!e.ok()) return e.error();
  return e.value().search(data);
}

// Data is given as JSON text and defaults to null, for expressions that use only literals.
jp::Result<jp::Value> eval(std::string_view expression, std::string_view data = "null") {
  return eval(standard(), expression, json(data));
}

struct NumberCase {
  const char* expression;
  const char* expected;                  // JSON text of the result
  // Left empty for cases whose result is null, which has no number kind.
  std::optional<jp::NumberKind> kind;    // checked when set
};

class NumberKinds : public ::testing::TestWithParam<NumberCase> {};

// The text alone cannot show every kind: a non-negative integer prints the same whether it is held
// as Unsigned or Signed. So the kind is compared as well when the case gives one.
TEST_P(NumberKinds, KeepIntegersIntegers) {
  const NumberCase& c = GetParam();
  jp::Result<jp::Value> r = eval(c.expression);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(jp::to_json_text(r.value()), c.expected);
  if (c.kind) {
    // Asserted first so that number_kind is only asked of a number.
    ASSERT_TRUE(r.value().is_number());
    EXPECT_EQ(r.value().number_kind(), *c.kind);
  }
}

using K = jp::NumberKind;

// length counts characters, not bytes: 'héllo' is six bytes and gives 5. abs of
// -9223372036854775808 is one above the largest signed value, so it must come back Unsigned. Sums
// stay exact integers while they fit (18446744073709551615 plus -1 gives 18446744073709551614) and
// turn Float once they overflow (plus 1). ceil and floor keep integer kinds and give a Float with
// .0 for fractional input. to_number gives null for an overflowing exponent and for text that is
// no JSON number (leading zero, leading space, bare dot, lone minus), while an underflowing one
// reads as 0.0.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberKinds,
    ::testing::Values(NumberCase{"length('h\xc3\xa9llo')", "5", K::Unsigned},
                      NumberCase{"length(`{\"a\": 1}`)", "1", K::Unsigned},
                      NumberCase{"abs(`-3`)", "3", K::Unsigned},
                      NumberCase{"abs(`-9223372036854775808`)", "9223372036854775808", K::Unsigned},
                      NumberCase{"abs(`-1.5`)", "1.5", K::Float},
                      NumberCase{"sum(`[1, 2, 3]`)", "6", K::Unsigned},
                      NumberCase{"sum(`[-5, 2]`)", "-3", K::Signed},
                      NumberCase{"sum(`[18446744073709551615, -1]`)", "18446744073709551614", K::Unsigned},
                      NumberCase{"sum(`[18446744073709551615, 1]`)", "1.8446744073709552e+19", K::Float},
                      NumberCase{"sum(`[1, 0.5]`)", "1.5", K::Float},
                      NumberCase{"sum(`[]`)", "0", K::Unsigned},
                      NumberCase{"ceil(`2`)", "2", K::Unsigned},
                      NumberCase{"floor(`-2`)", "-2", K::Signed},
                      NumberCase{"ceil(`1.5`)", "2.0", K::Float},
                      NumberCase{"floor(`-1.5`)", "-2.0", K::Float},
                      NumberCase{"avg(`[1, 2]`)", "1.5", K::Float},
                      NumberCase{"min(`[3, -1, 2]`)", "-1", K::Signed},
                      NumberCase{"max(`[1, 2.5, 2]`)", "2.5", K::Float},
                      NumberCase{"to_number('4')", "4", K::Unsigned},
                      NumberCase{"to_number('-4')", "-4", K::Signed},
                      NumberCase{"to_number('4.0')", "4.0", K::Float},
                      NumberCase{"to_number('18446744073709551616')", "1.8446744073709552e+19", K::Float},
                      NumberCase{"to_number('1e-400')", "0.0", K::Float},
                      NumberCase{"to_number('1e400')", "null", std::nullopt},
                      NumberCase{"to_number('01')", "null", std::nullopt},
                      NumberCase{"to_number(' 1')", "null", std::nullopt},
                      NumberCase{"to_number('1.')", "null", std::nullopt},
                      NumberCase{"to_number('-')", "null", std::nullopt}));

struct TextCase {
  const char* expression;
  const char* expected;  // JSON text of the result
};

// The same test serves the Comparison, Text and IndexBounds tables below.
class Results : public ::testing::TestWithParam<TextCase> {};

// Compact JSON text is compared exactly, so spacing, key order and how each number prints are part
// of every expected value.
TEST_P(Results, Match) {
  const TextCase& c = GetParam();
  jp::Result<jp::Value> r = eval(c.expression);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(jp::to_json_text(r.value()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Comparison, Results,
    ::testing::Values(TextCase{"`1` == `1.0`", "true"},
                      TextCase{"`[1, {\"a\": 2}]` == `[1.0, {\"a\": 2.0}]`", "true"},
                      TextCase{"`{\"a\": 1, \"b\": 2}` == `{\"b\": 2, \"a\": 1}`", "true"},
                      TextCase{"`{\"a\": 1}` == `{\"a\": 1, \"b\": null}`", "false"},
                      // 2^64 - 1 is below the float 2^64, though both round to the same float.
                      TextCase{"`18446744073709551615` < `1.8446744073709552e19`", "true"},
                      TextCase{"`9007199254740993` > `9007199254740992.0`", "true"},
                      TextCase{"`-1` < `0`", "true"},
                      TextCase{"`-9223372036854775808` < `18446744073709551615`", "true"},
                      TextCase{"'a' < 'b'", "null"},
                      TextCase{"sort(`[3, -1, 2.5, 18446744073709551615, -9223372036854775808]`)",
                               "[-9223372036854775808,-1,2.5,3,18446744073709551615]"},
                      TextCase{"sort(`[\"b\", \"\xc3\xa9\", \"B\", \"ab\"]`)", "[\"B\",\"ab\",\"b\",\"\xc3\xa9\"]"}));

// Floats print with a fractional digit ("1.0", "-0.0"). They print in plain form up to 1e15 and
// down to 0.00001, and with an exponent at 1e16 and at 1e-6. Objects are written compactly with
// sorted keys and escaped control characters. reverse keeps multi-byte characters whole. A key
// repeated in a hash keeps its last value. merge lets later objects win and gives {} with no
// arguments. The reverse result literal is split after \xa9 so that the next a is not read into
// that hex escape.
INSTANTIATE_TEST_SUITE_P(
    Text, Results,
    ::testing::Values(TextCase{"to_string(`1.0`)", "\"1.0\""},
                      TextCase{"to_string(`-0.0`)", "\"-0.0\""},
                      TextCase{"to_string(`1e15`)", "\"1000000000000000.0\""},
                      TextCase{"to_string(`1e16`)", "\"1e+16\""},
                      TextCase{"to_string(`0.00001`)", "\"0.00001\""},
                      TextCase{"to_string(`0.000001`)", "\"1e-6\""},
                      TextCase{"to_string(`2.5e-10`)", "\"2.5e-10\""},
                      TextCase{"to_string(`12.5`)", "\"12.5\""},
                      TextCase{"to_string(`{\"b\": [1, \"x\\n\\u0001\"], \"a\": null}`)",
                               R"("{\"a\":null,\"b\":[1,\"x\\n\\u0001\"]}")"},
                      TextCase{"keys(`{\"b\": 1, \"a\": 2, \"B\": 3, \"\xc3\xa9\": 4, \"ab\": 5}`)",
                               "[\"B\",\"a\",\"ab\",\"b\",\"\xc3\xa9\"]"},
                      TextCase{"reverse('a\xc3\xa9\xe2\x9c\x93')", "\"\xe2\x9c\x93\xc3\xa9" "a\""},
                      TextCase{"`{}` | {b: `1`, a: `2`, b: `3`}", "{\"a\":2,\"b\":3}"},
                      TextCase{"merge(`{\"a\": 1, \"b\": 1}`, `{\"a\": 2}`)", "{\"a\":2,\"b\":1}"},
                      TextCase{"merge()", "{}"},
                      TextCase{"&foo.bar", "\"<expression: foo.bar>\""}));

// One expected failure: the data as JSON text, with the exact error kind and message.
struct FailCase {
  const char* expression;
  const char* data;
  jp::ErrorKind kind;
  const char* message;
};

class Failures : public ::testing::TestWithParam<FailCase> {};

// The message after ASSERT_FALSE is only built when the assertion fails, that is when the search
// succeeded, so r.value() is read only then.
TEST_P(Failures, Message) {
  const FailCase& c = GetParam();
  jp::Result<jp::Value> r = eval(c.expression, c.data);
  ASSERT_FALSE(r.ok()) << jp::to_json_text(r.value());
  EXPECT_EQ(r.error().kind(), c.kind);
  EXPECT_EQ(r.error().message(), c.message);
}

// Argument and invocation numbers count from 0: in the sort_by case the second element's a is "x",
// hence invocation 1. An expression reference is not accepted where the type is any. Without the
// extra argument, the zero-step slice is evaluated and fails as InvalidSlice. A quoted name before
// parentheses is refused while parsing.
INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(
        FailCase{"not_null()", "null", jp::ErrorKind::NotEnoughArguments, "Not enough arguments: expected 1, found 0"},
        FailCase{"length(`1`)", "null", jp::ErrorKind::InvalidType,
                 "Argument 0 expects type array|object|string, given number"},
        FailCase{"sort(@)", "[1, \"a\"]", jp::ErrorKind::InvalidType,
                 "Argument 0 expects type array[number]|array[string], given array"},
        FailCase{"to_string(&a)", "null", jp::ErrorKind::InvalidType, "Argument 0 expects type any, given expref"},
        FailCase{"sort_by(@, &a)", "[{\"a\": 1}, {\"a\": \"x\"}]", jp::ErrorKind::InvalidReturnType,
                 "Argument 1 must return number but invocation 1 returned string"},
        FailCase{"min_by(@, &a)", "[{\"a\": true}]", jp::ErrorKind::InvalidReturnType,
                 "Argument 1 must return number|string but invocation 0 returned boolean"},
        // Arity is checked before the arguments run.
        FailCase{"abs(`1`, foo[::0])", "null", jp::ErrorKind::TooManyArguments,
                 "Too many arguments: expected 1, found 2"},
        FailCase{"abs(foo[::0])", "null", jp::ErrorKind::InvalidSlice, "Invalid slice"},
        FailCase{"\"abs\"(@)", "null", jp::ErrorKind::Parse, "Quoted identifiers cannot name functions"}));

// Index and slice numbers at and beyond the signed 64-bit limits.
INSTANTIATE_TEST_SUITE_P(
    IndexBounds, Results,
    ::testing::Values(TextCase{"`[1]`[9223372036854775807]", "null"},
                      TextCase{"`[1]`[-9223372036854775808]", "null"},
                      TextCase{"`[1, 2]`[-9223372036854775808:9223372036854775807]", "[1,2]"},
                      TextCase{"`[1, 2]`[::-9223372036854775808]", "[2]"},
                      TextCase{"`[1, 2]`[9223372036854775807:-9223372036854775808:-1]", "[2,1]"}));

// Numbers one past either signed 64-bit limit, or far beyond, are refused while parsing, in an
// index as in a slice start or step. The limits themselves parse and then index to null or clamp
// to the array, as the Results table of the same name shows.
INSTANTIATE_TEST_SUITE_P(
    IndexBounds, Failures,
    ::testing::Values(FailCase{"[9223372036854775808]", "[1]", jp::ErrorKind::Parse, "Number out of range"},
                      FailCase{"[-9223372036854775809]", "[1]", jp::ErrorKind::Parse, "Number out of range"},
                      FailCase{"[9223372036854775808:]", "[1]", jp::ErrorKind::Parse, "Number out of range"},
                      FailCase{"[::99999999999999999999]", "[1]", jp::ErrorKind::Parse, "Number out of range"}));

// register_builtins gives 26 names. Registering abs again keeps the count at 26, and searching
// abs('x') then runs the new body, whose "any" signature accepts the string.
TEST(Registry, RegisteringANameAgainReplacesIt) {
  jp::Runtime runtime;
  runtime.register_builtins();
  EXPECT_EQ(runtime.size(), 26u);
  runtime.register_function("abs", jp::Signature{"any"},
                            [](jp::Context&, std::span<const jp::Value>) -> jp::Result<jp::Value> {
                              return jp::Value::string("replaced");
                            });
  EXPECT_EQ(runtime.size(), 26u);
  jp::Result<jp::Value> r = eval(runtime, "abs('x')", jp::Value());
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r.value().as_string(), "replaced");
}

// An error made through ctx.error carries the position of the call. "fail" starts at offset 4 in
// "[@, fail()]", so the report gives column 4 and, after the source line, puts the caret under the
// f.
TEST(Registry, BodyErrorsPointAtTheCall) {
  jp::Runtime runtime;
  runtime.register_function("fail", jp::Signature{}, [](jp::Context& ctx, std::span<const jp::Value>) {
    return jp::Result<jp::Value>(ctx.error(jp::ErrorKind::Other, "refused"));
  });
  jp::Result<jp::Value> r = eval(runtime, "[@, fail()]", jp::Value::u64(0));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "Runtime error: refused (line 0, column 4)\n[@, fail()]\n    ^\n");
}

// Records every writer event as a short token followed by a space. Numbers are tagged u, i or f by
// the event that carried them, and string and key storage is ignored. Each end token carries the
// count the writer passed, so one string shows both order and sizes.
class CollectEvents final : public velmora::json::Handler {
 public:
  std::string out;
  velmora::json::Status null() override { return add("null"); }
  velmora::json::Status boolean(bool b) override { return add(b ? "true" : "false"); }
  velmora::json::Status u64(std::uint64_t n) override { return add("u" + std::to_string(n)); }
  velmora::json::Status i64(std::int64_t n) override { return add("i" + std::to_string(n)); }
  // std::to_string prints a double with six decimals, so 0.5 is recorded as f0.500000.
  velmora::json::Status f64(double d) override { return add("f" + std::to_string(d)); }
  velmora::json::Status string(std::string_view s, velmora::json::Storage) override {
    return add("'" + std::string(s) + "'");
  }
  velmora::json::Status begin_array() override { return add("["); }
  velmora::json::Status end_array(std::size_t n) override { return add("]" + std::to_string(n)); }
  velmora::json::Status begin_object() override { return add("{"); }
  velmora::json::Status key(std::string_view k, velmora::json::Storage) override { return add(std::string(k) + ":"); }
  velmora::json::Status end_object(std::size_t n) override { return add("}" + std::to_string(n)); }

 private:
  // Returns a default-constructed Status for every event.
  velmora::json::Status add(const std::string& s) {
    out += s;
    out += ' ';
    return {};
  }
};

// The object is written z, a, m, but its members come out in key order a, m, z. The expression
// reference is emitted as a string event, -2 as i64 and 0.5 as f64, and z holds the input [1].
// "}3" and "]4" are the member and element counts.
TEST(JsonEvents, OneEventPerValueInKeyOrder) {
  jp::Result<jp::Value> r = eval("{z: @, a: &length(@), m: [`-2`, `0.5`, `null`, `true`]}", "[1]");
  ASSERT_TRUE(r.ok());
  CollectEvents events;
  ASSERT_TRUE(jp::write_json(r.value(), events).ok());
  EXPECT_EQ(events.out,
            "{ a: '<expression: length(@)>' m: [ i-2 f0.500000 null true ]4 z: [ u1 ]1 }3 ");

  // Infinity and NaN have no JSON form and are written as null, and an i64 holding 7 is reported
  // through the u64 event.
  CollectEvents special;
  jp::Value v = jp::Value::array({jp::Value::f64(std::numeric_limits<double>::infinity()),
                                  jp::Value::f64(std::nan("")), jp::Value::i64(7)});
  ASSERT_TRUE(jp::write_json(v, special).ok());
  EXPECT_EQ(special.out, "[ null null u7 ]3 ");
}

// Concatenates n copies of s; n of 0 or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each source nests 300 levels of one construct: grouping, negation, list, hash, function call,
// filter, and a chain of == comparisons. f is not a registered function, yet the depth error is
// what compile reports. The last case shows that a comparison chain counts as nesting, unlike the
// flat chains in LongFlatChainsAreNotDeep.
TEST(Depth, DeepExpressionsFailToParse) {
  const std::string deep[] = {
      repeat("(", 300) + "a" + repeat(")", 300),
      repeat("!", 300) + "a",
      repeat("[", 300) + "a" + repeat("]", 300),
      repeat("{a: ", 300) + "a" + repeat("}", 300),
      repeat("f(", 300) + "a" + repeat(")", 300),
      repeat("a[?", 300) + "b" + repeat("]", 300),
      "a" + repeat(" == a", 300),
  };
  for (const std::string& source : deep) {
    jp::Result<jp::Expression> e = standard().compile(source);
    // Only the first 20 characters are printed, since the sources run to hundreds.
    ASSERT_FALSE(e.ok()) << source.substr(0, 20);
    EXPECT_EQ(e.error().message(), "Expression nested too deeply");
  }
  // Nesting up to the budget is fine.
  EXPECT_TRUE(standard().compile(repeat("(", 100) + "a" + repeat(")", 100)).ok());
}

// 120 levels pass both the parse budget and evaluation. The calls return 7 unchanged, the lists
// wrap 7 120 times, and the 120 [0] steps unwrap it again.
TEST(Depth, NestingWithinTheBudgetEvaluates) {
  const std::string nested[] = {
      repeat("not_null(", 120) + "@" + repeat(")", 120),
      repeat("[", 120) + "@" + repeat("]", 120) + repeat("[0]", 120),
      repeat("(", 120) + "@" + repeat(")", 120),
  };
  for (const std::string& source : nested) {
    jp::Result<jp::Value> r = eval(source, "7");
    ASSERT_TRUE(r.ok()) << source.substr(0, 20) << ": " << r.error().message();
    EXPECT_EQ(jp::to_json_text(r.value()), "7");
  }
}

// Chains 5000 steps long of field access, pipes, ||, && and indexes do not count as depth, so each
// compiles and searches. Against this data a.a.a already gives null and the rest of the chain runs
// on null; only success is checked.
TEST(Depth, LongFlatChainsAreNotDeep) {
  const std::string chains[] = {
      "a" + repeat(".a", 5000),
      "a" + repeat(" | a", 5000),
      "a" + repeat(" || a", 5000),
      "a" + repeat(" && a", 5000),
      "a" + repeat("[0]", 5000),
  };
  jp::Value data = json(R"({"a": {"a": 1}})");
  for (const std::string& source : chains) {
    jp::Result<jp::Value> r = eval(standard(), source, data);
    EXPECT_TRUE(r.ok()) << source.substr(0, 20) << ": " << r.error().message();
  }
}

TEST(Depth, ValuesBuiltTooDeepFail) {
  // Each [@] wraps the value once more: 255 levels are allowed, 256 are not.
  jp::Result<jp::Value> ok = eval("[@]" + repeat(" | [@]", 254), "1");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  // A scalar has depth 0 and each array around it adds one, so 255 wraps of 1 give 255.
  EXPECT_EQ(ok.value().depth(), 255u);
  // One more wrap, the 256th, goes past the limit.
  jp::Result<jp::Value> deep = eval("[@]" + repeat(" | [@]", 255), "1");
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().kind(), jp::ErrorKind::TooDeep);
  // The same holds for what a function returns.
  jp::Runtime runtime;
  // A runtime with no built-ins and only wrap, which puts its argument in a one-element array. 301
  // wraps pass 255 and fail the same way.
  runtime.register_function("wrap", jp::Signature{"any"}, [](jp::Context&, std::span<const jp::Value> args) {
    return jp::Result<jp::Value>(jp::Value::array({args[0]}));
  });
  jp::Result<jp::Value> by_function = eval(runtime, "wrap(@)" + repeat(" | wrap(@)", 300), jp::Value());
  ASSERT_FALSE(by_function.ok());
  EXPECT_EQ(by_function.error().kind(), jp::ErrorKind::TooDeep);
}

TEST(Size, SearchesThatBuildTooMuchFail) {
  // Each stage doubles the value, its halves shared: 24 stages weigh 2^25 values.
  const std::string doubling = "@" + repeat(" | [@, @]", 24);
  jp::Result<jp::Value> r = eval(doubling, "1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), jp::ErrorKind::TooLarge);
  // The error points at the stage where the count goes over. "@" takes one character and each " |
  // [@, @]" takes nine, so the 24th stage begins at 1 + 23 × 9 = 208 and its '[' sits at 211.
  EXPECT_EQ(r.error().to_string(),
            "Runtime error: Search builds too many values (line 0, column 211)\n" + doubling + "\n" +
                std::string(211, ' ') + "^\n");
  // Twenty stages stay within the budget, and the outer array has 2 elements.
  jp::Result<jp::Value> fits = eval("@" + repeat(" | [@, @]", 20) + " | length(@)", "1");
  ASSERT_TRUE(fits.ok()) << fits.error().to_string();
  EXPECT_EQ(jp::to_json_text(fits.value()), "2");
  // What map keeps from an expression reference counts as well: 4096 results of 2^12 each.
  std::vector<jp::Value> numbers(4096, jp::Value::u64(1));
  // Each map call of 12 doublings fits alone; it is the 4096 results kept together that go over.
  r = eval(standard(), "map(&(@" + repeat(" | [@, @]", 12) + "), @)", jp::Value::array(std::move(numbers)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), jp::ErrorKind::TooLarge);
}

TEST(Interrupt, HookStopsLongSearches) {
  // Every leaf gives null and is dropped, so nothing is built: 4^16 steps for a few bytes.
  const std::string expression = "[@, @, @, @]" + repeat("[][@, @, @, @]", 15) + "[].missing";
  jp::Result<jp::Expression> compiled = standard().compile(expression);
  ASSERT_TRUE(compiled.ok());
  int calls = 0;
  jp::SearchOptions options;
  // True on the third call only. calls is captured by reference so the test can see how often the
  // hook ran.
  options.interrupt = [&calls] { return ++calls == 3; };
  jp::Result<jp::Value> r = compiled.value().search(json("1"), options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), jp::ErrorKind::Interrupted);
  EXPECT_EQ(r.error().message(), "Search interrupted");
  // Exactly 3: once the hook says stop, the search asks it no more.
  EXPECT_EQ(calls, 3);
  // A hook that never stops is asked about once per 4096 steps and changes nothing.
  calls = 0;
  // ++calls == 0 is false for every count from 1 up, so this hook never stops the search.
  options.interrupt = [&calls] { return ++calls == 0; };
  std::vector<jp::Value> items(10000, json(R"({"a": 1})"));
  r = standard().compile("[*].a | length(@)").value().search(jp::Value::array(std::move(items)), options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(jp::to_json_text(r.value()), "10000");
  // 10000 elements cross at least two 4096-step marks; the upper bound leaves room for other steps
  // the search counts.
  EXPECT_GE(calls, 2);
  EXPECT_LE(calls, 5);
}

TEST(Depth, InputAtTheJsonLimitFitsInTheParameterObject) {
  // 127 levels is the most a JSON text may hold; wrapped in the parameter object it still searches.
  std::string text = repeat("[", 127) + repeat("]", 127);
  jp::Value input = json(text);
  jp::Result<jp::Value> r = jp::search_jmespath("[input]", jp::parameter_object(input, {}, std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // 127 nested arrays give depth 127, and the list made by [input] adds one.
  EXPECT_EQ(r.value().depth(), 128u);
}

TEST(Depth, DeepInputIsRefused) {
  jp::Value v = jp::Value::u64(1);
  // Built directly, 500 levels deep, without the JSON reader, which would refuse them.
  for (int i = 0; i < 500; ++i) v = jp::Value::array({v});
  jp::Result<jp::Value> r = eval(standard(), "@", v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), jp::ErrorKind::TooDeep);
  CollectEvents events;
  // Writing fails on the same value, not only searching it.
  EXPECT_FALSE(jp::write_json(v, events).ok());
  // Literals are bounded by the JSON reader.
  EXPECT_FALSE(standard().compile("`" + repeat("[", 200) + repeat("]", 200) + "`").ok());
}

TEST(Values, ObjectsSortKeysAndKeepTheLastOfEqualKeys) {
  // b is given twice: the later 3 wins and the members come out sorted.
  jp::Value o = jp::Value::object({{"b", jp::Value::u64(1)}, {"a", jp::Value::u64(2)}, {"b", jp::Value::u64(3)}});
  ASSERT_EQ(o.as_object().size(), 2u);
  EXPECT_EQ(o.as_object()[0].key, "a");
  EXPECT_EQ(o.as_object()[1].key, "b");
  EXPECT_EQ(o.find("b")->as_u64(), 3u);
  // find returns a pointer, null for an absent key.
  EXPECT_EQ(o.find("c"), nullptr);
  EXPECT_EQ(o.depth(), 1u);
}

TEST(Values, FieldLookupsInSmallAndLargeObjects) {
  // Up to 8 members are scanned, more are searched by halves: both find every key and no other.
  for (int size : {0, 1, 7, 8, 9, 40}) {
    std::vector<jp::Member> members;
    // 11 shares no factor with any size tested, so i * 11 % size runs over 0 to size-1 once each
    // in scrambled order: for size 9, i = 1, 2, 3 give k2, k4, k6. Key k(i * 11 % size) holds i.
    // With size 0 the loop never runs, so no modulo by zero is reached.
    for (int i = 0; i < size; ++i) members.push_back({"k" + std::to_string(i * 11 % size), jp::Value::u64(i)});
    jp::Value o = jp::Value::object(members);
    for (int i = 0; i < size; ++i) {
      const jp::Value* found = o.find("k" + std::to_string(i * 11 % size));
      ASSERT_NE(found, nullptr) << size;
      EXPECT_EQ(found->as_u64(), static_cast<std::uint64_t>(i));
    }
    // The misses are a prefix of every key, the first name past the range, and the empty key.
    EXPECT_EQ(o.find("k"), nullptr);
    EXPECT_EQ(o.find("k" + std::to_string(size)), nullptr);
    EXPECT_EQ(o.find(""), nullptr);
  }
}

TEST(Values, FilledContainersEqualBuiltOnes) {
  // Three slots; slot 1 is never set and compares equal to null.
  jp::ArrayFill items(3);
  items.items()[0] = jp::Value::string("x");
  items.items()[2] = json("[[1]]");
  jp::Value array = items.take();
  EXPECT_TRUE(array == json(R"(["x", null, [[1]]])"));
  EXPECT_EQ(array.depth(), 3u);
  // The weight matches that of the same array read from JSON text.
  EXPECT_EQ(array.weight(), json(R"(["x", null, [[1]]])").weight());

  jp::ObjectFill fill(2);
  fill.members()[0] = {"a", array};
  fill.members()[1] = {"b", jp::Value::boolean(true)};
  jp::Value object = fill.take();
  // Members set as a, b equal an object read as b, a, since key order does not count for equality.
  EXPECT_TRUE(object == json(R"({"b": true, "a": ["x", null, [[1]]]})"));
  EXPECT_EQ(object.find("a")->as_array().size(), 3u);
  // The object adds one level to the array's 3.
  EXPECT_EQ(object.depth(), 4u);

  // A zero-size fill takes to an empty container, which is not truthy.
  EXPECT_FALSE(jp::ArrayFill(0).take().truthy());
  EXPECT_FALSE(jp::ObjectFill(0).take().truthy());
  // A fill dropped untaken frees what it holds (the sanitizer build checks).
  jp::ObjectFill dropped(1);
  dropped.members()[0] = {"a long key beyond the short-string buffer", jp::Value::string("v")};
}

}  // namespace
