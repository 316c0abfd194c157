// The shared runtime: custom arithmetic with its non-finite and division-by-
// zero rules, zip_map, l1_normalize, the checks before each call, the
// parameter object and the full text of an error.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "velmora/jmespath/jmespath.hpp"

namespace jp = velmora::jmespath;

namespace {

// A parse failure is recorded, and a default Value is returned so the test can go on.
jp::Value json(std::string_view text) {
  jp::Result<jp::Value> v = jp::from_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : jp::Value();
}

// The input, output and optional map index are packed into a parameter object, and the expression
// is searched against it.
jp::Result<jp::Value> run(std::string_view expression, std::string_view input, jp::Value output = {},
                          std::optional<std::uint64_t> map = std::nullopt) {
  return jp::search_jmespath(expression, jp::parameter_object(json(input), std::move(output), map));
}

struct ArithmeticCase {
  const char* expression;
  const char* input;
  std::optional<double> expected;  // nullopt: the result is null
};

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

// EXPECT_EQ treats -0.0 and 0.0 as equal, so signbit is compared separately.
TEST_P(Arithmetic, GivesFloatOrNull) {
  const ArithmeticCase& c = GetParam();
  jp::Result<jp::Value> r = run(c.expression, c.input);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  if (!c.expected) {
    EXPECT_TRUE(r.value().is_null()) << jp::to_json_text(r.value());
    return;
  }
  ASSERT_TRUE(r.value().is_number());
  // Always a float, also when integral; the sign of zero matters.
  EXPECT_EQ(r.value().number_kind(), jp::NumberKind::Float);
  EXPECT_EQ(r.value().as_f64(), *c.expected);
  EXPECT_EQ(std::signbit(r.value().as_f64()), std::signbit(*c.expected));
}

// In this table, overflowing sums, products and quotients come back as 0.0, and dividing or taking
// mod by zero, even -0.0, gives null. mod takes the sign of the dividend, as in -7 mod 2 = -1.
INSTANTIATE_TEST_SUITE_P(
    Table, Arithmetic,
    ::testing::Values(ArithmeticCase{"add(input[0], input[1])", "[1, 2]", 3.0},
                      ArithmeticCase{"subtract(input[1], input[0])", "[1, 2]", 1.0},
                      ArithmeticCase{"multiply(input[0], input[1])", "[-1, 0]", -0.0},
                      ArithmeticCase{"subtract(input[0], input[1])", "[-0.0, 0]", -0.0},
                      ArithmeticCase{"add(input[0], input[1])", "[1e308, 1e308]", 0.0},
                      ArithmeticCase{"multiply(input[0], input[1])", "[1e200, 1e200]", 0.0},
                      ArithmeticCase{"multiply(input[0], input[1])", "[-1e200, 1e200]", 0.0},
                      ArithmeticCase{"divide(input[0], input[1])", "[1, 0]", std::nullopt},
                      ArithmeticCase{"divide(input[0], input[1])", "[1, -0.0]", std::nullopt},
                      ArithmeticCase{"divide(input[0], input[1])", "[0, 0]", std::nullopt},
                      ArithmeticCase{"mod(input[0], input[1])", "[1, 0]", std::nullopt},
                      ArithmeticCase{"divide(input[0], input[1])", "[1, 4]", 0.25},
                      ArithmeticCase{"divide(input[0], input[1])", "[1e308, 1e-10]", 0.0},
                      ArithmeticCase{"mod(input[0], input[1])", "[-7, 2]", -1.0},
                      ArithmeticCase{"mod(input[0], input[1])", "[7, -2]", 1.0},
                      ArithmeticCase{"mod(input[0], input[1])", "[5.5, 2]", 1.5},
                      // Integers beyond 2^53 are read as the nearest float.
                      ArithmeticCase{"add(input[0], `0`)", "[18446744073709551615]", 18446744073709551616.0},
                      ArithmeticCase{"add(input[0], input[1])", "[-9223372036854775808, 0.5]",
                                     -9223372036854775808.0}));

struct ValueCase {
  const char* expression;
  const char* input;
  const char* expected;  // JSON
};

class Vectors : public ::testing::TestWithParam<ValueCase> {};

// The results are compared as JSON text, not with operator==, so each number's serialized form
// must match as well as its value.
TEST_P(Vectors, GiveExpectedValue) {
  const ValueCase& c = GetParam();
  jp::Result<jp::Value> r = run(c.expression, c.input);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(jp::to_json_text(r.value()), jp::to_json_text(json(c.expected)));
}

// l1_normalize divides by the sum of absolute values: [1, -3] sums to 4, giving 0.25 and -0.75. An
// all-zero input gives equal shares of 1/n. zip_map takes as many rows as the longest list, pads
// shorter ones with null, and turns empty lists into [].
INSTANTIATE_TEST_SUITE_P(
    Table, Vectors,
    ::testing::Values(ValueCase{"l1_normalize(input)", "[]", "[]"},
                      ValueCase{"l1_normalize(input)", "[0, 0]", "[0.5, 0.5]"},
                      ValueCase{"l1_normalize(input)", "[-0.0, 0, 0]", "[0.3333333333333333, 0.3333333333333333, 0.3333333333333333]"},
                      ValueCase{"l1_normalize(input)", "[1, -3]", "[0.25, -0.75]"},
                      ValueCase{"l1_normalize(input)", "[2]", "[1.0]"},
                      // The sum overflows: quotients become zero, not NaN.
                      ValueCase{"l1_normalize(input)", "[1e308, 1e308]", "[0.0, 0.0]"},
                      ValueCase{"zip_map(&@, input)", "[[1, 2], [3]]", "[[1, 3], [2, null]]"},
                      ValueCase{"zip_map(&@, input)", "[]", "[]"},
                      ValueCase{"zip_map(&@, input)", "[[], []]", "[]"},
                      ValueCase{"zip_map(&add(@[0], @[1]), input)", "[[1, 2], [10, 20]]", "[11.0, 22.0]"},
                      // Results are kept in order, nulls included; custom functions work inside.
                      ValueCase{"zip_map(&@[1], input)", "[[1, 2], [3]]", "[3, null]"},
                      ValueCase{"zip_map(&sum(@), input)", "[[1, 2], [3, 4], [5, 6]]", "[9, 12]"},
                      ValueCase{"zip_map(&l1_normalize(@), input)", "[[1, 1], [3, 0]]", "[[0.25, 0.75], [1.0, 0.0]]"}));

struct ErrorCase {
  const char* expression;
  const char* input;
  jp::ErrorKind kind;
  const char* reason;
};

class CallChecks : public ::testing::TestWithParam<ErrorCase> {};

// Both the kind and the exact reason text must match.
TEST_P(CallChecks, FailBeforeTheBody) {
  const ErrorCase& c = GetParam();
  jp::Result<jp::Value> r = run(c.expression, c.input);
  ASSERT_FALSE(r.ok()) << jp::to_json_text(r.value());
  EXPECT_EQ(r.error().kind(), c.kind);
  EXPECT_EQ(r.error().reason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallChecks,
    ::testing::Values(
        ErrorCase{"add(input[0])", "[1, 2]", jp::ErrorKind::NotEnoughArguments,
                  "Runtime error: Not enough arguments: expected 2, found 1"},
        ErrorCase{"add(input[0], input[1], input[1])", "[1, 2]", jp::ErrorKind::TooManyArguments,
                  "Runtime error: Too many arguments: expected 2, found 3"},
        ErrorCase{"add('a', input[0])", "[1, 2]", jp::ErrorKind::InvalidType,
                  "Runtime error: Argument 0 expects type number, given string"},
        ErrorCase{"mod(input[0], input)", "[1, 2]", jp::ErrorKind::InvalidType,
                  "Runtime error: Argument 1 expects type number, given array"},
        ErrorCase{"l1_normalize(input)", "[1, \"a\"]", jp::ErrorKind::InvalidType,
                  "Runtime error: Argument 0 expects type array[number], given array"},
        ErrorCase{"l1_normalize(input[0])", "[1]", jp::ErrorKind::InvalidType,
                  "Runtime error: Argument 0 expects type array[number], given number"},
        ErrorCase{"l1_normalize()", "[1]", jp::ErrorKind::NotEnoughArguments,
                  "Runtime error: Not enough arguments: expected 1, found 0"},
        ErrorCase{"zip_map(input, input)", "[[1]]", jp::ErrorKind::InvalidType,
                  "Runtime error: Argument 0 expects type expref, given array"},
        ErrorCase{"zip_map(&@, input)", "[[1], 2]", jp::ErrorKind::InvalidType,
                  "Runtime error: Argument 1 expects type array[array], given array"},
        // The second row is [2, null]: the error of the inner call ends zip_map.
        ErrorCase{"zip_map(&add(@[0], @[1]), input)", "[[1, 2], [10]]", jp::ErrorKind::InvalidType,
                  "Runtime error: Argument 1 expects type number, given null"},
        ErrorCase{"sub(input[0], input[1])", "[1, 2]", jp::ErrorKind::UnknownFunction,
                  "Runtime error: Call to undefined function sub"}));

// The expected text is the reason, then "(line L, column C)", then the failing line, then a caret
// line of C spaces. Lines and columns count from zero, so column 8 in "input | sub(@)" puts the
// caret under the s.
TEST(ErrorText, ReasonPositionAndCaretLine) {
  struct Case {
    const char* expression;
    const char* input;
    const char* text;
  };
  const Case cases[] = {
      {"add(input[0])", "[1]",
       "Runtime error: Not enough arguments: expected 2, found 1 (line 0, column 0)\nadd(input[0])\n^\n"},
      {"input | sub(@)", "[1]",
       "Runtime error: Call to undefined function sub (line 0, column 8)\ninput | sub(@)\n        ^\n"},
      // Columns count code points, not bytes.
      {"'\xc3\xa9\xc3\xa9' | abs(@)", "[1]",
       "Runtime error: Argument 0 expects type number, given string (line 0, column 7)\n"
       "'\xc3\xa9\xc3\xa9' | abs(@)\n       ^\n"},
      // The caret line follows the failing line; the rest of the text comes after it.
      {"input\n  | zip_map(&add(@[0], @[1]), @)\n  | length(@)", "[[1, 2], [10]]",
       "Runtime error: Argument 1 expects type number, given null (line 1, column 13)\n"
       "input\n  | zip_map(&add(@[0], @[1]), @)\n             ^\n  | length(@)"},
      // Failing on the last line of a text without a final line feed.
      {"input\n| add(@, ]", "[1]",
       "Parse error: Unexpected ']' (line 1, column 9)\ninput\n| add(@, ]\n         ^\n"},
      {"input[::0]", "[1]", "Runtime error: Invalid slice (line 0, column 5)\ninput[::0]\n     ^\n"},
  };
  // ASSERT_FALSE stops the whole test at the first expression that unexpectedly succeeds.
  for (const Case& c : cases) {
    jp::Result<jp::Value> r = run(c.expression, c.input);
    ASSERT_FALSE(r.ok()) << c.expression;
    EXPECT_EQ(r.error().to_string(), c.text);
  }
}

TEST(ErrorText, FailureAtEndOfLineWithLineFeed) {
  // The line feed that ends the failing line is copied before the caret line.
  jp::Result<jp::Value> r = run("input.\n", "[1]");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line(), 1u);
  EXPECT_EQ(r.error().column(), 0u);
  EXPECT_EQ(r.error().to_string(), r.error().reason() + " (line 1, column 0)\ninput.\n\n^\n");
}

// The parameter object always has the keys input, map and output, listed in sorted order. An
// absent output or map reads as null, and a given map index reads back as an unsigned number.
TEST(ParameterObject, KeysInputMapOutput) {
  jp::Result<jp::Value> keys = run("keys(@)", "{\"b\": 1, \"a\": 2}");
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(jp::to_json_text(keys.value()), R"(["input","map","output"])");

  jp::Result<jp::Value> absent = run("[output, map, keys(input)]", "{\"b\": 1, \"a\": 2}");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(jp::to_json_text(absent.value()), R"([null,null,["a","b"]])");

  jp::Result<jp::Value> index = run("map", "1", {}, 2);
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index.value().number_kind(), jp::NumberKind::Unsigned);
  EXPECT_EQ(index.value().as_u64(), 2u);

