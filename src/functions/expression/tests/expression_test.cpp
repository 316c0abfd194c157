// Expressions compiled into their target types: the one-or-many rules of JMESPath and Starlark
// results, the specials, the conversions out of and into Starlark, input value compilation and
// the caches of parsed programs. Results are shown as the dicts they write back as (Python
// repr), or as the error text.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completions/message/compile.hpp"
#include "functions/expression/program_cache.hpp"
#include "functions/expression/runtime.hpp"
#include "functions/expression/starlark.hpp"
#include "functions/expression/targets.hpp"
#include "serialization/tests/reading.hpp"

namespace velmora::functions {
namespace {

namespace msg = velmora::agent::completions::message;
using serialization::testing::read_on;
using serialization::testing::Road;
using serialization::testing::written;

// Registers the environment with gtest when this file is initialized, so its set-up runs once
// before any test here; gtest takes ownership of the pointer, and the constant exists only so the
// call runs.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// Reads JSON text on the JSON road the way inputs are read. A read failure is only a non-fatal
// test failure naming the text and its error, so the test goes on with the index-6 alternative
// built from `false`.
InputValue input_of(const std::string& json) {
  auto read = read_on<InputValue>(Road::json, json);
  EXPECT_TRUE(read) << json << ": " << (read ? "" : read.error());
  return read ? std::move(read).value() : InputValue(std::in_place_index<6>, false);
}

// Shorthands for expressions whose source is JMESPath or Starlark text; specials are built with
// `Expression::of_special` instead.
Expression jmespath(std::string source) { return Expression::jmespath(std::move(source)); }
Expression starlark(std::string source) { return Expression::starlark(std::move(source)); }

// The written result or the error text.
template <class T>
std::string shown(ExprResult<T> result) {
  // The error text on failure, or the value's written form, which the case tables show in Python
  // repr such as `{'a': 2, 'b': 1}` or `True`.
  if (!result) return result.error().text();
  return written(result.value());
}

// Compiles `expression` against `input` (JSON text), optionally with an output and a map index.
struct Compile {
  // Aggregate fields, so `Compile{"[1]"}` sets only the input; output and map stay empty until
  // assigned.
  std::string input = "{}";
  // JSON text of a task output. When empty, expressions see `output` as null or None (see `1 if
  // output == None and map == None else 0`).
  std::optional<std::string> output;
  // The map index. Without it, `map` is null, as the sorted key list `['input', 'map', 'output']`
  // and the empty `[output, map]` result show.
  std::optional<std::uint64_t> map;

