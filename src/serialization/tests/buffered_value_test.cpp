/*
 * Checks how BufferedValue is built from Python objects, from JSON text and from json::Value:
 * which kind each input gets, how values are described in Python and JSON wording, the error texts
 * for refused input, and the nesting budget. It also checks the shared error-text templates and
 * the scalar readers. The helpers buffer and fill_error run a Python expression in the embedded
 * interpreter and copy its result, and every test goes through them or through the JSON entry
 * points directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serialization/buffered_value.hpp"
#include "serialization/read_error.hpp"
#include "serialization/scalar_readers.hpp"
#include "serialization/tests/python_eval.hpp"

namespace velmora::serialization {
namespace {

using testing::py_eval;
using testing::py_exec;
using python::PyRef;
using K = BufferedValue::Kind;

// Registering the environment at static initialisation starts the embedded interpreter before any
// test runs, and gtest takes ownership of the pointer; the variable exists only so that the call
// is made.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// On a failed copy this records a non-fatal failure and returns a unit value, so the calling test
// keeps running and its own checks then fail against unit.
BufferedValue buffer(const std::string& expression) {
  PyRef object = py_eval(expression);
  auto value = BufferedValue::from_python(object.get());
  if (!value) {
    ADD_FAILURE() << expression << ": " << value.error().text();
    return BufferedValue::unit();
  }
  return std::move(value).value();
}

// Returns "<no error>" when the copy succeeds, so a comparison with an expected error text fails
// with a readable difference instead of touching an absent error.
std::string fill_error(const std::string& expression) {
  PyRef object = py_eval(expression);
  auto value = BufferedValue::from_python(object.get());
  if (value) return "<no error>";
  return value.error().text();
}

struct KindCase {
  const char* python;
  K kind;
  const char* description;
};

// An integer gets the narrowest kind that holds it: 255 is u8, 256 is u16, 65536 is u32 and 2**32
// is u64, while -1 is i8 and -129 is i16. In Python wording, floats are shown with all their
// digits, as in 1e21. Quotes, control characters and the non-breaking space are escaped, but é is
// kept as it is. Sets, frozensets and ranges become sequences, and a mapping proxy becomes a map.
TEST(BufferedValueFromPython, KindsAndDescriptions) {
  const std::vector<KindCase> cases = {
      {"True", K::boolean, "boolean `true`"},
      {"0", K::u8, "integer `0`"},
      {"255", K::u8, "integer `255`"},
      {"256", K::u16, "integer `256`"},
      {"65536", K::u32, "integer `65536`"},
      {"2**32", K::u64, "integer `4294967296`"},
      {"2**64 - 1", K::u64, "integer `18446744073709551615`"},
      {"-1", K::i8, "integer `-1`"},
      {"-129", K::i16, "integer `-129`"},
      {"-2**31", K::i32, "integer `-2147483648`"},
      {"-2**63", K::i64, "integer `-9223372036854775808`"},
      {"1.0", K::f64, "floating point `1.0`"},
      {"2.5", K::f64, "floating point `2.5`"},
      {"1e21", K::f64, "floating point `1000000000000000000000.0`"},
      {"float('nan')", K::f64, "floating point `NaN`"},
      {"None", K::unit, "unit value"},
      {"''", K::text, "string \"\""},
      {"'\"'", K::text, "string \"\\\"\""},
      {"'a\\nb\"c\\t\\x00\\x07'", K::text, "string \"a\\nb\\\"c\\t\\0\\u{7}\""},
      {"'caf\\u00e9 \\u00a0'", K::text, "string \"caf\xC3\xA9 \\u{a0}\""},
      {"b'ab'", K::bytes, "byte array"},
      {"(1, 'a')", K::sequence, "sequence"},
      {"[[]]", K::sequence, "sequence"},
      {"{1, 2}", K::sequence, "sequence"},
      {"frozenset()", K::sequence, "sequence"},
      {"range(3)", K::sequence, "sequence"},
      {"{}", K::map, "map"},
      {"__import__('types').MappingProxyType({'a': 1})", K::map, "map"},
  };
  // Streaming c.python labels each failure with the case that caused it.
  for (const KindCase& c : cases) {
    BufferedValue v = buffer(c.python);
    EXPECT_EQ(v.kind(), c.kind) << c.python;
    EXPECT_EQ(describe(v, Wording::python), c.description) << c.python;
  }
}

// An integer above the u64 range is refused in u128 wording and one below the i64 range in i128
// wording. The refusal is the same when the integer is nested inside containers. A bytearray and
// an unsupported object each get their own message.
TEST(BufferedValueFromPython, RejectionTexts) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"2**64", "invalid type: integer `18446744073709551616` as u128, expected any value"},
      {"2**70", "invalid type: integer `1180591620717411303424` as u128, expected any value"},
      {"2**128 - 1", "invalid type: integer `340282366920938463463374607431768211455` as u128, expected any value"},
      {"-2**63 - 1", "invalid type: integer `-9223372036854775809` as i128, expected any value"},
      {"-2**127", "invalid type: integer `-170141183460469231731687303715884105728` as i128, expected any value"},
      {"[1, {'a': [2**64]}]", "invalid type: integer `18446744073709551616` as u128, expected any value"},
      {"bytearray(b'ab')", "unexpected type: 'bytearray' object is not an instance of 'bytes'"},
      {"object()", "unsupported type object"},
      {"{'k': [object()]}", "unsupported type object"},
  };
  for (const auto& [python, text] : cases) EXPECT_EQ(fill_error(python), text) << python;
  // Beyond 128 bits the interpreter's own OverflowError is the error.
  EXPECT_EQ(fill_error("2**128").rfind("OverflowError: ", 0), 0u);
  EXPECT_EQ(fill_error("-2**127 - 1").rfind("OverflowError: ", 0), 0u);
  // A str that cannot be encoded fails with the interpreter's encoding error.
  EXPECT_EQ(fill_error("'\\ud800'").rfind("UnicodeEncodeError: ", 0), 0u);
}

// Keys of any kind are kept: the int 1 and the str '1' become two separate entries, in input
// order, and the int key keeps its integer kind.
TEST(BufferedValueFromPython, MapsKeepInputOrderAndEveryPair) {
  BufferedValue v = buffer("{1: 'a', '1': 'b', 'z': None}");
  ASSERT_TRUE(v.is_map());
  const auto& e = v.entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].key.kind(), K::u8);
  EXPECT_EQ(e[1].key.kind(), K::text);
  EXPECT_EQ(e[1].key.as_view(), "1");
  EXPECT_EQ(e[2].value.kind(), K::unit);
}

// Data class fields come out in declaration order (b before a), not sorted. Odd shows that the
// data class path reads __dataclass_fields__ and requires it to be a dict.
TEST(BufferedValueFromPython, DataClassFieldsInDeclarationOrder) {
  py_exec(
      "import dataclasses\n"
      "@dataclasses.dataclass\n"
      "class Pair:\n"
      "    b: int\n"
      "    a: str\n"
      "class Odd:\n"
      "    __dataclass_fields__ = [1]\n");
  BufferedValue v = buffer("Pair(7, 'x')");
  ASSERT_TRUE(v.is_map());
  ASSERT_EQ(v.entries().size(), 2u);
  EXPECT_EQ(v.entries()[0].key.as_view(), "b");
  EXPECT_EQ(v.entries()[0].value.as_unsigned(), 7u);
  EXPECT_EQ(v.entries()[1].key.as_view(), "a");
  EXPECT_EQ(v.entries()[1].value.as_view(), "x");
  EXPECT_EQ(fill_error("Odd()"), "unexpected type: 'list' object is not an instance of 'dict'");
}

// "[" followed by 126 more makes 127 opening brackets, which is accepted; 128 brackets, or 128
// nested dicts built through eval, fail. A list or dict that contains itself meets the same limit,
// and the final copy shows the depth count is restored after each failure.
TEST(BufferedValueFromPython, NestingBudget) {
  // 127 open containers are read; the 128th fails, whatever kind each one is.
  EXPECT_TRUE(buffer("[" + std::string(126, '[') + std::string(127, ']')).is_sequence());
  EXPECT_EQ(fill_error(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded");
  EXPECT_EQ(fill_error("eval('{\"a\": ' * 128 + '1' + '}' * 128)"), "recursion limit exceeded");
  // A list that contains itself ends in the error instead of exhausting the stack.
  py_exec("cyclic = []\ncyclic.append(cyclic)\ncyclic_map = {}\ncyclic_map['self'] = cyclic_map\n");
  EXPECT_EQ(fill_error("cyclic"), "recursion limit exceeded");
  EXPECT_EQ(fill_error("cyclic_map"), "recursion limit exceeded");
  // The budget is given back: a later copy of a shallow value still works.
  EXPECT_TRUE(buffer("[[1]]").is_sequence());
}

// raise() sets the interpreter's error indicator. PyErr_Fetch takes it back out and
// NormalizeException turns it into an instance, and the steal calls make the PyRefs own the
// fetched references so they are released.
TEST(BufferedValueFromPython, RecursionLimitReachesPythonAsValueError) {
  PyRef cyclic = py_eval("(lambda l: (l.append(l), l)[1])([])");
  auto value = BufferedValue::from_python(cyclic.get());
  ASSERT_FALSE(value);
  python::to_value_error(value.error()).raise();
  PyObject *type = nullptr, *exc = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &exc, &tb);
  PyErr_NormalizeException(&type, &exc, &tb);
  PyRef t = PyRef::steal(type), e = PyRef::steal(exc), trace = PyRef::steal(tb);
  EXPECT_EQ(t.get(), PyExc_ValueError);
  EXPECT_EQ(testing::py_repr(e.get()), "ValueError('recursion limit exceeded')");
}

// On the JSON road a plain string borrows from the input text (its data points into text), so text
// must outlive parsed, while an escaped string is owned. Integers are u64 or i64 here rather than
// the narrowest kind. A repeated key keeps both entries.
TEST(BufferedValueFromJsonText, KindsBorrowingAndOrder) {
  const std::string text = R"([null, true, 1, -1, 1.5, [], {}, "plain", "esc\"aped", {"k": 1, "k": 2}])";
  auto parsed = BufferedValue::from_json_text(text);
  ASSERT_TRUE(parsed) << parsed.error().text();
  const auto& items = parsed->items();
  const std::vector<K> kinds = {K::unit, K::boolean, K::u64, K::i64, K::f64, K::sequence, K::map};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(items[i].kind(), kinds[i]) << i;
  EXPECT_EQ(items[7].kind(), K::borrowed_text);
  EXPECT_EQ(items[7].as_view().data(), text.data() + text.find("plain"));
  EXPECT_EQ(items[8].kind(), K::text);
  EXPECT_EQ(items[8].as_view(), "esc\"aped");
  ASSERT_EQ(items[9].entries().size(), 2u);  // a repeated key is kept
  EXPECT_EQ(items[9].entries()[1].value.as_unsigned(), 2u);
  // A deep copy keeps borrowed texts borrowed and copies owned ones.
  BufferedValue copy = parsed->deep_copy();
  EXPECT_EQ(copy.items()[7].as_view().data(), items[7].as_view().data());
  EXPECT_EQ(copy.items()[8].as_view(), "esc\"aped");
  EXPECT_NE(copy.items()[8].as_view().data(), items[8].as_view().data());
}

// The JSON road has the same budget: 127 nested arrays pass and 128 fail. The position is appended
// only by text(), not stored in message, and a trailing comma also yields an error with a
// position.
TEST(BufferedValueFromJsonText, NestingBudgetAndPositions) {
  EXPECT_TRUE(BufferedValue::from_json_text(std::string(127, '[') + std::string(127, ']')));
  auto deep = BufferedValue::from_json_text(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  EXPECT_EQ(deep.error().text().rfind("recursion limit exceeded at line 1 column ", 0), 0u);
  auto broken = BufferedValue::from_json_text("[1,\n 2,]");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().has_position());
}

// The assertion expects parse_value to give false when the text parses. Moving the json::Value in
// keeps object member order (b before a) and maps -3 to i64 and 2.5 to f64.
TEST(BufferedValueFromJsonValue, MovesKindsAndObjectOrder) {
  json::Value value;
  ASSERT_FALSE(json::parse_value(R"({"b": 1, "a": [true, null, 2.5, -3, "t"]})", value));
  BufferedValue v = BufferedValue::from_json_value(std::move(value));
  ASSERT_TRUE(v.is_map());
  EXPECT_EQ(v.entries()[0].key.as_view(), "b");
  EXPECT_EQ(v.entries()[0].value.kind(), K::u64);
  const auto& a = v.entries()[1].value.items();
  const std::vector<K> kinds = {K::boolean, K::unit, K::f64, K::i64, K::text};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(a[i].kind(), kinds[i]) << i;
}

// The wordings differ for unit (unit value vs null) and for large or tiny floats: Python wording
// spells out every digit, while JSON wording uses exponent form, as in 1e+300. Both wordings
// describe none and some as "Option value".
TEST(Descriptions, RoadWording) {
  EXPECT_EQ(describe(BufferedValue::unit(), Wording::python), "unit value");
  EXPECT_EQ(describe(BufferedValue::unit(), Wording::json), "null");
  EXPECT_EQ(describe(BufferedValue::f64(2.0), Wording::json), "floating point `2.0`");
  EXPECT_EQ(describe(BufferedValue::f64(1e300), Wording::python),
            "floating point `1" + std::string(300, '0') + ".0`");
  EXPECT_EQ(describe(BufferedValue::f64(1e300), Wording::json), "floating point `1e+300`");
  EXPECT_EQ(describe(BufferedValue::f64(1.5e-7), Wording::python), "floating point `0.00000015`");
  EXPECT_EQ(describe(BufferedValue::none(), Wording::python), "Option value");
  EXPECT_EQ(describe(BufferedValue::some(BufferedValue::unit()), Wording::json), "Option value");
  EXPECT_EQ(describe(BufferedValue::newtype(BufferedValue::unit()), Wording::json), "newtype struct");
  EXPECT_EQ(describe(BufferedValue::character(U'\u00e9'), Wording::json), "character `\xC3\xA9`");
  EXPECT_EQ(describe(BufferedValue::borrowed_bytes("x"), Wording::json), "byte array");
}

// The variant list depends on its count: a single name, two names joined by "or", "one of" for
// three or more, and a separate text when there are none. A name given as bytes that are not valid
// UTF-8 still yields the same wording.
TEST(ErrorTexts, Templates) {
  const std::string_view one[] = {"function"};
  const std::string_view two[] = {"scalar.function", "vector.function"};
  const std::string_view three[] = {"github", "client", "mock"};
  EXPECT_EQ(unknown_variant("x", one), "unknown variant `x`, expected `function`");
  EXPECT_EQ(unknown_variant("x", two), "unknown variant `x`, expected `scalar.function` or `vector.function`");
  EXPECT_EQ(unknown_variant("gitlab", three), "unknown variant `gitlab`, expected one of `github`, `client`, `mock`");
  EXPECT_EQ(unknown_variant("x", {}), "unknown variant `x`, there are no variants");
  EXPECT_EQ(unknown_variant_bytes("lo\xFFw\xE2\x82", three),
            "unknown variant `lo\xEF\xBF\xBDw\xEF\xBF\xBD`, expected one of `github`, `client`, `mock`");
  EXPECT_EQ(invalid_length(1, with_elements("struct CostDetails", 2)),
            "invalid length 1, expected struct CostDetails with 2 elements");
  EXPECT_EQ(invalid_length(3, elements_in_sequence(1)), "invalid length 3, expected 1 element in sequence");
  EXPECT_EQ(with_elements("struct variant RemotePath::Mock", 1), "struct variant RemotePath::Mock with 1 element");
  EXPECT_EQ(no_variant_matched("TaskChunk"), "data did not match any variant of untagged enum TaskChunk");
}

// ---- integer and float readers ----

struct NumberCase {
  const char* python;
  const char* reader;
  const char* expected;  // the value read, or the error text
};

// Picks a reader by name and treats any other name as f64. A double is prefixed with "f:" and
// printed by std::to_string with six decimals, so 3 reads as "f:3.000000".
std::string read_number(const BufferedValue& v, std::string_view reader) {
  const auto show = [](auto r) -> std::string {
    if (!r) return r.error().text();
    if constexpr (std::is_same_v<std::decay_t<decltype(r.value())>, double>) {
      return "f:" + std::to_string(r.value());
    } else {
      return std::to_string(r.value());
    }
  };
  if (reader == "u8") return show(read_u8<PyCarrier>(v));
  if (reader == "u16") return show(read_u16<PyCarrier>(v));
  if (reader == "u64") return show(read_u64<PyCarrier>(v));
  if (reader == "i64") return show(read_i64<PyCarrier>(v));
  return show(read_f64<PyCarrier>(v));
}

// An integer of the right type but out of range is an "invalid value", while a float, bool, str,
// None or list is an "invalid type", even 1.0 read as u8. An f64 reader accepts integers, for
// example -2**63.
TEST(NumberReaders, RangesAndTexts) {
  const std::vector<NumberCase> cases = {
      {"255", "u8", "255"},
      {"256", "u8", "invalid value: integer `256`, expected u8"},
      {"-1", "u8", "invalid value: integer `-1`, expected u8"},
      {"1.0", "u8", "invalid type: floating point `1.0`, expected u8"},
      {"True", "u8", "invalid type: boolean `true`, expected u8"},
      {"65535", "u16", "65535"},
      {"65536", "u16", "invalid value: integer `65536`, expected u16"},
      {"'404'", "u16", "invalid type: string \"404\", expected u16"},
      {"2**64 - 1", "u64", "18446744073709551615"},
      {"-5", "u64", "invalid value: integer `-5`, expected u64"},
      {"None", "u64", "invalid type: unit value, expected u64"},
      {"[1]", "u64", "invalid type: sequence, expected u64"},
      {"2**63", "i64", "invalid value: integer `9223372036854775808`, expected i64"},
      {"-2**63", "i64", "-9223372036854775808"},
      {"7", "i64", "7"},
      {"1.5", "i64", "invalid type: floating point `1.5`, expected i64"},
      {"3", "f64", "f:3.000000"},
      {"-2**63", "f64", "f:-9223372036854775808.000000"},
      {"True", "f64", "invalid type: boolean `true`, expected f64"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(read_number(buffer(c.python), c.reader), c.expected) << c.python << " as " << c.reader;
  }
}

// JSON wording names null where Python wording says unit value. An error from reading an already
// buffered item carries no position.
TEST(NumberReaders, JsonRoadWording) {
  auto parsed = BufferedValue::from_json_text("[null, 2.0]");
  ASSERT_TRUE(parsed);
  auto none = read_u64<JsonCarrier>(parsed->items()[0]);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "invalid type: null, expected u64");
  EXPECT_FALSE(none.error().has_position());
  auto text = read_text<JsonCarrier>(parsed->items()[1]);
  EXPECT_EQ(text.error().text(), "invalid type: floating point `2.0`, expected a string");
}

// Bytes are accepted as text when they are valid UTF-8 and refused as an invalid value otherwise.
// take_text reads from an owned value that it may move from.
TEST(TextReader, TextsAndUtf8Bytes) {
  EXPECT_EQ(read_text<PyCarrier>(buffer("b'caf\\xc3\\xa9'")).value(), "caf\xC3\xA9");
  EXPECT_EQ(read_text<PyCarrier>(buffer("b'\\xff'")).error().text(), "invalid value: byte array, expected a string");
  EXPECT_EQ(read_text<PyCarrier>(buffer("None")).error().text(), "invalid type: unit value, expected a string");
  BufferedValue owned = buffer("'moved'");
  EXPECT_EQ(take_text<PyCarrier>(owned).value(), "moved");
}

}  // namespace
}  // namespace velmora::serialization
