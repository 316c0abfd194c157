// Unit enumerations, fixed tags, expressions and the names read straight from Python strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serialization/enumerations.hpp"
#include "serialization/expression.hpp"
#include "serialization/tests/reading.hpp"

namespace velmora::serialization {
namespace {

using testing::outcome;
using testing::Road;
using testing::value_of;

// Registering at namespace scope hands the environment to googletest, which owns it and runs its
// set-up before the first test, so every Python reading below has an interpreter to use; the
// returned pointer is kept only so the call runs during static initialization.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// Builds Python source for a string literal by wrapping the text in single quotes without
// escaping, so "low" becomes 'low'.
std::string py_str(std::string_view s) { return "'" + std::string(s) + "'"; }

// Every name of the table reads to its position in each accepted form, on the buffered road
// (by reference and by taking) and straight from Python; a wrong name lists the table.
template <class E>
void check_table() {
  // The table's position i is the enumeration value i, which is why the checks below cast i to E
  // and compare the cast read value with i.
  const auto& names = Model<E>::description.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = py_str(names[i]);
    // Each name is tried as a bare string, as the key of a one-key map with None as the unit
    // payload, as a bytes key, and as its integer position; for Verbosity, i == 3 gives "{3:
    // None}", which reads to max.
    for (const std::string& form : {name, "{" + name + ": None}", "{b" + name + ": None}",
                                    "{" + std::to_string(i) + ": None}"}) {
      EXPECT_EQ(static_cast<std::size_t>(value_of<E>(form)), i) << form;
    }
    // Straight from Python a payload other than None (5 here) is accepted, while the buffered road
    // rejects a non-unit payload, as OutputMode's {'json_schema': 1} case shows.
    EXPECT_EQ(static_cast<std::size_t>(value_of<E>("{" + name + ": 5}", Road::python)), i);
    // Writing value i must give back the quoted name, so reading and writing round-trip for every
    // entry.
    EXPECT_EQ(testing::written(static_cast<E>(i)), name);
  }
  // The expected message comes from unknown_variant over the same table, and the same text is
  // required for a string, for a bytes key and for the Python road.
  const std::string unknown = unknown_variant("x-y", names);
  EXPECT_EQ(outcome<E>("'x-y'"), unknown);
  EXPECT_EQ(outcome<E>("{b'x-y': None}"), unknown);
  EXPECT_EQ(outcome<E>("'x-y'", Road::python), unknown);
  // One past the last position is out of range; for a four-name table "{4: None}" must fail with
  // "expected variant index 0 <= i < 4".
  EXPECT_EQ(outcome<E>("{" + std::to_string(names.size()) + ": None}"),
            "invalid value: integer `" + std::to_string(names.size()) +
                "`, expected variant index 0 <= i < " + std::to_string(names.size()));
}

// Each enumeration's whole table goes through check_table, so adding a name to a table is covered
// without new cases here.
TEST(Enumerations, EveryTable) {
  check_table<OutputMode>();
  check_table<InstructionOutputMode>();
  check_table<OpenrouterUpstream>();
  check_table<ClaudeAgentSdkUpstream>();
  check_table<CodexSdkUpstream>();
  check_table<MockUpstream>();
  check_table<ScriptUpstream>();
  check_table<Upstream>();
  check_table<SystemPromptRole>();
  check_table<ContextCompression>();
  check_table<ProviderQuantization>();
  check_table<ReasoningEffort>();
  check_table<ReasoningSummaryVerbosity>();
  check_table<Verbosity>();
  check_table<ClaudeAgentSdkEffort>();
  check_table<CodexSdkEffort>();
  check_table<FinishReason>();
  check_table<AudioSchemaType>();
  check_table<VideoSchemaType>();
  check_table<FileSchemaType>();
  check_table<ObjectSchemaType>();
  check_table<NumberSchemaType>();
  check_table<BooleanSchemaType>();
  check_table<ImageSchemaType>();
  check_table<ArraySchemaType>();
  check_table<StringSchemaType>();
  check_table<IntegerSchemaType>();
  check_table<ToolRole>();
  check_table<AssistantRole>();
  check_table<AgentCompletionObject>();
  check_table<AgentCompletionChunkObject>();
  check_table<VectorCompletionObject>();
  check_table<VectorCompletionChunkObject>();
  check_table<FunctionExecutionObject>();
  check_table<FunctionExecutionChunkObject>();
  check_table<FunctionProfileComputationObject>();
  check_table<FunctionProfileComputationChunkObject>();
  check_table<Special>();
}

TEST(Enumerations, OuterFormsAndPayloads) {
  struct Case {
    const char* python;
    const char* expected;
  };
  // OutputMode takes a string or a map with exactly one key; a bytes value or an integer at the
  // top level is refused as the wrong kind, even though bytes and integers are accepted as map
  // keys.
  const std::vector<Case> output_mode = {
      {"'tool_call'", "ok"},
      {"{'json_schema': None}", "ok"},
      {"{'json_schema': 1}", "invalid type: integer `1`, expected unit"},
      {"{'json_schema': None, 'instruction': None}", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"b'tool_call'", "invalid type: byte array, expected string or map"},
      {"2", "invalid type: integer `2`, expected string or map"},
      {"{'nope': 1}", "unknown variant `nope`, expected one of `instruction`, `json_schema`, `tool_call`"},
  };
  for (const Case& c : output_mode) EXPECT_EQ(outcome<OutputMode>(c.python), c.expected) << c.python;
  EXPECT_EQ(outcome<InstructionOutputMode>("'tool_call'"), "unknown variant `tool_call`, expected `instruction`");
  EXPECT_EQ(outcome<ToolRole>("'assistant'"), "unknown variant `assistant`, expected `tool`");
  // A plain integer is refused at the top level, yet as a map key it selects by position, so 3
  // selects max, the fourth name.
  EXPECT_EQ(outcome<Verbosity>("5"), "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(value_of<Verbosity>("{3: None}"), Verbosity::max);
  // Keys 300 and -1 fail as variant identifiers with a type error, unlike the one-past-the-end key
  // in check_table, which fails with the index-range message.
  EXPECT_EQ(outcome<Verbosity>("{300: None}"), "invalid type: integer `300`, expected variant identifier");
  EXPECT_EQ(outcome<Verbosity>("{-1: None}"), "invalid type: integer `-1`, expected variant identifier");
  // A reader by reference refuses an empty map as the payload, while the taking reader on the next
  // checks accepts it.
  EXPECT_EQ(testing::read_on<Verbosity>(Road::buffered_ref, "{'max': {}}").error(), "invalid type: map, expected unit");
  // Only a reader that owns the value also takes an empty map as the payload.
  EXPECT_EQ(value_of<Verbosity>("{'high': {}}", Road::buffered_take), Verbosity::high);
  EXPECT_EQ(outcome<Verbosity>("{'high': {'a': None}}", Road::buffered_take), "invalid type: map, expected unit");
  // Key bytes that are not valid UTF-8 show up in the message with U+FFFD (bytes EF BF BD) in
  // their place.
  EXPECT_EQ(outcome<Verbosity>("{b'hi\\xffgh': None}"),
            "unknown variant `hi\xEF\xBF\xBDgh`, expected one of `low`, `medium`, `high`, `max`");
  // An optional enumeration: None is absent, another kind is rejected by the enumeration.
  EXPECT_FALSE(value_of<std::optional<Verbosity>>("None").has_value());
  EXPECT_EQ(outcome<std::optional<Verbosity>>("3"), "invalid type: integer `3`, expected string or map");
}

TEST(Enumerations, StraightFromPython) {
  struct Case {
    const char* python;
    const char* expected;
  };
  // The Python road reports problems from checking the object's kind, accepts any payload under a
  // known key, and treats a mapping proxy as a dict.
  const std::vector<Case> cases = {
      {"'agent.completion.chunk'", "unknown variant `agent.completion.chunk`, expected `agent.completion`"},
      {"{'agent.completion': 5}", "ok"},
      {"{'agent.completion': None, 'x': None}", "expected tagged enum dict to have exactly 1 key"},
      {"{}", "expected tagged enum dict to have exactly 1 key"},
      {"5", "expected either a str or dict for enum"},
      {"None", "expected either a str or dict for enum"},
      {"{1: None}", "dict keys must have type str"},
      {"__import__('types').MappingProxyType({'agent.completion': 1})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<AgentCompletionObject>(c.python, Road::python), c.expected) << c.python;
  // Names match case-sensitively; two allowed names are joined with "or", more than two are listed
  // after "one of".
  EXPECT_EQ(outcome<FunctionExecutionObject>("'Scalar.function.execution'", Road::python),
            "unknown variant `Scalar.function.execution`, expected `scalar.function.execution` or "
            "`vector.function.execution`");
  EXPECT_EQ(value_of<Upstream>("{'mock': 123}", Road::python), Upstream::mock);
  EXPECT_EQ(outcome<Upstream>("'Mock'", Road::python),
            "unknown variant `Mock`, expected one of `unknown`, `openrouter`, `claude_agent_sdk`, `codex_sdk`, "
            "`mock`, `script`");
}

// The Special names in table order, expected whenever a $special payload names an unknown variant.
const char* const kSpecialNames =
    "`input`, `output`, `task_output_l1_normalized`, `task_output_weighted_sum`, `input_items_output_length`, "
    "`input_items_optional_context_split`, `input_items_optional_context_merge`";

// An Expression is a one-key map naming $jmespath, $starlark or $special; the first two take a
// string or UTF-8 bytes, and $special takes a Special in any of its accepted forms.
TEST(Expressions, BufferedForms) {
  struct Case {
    const char* python;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"{'$special': 'task_output_weighted_sum'}", "ok"},
      {"{'$special': {'task_output_weighted_sum': None}}", "ok"},
      {"{'$jmespath': ''}", "ok"},
      {"{'$starlark': b'x + 1'}", "ok"},
      {"{'$jmespath': b'\\xff'}", "invalid value: byte array, expected a string"},
      {"{'$jmespath': 3}", "invalid type: integer `3`, expected a string"},
      {"'$starlark'", "invalid type: unit variant, expected newtype variant"},
      {"{'$jmespath': 'a', '$starlark': 'b'}", "invalid value: map, expected map with a single key"},
      {"{'$python': 'x'}", "unknown variant `$python`, expected one of `$jmespath`, `$starlark`, `$special`"},
      {"'$python'", "unknown variant `$python`, expected one of `$jmespath`, `$starlark`, `$special`"},
      {"['$jmespath', 'a']", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<Expression>(c.python), c.expected) << c.python;
  EXPECT_EQ(outcome<Expression>("{'$special': 'sum'}"), std::string("unknown variant `sum`, expected one of ") + kSpecialNames);
  EXPECT_EQ(value_of<Expression>("{'$special': {'task_output_weighted_sum': None}}"),
            Expression::of_special(Special::task_output_weighted_sum));
  // A position names the variant too; its payload is then read as usual.
  EXPECT_EQ(value_of<Expression>("{0: 'a.b'}"), Expression::jmespath("a.b"));
  // Position 2 selects $special, so 'a.b' is then read as a Special name and fails with the
  // Special list.
  EXPECT_EQ(outcome<Expression>("{2: 'a.b'}"), std::string("unknown variant `a.b`, expected one of ") + kSpecialNames);
}

TEST(Expressions, StraightFromPythonAndWritten) {
  EXPECT_EQ(value_of<Expression>("{'$special': 'input'}", Road::python), Expression::of_special(Special::input));
  EXPECT_EQ(value_of<Expression>("{'$special': {'output': 1}}", Road::python), Expression::of_special(Special::output));
  // On the Python road a non-string payload fails with the Python type-check message rather than
  // the buffered "expected a string".
  EXPECT_EQ(outcome<Expression>("{'$jmespath': 3}", Road::python),
            "unexpected type: 'int' object is not an instance of 'str'");
  EXPECT_EQ(outcome<Expression>("'$jmespath'", Road::python), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(outcome<Expression>("5", Road::python), "expected either a str or dict for enum");
  // An Expression is written as a one-key Python dict whose value is the payload text or the
  // Special name.
  EXPECT_EQ(testing::written(Expression::jmespath("a.b")), "{'$jmespath': 'a.b'}");
  EXPECT_EQ(testing::written(Expression::of_special(Special::task_output_l1_normalized)),
            "{'$special': 'task_output_l1_normalized'}");
}

TEST(Texts, StraightFromPython) {
  // Defines a str subclass in the embedded interpreter so the next reading can check that
  // subclasses count as text.
  testing::py_exec("class Text(str):\n    pass\n");
  EXPECT_EQ(value_of<std::string>("Text('sub')", Road::python), "sub");
  EXPECT_EQ(outcome<std::string>("b'ab'", Road::python), "unexpected type: 'bytes' object is not an instance of 'str'");
  EXPECT_EQ(outcome<std::string>("5", Road::python), "unexpected type: 'int' object is not an instance of 'str'");
  EXPECT_EQ(outcome<std::string>("None", Road::python), "unexpected type: 'None' is not an instance of 'str'");
  // A lone surrogate cannot be encoded as UTF-8, so the Python UnicodeEncodeError is passed on;
  // only the message's prefix is compared.
  EXPECT_EQ(outcome<std::string>("'\\ud800'", Road::python).rfind("UnicodeEncodeError: ", 0), 0u);
}

}  // namespace
}  // namespace velmora::serialization