  // Compiles to exactly one value of `T` with `compile_one`, so a result that yields zero values
  // or several gives "expected one value, found many".
  template <class T>
  std::string one(const Expression& expression) const {
    const InputValue in = input_of(input);
    std::optional<TaskOutputOwned> out;
    // The output is read only when set, and it lives in this frame because its address goes into
    // the parameters. A set output that fails to read is not reported through `input_of`.
    if (output) out = read_on<TaskOutputOwned>(Road::json, *output).value();
    const ExpressionParams params{in, out ? &*out : nullptr, map};
    return shown(compile_one<T>(expression, params));
  }
  template <class T>
  std::string many(const Expression& expression) const {
    // Uses `compile_one_or_many`, so nulls are dropped and zero or several values are accepted; an
    // output is never passed here.
    const InputValue in = input_of(input);
    const ExpressionParams params{in, nullptr, map};
    return shown(compile_one_or_many<T>(expression, params));
  }
};

// One table row: an expression and the exact text `shown` must produce for it.
struct Case {
  Expression expression;
  const char* result;
};

// The text given when a result fits neither one value of the target nor a list of such values; for
// example, the string `'a'` when the target is bool.
constexpr const char* kOneOrMany = "data did not match any variant of untagged enum OneOrMany";
// The text for zero values or more than one, after nulls are dropped from a list result.
constexpr const char* kOneValue = "expected one value, found many";
// The text when the target has no such special, or when the special does not apply to the given
// input or output.
constexpr const char* kUnsupported = "unsupported special expression";

// The JMESPath cases first try the result as one value of the target, then as a list of values
// with nulls dropped. So `[null, true]` leaves one `true`, while `null`, `[]` and `[null]` leave
// none, and `[true, false]` leaves two. Bool has no special, so every special is unsupported for
// it.
TEST(ExpressionCompilation, OneValueRulesOfJmespathResults) {
  const Compile c;
  const std::vector<Case> booleans = {
      {jmespath("`true`"), "True"},        {jmespath("`[true]`"), "True"},
      {jmespath("`[null, true]`"), "True"}, {jmespath("`null`"), kOneValue},
      {jmespath("`[]`"), kOneValue},       {jmespath("`[null]`"), kOneValue},
      {jmespath("`[true, false]`"), kOneValue}, {jmespath("'a'"), kOneOrMany},
      {jmespath("`1`"), kOneOrMany},
      {Expression::of_special(Special::output), kUnsupported},
      {Expression::of_special(Special::input), kUnsupported},
  };
  for (const Case& k : booleans) EXPECT_EQ(c.one<bool>(k.expression), k.result) << k.expression.source;

  // Here `input.items` holds three elements, so both the `length` call and the items-output-length
  // special give 3.
  const Compile items{R"({"items":[1,2,3]})"};
  // JMESPath reaches the whole 64-bit range (2^64 - 1 passes). Negative numbers are rejected, and
  // so are non-integral numbers and even `3.0`. A missing member is null, so it yields zero
  // values.
  const std::vector<Case> counts = {
      {jmespath("length(input.items)"), "3"},
      {jmespath("`[2]`"), "2"},
      {jmespath("`18446744073709551615`"), "18446744073709551615"},
      {jmespath("`-1`"), kOneOrMany},
      {jmespath("`2.5`"), kOneOrMany},
      {jmespath("`3.0`"), kOneOrMany},
      {jmespath("add(`1`, `2`)"), kOneOrMany},
      {jmespath("input.missing"), kOneValue},
      {Expression::of_special(Special::input_items_output_length), "3"},
  };
  for (const Case& k : counts) EXPECT_EQ(items.one<std::uint64_t>(k.expression), k.result) << k.expression.source;
  // The special needs an object input with an `items` array. An array input is unsupported, while
  // an empty `items` array counts 0.
  EXPECT_EQ(Compile{"[1]"}.one<std::uint64_t>(Expression::of_special(Special::input_items_output_length)),
            kUnsupported);
  EXPECT_EQ(Compile{R"({"items":[]})"}.one<std::uint64_t>(Expression::of_special(Special::input_items_output_length)),
            "0");

  // Each value must itself be a list. `[null, [1, 2]]` drops the null and keeps one list, but in
  // `[1, null]` the remaining 1 is not a list.
  const std::vector<Case> splits = {
      {jmespath("`[[1, 2], [3]]`"), "[[1, 2], [3]]"},
      {jmespath("`[]`"), "[]"},
      {jmespath("`[null, [1, 2]]`"), "[1, 2]"},
      {jmespath("`[1, null]`"), kOneOrMany},
      {jmespath("`null`"), kOneValue},
  };
  for (const Case& k : splits) EXPECT_EQ(c.one<std::vector<InputValue>>(k.expression), k.result) << k.expression.source;

  // Through `many`, a list that is a valid value stays one value, as `[1, 2]` does. A list holding
  // null is not a valid value, so it is read as many values with the nulls dropped: `[1, null]`
  // leaves just 1, and `null` leaves none. A null inside an object fits neither form.
  const std::vector<Case> spread = {
      {jmespath("`[1, 2]`"), "[1, 2]"},
      {jmespath("`[1, null]`"), "1"},
      {jmespath("`[null, 1, 2]`"), "[1, 2]"},
      {jmespath("`null`"), "[]"},
      {jmespath("`{\"a\": null}`"), kOneOrMany},
  };
  for (const Case& k : spread) EXPECT_EQ(c.many<InputValueExpression>(k.expression), k.result) << k.expression.source;

  // Text target: one string, alone or among nulls.
  const std::vector<Case> texts = {
      {jmespath("'s'"), "'s'"},          {jmespath("`[\"s\"]`"), "'s'"},
      {jmespath("`[null, \"s\"]`"), "'s'"}, {jmespath("`[\"a\", \"b\"]`"), kOneValue},
      {jmespath("`[null]`"), kOneValue},  {jmespath("`{}`"), kOneOrMany},
      {jmespath("`[\"a\", 1]`"), kOneOrMany}, {Expression::of_special(Special::input), kUnsupported},
  };
  // A string target takes one string, alone or among nulls. Two strings give the one-value error,
  // and a non-string element gives the mismatch error.
  for (const Case& k : texts) EXPECT_EQ(c.one<std::string>(k.expression), k.result) << k.expression.source;
  // A null result is dropped like any null, so an optional string target never receives an empty
  // optional from JMESPath.
  EXPECT_EQ(c.one<std::optional<std::string>>(jmespath("`null`")), kOneValue);
  EXPECT_EQ(c.one<std::optional<std::string>>(jmespath("'r'")), "'r'");
}

// Runtime errors carry the position and a caret line under the source. `add` is a known function
// that checks its argument count, while `sub` is undefined.
TEST(ExpressionCompilation, JmespathErrorsAndParameters) {
  const Compile pair{"[1, 2]"};
  EXPECT_EQ(pair.one<std::uint64_t>(jmespath("add(input[0])")),
            "Runtime error: Not enough arguments: expected 2, found 1 (line 0, column 0)\nadd(input[0])\n^\n");
  EXPECT_EQ(pair.one<std::string>(jmespath("sub(input[0], input[1])")),
            "Runtime error: Call to undefined function sub (line 0, column 0)\nsub(input[0], input[1])\n^\n");
  // Only the prefix is checked, since the rest of a parse error message holds position details.
  EXPECT_EQ(pair.one<std::string>(jmespath("input[")).substr(0, 12), "Parse error:");
  // The parameter object: keys sorted, output and map null when absent, the index when mapped.
  EXPECT_EQ(Compile{}.one<std::vector<InputValue>>(jmespath("keys(@)")), "['input', 'map', 'output']");
  EXPECT_EQ(Compile{}.many<InputValueExpression>(jmespath("[output, map]")), "[]");
  Compile mapped;
  mapped.map = 4;
  EXPECT_EQ(mapped.one<std::uint64_t>(jmespath("map")), "4");
  // Objects built by JMESPath come out with their keys sorted.
  EXPECT_EQ(Compile{R"({"b":1,"a":2})"}.one<InputValue>(jmespath("input")), "{'a': 2, 'b': 1}");
  Compile with_output;
  with_output.output = R"({"error":{"x":"y"}})";
  // An error output is seen by JMESPath as an object under `error`, so `output.error.x` reaches
  // its members.
  EXPECT_EQ(with_output.one<std::string>(jmespath("output.error.x")), "'y'");
}

// The input holds 2^63 - 1 and 0.5 so the last case can check that both reach Starlark unchanged.
// A program's result is the value of its final expression statement. A program that ends in an
// assignment, or is empty, yields nothing, which the one-value rule rejects.
TEST(ExpressionCompilation, StarlarkResultRule) {
  const Compile c{R"({"n":9223372036854775807,"f":0.5})"};
  const std::vector<Case> counts = {
      {starlark("[1, None, 2]"), kOneValue},
      {starlark("[7]"), "7"},
      {starlark("x = 1\nx + 1"), "2"},
      {starlark("1 + 1\ny = 3"), kOneValue},
      {starlark(""), kOneValue},
      {starlark("-1"), "starlark conversion error: expected non-negative int"},
      {starlark("'a'"), "starlark conversion error: expected int"},
      {starlark("3.0"), "starlark conversion error: expected int"},
      {starlark("True"), "starlark conversion error: expected int"},
      {starlark("1 if input['n'] == 9223372036854775807 and input['f'] == 0.5 else 0"), "1"},
      {starlark("1 if output == None and map == None else 0"), "1"},
  };
  for (const Case& k : counts) EXPECT_EQ(c.one<std::uint64_t>(k.expression), k.result) << k.expression.source;
  // The same null-dropping as JMESPath, so `[None]` and `None` both give an empty list under
  // `many`.
  EXPECT_EQ(c.many<std::uint64_t>(starlark("[1, None, 2]")), "[1, 2]");
  EXPECT_EQ(c.many<std::uint64_t>(starlark("[None]")), "[]");
  EXPECT_EQ(c.many<std::uint64_t>(starlark("None")), "[]");
  // Once the list is taken as many values, each element must convert, so the int 1 fails the bool
  // conversion and no count error is given.
  EXPECT_EQ(c.one<bool>(starlark("[True, 1]")), "starlark conversion error: expected bool");
  EXPECT_EQ(c.many<std::string>(starlark("['a', 'b']")), "['a', 'b']");
  EXPECT_EQ(c.one<std::string>(starlark("[None, 's']")), "'s'");
  EXPECT_EQ(c.one<std::string>(starlark("['a', 1]")), "starlark conversion error: expected string");
  EXPECT_EQ(c.one<std::string>(starlark("None")), kOneValue);
  EXPECT_EQ(c.one<std::vector<InputValue>>(starlark("[[1, 2], [3]]")), "[[1, 2], [3]]");
  // `[1, None]` is not a valid input value (it holds None), so it is read as many values, and the
  // single remaining 1 is taken.
  EXPECT_EQ(c.one<InputValue>(starlark("[1, None]")), "1");
  EXPECT_EQ(c.one<msg::RichContentExpression>(starlark("'hi'")), "'hi'");
  EXPECT_EQ(c.one<msg::RichContentExpression>(starlark("[{'type': 'text', 'text': 'a'}]")),
            "[{'type': 'text', 'text': 'a'}]");
  EXPECT_EQ(c.many<msg::RichContentExpression>(starlark("['a', 'b']")), "['a', 'b']");

  // Parse errors name the file "expression"; `load` parses and fails when run.
  for (const char* source : {"f'x'", "def f(a, /):\n  return a\nf(1)", "1 +"}) {
    // `rfind(prefix, 0) == 0` is a starts-with test. f-strings, positional-only parameters and an
    // unfinished expression are all refused at parse time, and the message names the file
    // `expression`.
    EXPECT_EQ(c.one<std::uint64_t>(starlark(source)).rfind("starlark parse error: expression:", 0), 0u) << source;
  }
  // `load` gets past parsing and fails only when evaluated, so its error is an evaluation error.
  EXPECT_EQ(c.one<std::uint64_t>(starlark("load('m', 'x')\n1")).rfind("starlark evaluation error: ", 0), 0u);
  // Keyword-only parameters with type annotations, nested loops with augmented assignment, and
  // lambdas all run: 2 + 3 gives 5, and 4 * 2 gives 8.
  EXPECT_EQ(c.one<std::uint64_t>(starlark("def f(*, k: int) -> int:\n  return k\nf(k = 3)")), "3");
  EXPECT_EQ(c.one<std::uint64_t>(starlark("s = 0\nfor i in range(4):\n  if i > 1:\n    s += i\ns")), "5");
  EXPECT_EQ(c.one<std::uint64_t>(starlark("(lambda x: x * 2)(4)")), "8");
}

// A number becomes a scalar output, a list of numbers becomes a vector and a list of number lists
// a matrix, with ints written as floats. Other JSON-like values, including mixed depths, strings,
// bools, 1e30 and 1 << 100, become `{'error': value}`. Values with no JSON form, such as infinity,
// tuples, int keys and self-containing lists, are conversion errors.
TEST(ExpressionCompilation, ValuesOutOfStarlark) {
  const Compile c;
  const std::vector<Case> outputs = {
      {starlark("0.25"), "0.25"},
      {starlark("[]"), "[]"},
      {starlark("[1, 0.5]"), "[1.0, 0.5]"},
      {starlark("[[1, 2], []]"), "[[1.0, 2.0], []]"},
      {starlark("[[1], 2]"), "{'error': [[1], 2]}"},
      {starlark("['a']"), "{'error': ['a']}"},
      {starlark("True"), "{'error': True}"},
      {starlark("1e30"), "{'error': 1e+30}"},
      {starlark("{'k': [1, 2.5, None, True], 'm': -1}"), "{'error': {'k': [1, 2.5, None, True], 'm': -1}}"},
      {starlark("2 * 9223372036854775807 + 2"), "1.8446744073709552e+19"},
      {starlark("1 << 100"), "{'error': 1.2676506002282294e+30}"},
      {starlark("1e308 * 10"), "starlark conversion error: unsupported type: float"},
      {starlark("(1, 2)"), "starlark conversion error: unsupported type: tuple"},
      {starlark("{1: 2}"), "starlark conversion error: expected string key"},
      {starlark("x = []\nx.append(x)\nx"), "starlark conversion error: recursion limit exceeded"},
  };
  for (const Case& k : outputs) EXPECT_EQ(c.one<TaskOutputOwned>(k.expression), k.result) << k.expression.source;

  // Input value expressions refuse None anywhere inside a value. An int of 2^63 becomes a float. A
  // dict whose `type` names a content part but lacks its body, or whose `type` is not a string,
  // stays a plain object. A `$jmespath` dict returned by Starlark stays a plain object and is not
  // compiled.
  const std::vector<Case> inputs = {
      {starlark("None"), kOneValue},
      {starlark("[None]"), kOneValue},
      {starlark("{'a': None}"), "starlark conversion error: InputValueExpression: expected value"},
      {starlark("9223372036854775808"), "9.223372036854776e+18"},
      {starlark("5.0"), "5.0"},
      {starlark("True"), "True"},
      {starlark("(1, 2)"), "starlark conversion error: InputValueExpression: unsupported type: tuple"},
      {starlark("{'type': 'text', 'text': 'hi'}"), "{'type': 'text', 'text': 'hi'}"},
      {starlark("{'type': 'text'}"), "{'type': 'text'}"},
      {starlark("{'kind': 1, 'type': 5}"), "{'kind': 1, 'type': 5}"},
      {starlark("{1: 'a'}"), "starlark conversion error: InputValueExpression: expected string key"},
      {starlark("{'type': 1, 2: 'b'}"), "starlark conversion error: InputValueExpression: expected string key"},
      {starlark("{'$jmespath': 'input'}"), "{'$jmespath': 'input'}"},
  };
  for (const Case& k : inputs) EXPECT_EQ(c.one<InputValueExpression>(k.expression), k.result) << k.expression.source;
  // The same None rule for the plain input value target, which tags its texts `Input:` instead of
  // `InputValueExpression:`.
  EXPECT_EQ(c.one<InputValue>(starlark("[1, {'a': None}]")), "starlark conversion error: Input: expected value");
  // A tuple is not accepted in place of a list.
  EXPECT_EQ(c.one<std::vector<InputValue>>(starlark("(1,)")), "starlark conversion error: expected list");

  // Values into Starlark: a content part as its dict, an error output as its own value.
  const Compile part{R"({"type":"image_url","image_url":{"url":"u"}})"};
  EXPECT_EQ(part.one<std::string>(starlark("str(input)")),
            "'{\"type\": \"image_url\", \"image_url\": {\"url\": \"u\", \"detail\": None}}'");
  EXPECT_EQ(part.one<InputValue>(starlark("input")), "{'type': 'image_url', 'image_url': {'url': 'u'}}");
  // An error output reaches Starlark as the value held under `error`, not wrapped in an `error`
  // dict.
  Compile errored;
  errored.output = R"({"error":{"k":"v"}})";
  EXPECT_EQ(errored.one<std::string>(starlark("output['k']")), "'v'");
  // The decimal output 0.3 compares equal to the Starlark float literal 0.3.
  Compile tenths;
  tenths.output = "0.3";
  EXPECT_EQ(tenths.one<bool>(starlark("output == 0.3")), "True");
  // A 64-bit maximum int inside an error output reaches Starlark as a float.
  Compile huge;
  huge.output = R"({"error":18446744073709551615})";
  EXPECT_EQ(huge.one<std::string>(starlark("str(output)")), "'1.8446744073709552e+19'");
}

// Part conversion checks, in the order the texts show, that the part is a dict, that `type` is
// present and a string, that the type is known, and that the body key named by the type is present
// and valid. The tag names the failing type, e.g. `RichContentPart:` or `ImageUrl:`.
TEST(ExpressionCompilation, MessagesAndContentOutOfStarlark) {
  const Compile c;
  const auto part = [&](const char* source) { return c.one<msg::RichContentPartExpression>(starlark(source)); };
  EXPECT_EQ(part("{'type': 'input_video', 'video_url': {'url': 'u'}}"),
            "{'type': 'input_video', 'video_url': {'url': 'u'}}");
  EXPECT_EQ(part("{'type': 'input_video', 'input_video': {'url': 'u'}}"),
            "starlark conversion error: RichContentPart: missing video_url");
  EXPECT_EQ(part("{'type': 'text'}"), "starlark conversion error: RichContentPart: missing text");
  EXPECT_EQ(part("{'type': 'text', 'text': 1}"), "starlark conversion error: expected string");
  EXPECT_EQ(part("{1: 0, 'type': 'text', 'text': 'a'}"), "{'type': 'text', 'text': 'a'}");
  EXPECT_EQ(part("{'type': 'audio'}"), "starlark conversion error: RichContentPart: unknown type: audio");
  EXPECT_EQ(part("{'type': 2}"), "starlark conversion error: RichContentPart: expected string type");
  EXPECT_EQ(part("{'text': 'a'}"), "starlark conversion error: RichContentPart: missing type");
  EXPECT_EQ(part("'x'"), "starlark conversion error: RichContentPart: expected dict");

  const std::vector<Case> images = {
      {starlark("{'url': 'u', 1: 2}"), "starlark conversion error: ImageUrl: expected string key"},
      {starlark("{'url': 'u', 'detail': 'low', 1: 2}"), "{'url': 'u', 'detail': 'low'}"},
      {starlark("{'url': 'u', 'detail': None, 1: 2}"), "starlark conversion error: ImageUrl: expected string key"},
      {starlark("{'url': 'u', 'detail': 'Low'}"), "starlark conversion error: ImageUrlDetail: unknown value: Low"},
      {starlark("{'url': 'u', 'detail': 1}"), "starlark conversion error: ImageUrlDetail: expected string"},
      {starlark("{'detail': 'low'}"), "starlark conversion error: ImageUrl: missing url"},
  };
  for (const Case& k : images) EXPECT_EQ(c.one<msg::ImageUrl>(k.expression), k.result) << k.expression.source;
  // Missing `data` and `format` default to empty strings, whereas `VideoUrl` needs its `url`. A
  // None `filename` is left out of the written file.
  EXPECT_EQ(c.one<msg::InputAudio>(starlark("{}")), "{'data': '', 'format': ''}");
  EXPECT_EQ(c.one<msg::VideoUrl>(starlark("{}")), "starlark conversion error: VideoUrl: missing url");
  EXPECT_EQ(c.one<msg::File>(starlark("{'file_id': 'i', 'filename': None}")), "{'file_id': 'i'}");

  // The role decides which message form is read; `system` is not among them. Unset optional
  // assistant fields are written as None, while user and tool content must be a string or a list,
  // so None or 5 gives "expected list".
  const auto message = [&](const char* source) { return c.one<msg::MessageExpression>(starlark(source)); };
  EXPECT_EQ(message("{'role': 'system'}"), "starlark conversion error: MessageExpression: unknown role: system");
  EXPECT_EQ(message("{'content': 'x'}"), "starlark conversion error: MessageExpression: missing role");
  EXPECT_EQ(message("{'role': 1}"), "starlark conversion error: MessageExpression: expected string role");
  EXPECT_EQ(message("{'role': 'assistant', 'content': None, 'tool_calls': None}"),
            "{'role': 'assistant', 'content': None, 'refusal': None, 'tool_calls': None, 'reasoning': None}");
  EXPECT_EQ(message("{'role': 'user', 'content': None}"), "starlark conversion error: expected list");
  EXPECT_EQ(message("{'role': 'user'}"), "starlark conversion error: UserMessageExpression: missing content");
  EXPECT_EQ(message("{'role': 'user', 'content': 5}"), "starlark conversion error: expected list");
  EXPECT_EQ(message("{'content': 'hello', 'role': 'user'}"), "{'role': 'user', 'content': 'hello'}");
  EXPECT_EQ(message("{'role': 'tool', 'content': 'c', 'tool_call_id': 'i', 1: 0}"),
            "{'role': 'tool', 'content': 'c', 'tool_call_id': 'i'}");
  EXPECT_EQ(message("{1: 0, 'role': 'tool', 'content': 'c', 'tool_call_id': 'i'}"),
            "starlark conversion error: ToolMessageExpression: expected string key");
  EXPECT_EQ(message("{'role': 'tool', 'tool_call_id': 'i'}"),
            "starlark conversion error: ToolMessageExpression: missing content");
  EXPECT_EQ(message("{'role': 'tool', 'content': 'c'}"),
            "starlark conversion error: ToolMessageExpression: missing tool_call_id");
  EXPECT_EQ(message("{'role': 'tool', 'content': None, 'tool_call_id': 'i'}"), "starlark conversion error: expected list");
  EXPECT_EQ(message("{'role': 'tool', 'content': 'c', 'tool_call_id': 7}"), "starlark conversion error: expected string");

  const auto call = [&](const char* source) { return c.one<msg::AssistantToolCallExpression>(starlark(source)); };
  // A tool call without `type` or `id` gets type `function` and an empty id. The function needs
  // `name`, and inner list elements must be dicts.
  EXPECT_EQ(call("{'function': {'name': 'n', 'arguments': 'a'}}"),
            "{'type': 'function', 'id': '', 'function': {'name': 'n', 'arguments': 'a'}}");
  EXPECT_EQ(call("{'id': 'i'}"), "starlark conversion error: AssistantToolCall: missing function");
  EXPECT_EQ(call("{'id': 'i', 'function': {}}"), "starlark conversion error: AssistantToolCallFunction: missing name");
  EXPECT_EQ(c.one<std::optional<msg::AssistantMessageExpression::ToolCalls>>(starlark("[[None]]")),
            "starlark conversion error: AssistantToolCall: expected dict");
}

// L1 normalization divides each element by the sum of absolute values: [0.2, 0.3] has sum 0.5,
// giving 0.4 and 0.6, and [1, -1] has sum 2. All zeros give 1/n each. Matrices are normalized row
// by row; a scalar or an error passes through unchanged. The weighted sum refuses scalars and
// errors, and every output special needs an output.
TEST(ExpressionCompilation, Specials) {
  struct OutputCase {
    const char* output;
    Special special;
    const char* result;
  };
  const std::vector<OutputCase> cases = {
      {"[0.2, 0.3]", Special::task_output_l1_normalized, "[0.4, 0.6]"},
      {"[1, -1]", Special::task_output_l1_normalized, "[0.5, -0.5]"},
      {"[0, 0, 0, 0]", Special::task_output_l1_normalized, "[0.25, 0.25, 0.25, 0.25]"},
      {"[0, 0, 0]", Special::task_output_l1_normalized, "[0.33333333333333337, 0.33333333333333337, 0.33333333333333337]"},
      {"[]", Special::task_output_l1_normalized, "[]"},
      {"[[1, 1], [0, 0]]", Special::task_output_l1_normalized, "[[0.5, 0.5], [0.5, 0.5]]"},
      {"0.7", Special::task_output_l1_normalized, "0.7"},
      {R"({"error":"e"})", Special::task_output_l1_normalized, "{'error': 'e'}"},
      {"[0.2, 0.3, 0.5]", Special::task_output_weighted_sum, "0.65"},
      {"[0.9]", Special::task_output_weighted_sum, "0.9"},
      {"[]", Special::task_output_weighted_sum, "0.0"},
      {"[[1, 0], [0, 1]]", Special::task_output_weighted_sum, "[0.0, 1.0]"},
      {"0.5", Special::task_output_weighted_sum, kUnsupported},
      {R"({"error":1})", Special::task_output_weighted_sum, kUnsupported},
      {R"({"error":1})", Special::output, "{'error': 1}"},
      {"[1]", Special::input, kUnsupported},
  };
  for (const OutputCase& k : cases) {
    Compile c;
    c.output = k.output;
    EXPECT_EQ(c.one<TaskOutputOwned>(Expression::of_special(k.special)), k.result) << k.output;
  }
  for (Special s : {Special::output, Special::task_output_l1_normalized, Special::task_output_weighted_sum}) {
    EXPECT_EQ(Compile{}.one<TaskOutputOwned>(Expression::of_special(s)), kUnsupported);
  }
  // One third at the decimal's own precision.
  const std::vector<Decimal> thirds = l1_normalize_decimals({Decimal(), Decimal(), Decimal()});
  EXPECT_EQ(thirds[0].to_string(), "0.3333333333333333333333333333");

  // Split copies only `items` and `context` into each piece, leaving out `extra`, and adds
  // `context` only where the input had one.
  const Special split = Special::input_items_optional_context_split;
  const Special merge = Special::input_items_optional_context_merge;
  const std::vector<std::pair<const char*, const char*>> splits = {
      {R"({"items":["a","b"],"context":{"k":1},"extra":0})",
       "[{'items': ['a'], 'context': {'k': 1}}, {'items': ['b'], 'context': {'k': 1}}]"},
      {R"({"items":["a"]})", "[{'items': ['a']}]"},
      {R"({"items":[]})", "[]"},
      {R"({"items":"x"})", kUnsupported},
      {"[1]", kUnsupported},
  };
  for (const auto& [input, result] : splits) {
    EXPECT_EQ(Compile{input}.one<std::vector<InputValue>>(Expression::of_special(split)), result) << input;
  }
  // Merge joins every element's `items` in order and keeps the first `context` found. An element
  // whose `items` is not an array adds nothing. The input must be an array of objects: an object
  // input, or a non-object element, is unsupported.
  const std::vector<std::pair<const char*, const char*>> merges = {
      {R"([{"items":[1,2],"context":"c"},{"items":[3],"context":"d"}])", "{'items': [1, 2, 3], 'context': 'c'}"},
      {R"([{"items":[1]},{"items":[2],"context":"c"}])", "{'items': [1, 2]}"},
      {R"([{"context":"c"},{"items":[2]}])", "{'items': [2], 'context': 'c'}"},
      {"[]", "{'items': []}"},
      {R"([{"items":"x"}])", "{'items': []}"},
      {R"([{"items":[1]},5])", kUnsupported},
      {R"({"items":[1]})", kUnsupported},
  };
  for (const auto& [input, result] : merges) {
    EXPECT_EQ(Compile{input}.one<InputValue>(Expression::of_special(merge)), result) << input;
  }
  EXPECT_EQ(Compile{R"("s")"}.one<InputValue>(Expression::of_special(Special::input)), "'s'");
  EXPECT_EQ(Compile{"[1]"}.one<InputValue>(Expression::of_special(split)), kUnsupported);
}

// Compiles an input value expression given as JSON text against {"a":1,"items":["x","y"]}.
std::string compiled_input(const std::string& json) {
  const InputValue input = input_of(R"({"a":1,"items":["x","y"]})");
  const ExpressionParams params{input, nullptr, std::nullopt};
  auto value = read_on<WithExpression<InputValueExpression>>(Road::json, json);
  if (!value) return "read: " + value.error();
  return shown(compile_input_value(value.value(), params));
}

// Array elements that are expressions are spread: zero values remove the element, and many values
// replace it. A list result without nulls is one value, so `input.items` nests as `[['x', 'y']]`.
// Object members need exactly one value. JMESPath results are compiled again, so a `$special`
// inside them runs, but Starlark results are kept as written.
TEST(ExpressionCompilation, InputValueExpressions) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"v":{"$special":"input"}})", "{'v': {'a': 1, 'items': ['x', 'y']}}"},
      {R"([{"$special":"input"}])", "[{'a': 1, 'items': ['x', 'y']}]"},
      {R"([{"$jmespath":"input.items"}])", "[['x', 'y']]"},
      {R"([{"$jmespath":"[null, input.items[0], input.items[1]]"}])", "['x', 'y']"},
      {R"([0,{"$jmespath":"input.none"},2])", "[0, 2]"},
      {R"({"v":{"$jmespath":"input.items"}})", "{'v': ['x', 'y']}"},
      {R"({"v":{"$jmespath":"input.none"}})", kOneValue},
      {R"({"v":{"$jmespath":"[null, input.items[0]]"}})", "{'v': 'x'}"},
      {R"([{"$starlark":"[1, None, 2]"}])", "[1, 2]"},
      {R"([{"$starlark":"[1, 2]"}])", "[[1, 2]]"},
      {R"([{"$starlark":"None"}])", "[]"},
      {R"({"v":{"$starlark":"None"}})", kOneValue},
      {R"([{"$special":"output"}])", kUnsupported},
      {R"([{"$special":"input_items_optional_context_split"}])", kUnsupported},
      {R"([{"$special":"input_items_optional_context_merge"}])", kUnsupported},
      {R"({"v":{"$jmespath":"`[{\"$special\": \"input\"}]`"}})", "{'v': [{'a': 1, 'items': ['x', 'y']}]}"},
      {R"({"v":{"$starlark":"[{'$special': 'input'}]"}})", "{'v': [{'$special': 'input'}]}"},
      {R"({"$jmespath":"`{\"$special\": \"input\"}`"})", "{'$special': 'input'}"},
      {R"({"v":{"$jmespath":"`{\"a\": null}`"}})", kOneOrMany},
      {R"({"v":{"$starlark":"{'a': None}"}})", "starlark conversion error: InputValueExpression: expected value"},
      {R"({"type":"text","text":{"$special":"input"}})", "{'type': 'text', 'text': {'a': 1, 'items': ['x', 'y']}}"},
      {R"({"type":"text","text":"hi"})", "{'type': 'text', 'text': 'hi'}"},
      {R"({"$special":"input"})", "{'a': 1, 'items': ['x', 'y']}"},
      {R"({"$jmespath":"input.none"})", kOneValue},
  };
  for (const auto& [json, result] : cases) EXPECT_EQ(compiled_input(json), result) << json;
}

