// Input schemas read on every road, written back to Python and as JSON Schema text.
#include <gtest/gtest.h>

#include <string>

#include "functions/input_schema.hpp"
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

// Registers the embedded interpreter for every test here, since schemas are read from Python
// source.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// One case: the source to read and either "ok" or the error text.
struct Case {
  const char* input;
  const char* expected;
};

// The text the InputSchema union gives for any failure, whatever the member's own text would be.
constexpr const char* kNoKind = "data did not match any variant of untagged enum InputSchema";

// The texts of the single kinds, which the union drops but the direct readers show.
TEST(InputSchemaReading, KindTexts) {
  // Object schemas need properties even when it is empty, property names must be strings, and a
  // property whose schema fails gives the union text. The list form has four elements with the
  // type first, and the type may also be a map with the single key object.
  const Case objects[] = {
      {"{'type': 'object', 'properties': {}}", "ok"},
      {"{'type': 'object'}", "missing field `properties`"},
      {"{'properties': {}}", "missing field `type`"},
      {"{'type': 'Object', 'properties': {}}", "unknown variant `Object`, expected `object`"},
      {"{'type': 'object', 'properties': {}, 'type': 'object'}", "ok"},  // a Python dict holds one key
      {"{'type': 'object', 'properties': {}, b'type': 'object'}", "duplicate field `type`"},
      {"{'type': 'object', 'properties': {1: {'type': 'string'}}}", "invalid type: integer `1`, expected a string"},
      {"{'type': 'object', 'properties': {'a': 5}}", kNoKind},
      {"{'type': 'object', 'properties': [], 'required': None}", "invalid type: sequence, expected a map"},
      {"['object', None, {}, None]", "ok"},
      {"['object', None, {}]", "invalid length 3, expected struct ObjectInputSchema with 4 elements"},
      {"['object', None, {}, None, 1]", "invalid length 5, expected 4 elements in sequence"},
      {"'object'", "invalid type: string \"object\", expected struct ObjectInputSchema"},
      {"{'type': {'object': None}, 'properties': {}}", "ok"},
      {"{'type': {'object': None, 'x': None}, 'properties': {}}", "invalid value: map, expected map with a single key"},
  };
  for (const Case& c : objects) EXPECT_EQ(outcome<ObjectInputSchema>(c.input), c.expected) << c.input;

  // The anyOf list form has one element, the list of alternatives.
  const Case others[] = {
      {"{'anyOf': []}", "ok"},
      {"{'anyOf': 5}", "invalid type: integer `5`, expected a sequence"},
      {"{'type': 'string'}", "missing field `anyOf`"},
      {"[[], 1]", "invalid length 2, expected 1 element in sequence"},
      {"[]", "invalid length 0, expected struct AnyOfInputSchema with 1 element"},
  };
  for (const Case& c : others) EXPECT_EQ(outcome<AnyOfInputSchema>(c.input), c.expected) << c.input;

  // Array bounds read as u64, so negatives, floats and booleans fail, and minItems above maxItems
  // is accepted. The list form has 5 elements.
  const Case arrays[] = {
      {"{'type': 'array', 'items': {'type': 'string'}, 'minItems': 5, 'maxItems': 2}", "ok"},
      {"{'type': 'array'}", "missing field `items`"},
      {"{'type': 'array', 'items': {'type': 'string'}, 'minItems': -1}", "invalid value: integer `-1`, expected u64"},
      {"{'type': 'array', 'items': {'type': 'string'}, 'maxItems': 1.0}",
       "invalid type: floating point `1.0`, expected u64"},
      {"{'type': 'array', 'items': {'type': 'string'}, 'maxItems': True}", "invalid type: boolean `true`, expected u64"},
      {"['array', None, None, None]", "invalid length 4, expected struct ArrayInputSchema with 5 elements"},
  };
  for (const Case& c : arrays) EXPECT_EQ(outcome<ArrayInputSchema>(c.input), c.expected) << c.input;

  // Integer bounds span the whole i64 range: 9223372036854775808 is one past its top and fails,
  // and floats and strings fail too.
  const Case integers[] = {
      {"{'type': 'integer', 'minimum': -9223372036854775808, 'maximum': 9223372036854775807}", "ok"},
      {"{'type': 'integer', 'minimum': 1.5}", "invalid type: floating point `1.5`, expected i64"},
      {"{'type': 'integer', 'maximum': 9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{'type': 'integer', 'minimum': '1'}", "invalid type: string \"1\", expected i64"},
      {"{'type': 'number', 'minimum': 1}", "unknown variant `number`, expected `integer`"},
  };
  for (const Case& c : integers) EXPECT_EQ(outcome<IntegerInputSchema>(c.input), c.expected) << c.input;

  // Number bounds read as f64. Integers are taken, strings and booleans are not, and a minimum
  // above the maximum is accepted.
  const Case numbers[] = {
      {"{'type': 'number', 'minimum': 1, 'maximum': -2.5}", "ok"},
      {"{'type': 'number', 'minimum': '1'}", "invalid type: string \"1\", expected f64"},
      {"{'type': 'number', 'minimum': True}", "invalid type: boolean `true`, expected f64"},
  };
  for (const Case& c : numbers) EXPECT_EQ(outcome<NumberInputSchema>(c.input), c.expected) << c.input;

  // A tuple reads like a list, and the string list form has 3 elements. Enum entries and the
  // description must be strings.
  const Case strings[] = {
      {"('string', None, None)", "ok"},
      {"('string',)", "invalid length 1, expected struct StringInputSchema with 3 elements"},
      {"{'type': 'string', 'enum': ['a', 5]}", "invalid type: integer `5`, expected a string"},
      {"{'type': 'string', 'description': 5}", "invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : strings) EXPECT_EQ(outcome<StringInputSchema>(c.input), c.expected) << c.input;

  // The image list form has 2 elements, and a file schema rejects any other type tag.
  EXPECT_EQ(outcome<ImageInputSchema>("['image']"), "invalid length 1, expected struct ImageInputSchema with 2 elements");
  EXPECT_EQ(outcome<FileInputSchema>("{'type': 'image'}"), "unknown variant `image`, expected `file`");
}

// Through the union every failure is the union's one text; the kind that reads is the first
// in order whose record reads.
TEST(InputSchemaReading, UnionPicksTheFirstKindThatReads) {
  // Each case pairs a source with the text written back for what reads. An anyOf key wins over
  // object keys beside it, and None or unknown keys are dropped. Written keys follow a fixed order
  // (type, description, minItems, maxItems, items; minimum before maximum) whatever the input
  // order, while properties keep theirs. Number bounds come back as floats (0 as 0.0), and a str
  // and a bytes spelling of one property name collapse into the later entry.
  const Case cases[] = {
      {"{'anyOf': [{'type': 'integer'}], 'type': 'object', 'properties': {}}", "{'anyOf': [{'type': 'integer'}]}"},
      {"{'type': 'string', 'description': None}", "{'type': 'string'}"},
      {"{'type': 'object', 'properties': {}}", "{'type': 'object', 'properties': {}}"},
      {"{'type': 'object', 'properties': {'b': {'type': 'boolean'}, 'a': {'type': 'file'}}, 'required': ['z']}",
       "{'type': 'object', 'properties': {'b': {'type': 'boolean'}, 'a': {'type': 'file'}}, 'required': ['z']}"},
      {"{'type': 'array', 'items': {'type': 'number', 'minimum': 0}}",
       "{'type': 'array', 'items': {'type': 'number', 'minimum': 0.0}}"},
      {"{'maxItems': 0, 'minItems': 3, 'items': {'type': 'video'}, 'type': 'array', 'description': 'd'}",
       "{'type': 'array', 'description': 'd', 'minItems': 3, 'maxItems': 0, 'items': {'type': 'video'}}"},
      {"{'type': 'string', 'enum': []}", "{'type': 'string', 'enum': []}"},
      {"{'type': 'integer', 'maximum': -3, 'minimum': 7}", "{'type': 'integer', 'minimum': 7, 'maximum': -3}"},
      {"{'type': 'image', 'x': [1]}", "{'type': 'image'}"},
      {"('string', None, None)", "{'type': 'string'}"},
      {"[[]]", "{'anyOf': []}"},
      {"{'type': 'object', 'properties': {'a': {'type': 'string'}, b'a': {'type': 'integer'}}}",
       "{'type': 'object', 'properties': {'a': {'type': 'integer'}}}"},
  };
  for (const Case& c : cases) {
    auto read = read_python<InputSchema>(Road::buffered_ref, c.input);
    ASSERT_TRUE(read) << c.input << ": " << read.error();
    EXPECT_EQ(written(read.value()), c.expected) << c.input;
    // What is written reads back as an equal schema, on the Python and the JSON roads.
    auto again = Codec<InputSchema>::from_python(Codec<InputSchema>::to_python(read.value()).value().get());
    ASSERT_TRUE(again) << c.input;
    EXPECT_TRUE(again.value() == read.value()) << c.input;
  }

  // None of these reads as any kind. A typo three arrays deep ('strin') fails the whole schema,
  // one bad anyOf alternative fails the anyOf, and a bare string, None or an empty dict matches
  // nothing.
  const char* failing[] = {
      "{'type': 'object'}",
      "{'type': 'Object', 'properties': {}}",
      "{'type': 'integer', 'minimum': 1.5}",
      "{'type': 'array', 'minItems': -1, 'items': {'type': 'string'}}",
      "{'type': 'array', 'items': {'type': 'array', 'items': {'type': 'array', 'items': {'type': 'strin'}}}}",
      "{'anyOf': [{'type': 'string'}, 5]}",
      "['string']",
      "None",
      "'string'",
      "{}",
  };
  for (const char* input : failing) {
    EXPECT_EQ(outcome<InputSchema>(input), kNoKind) << input;
    EXPECT_EQ(outcome<InputSchema>(input, Road::python), kNoKind) << input;
  }
}

TEST(InputSchemaJson, Texts) {
  const Case cases[] = {
      {"{'type': 'object', 'properties': {'n': {'type': 'integer', 'minimum': 0}}, 'required': ['n']}",
       R"({"type":"object","properties":{"n":{"type":"integer","minimum":0}},"required":["n"]})"},
      {"{'anyOf': [{'type': 'string', 'description': 'a'}, {'type': 'boolean'}]}",
       R"({"anyOf":[{"type":"string","description":"a"},{"type":"boolean"}]})"},
      {"{'anyOf': []}", R"({"anyOf":[]})"},
      {"{'type': 'object', 'properties': {}}", R"({"type":"object","properties":{}})"},
      {"{'type': 'object', 'properties': {}, 'required': []}", R"({"type":"object","properties":{},"required":[]})"},
      {"{'type': 'object', 'properties': {'b': {'type': 'file'}, 'a': {'type': 'audio'}}}",
       R"({"type":"object","properties":{"b":{"type":"file"},"a":{"type":"audio"}}})"},
      {"{'type': 'array', 'minItems': 0, 'items': {'type': 'image', 'description': ''}}",
       R"({"type":"array","minItems":0,"items":{"type":"image","description":""}})"},
      {"{'type': 'array', 'maxItems': 18446744073709551615, 'items': {'type': 'video'}}",
       R"({"type":"array","maxItems":18446744073709551615,"items":{"type":"video"}})"},
      {"{'type': 'integer', 'minimum': -3, 'maximum': 9223372036854775807}",
       R"({"type":"integer","minimum":-3,"maximum":9223372036854775807})"},
      {"{'type': 'number', 'minimum': 1, 'maximum': 1e16}", R"({"type":"number","minimum":1.0,"maximum":1e+16})"},
      {"{'type': 'number', 'minimum': float('nan'), 'maximum': float('-inf')}",
       R"({"type":"number","minimum":null,"maximum":null})"},
      {"{'type': 'number', 'minimum': -0.0, 'maximum': 1.5e-7}", R"({"type":"number","minimum":-0.0,"maximum":1.5e-7})"},
      {"{'type': 'number', 'minimum': 0.00001, 'maximum': 1e-6}", R"({"type":"number","minimum":0.00001,"maximum":1e-6})"},
      {"{'type': 'string', 'enum': ['x', 'x'], 'description': 'q\"\\\\\\b\\t\\n\\f\\r\\x01/\\x7f\\u00e9'}",
       "{\"type\":\"string\",\"description\":\"q\\\"\\\\\\b\\t\\n\\f\\r\\u0001/\x7f\xc3\xa9\",\"enum\":[\"x\",\"x\"]}"},
      {"{'type': 'boolean', 'description': 'b'}", R"({"type":"boolean","description":"b"})"},
      {"{'type': 'file'}", R"({"type":"file"})"},
  };
  for (const Case& c : cases) {
    InputSchema schema = value_of<InputSchema>(c.input);
    std::string text;
    schema.write_json(text);
    EXPECT_EQ(text, c.expected) << c.input;
  }
}

// The alpha forms read the object kind directly, so its own texts show; the vector form adds
// an optional context and the item schema.
TEST(VectorFunctionInputSchemaReading, Texts) {
  // Context may be absent, None or an object schema; any other kind gets the object reader's own
  // text. Items goes through the union, so its failures give the union text. The list form is
  // [context, items].
  const Case cases[] = {
      {"{'items': {'type': 'string'}}", "ok"},
      {"{'items': {'type': 'string'}, 'context': None}", "ok"},
      {"{'items': {'type': 'string'}, 'context': {'type': 'object', 'properties': {}}}", "ok"},
      {"{'items': {'type': 'string'}, 'context': {'type': 'string'}}", "unknown variant `string`, expected `object`"},
      {"{'context': {'type': 'object', 'properties': {}}}", "missing field `items`"},
      {"{'items': {'type': 'strin'}}", kNoKind},
      {"[None, {'type': 'string'}]", "ok"},
      {"[None]", "invalid length 1, expected struct VectorFunctionInputSchema with 2 elements"},
      {"5", "invalid type: integer `5`, expected struct VectorFunctionInputSchema"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<VectorFunctionInputSchema>(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace velmora::functions
