// Input values and their expression form: the member each source reads as, the JSON text and
// the JMESPath value.
#include <gtest/gtest.h>

#include <velmora/jmespath/json.hpp>

#include <string>

#include "functions/input_value.hpp"
#include "functions/tests/reading.hpp"

namespace velmora::functions {
namespace {

using serialization::Codec;
using testing::outcome;
using testing::py_exec;
using testing::read_json;
using testing::read_python;
using testing::Road;
using testing::value_of;
using testing::written;

// Registers the embedded interpreter as a global gtest environment so that it is set up before any
// test runs and py_eval has an interpreter; gtest takes ownership of the pointer, and the variable
// exists only so the call runs during static initialisation.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// The one text an untagged read gives once no member fits. A failure deep inside a value, such as
// the None in "[1, None]", surfaces as this same text, not as the inner cause.
constexpr const char* kNoValue = "data did not match any variant of untagged enum InputValue";

// One reading case: the Python or JSON source, the kind it must read as, and the expected compact
// JSON text.
struct Case {
  const char* input;
  InputValue::Kind kind;
  const char* json;  // the compact JSON text of the value read
};

using K = InputValue::Kind;

// Members are tried in order. A dict that fits a content part reads as one and drops extra keys
// ('x': 1 is gone), and list forms such as ['text', 'hi'] also qualify. A part-shaped dict with a
// missing or mistyped field falls back to object. Duplicate keys 'b' and b'b' collapse with the
// last value kept at the first position, giving {"b":3,"a":2}. Integers up to 2^63-1 stay integer,
// 2^63 becomes a float number, and NaN and infinities are written as null.
TEST(InputValueReading, MembersInOrder) {
  const Case cases[] = {
      {"{'type': 'text', 'text': 'hi'}", K::content_part, R"({"type":"text","text":"hi"})"},
      {"{'type': 'text', 'text': 'hi', 'x': 1}", K::content_part, R"({"type":"text","text":"hi"})"},
      {"['text', 'hi']", K::content_part, R"({"type":"text","text":"hi"})"},
      {"[1, {'url': 'u'}]", K::content_part, R"({"type":"image_url","image_url":{"url":"u"}})"},
      {"{'type': 'text'}", K::object, R"({"type":"text"})"},
      {"{'type': 'text', 'text': 1}", K::object, R"({"type":"text","text":1})"},
      {"{'type': 'audio', 'data': 'x'}", K::object, R"({"type":"audio","data":"x"})"},
      {"{'$jmespath': 'input'}", K::object, R"({"$jmespath":"input"})"},
      {"{'b': 1, 'a': 2, b'b': 3}", K::object, R"({"b":3,"a":2})"},
      {"{'a': {'c': [], 'd': {}}}", K::object, R"({"a":{"c":[],"d":{}}})"},
      {"['text']", K::array, R"(["text"])"},
      {"(1, 'a')", K::array, R"([1,"a"])"},
      {"[]", K::array, "[]"},
      {"'s'", K::string, R"("s")"},
      {"b'abc'", K::string, R"("abc")"},
      {"5", K::integer, "5"},
      {"-7", K::integer, "-7"},
      {"9223372036854775807", K::integer, "9223372036854775807"},
      {"-9223372036854775808", K::integer, "-9223372036854775808"},
      {"9223372036854775808", K::number, "9.223372036854776e+18"},
      {"5.0", K::number, "5.0"},
      {"1.5", K::number, "1.5"},
      {"float('nan')", K::number, "null"},
      {"float('-inf')", K::number, "null"},
      {"1e300", K::number, "1e+300"},
      {"True", K::boolean, "true"},
      {"[True, 0, 0.0, '\\n']", K::array, R"([true,0,0.0,"\n"])"},
  };
  for (const Case& c : cases) {
    // The buffered-by-reference road and the direct Python road must agree on kind and text for
    // every case.
    for (Road road : {Road::buffered_ref, Road::python}) {
      auto read = read_python<InputValue>(road, c.input);
      ASSERT_TRUE(read) << c.input << ": " << read.error();
      EXPECT_EQ(read.value().kind(), c.kind) << c.input;
      std::string text;
      read.value().write_json(text);
      EXPECT_EQ(text, c.json) << c.input;
      // The JSON text reads back as an equal value (NaN and infinities aside).
      if (std::string(c.json).find("null") == std::string::npos) {
        // Skipped for texts containing null, because that null cannot be read back (see the JSON
        // road's null failure).
        auto again = read_json<InputValue>(text);
        ASSERT_TRUE(again) << text;
        // Equality also checks the kind: "5.0" re-reads as number and "5" as integer.
        EXPECT_TRUE(again.value() == read.value()) << text;
      }
    }
  }

  // None at any depth, a non-text key, and bytes that are not UTF-8 all fail. A text part whose
  // text is None also fails outright, because the object member cannot hold None either.
  const char* failing[] = {
      "None", "[1, None]", "{'a': None}", "{1: 'a'}", "b'\\xff'", "{'a': {'b': [None]}}", "{'type': 'text', 'text': None}",
  };
  for (const char* input : failing) EXPECT_EQ(outcome<InputValue>(input), kNoValue) << input;
  // 2^64 is rejected while buffering, before any member is tried, so the message carries
  // read_python's "buffering: " prefix. 2^63, just above the int64 range, still reads as a number.
  EXPECT_EQ(outcome<InputValue>("18446744073709551616"),
            "buffering: invalid type: integer `18446744073709551616` as u128, expected any value");
}

// On the JSON road, 3.0 stays a number and 2^64-1 exceeds int64 so it becomes a float. The
// duplicate key "b" keeps its last value [3] in its first position.
TEST(InputValueReading, JsonRoad) {
  const Case cases[] = {
      {"3", K::integer, "3"},
      {"3.0", K::number, "3.0"},
      {"18446744073709551615", K::number, "1.8446744073709552e+19"},
      {R"({"b":{"x":1},"a":2,"b":[3]})", K::object, R"({"b":[3],"a":2})"},
      {R"({"type":"input_audio","input_audio":{"data":"d","format":"wav"}})", K::content_part,
       R"({"type":"input_audio","input_audio":{"data":"d","format":"wav"}})"},
      {R"(["file",{"file_id":"f"}])", K::content_part, R"({"type":"file","file":{"file_id":"f"}})"},
  };
  for (const Case& c : cases) {
    auto read = read_json<InputValue>(c.input);
    ASSERT_TRUE(read) << c.input << ": " << read.error();
    EXPECT_EQ(read.value().kind(), c.kind) << c.input;
    std::string text;
    read.value().write_json(text);
    EXPECT_EQ(text, c.json) << c.input;
  }
  // JSON null fails exactly as Python None does.
  EXPECT_EQ(read_json<InputValue>("null").error(), kNoValue);
  EXPECT_EQ(read_json<InputValue>("[1,null]").error(), kNoValue);
}

// written renders the value as Python text. The list form ['image_url', ['u', 'low']] expands to a
// full dict with url and detail, and 2^63 comes out as a float.
TEST(InputValueWriting, PythonObjects) {
  const char* cases[][2] = {
      {"{'b': [1, 2.0, True, 's'], 'a': {}}", "{'b': [1, 2.0, True, 's'], 'a': {}}"},
      {"['image_url', ['u', 'low']]", "{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'low'}}"},
      {"9223372036854775808", "9.223372036854776e+18"},
      {"-1", "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(value_of<InputValue>(c[0])), c[1]) << c[0];
}

// A JMESPath variable's JSON text has its object keys sorted ("a" before "b"), unlike write_json,
// which keeps read order. Infinity becomes null, and a list-form part becomes an object.
TEST(InputValueJmespath, Variables) {
  const char* cases[][2] = {
      {"{'b': 1, 'a': -2}", R"({"a":-2,"b":1})"},
      {"[1.5, float('inf'), True, 's']", R"([1.5,null,true,"s"])"},
      {"{'type': 'image_url', 'image_url': {'url': 'u'}}", R"({"image_url":{"url":"u"},"type":"image_url"})"},
      {"{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'auto'}}",
       R"({"image_url":{"detail":"auto","url":"u"},"type":"image_url"})"},
      {"{'type': 'file', 'file': {'file_id': 'f', 'filename': 'n', 'file_url': 'l', 'file_data': 'd'}}",
       R"({"file":{"file_data":"d","file_id":"f","file_url":"l","filename":"n"},"type":"file"})"},
      {"{'type': 'file', 'file': {}}", R"({"file":{},"type":"file"})"},
      {"{'type': 'input_audio', 'input_audio': {'format': 'f', 'data': 'd'}}",
       R"({"input_audio":{"data":"d","format":"f"},"type":"input_audio"})"},
      {"{'type': 'input_video', 'video_url': {'url': 'v'}}", R"({"type":"input_video","video_url":{"url":"v"}})"},
      {"['text', 'hi']", R"({"text":"hi","type":"text"})"},
  };
  for (const auto& c : cases) {
    jmespath::Value v = value_of<InputValue>(c[0]).to_jmespath_variable();
    EXPECT_EQ(jmespath::to_json_text(v), c[1]) << c[0];
  }
  // A negative integer gives a Signed JMESPath number; a non-negative one, here 3, gives Unsigned.
  const jmespath::Value minus = value_of<InputValue>("-3").to_jmespath_variable();
  const jmespath::Value plus = value_of<InputValue>("3").to_jmespath_variable();
  EXPECT_EQ(minus.number_kind(), jmespath::NumberKind::Signed);
  EXPECT_EQ(plus.number_kind(), jmespath::NumberKind::Unsigned);
}

// Object members and array elements may be expressions; content parts and the top level
// never are.
TEST(InputValueExpressionReading, ExpressionsInside) {
  struct ExprCase {
    const char* input;
    const char* result;
  };
  // A top-level one-key map and a map with an unknown '$special' name both read as plain objects.
  // None still fails, now under InputValueExpression's name.
  const ExprCase cases[] = {
      {"{'a': {'$jmespath': 'input'}, 'b': [{'$special': 'input'}, 1]}", "ok"},
      {"{'$jmespath': 'input'}", "ok"},
      {"{'type': 'text', 'text': {'$special': 'input'}}", "ok"},
      {"{'a': {'$special': 'nope'}}", "ok"},
      {"{'a': None}", "data did not match any variant of untagged enum InputValueExpression"},
      {"[{'$starlark': 1}, None]", "data did not match any variant of untagged enum InputValueExpression"},
  };
  for (const ExprCase& c : cases) EXPECT_EQ(outcome<InputValueExpression>(c.input), c.result) << c.input;

  auto top = value_of<InputValueExpression>("{'$jmespath': 'input'}");
  ASSERT_EQ(top.kind(), InputValue::Kind::object);
  // Alternative 1 of the variant holds object members and alternative 2 array items, as used
  // throughout this test.
  const auto& member = *std::get<1>(top).find("$jmespath");
  EXPECT_FALSE(member.is_expression());

  // A content part cannot hold an expression, so this reads as an object whose "text" member is
  // the expression.
  auto part_shaped = value_of<InputValueExpression>("{'type': 'text', 'text': {'$special': 'input'}}");
  ASSERT_EQ(part_shaped.kind(), InputValue::Kind::object);
  EXPECT_TRUE(std::get<1>(part_shaped).find("text")->is_expression());

  auto unknown_special = value_of<InputValueExpression>("{'a': {'$special': 'nope'}}");
  EXPECT_FALSE(std::get<1>(unknown_special).find("a")->is_expression());

  // Each array item is either an expression or a plain value, and a list-form part inside the
  // array still reads as a content part.
  auto mixed = value_of<InputValueExpression>("[{'$starlark': 'x'}, ['text', 'hi'], 2.5]");
  const auto& items = std::get<2>(mixed);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(*items[0].expression(), serialization::Expression::starlark("x"));
  EXPECT_EQ(items[1].plain()->kind(), InputValue::Kind::content_part);
  EXPECT_EQ(items[2].plain()->kind(), InputValue::Kind::number);
}

TEST(InputValueExpression, FromInputValue) {
  const InputValue value = value_of<InputValue>("{'b': [1, {'$jmespath': 'x'}], 'a': ['text', 'hi']}");
  // Converting a plain value yields only plain members: the nested {'$jmespath': 'x'} stays an
  // object, and key order b, a is kept.
  const InputValueExpression expression = InputValueExpression::from_input_value(value);
  // The one-key map stays a plain object: nothing in the result is an expression.
  const auto& object = std::get<1>(expression);
  ASSERT_EQ(object.size(), 2u);
  EXPECT_EQ(object[0].key, "b");
  // The second item of b's array, the one-key map.
  const auto& b = *std::get<2>(*object[0].value.plain())[1].plain();
  EXPECT_EQ(b.kind(), InputValue::Kind::object);
  EXPECT_FALSE(std::get<1>(b)[0].value.is_expression());
  EXPECT_EQ(object[1].value.plain()->kind(), InputValue::Kind::content_part);
}

// These cases show `items` is required, taking a string or a map but not a list. The form can also
// be read from a sequence of exactly two elements, so a one-element list fails on length. A bare
// '$special' string as context is rejected as a unit variant.
TEST(VectorFunctionInputValueExpressionReading, Texts) {
  const struct {
    const char* input;
    const char* result;
  } cases[] = {
      {"{'items': {'$special': 'input'}}", "ok"},
      {"{'items': ['a']}", "invalid type: sequence, expected string or map"},
      {"[None, {'$special': 'input'}]", "ok"},
      {"{'context': {'$jmespath': 'c'}}", "missing field `items`"},
      {"{'items': {'$special': 'input'}, 'context': '$special'}", "invalid type: unit variant, expected newtype variant"},
      {"[{'$special': 'input'}]", "invalid length 1, expected struct VectorFunctionInputValueExpression with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<VectorFunctionInputValueExpression>(c.input), c.result) << c.input;
}

}  // namespace
}  // namespace velmora::functions