// Each compilation of `input.q` yields an object holding `input.q` again. The nesting budget of
// 128 therefore stops it with the `too_deep` kind instead of recursing forever.
TEST(ExpressionCompilation, ResultsThatReevaluateThemselvesEnd) {
  // input.q holds the expression that selects input.q: every result is that expression again.
  const InputValue input = input_of(R"({"q":{"a":{"$jmespath":"input.q"}}})");
  const ExpressionParams params{input, nullptr, std::nullopt};
  auto value = read_on<WithExpression<InputValueExpression>>(Road::json, R"({"$jmespath":"input.q"})").value();
  auto compiled = compile_input_value(value, params);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().kind(), ExpressionError::Kind::too_deep);
  EXPECT_EQ(compiled.error().text(), "expressions nest too deeply");
  // A few levels of the same are fine.
  const InputValue shallow = input_of(R"({"q":{"a":{"$jmespath":"input.r"}},"r":[1]})");
  const ExpressionParams shallow_params{shallow, nullptr, std::nullopt};
  EXPECT_EQ(shown(compile_input_value(value, shallow_params)), "{'a': [1]}");
}

// Message fields compile through their targets. Content arrays spread like input arrays, a text
// field needs one string, content has no special, and a JMESPath object may itself carry an
// expression that is compiled in turn. The reported error is the unsupported special rather than
// the division by zero in a later field. Unknown members such as `metadata` are not written back.
TEST(ExpressionCompilation, MessageCompilation) {
  const InputValue input = input_of(R"({"parts":[{"type":"text","text":"a"},{"type":"text","text":"b"}],"s":["x","y"],"n":"f"})");
  const ExpressionParams params{input, nullptr, std::nullopt};
  const auto compiled = [&](const char* json) -> std::string {
    auto message = read_on<msg::MessageExpression>(Road::json, json);
    if (!message) return "read: " + message.error();
    auto result = msg::compile(std::move(message).value(), params);
    return result ? written(result.value()) : result.error().text();
  };
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"role":"user","content":[{"$jmespath":"input.parts"}]})",
       "{'role': 'user', 'content': [{'type': 'text', 'text': 'a'}, {'type': 'text', 'text': 'b'}]}"},
      {R"({"role":"user","content":{"$jmespath":"input.parts"}})",
       "{'role': 'user', 'content': [{'type': 'text', 'text': 'a'}, {'type': 'text', 'text': 'b'}]}"},
      {R"({"role":"user","content":[{"$jmespath":"input.none"},{"$starlark":"None"}]})", "{'role': 'user', 'content': []}"},
      {R"({"role":"user","content":[{"$starlark":"input['parts']"}]})",
       "{'role': 'user', 'content': [{'type': 'text', 'text': 'a'}, {'type': 'text', 'text': 'b'}]}"},
      {R"({"role":"user","content":[{"type":"text","text":{"$jmespath":"input.s"}}]})", kOneValue},
      {R"({"role":"user","content":{"$jmespath":"input.none"}})", kOneValue},
      {R"({"role":"user","content":{"$special":"input"}})", kUnsupported},
      {R"({"role":"user","content":[{"type":"input_video","video_url":{"$jmespath":"{url: input.n}"}}]})",
       "{'role': 'user', 'content': [{'type': 'input_video', 'video_url': {'url': 'f'}}]}"},
      {R"({"role":"assistant","tool_calls":[{"$jmespath":"`[]`"}]})", "{'role': 'assistant', 'tool_calls': []}"},
      {R"({"role":"assistant","tool_calls":[{"type":"function","id":{"$special":"input"},"function":{"$starlark":"1/0"}}]})",
       kUnsupported},
      {R"({"role":"assistant","tool_calls":[{"type":"function","id":"i","function":{"name":{"$jmespath":"input.n"},"arguments":"{}"}}]})",
       "{'role': 'assistant', 'tool_calls': [{'type': 'function', 'id': 'i', 'function': {'name': 'f', 'arguments': '{}'}}]}"},
      {R"({"role":"assistant","tool_calls":[{"type":"function","id":"i","function":{"$jmespath":"{name: input.n, arguments: `{\"$jmespath\": \"input.n\"}`}"}}]})",
       "{'role': 'assistant', 'tool_calls': [{'type': 'function', 'id': 'i', 'function': {'name': 'f', 'arguments': 'f'}}]}"},
      {R"({"role":"assistant","tool_calls":[{"type":"function","id":"i","function":{"$jmespath":"{name: input.n}"}}]})",
       kOneOrMany},
      {R"({"role":"assistant","content":{"$special":"input"},"refusal":{"$starlark":"1/0"}})", kUnsupported},
      {R"({"role":"assistant","refusal":{"$jmespath":"input.none"}})", kOneValue},
      {R"({"role":"tool","content":"c","tool_call_id":{"$jmespath":"input.n"},"metadata":{"notifications":1}})",
       "{'role': 'tool', 'content': 'c', 'tool_call_id': 'f'}"},
  };
  for (const auto& [json, result] : cases) EXPECT_EQ(compiled(json), result) << json;
}

