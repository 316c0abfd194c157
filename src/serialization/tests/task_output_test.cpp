#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <velmora/jmespath/json.hpp>

#include "serialization/task_output.hpp"
#include "serialization/tests/reading.hpp"

namespace velmora::serialization {
namespace {

using testing::outcome;
using testing::Road;
using testing::value_of;
using testing::written;

const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

std::string json_of(const TaskOutputOwned& output) {
  std::string out;
  write_json(out, output);
  return out;
}

struct FormCase {
  const char* python;
  TaskOutputOwned::Form form;
  const char* json;
  const char* python_written;
};

TEST(TaskOutputs, FourFormsReadAndWritten) {
  const std::vector<FormCase> cases = {
      {"3", TaskOutputOwned::Form::number, "3.0", "3.0"},
      {"0.1", TaskOutputOwned::Form::number, "0.1", "0.1"},
      {"100", TaskOutputOwned::Form::number, "100.0", "100.0"},
      {"10**16", TaskOutputOwned::Form::number, "1e+16", "1e+16"},
      // The float -0.0 is a negative zero of scale 0, which converts back to 0.0.
      {"-0.0", TaskOutputOwned::Form::number, "0.0", "0.0"},
      {"[]", TaskOutputOwned::Form::list, "[]", "[]"},
      {"[0.5, 2]", TaskOutputOwned::Form::list, "[0.5,2.0]", "[0.5, 2.0]"},
      {"[[0.5, 0.25], []]", TaskOutputOwned::Form::lists, "[[0.5,0.25],[]]", "[[0.5, 0.25], []]"},
      {"{'error': None}", TaskOutputOwned::Form::error, R"({"error":null})", "{'error': None}"},
      {"{'detail': 1, 'error': {'code': 1, 'x': [1.5, 'a\"b']}}", TaskOutputOwned::Form::error,
       R"({"error":{"code":1,"x":[1.5,"a\"b"]}})", "{'error': {'code': 1, 'x': [1.5, 'a\"b']}}"},
      {"{0: 7}", TaskOutputOwned::Form::error, R"({"error":7})", "{'error': 7}"},
  };
  for (const FormCase& c : cases) {
    for (Road road : {Road::buffered_ref, Road::buffered_take, Road::python}) {
      TaskOutputOwned output = value_of<TaskOutputOwned>(c.python, road);
      EXPECT_EQ(output.form(), c.form) << c.python;
      EXPECT_EQ(json_of(output), c.json) << c.python;
      EXPECT_EQ(written(output), c.python_written) << c.python;
    }
  }
}

TEST(TaskOutputs, NoMatchAndFillErrors) {
  const char* none = "data did not match any variant of untagged enum TaskOutputOwned";
  for (const char* source : {"['x']", "{'detail': 1}", "float('nan')", "'1.5'", "[[1], 2]", "{True: 1}"}) {
    EXPECT_EQ(outcome<TaskOutputOwned>(source), none) << source;
    EXPECT_EQ(outcome<TaskOutputOwned>(source, Road::python), none) << source;
  }
  EXPECT_EQ(outcome<TaskOutputOwned>("[object()]", Road::python), "unsupported type object");
  EXPECT_EQ(outcome<TaskOutputOwned>(R"({"error": 1, "error": 2})", Road::json), none);
  // The error form on its own reports its texts.
  const std::vector<std::pair<const char*, const char*>> err = {
      {"['x']", "invalid type: sequence, expected struct variant TaskOutputOwned::Err"},
      {"{}", "missing field `error`"},
      {"{True: 1}", "invalid type: boolean `true`, expected field identifier"},
      {"5", "invalid type: integer `5`, expected struct variant TaskOutputOwned::Err"},
  };
  for (const auto& [source, text] : err) EXPECT_EQ(outcome<TaskOutputError>(source), text) << source;
  EXPECT_EQ(outcome<TaskOutputError>(R"({"error": 1, "error": 2})", Road::json), "duplicate field `error`");
}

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
