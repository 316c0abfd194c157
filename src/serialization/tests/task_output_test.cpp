/*
 * Reads task outputs from Python, buffered and JSON sources into one of four forms (a number, a
 * list of numbers, a list of lists, or an error record), and writes each form back as JSON text
 * and as Python text. Each case goes through a reading helper on a chosen road and is compared
 * with exact expected strings, so both the chosen form and the error wording are fixed. Inputs
 * that fit no form give one shared untagged-union message, while the error form read on its own
 * gives its own texts. Decimal conversion from JSON numbers, the list members' error texts and
 * JMESPath conversion are checked as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <utility>

#include <velmora/jmespath/json.hpp>

#include "serialization/task_output.hpp"
#include "serialization/tests/reading.hpp"

namespace velmora::serialization {
namespace {

using testing::outcome;
using testing::read_on;
using testing::Road;
using testing::value_of;
using testing::written;

// Registers the embedded Python interpreter as a global gtest environment so the Python sources
// below can be evaluated; the variable exists so the call runs while statics are initialised,
// before any test.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// Renders an owned output through write_json into a fresh string, so expectations can compare
// whole texts.
std::string json_of(const TaskOutputOwned& output) {
  std::string out;
  write_json(out, output);
  return out;
}

// One row of the form table: the Python source, the form it must read as, and its expected JSON
// and Python renderings.
struct FormCase {
  const char* python;
  TaskOutputOwned::Form form;
  const char* json;
  const char* python_written;
};

// Integers come back as floats, so 3 writes as 3.0 and 10**16 as 1e+16, on every road.
TEST(TaskOutputs, FourFormsReadAndWritten) {
  // [] reads as a list and [[]] as a list of lists; an error record keeps only its error value and
  // drops keys such as detail, and the integer key 0 stands for the error field, as {0: 7} gives
  // an error of 7.
  const std::vector<FormCase> cases = {
      {"3", TaskOutputOwned::Form::number, "3.0", "3.0"},
      {"0.1", TaskOutputOwned::Form::number, "0.1", "0.1"},
      {"100", TaskOutputOwned::Form::number, "100.0", "100.0"},
      {"10**16", TaskOutputOwned::Form::number, "1e+16", "1e+16"},
      // The float -0.0 is a negative zero of scale 0, which converts back to 0.0.
      {"-0.0", TaskOutputOwned::Form::number, "0.0", "0.0"},
      {"0", TaskOutputOwned::Form::number, "0.0", "0.0"},
      {"1", TaskOutputOwned::Form::number, "1.0", "1.0"},
      {"-3", TaskOutputOwned::Form::number, "-3.0", "-3.0"},
      {"0.25", TaskOutputOwned::Form::number, "0.25", "0.25"},
      {"[]", TaskOutputOwned::Form::list, "[]", "[]"},
      {"[[]]", TaskOutputOwned::Form::lists, "[[]]", "[[]]"},
      {"[0.5, 2]", TaskOutputOwned::Form::list, "[0.5,2.0]", "[0.5, 2.0]"},
      {"[[0.5, 0.25], []]", TaskOutputOwned::Form::lists, "[[0.5,0.25],[]]", "[[0.5, 0.25], []]"},
      {"{'error': None}", TaskOutputOwned::Form::error, R"({"error":null})", "{'error': None}"},
      {"{'detail': 1, 'error': {'code': 1, 'x': [1.5, 'a\"b']}}", TaskOutputOwned::Form::error,
       R"({"error":{"code":1,"x":[1.5,"a\"b"]}})", "{'error': {'code': 1, 'x': [1.5, 'a\"b']}}"},
      {"{0: 7}", TaskOutputOwned::Form::error, R"({"error":7})", "{'error': 7}"},
  };
  for (const FormCase& c : cases) {
    // Each row runs on all three roads, so reading a borrowed buffer, consuming it, or reading
    // Python objects directly must agree on form and on both texts.
    for (Road road : {Road::buffered_ref, Road::buffered_take, Road::python}) {
      TaskOutputOwned output = value_of<TaskOutputOwned>(c.python, road);
      EXPECT_EQ(output.form(), c.form) << c.python;
      EXPECT_EQ(json_of(output), c.json) << c.python;
      EXPECT_EQ(written(output), c.python_written) << c.python;
    }
  }
}

// Sources that fit no form give the union's single message on both the default and the Python
// road, whatever the member failures were.
TEST(TaskOutputs, NoMatchAndFillErrors) {
  const char* none = "data did not match any variant of untagged enum TaskOutputOwned";
  for (const char* source :
       {"['x']", "{'detail': 1}", "float('nan')", "'1.5'", "'0.5'", "True", "None", "[[1], 2]", "{True: 1}"}) {
    EXPECT_EQ(outcome<TaskOutputOwned>(source), none) << source;
    EXPECT_EQ(outcome<TaskOutputOwned>(source, Road::python), none) << source;
  }
  // Only on the Python road does an unconvertible object surface its own text instead of the union
  // message.
  EXPECT_EQ(outcome<TaskOutputOwned>("[object()]", Road::python), "unsupported type object");
  // A repeated error key makes the error member fail, so the union as a whole reports no match.
  EXPECT_EQ(outcome<TaskOutputOwned>(R"({"error": 1, "error": 2})", Road::json), none);
  // The error form on its own reports its texts.
  const std::vector<std::pair<const char*, const char*>> err = {
      {"['x']", "invalid type: sequence, expected struct variant TaskOutputOwned::Err"},
      {"{}", "missing field `error`"},
      {"{True: 1}", "invalid type: boolean `true`, expected field identifier"},
      {"5", "invalid type: integer `5`, expected struct variant TaskOutputOwned::Err"},
  };
  // Reading TaskOutputError directly exposes the member's own reasons, which the union hides.
  for (const auto& [source, text] : err) EXPECT_EQ(outcome<TaskOutputError>(source), text) << source;
  // Read alone, the repeated key is named instead of being hidden behind the union message.
  EXPECT_EQ(outcome<TaskOutputError>(R"({"error": 1, "error": 2})", Road::json), "duplicate field `error`");
}

// Numbers read from JSON keep the float's own precision and drop trailing zeros.
TEST(TaskOutputs, JsonNumbersToDecimals) {
  // 0.30000000000000004 reads as 0.3, 0.6666666666666666 comes back with 15 digits while
  // 0.3333333333333333 keeps 16, values below 1e-28 read as zero, and 1e-28 keeps one digit at the
  // 28th place; -0.0 keeps its sign as -0 and both 64-bit integer extremes are exact.
  const std::vector<std::pair<const char*, const char*>> exact = {
      {"3", "3"},
      {"-3", "-3"},
      {"2.5", "2.5"},
      {"0.1", "0.1"},
      {"0.30000000000000004", "0.3"},
      {"0.3333333333333333", "0.3333333333333333"},
      {"0.6666666666666666", "0.666666666666667"},
      {"1e-30", "0"},
      {"4e-29", "0"},
      {"1e-28", "0.0000000000000000000000000001"},
      {"1e20", "100000000000000000000"},
      {"7.9e28", "78999999999999996926548246528"},
      {"-0.0", "-0"},
      {"0.0", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
  };
  for (const auto& [json, text] : exact) {
    // The JSON text is parsed into a buffered value first; a parse failure stops that row.
    auto buffered = BufferedValue::from_json_text(json);
    ASSERT_TRUE(buffered) << json;
    // Reading over the JSON carrier makes type errors use JSON words such as null.
    auto d = read_decimal<JsonCarrier>(buffered.value());
    ASSERT_TRUE(d) << json << ": " << d.error().text();
    EXPECT_EQ(d.value().to_string(), text) << json;
  }
  // A single-precision float is widened first.
  auto single = read_decimal<JsonCarrier>(BufferedValue::f32(0.1f));
  ASSERT_TRUE(single);
  // The single-precision value nearest 0.1 lies slightly above it, so once widened the decimal
  // shows 0.1000000014901161 rather than 0.1.
  EXPECT_EQ(single.value().to_string(), "0.1000000014901161");

  // 7.9e28 converts but 1e29 and the larger integer fail conversion, while non-numbers get type
  // errors in JSON terms.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"1e29", "Error while converting to Decimal"},
      {"79228162514264337593543950336", "Error while converting to Decimal"},
      {R"("12")", "invalid type: string \"12\", expected a number"},
      {"null", "invalid type: null, expected a number"},
      {"true", "invalid type: boolean `true`, expected a number"},
      {"[]", "invalid type: sequence, expected a number"},
  };
  for (const auto& [json, text] : refused) {
    // These rows assume the JSON itself parses, since value() is taken without a check.
    auto d = read_decimal<JsonCarrier>(BufferedValue::from_json_text(json).value());
    // A success shows as ok and so fails the row.
    EXPECT_EQ(d ? std::string("ok") : d.error().text(), text) << json;
  }

  // The union: each member in turn, only its own text when none reads.
  const char* none = "data did not match any variant of untagged enum TaskOutputOwned";
  // JSON integers inside lists write back as floats and an error record keeps only its error key;
  // a string, null, an out-of-range number, a mixed nesting or a record without error all give the
  // union text.
  const std::vector<std::pair<const char*, const char*>> outputs = {
      {"[]", "[]"},
      {"[1,0.5]", "[1.0,0.5]"},
      {"[[1,2],[]]", "[[1.0,2.0],[]]"},
      {R"({"error":{"b":[1,"x"]},"other":1})", R"({"error":{"b":[1,"x"]}})"},
      {R"("12")", none},
      {"null", none},
      {"1e29", none},
      {"[1,[2]]", none},
      {R"({"detail":1})", none},
  };
  for (const auto& [json, text] : outputs) {
    // read_on yields either the value or the error text, and the next line folds both into one
    // string to compare.
    auto read = read_on<TaskOutputOwned>(Road::json, json);
    EXPECT_EQ(read ? json_of(read.value()) : read.error(), text) << json;
  }
  // On the JSON road the error member reports the same texts it gives for other sources.
  EXPECT_EQ(outcome<TaskOutputError>(R"({"error":1,"error":2})", Road::json), "duplicate field `error`");
  EXPECT_EQ(outcome<TaskOutputError>("[1]", Road::json),
            "invalid type: sequence, expected struct variant TaskOutputOwned::Err");
  EXPECT_EQ(outcome<TaskOutputError>(R"({"x":1})", Road::json), "missing field `error`");
}

// The list members name what they expected, in the union's own words; the union drops them.
TEST(TaskOutputs, ListMembersNameWhatTheyExpect) {
  // member selects which list codec of the union is exercised: 1 for the list and 2 for the list
  // of lists, as passed to member_codec.
  struct Case {
    std::size_t member;
    const char* json;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1, R"({"a":1})", "invalid type: map, expected an array of numbers"},
      {1, "null", "invalid type: null, expected an array of numbers"},
      {1, R"([1,"x"])", "invalid type: string \"x\", expected a number"},
      {2, R"({"a":1})", "invalid type: map, expected an array of arrays of numbers"},
      {2, "2", "invalid type: integer `2`, expected an array of arrays of numbers"},
      {2, "[[1],2]", "invalid type: integer `2`, expected an array of numbers"},
  };
  // Turns a read result into ok or its error text, so both access modes compare against one
  // expectation.
  const auto text_of = [](auto r) { return r ? std::string("ok") : std::string(r.error().text()); };
  for (const Case& c : cases) {
    auto buffered = BufferedValue::from_json_text(c.json);
    ASSERT_TRUE(buffered) << c.json;
    std::string by_reference, by_taking;
    // member_codec takes its index as a template argument, so each index needs its own branch.
    if (c.member == 1) {
      using K = Model<TaskOutputOwned>::member_codec<1>;
      by_reference = text_of(K::read<JsonCarrier>(buffered.value()));
      by_taking = text_of(K::take<JsonCarrier>(buffered.value()));
    } else {
      using K = Model<TaskOutputOwned>::member_codec<2>;
      by_reference = text_of(K::read<JsonCarrier>(buffered.value()));
      by_taking = text_of(K::take<JsonCarrier>(buffered.value()));
    }
    // Reading by reference and by taking must give identical texts, including the element error
    // inside an otherwise valid list.
    EXPECT_EQ(by_reference, c.text) << c.json;
    EXPECT_EQ(by_taking, c.text) << c.json;
  }
  // Lists elsewhere keep the engine's word.
  auto map = BufferedValue::from_json_text(R"({"a":1})");
  // A plain list of decimals outside the union reports the generic sequence wording instead of
  // naming numbers.
  EXPECT_EQ(text_of(Codec<std::vector<Decimal>>::read<JsonCarrier>(map.value())),
            "invalid type: map, expected a sequence");
}

// Each output is converted to a JMESPath value and printed as JSON: integers in lists become
// floats, and the error record's inner keys come out sorted, so b then a prints as a then b.
TEST(TaskOutputs, JmespathValues) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"0.5", "0.5"},
      {"[1, 2.5]", "[1.0,2.5]"},
      {"[[1], []]", "[[1.0],[]]"},
      {"{'error': {'b': 1, 'a': None}}", R"({"error":{"a":null,"b":1}})"},
  };
  for (const auto& [source, text] : cases) {
    EXPECT_EQ(jmespath::to_json_text(to_jmespath_value(value_of<TaskOutputOwned>(source))), text) << source;
  }
}

}  // namespace
}  // namespace velmora::serialization