// Both caches are emptied first so the counts start from zero. Two JMESPath sources are parsed
// once each across five rounds. The good Starlark source is parsed once, but the failing one is
// parsed in every round and never stored: 1 + 5 = 6 parses and 1 entry.
TEST(ProgramCaches, OneParsePerSourceAcrossEvaluations) {
  reset_jmespath_cache();
  reset_starlark_cache();
  const Compile c{"[1, 2]"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c.one<std::uint64_t>(jmespath("length(input)")), "2");
    EXPECT_EQ(c.one<std::uint64_t>(jmespath("input[0]")), "1");
    EXPECT_EQ(c.one<std::uint64_t>(starlark("len(input)")), "2");
    // A source that fails to parse fails the same way every time.
    EXPECT_EQ(c.one<std::uint64_t>(starlark("1 +")).rfind("starlark parse error: ", 0), 0u);
  }
  EXPECT_EQ(jmespath_cache_stats().parses, 2u);
  EXPECT_EQ(jmespath_cache_stats().entries, 2u);
  EXPECT_EQ(starlark_cache_stats().parses, 6u);  // the failing source is parsed each time
  EXPECT_EQ(starlark_cache_stats().entries, 1u);
}

TEST(ProgramCaches, EvictsTheLeastRecentlyUsed) {
  // At most two entries and 1000 bytes. The size callback reports a program's size as its string
  // length, so a 2000-byte program exceeds the whole budget.
  ProgramCache<std::string> cache(2, 1000);
  int parses = 0;
  // Each miss runs the parse callback, which counts parses; a hit returns the kept program without
  // calling it. `value()` gives a pointer-like handle, dereferenced below.
  const auto get = [&](std::string_view source) {
    return cache
        .get<std::string>(
            source,
            [&](std::string_view s) -> Result<std::string, std::string> {
              ++parses;
              return std::string(s);
            },
            [](const std::string& p) { return p.size(); })
        .value();
  };
  get("a");
  get("b");
  get("a");  // "b" is now the least recently used
  get("c");  // evicts "b"
  // After a, b, a and c: three parses. The hit on "a" made "b" the oldest, so adding "c" evicted
  // "b".
  EXPECT_EQ(parses, 3);
  get("a");
  EXPECT_EQ(parses, 3);
  get("b");
  // "b" is parsed again and evicts "c", the oldest after the hit on "a", leaving "a" and "b".
  EXPECT_EQ(parses, 4);
  EXPECT_EQ(cache.stats().entries, 2u);
  // Bytes bound: a program larger than the whole budget is used but not kept.
  const std::string big(2000, 'x');
  // The oversized program is returned but not stored, so entries stay at 2, and fetching it again
  // parses a sixth time.
  EXPECT_EQ(*get(big), big);
  EXPECT_EQ(cache.stats().entries, 2u);
  get(big);
  EXPECT_EQ(parses, 6);
}

}  // namespace
}  // namespace velmora::functions