  jp::Result<jp::Value> error = run("output.error", "1", json(R"({"error": {"code": 3}})"));
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(jp::to_json_text(error.value()), R"({"code":3})");
}

// Eight threads call shared_runtime at once and must all get the same address. The runtime must
// then hold 33 functions, custom and built-in ones among them.
TEST(SharedRuntime, BuiltOnceWithAllFunctions) {
  std::vector<const jp::Runtime*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &jp::shared_runtime(); });
  for (std::thread& t : threads) t.join();
  for (const jp::Runtime* r : seen) EXPECT_EQ(r, &jp::shared_runtime());

  const jp::Runtime& runtime = jp::shared_runtime();
  EXPECT_EQ(runtime.size(), 33u);
  for (const char* name : {"add", "subtract", "multiply", "divide", "mod", "zip_map", "l1_normalize", "sort_by"})
    EXPECT_NE(runtime.find(name), nullptr) << name;
}

// A failed compile must leave the shared runtime able to run the next expression. add returns the
// float 2.0.
TEST(SharedRuntime, SyntaxErrorLeavesRuntimeUsable) {
  EXPECT_FALSE(run("input[", "[1]").ok());
  jp::Result<jp::Value> r = run("add(input[0], `1`)", "[1]");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().as_f64(), 2.0);
}

}  // namespace
