// Decimals, JSON values, text-keyed maps, fixed-length pairs and lists on every road.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serialization/decimal.hpp"
#include "serialization/json_value.hpp"
#include "serialization/ordered_map.hpp"
#include "serialization/pairs.hpp"
#include "serialization/tests/reading.hpp"
#include "serialization/tests/test_model.hpp"

namespace velmora::serialization {
namespace {

using testing::outcome;
using testing::Road;
using testing::value_of;
using testing::written;
using test_model::RemotePath;

// Registers the embedded Python interpreter for the Python sources used below.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// A source and its expected outcome: ok on success, otherwise the exact error text.
struct Case {
  const char* source;
  const char* expected;
};

// Both roads must print the same decimal: 0.1 + 0.2 prints as 0.3, 2/3 is cut to 15 digits, and
// 1e28 shows the double's exact value, which lies just below it.
TEST(Decimals, FromNumbers) {
  const std::vector<Case> read = {
      {"3", "3"},
      {"-7", "-7"},
      {"2**64 - 1", "18446744073709551615"},
      {"-2**63", "-9223372036854775808"},
      {"0.1", "0.1"},
      {"0.1 + 0.2", "0.3"},
      {"2 / 3", "0.666666666666667"},
      {"123456789.12345679", "123456789.1234568"},
      {"1e28", "9999999999999999583119736832"},
  };
  for (const Case& c : read) {
    EXPECT_EQ(value_of<Decimal>(c.source).to_string(), c.expected) << c.source;
    EXPECT_EQ(value_of<Decimal>(c.source, Road::python).to_string(), c.expected) << c.source;
  }
  // 1e-30 is too small to represent and reads as zero rather than failing.
  EXPECT_TRUE(value_of<Decimal>("1e-30").is_zero());
  // NaN, the infinities and 1e30 fail conversion, and non-numbers fail on type, with None named a
  // unit value.
  const std::vector<Case> rejected = {
      {"float('nan')", "Error while converting to Decimal"},
      {"float('inf')", "Error while converting to Decimal"},
      {"-float('inf')", "Error while converting to Decimal"},
      {"1e30", "Error while converting to Decimal"},
      {"'1.5'", "invalid type: string \"1.5\", expected a number"},
      {"True", "invalid type: boolean `true`, expected a number"},
      {"None", "invalid type: unit value, expected a number"},
      {"[1]", "invalid type: sequence, expected a number"},
  };
  for (const Case& c : rejected) {
    EXPECT_EQ(outcome<Decimal>(c.source), c.expected) << c.source;
    EXPECT_EQ(outcome<Decimal>(c.source, Road::python), c.expected) << c.source;
  }
  // 2**64 is one past the unsigned 64-bit range; the Python road names it as a u128 and refuses
  // it.
  EXPECT_EQ(outcome<Decimal>("2**64", Road::python),
            "invalid type: integer `18446744073709551616` as u128, expected a number");
  // The JSON road names null where Python sources give a unit value.
  EXPECT_EQ(outcome<Decimal>("null", Road::json), "invalid type: null, expected a number");
}

TEST(JsonValues, FromBufferedValues) {
  // NaN becomes None, bytes decoded in Python stay text, and the key order b then a is kept.
  EXPECT_EQ(written(value_of<json::Value>(R"({"b": 1, "a": [True, None, 2.5, -3, float('nan'), b"x".decode()]})")),
            "{'b': 1, 'a': [True, None, 2.5, -3, None, 'x']}");
  // Non-negative integers are stored as u64 and negative ones as i64.
  json::Value kinds = value_of<json::Value>(R"([1, -3, 2**64 - 1])");
  EXPECT_EQ(kinds.as_array()[0].kind(), json::Value::Kind::u64);
  EXPECT_EQ(kinds.as_array()[1].kind(), json::Value::Kind::i64);
  // A repeated JSON key keeps its first position but takes its last value.
  EXPECT_EQ(written(value_of<json::Value>(R"({"k": 1, "j": 0, "k": 2})", Road::json)), "{'k': 2, 'j': 0}");
  // Bytes are refused as values and as a first key; a later bytes key is accepted when valid
  // UTF-8, and a later integer key fails with different wording.
  const std::vector<Case> rejected = {
      {R"({"a": [1, b"x"]})", "invalid type: byte array, expected any valid JSON value"},
      {R"({1: 2})", "invalid type: integer `1`, expected a string key"},
      {R"({b"k": 2})", "invalid type: byte array, expected a string key"},
      {R"({"a": 1, 2: 2})", "invalid type: integer `2`, expected a string"},
      {R"({"a": 1, b"\xff": 2})", "invalid value: byte array, expected a string"},
  };
  for (const Case& c : rejected) EXPECT_EQ(outcome<json::Value>(c.source), c.expected) << c.source;
  EXPECT_EQ(written(value_of<json::Value>(R"({"a": 1, b"b": 2})")), "{'a': 1, 'b': 2}");
}

TEST(JsonValues, StraightFromPython) {
  // Straight from Python, tuples and sets become arrays and infinity becomes null.
  EXPECT_EQ(written(value_of<json::Value>(R"({"a": [1, 2.5, None, True, (1, 2), {3}], "b": float("inf")})",
                                          Road::python)),
            "{'a': [1, 2.5, None, True, [1, 2], [3]], 'b': None}");
  // Integers beyond 64 bits are out of range, non-text keys are refused, unsupported objects are
  // named, and a self-containing list stops at the recursion limit.
  const std::vector<Case> rejected = {
      {"2**64", "JSON number out of range"},
      {"-2**127", "JSON number out of range"},
      {"{1: 2}", "dict keys must have type str"},
      {"[object()]", "unsupported type object"},
      {"(lambda l: (l.append(l), l)[1])([])", "recursion limit exceeded"},
  };
  for (const Case& c : rejected) EXPECT_EQ(outcome<json::Value>(c.source, Road::python), c.expected) << c.source;
  // Very large integers fail inside Python's own conversion, so only the OverflowError prefix is
  // fixed.
  EXPECT_EQ(outcome<json::Value>("2**200", Road::python).rfind("OverflowError: ", 0), 0u);
}

// Values must be integers within i64, so floats, 2**63, strings and None are refused, and keys
// must be valid text.
TEST(TextMaps, KeysOrderAndValues) {
  using Bias = OrderedMap<std::int64_t>;
  const std::vector<Case> cases = {
      {R"({"50256": -100, "0": 0})", "ok"},
      {R"({"50256": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"50256": 2**63})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"50256": "1"})", "invalid type: string \"1\", expected i64"},
      {R"({"1": None})", "invalid type: unit value, expected i64"},
      {"[1]", "invalid type: sequence, expected a map"},
      {"{1: 1}", "invalid type: integer `1`, expected a string"},
      {R"({b"\xff": 1})", "invalid value: byte array, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<Bias>(c.source), c.expected) << c.source;
  // The repeated key keeps its first slot and takes the last value, giving a = 3 then b = 2.
  Bias bias = value_of<Bias>(R"({"a": 1, "b": 2, "a": 3})", Road::json);
  ASSERT_EQ(bias.size(), 2u);
  EXPECT_EQ(bias[0].key, "a");
  EXPECT_EQ(bias[0].value, 3);
  EXPECT_EQ(written(bias), "{'a': 3, 'b': 2}");
  // A map of enough keys to be indexed keeps the same rule.
  Bias many = value_of<Bias>("{**{str(i): i for i in range(20)}, b'3': -3}");
  // The bytes key b'3' equals the text key 3, so 20 keys remain and -3 replaces 3 in slot 3.
  EXPECT_EQ(many.size(), 20u);
  EXPECT_EQ(*many.find("3"), -3);
  EXPECT_EQ(many[3].key, "3");
  // The Python road wants str keys and a Mapping, so an int key or a list of pairs is refused.
  EXPECT_EQ(outcome<Bias>("{1: 1}", Road::python), "unexpected type: 'int' object is not an instance of 'str'");
  EXPECT_EQ(outcome<Bias>("[('a', 1)]", Road::python), "unexpected type: 'list' object is not an instance of 'Mapping'");
}

// A pair reads from any two-element tuple or list on the Python road; on the buffered road wrong
// lengths and types get tuple-sized messages.
TEST(Pairs, PythonAndBufferedForms) {
  using Pair = std::pair<std::string, RemotePath>;
  const std::vector<Case> python = {
      {R"(("agent", {"remote": "mock", "name": "n"}))", "ok"},
      {R"(["agent", {"remote": "mock", "name": "n"}])", "ok"},
      {R"(["a", {"remote": "mock", "name": "n"}, 3])", "expected sequence of length 2, got 3"},
      {R"({"a": 1, "b": 2})", "unexpected type: 'dict' object is not an instance of 'Sequence'"},
      {R"([5, {"remote": "mock", "name": "n"}])", "unexpected type: 'int' object is not an instance of 'str'"},
      {R"(["a", {"remote": None}])", "dict keys must have type str"},
  };
  for (const Case& c : python) EXPECT_EQ(outcome<Pair>(c.source, Road::python), c.expected) << c.source;
  EXPECT_EQ(outcome<Pair>(R"(["a"])"), "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(outcome<Pair>("5"), "invalid type: integer `5`, expected a tuple of size 2");

  using Env = std::array<std::string, 2>;
  // A short array and a long one are reported in different words, and a map is refused outright.
  EXPECT_EQ(outcome<Env>(R"(["A"])"), "invalid length 1, expected an array of length 2");
  EXPECT_EQ(outcome<Env>(R"(["A", "1", "x"])"), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(outcome<Env>("{}"), "invalid type: map, expected an array of length 2");
  // A fixed array writes back as a Python tuple.
  EXPECT_EQ(written(value_of<Env>(R"(["A", "1"])")), "('A', '1')");
}

// Any sequence or set of strings reads as a list and a string gives its characters; bytes give
// integers, so b'' reads as empty but b'ab' is refused, as are dicts and None.
TEST(Lists, PythonSources) {
  using Texts = std::vector<std::string>;
  // Defines a custom Sequence and a list subclass in the embedded interpreter so the sources below
  // can build them.
  testing::py_exec(
      "import collections.abc\n"
      "class Seq(collections.abc.Sequence):\n"
      "    def __len__(self): return 2\n"
      "    def __getitem__(self, i):\n"
      "        if i >= 2: raise IndexError(i)\n"
      "        return 'xy'[i]\n"
      "class Texts(list):\n"
      "    pass\n");
  const std::vector<std::pair<const char*, Texts>> read = {
      {"'ab'", {"a", "b"}},       {"('a', 'b')", {"a", "b"}}, {"Texts(['t'])", {"t"}},
      {"Seq()", {"x", "y"}},      {"frozenset(['f'])", {"f"}}, {"b''", {}},
      {"[]", {}},                 {"set()", {}},
  };
  for (const auto& [source, expected] : read) EXPECT_EQ(value_of<Texts>(source, Road::python), expected) << source;
  const std::vector<Case> rejected = {
      {"b'ab'", "unexpected type: 'int' object is not an instance of 'str'"},
      {"{'a': 1}", "unexpected type: 'dict' object is not an instance of 'Sequence'"},
      {"None", "unexpected type: 'None' is not an instance of 'Sequence'"},
      {"['a', 'b', 3, 'd', 5]", "unexpected type: 'int' object is not an instance of 'str'"},
  };
  // The first non-string element stops the read, so 3 is reported and 5 never is.
  for (const Case& c : rejected) EXPECT_EQ(outcome<Texts>(c.source, Road::python), c.expected) << c.source;
}

TEST(Lists, BufferedAndJsonSources) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(outcome<Texts>("{'a': 1}"), "invalid type: map, expected a sequence");
  // Bytes elements read as text when valid UTF-8, while b'\xff' is refused.
  EXPECT_EQ(value_of<Texts>("[b'ok', 'x']"), (Texts{"ok", "x"}));
  EXPECT_EQ(outcome<Texts>("[b'\\xff']"), "invalid value: byte array, expected a string");
  // On the JSON road a null element stays in a list of optional elements.
  auto optional_texts = value_of<std::vector<std::optional<std::string>>>(R"([null, "a"])", Road::json);
  EXPECT_EQ(optional_texts, (std::vector<std::optional<std::string>>{std::nullopt, "a"}));
  // A null element is refused where the element type is not optional.
  EXPECT_EQ(outcome<std::vector<RemotePath>>("[null]", Road::json),
            "invalid type: null, expected internally tagged enum RemotePath");
  // Null is accepted for the optional element, but 1 is not a boolean.
  EXPECT_EQ(outcome<std::vector<std::optional<bool>>>("[true, null, 1]", Road::json),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_TRUE(value_of<std::vector<RemotePath>>("[]", Road::json).empty());
  auto doubly = value_of<std::vector<std::optional<std::optional<std::string>>>>(R"([null, "a"])", Road::json);
  // With two optional layers, null becomes the outer empty state, not a present inner empty.
  EXPECT_FALSE(doubly[0].has_value());
  EXPECT_EQ(doubly[1], std::optional<std::optional<std::string>>(std::optional<std::string>("a")));
  // A million items are all read, whatever room was reserved first.
  EXPECT_EQ(value_of<std::vector<std::uint8_t>>("[1] * 1000000").size(), 1000000u);
}

}  // namespace
}  // namespace velmora::serialization
