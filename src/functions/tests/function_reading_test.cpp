// Function definitions, task expressions and alpha functions read from Python objects and
// JSON texts, with the texts of every failure.
#include <gtest/gtest.h>

#include <string>

#include "functions/alpha.hpp"
#include "functions/function.hpp"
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

// The same global environment as the other reading tests: Python must be running before any
// fixture executes source.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// One reading case: the Python source to read and the outcome it must give.
struct Case {
  const char* input;
  const char* expected;  // "ok" or the error text
};

// Names the cases below use: an expression, a schema and a task of each kind.
void define_fixtures() {
  // The names stay defined in the interpreter for later reads, and every fixture's SetUp defines
  // them again. drop returns a copy of a dict without the given keys, so a case can remove
  // required fields one at a time.
  py_exec(R"(
E = {'$jmespath': 'input'}
S = {'type': 'object', 'properties': {}}
GH = {'remote': 'github', 'owner': 'o', 'repository': 'r', 'commit': 'c'}
VC = {'type': 'vector.completion', 'messages': [], 'responses': [], 'output': E}
PS = {'type': 'placeholder.scalar.function', 'input_schema': S, 'input': 1, 'output': E}
SF = dict(GH, type='scalar.function', input=E, output=E)
def drop(d, *keys):
    return {k: v for k, v in d.items() if k not in keys}
)");
}

// Each test here starts with the fixture names in place.
class TaskExpressionReading : public ::testing::Test {
 protected:
  void SetUp() override { define_fixtures(); }
};

TEST_F(TaskExpressionReading, Texts) {
  // The list form starts with the type tag, and its length errors count only the fields after it,
  // so the 4-element ['vector.completion', None, None, E] is "length 3" against 5 fields. An
  // integer type picks a variant by its index in the listed order: 2 is vector.completion, 3 is
  // placeholder.scalar.function, and 5 is out of range. Integer keys name fields by position, so
  // key 3 in the completion map is responses, which gives the duplicate.
  const Case cases[] = {
      {"VC", "ok"},
      {"dict(VC, skip=None, map=None)", "ok"},
      {"SF", "ok"},
      {"dict(SF, remote='mock', name='n')", "ok"},
      {"PS", "ok"},
      {"dict(VC, remote='github', description=5, Skip=[])", "ok"},
      {"['vector.completion', None, None, [], [], E]", "ok"},
      {"[2, None, None, [], [], E]", "ok"},
      {"dict(PS, type=3)", "ok"},
      {"dict(SF, input='plain text')", "ok"},
      {"{'type': 'placeholder.scalar.function', 0: S, 'input': 1, 'output': E, 7: 'ignored'}", "ok"},
      {"drop(SF, 'remote')", "missing field `remote`"},
      {"drop(SF, 'remote', 'input')", "missing field `input`"},
      {"drop(SF, 'output')", "missing field `output`"},
      {"dict(SF, remote='mock')", "missing field `name`"},
      {"dict(SF, remote='gitlab')", "unknown variant `gitlab`, expected one of `github`, `client`, `mock`"},
      {"{**drop(SF, 'owner'), 0: 'o'}", "ok"},
      {"drop(VC, 'type')", "missing field `type`"},
      {"{**VC, b'type': 'vector.completion'}", "duplicate field `type`"},
      {"dict(VC, type='Vector.completion')",
       "unknown variant `Vector.completion`, expected one of `scalar.function`, `vector.function`, "
       "`vector.completion`, `placeholder.scalar.function`, `placeholder.vector.function`"},
      {"dict(VC, type=5)", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {"dict(VC, type=-1)", "invalid type: integer `-1`, expected variant identifier"},
      {"'vector.completion'", "invalid type: string \"vector.completion\", expected internally tagged enum TaskExpression"},
      {"[]", "missing field `type`"},
      {"['scalar.function', GH, None, None, E, E]", "invalid type: sequence, expected struct ScalarFunctionTaskExpression"},
      {"['vector.function']", "invalid type: sequence, expected struct VectorFunctionTaskExpression"},
      {"['vector.completion', None, None, E]",
       "invalid length 3, expected struct VectorCompletionTaskExpression with 5 elements"},
      {"['vector.completion', None, None, [], []]",
       "invalid length 4, expected struct VectorCompletionTaskExpression with 5 elements"},
      {"['vector.completion', None, None, [], [], E, 1]", "invalid length 6, expected 5 elements in sequence"},
      {"['placeholder.scalar.function', S, None, None, 1]",
       "invalid length 4, expected struct PlaceholderScalarFunctionTaskExpression with 5 elements"},
      {"['placeholder.vector.function', S, E, E, E, None, None, 1]",
       "invalid length 7, expected struct PlaceholderVectorFunctionTaskExpression with 8 elements"},
      {"{'type': 'vector.completion'}", "missing field `messages`"},
      {"drop(VC, 'responses')", "missing field `responses`"},
      {"drop(VC, 'output')", "missing field `output`"},
      {"dict(VC, output='text')", "unknown variant `text`, expected one of `$jmespath`, `$starlark`, `$special`"},
      {"dict(VC, output={'$special': 'inputs'})",
       "unknown variant `inputs`, expected one of `input`, `output`, `task_output_l1_normalized`, "
       "`task_output_weighted_sum`, `input_items_output_length`, `input_items_optional_context_split`, "
       "`input_items_optional_context_merge`"},
      {"dict(VC, skip=True)", "invalid type: boolean `true`, expected string or map"},
      {"dict(VC, map={})", "invalid value: map, expected map with a single key"},
      {"{'type': 'vector.completion', 'messages': [], 3: [], 'responses': []}", "duplicate field `responses`"},
      {"dict(VC, messages=5)", "data did not match any variant of untagged enum WithExpression"},
      {"dict(VC, responses=[5])", "data did not match any variant of untagged enum WithExpression"},
      {"dict(SF, input=None)", "data did not match any variant of untagged enum WithExpression"},
      {"drop(PS, 'input_schema')", "missing field `input_schema`"},
      {"dict(PS, input_schema={'type': 'object'})", "data did not match any variant of untagged enum InputSchema"},
      {"{'type': 'placeholder.vector.function', 'input_schema': S, 'output_length': E, 'input_merge': E, "
       "'input': 1, 'output': E}",
       "missing field `input_split`"},
      {"dict(PS, type='placeholder.vector.function')", "missing field `output_length`"},
      {"{'type': 'scalar.function', 'skip': E, 'skip': E}", "missing field `input`"},
      {"{'type': 'scalar.function', 'skip': E, b'skip': E}", "duplicate field `skip`"},
      {"{'type': 'scalar.function', 'input': 1, 'output': E, 1.5: 'x'}",
       "invalid type: floating point `1.5`, expected field identifier"},
  };
  // Unknown string keys such as description and Skip are ignored, a bytes key counts as the same
  // field as its str spelling, and an integer key past the last field (7) is ignored. A Python
  // dict literal keeps only one 'skip', so no duplicate shows and the missing input is reported
  // instead.
  for (const Case& c : cases) EXPECT_EQ(outcome<TaskExpression>(c.input), c.expected) << c.input;
}

// Fields given in the call override the fixture's: owner='x' replaces the owner from GH in the
// path, the unknown extra key is ignored, and skip stays empty because none was given.
TEST_F(TaskExpressionReading, FieldsLandWhereTheySay) {
  const auto mapped = value_of<TaskExpression>("dict(SF, map={'$starlark': 'len(input)'}, owner='x', extra=[1])");
  ASSERT_EQ(mapped.kind(), TaskExpression::Kind::scalar_function);
  const auto& call = std::get<ScalarFunctionTaskExpression>(mapped);
  EXPECT_EQ(call.path, agent::RemotePath(agent::GithubPath{"x", "r", "c"}));
  EXPECT_FALSE(call.skip);
  EXPECT_EQ(*call.map, Expression::starlark("len(input)"));
  EXPECT_TRUE(call.input.is_expression());

  // In this list form, the third field after the tag is input_split, the sixth is map, the seventh
  // is input and the last is output, as the checks below confirm.
  const auto placeholder = value_of<TaskExpression>(
      "['placeholder.vector.function', S, E, {'$special': 'input_items_optional_context_split'}, E, None, E, "
      "{'a': E}, {'$special': 'output'}]");
  const auto& vector = std::get<PlaceholderVectorFunctionTaskExpression>(placeholder);
  EXPECT_EQ(vector.input_split, Expression::of_special(serialization::Special::input_items_optional_context_split));
  EXPECT_EQ(*vector.map, Expression::jmespath("input"));
  EXPECT_FALSE(vector.input.is_expression());
  // output() returns the output of whichever kind the task expression holds.
  EXPECT_EQ(placeholder.output(), Expression::of_special(serialization::Special::output));
}

class FunctionReading : public ::testing::Test {
 protected:
  void SetUp() override { define_fixtures(); }
};

// The union reader's single text. A Function that fails every member reports this text, not the
// member's own error.
constexpr const char* kNoFunction = "data did not match any variant of untagged enum Function";

// Each member type is read directly, so its own error texts show. In the remote list forms the
// fields after the tag number 3 for scalar (description, input_schema, tasks) and 6 for vector. A
// task list fails on its first bad entry, here the integer 5.
TEST_F(FunctionReading, MemberTexts) {
  const Case remote[] = {
      {"{'type': 'scalar.function', 'description': 'd', 'input_schema': S, 'tasks': []}", "ok"},
      {"{'type': 'scalar.function', 'tasks': []}", "missing field `description`"},
      {"{'type': 'scalar.function', 'description': 'd', 'tasks': []}", "missing field `input_schema`"},
      {"{'type': 'vector.function', 'description': 'd', 'input_schema': S, 'tasks': [], 'input_split': E, "
       "'input_merge': E}",
       "missing field `output_length`"},
      {"{'type': 'Scalar'}", "unknown variant `Scalar`, expected `scalar.function` or `vector.function`"},
      {"{'tasks': []}", "missing field `type`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum RemoteFunction"},
      {"['scalar.function', 'd']", "invalid length 1, expected struct variant RemoteFunction::Scalar with 3 elements"},
      {"['vector.function', 'd', S, []]",
       "invalid length 3, expected struct variant RemoteFunction::Vector with 6 elements"},
      {"['scalar.function', 'd', S, [], 5]", "invalid length 4, expected 3 elements in sequence"},
      {"{'type': 'scalar.function', 'description': 'd', 'input_schema': S, 'tasks': [], b'tasks': []}",
       "duplicate field `tasks`"},
      {"{'type': 'scalar.function', 'description': 'd', 'input_schema': S, 'tasks': [VC, 5]}",
       "invalid type: integer `5`, expected internally tagged enum TaskExpression"},
      {"{'type': 'scalar.function', 'description': 'd', 'input_schema': S, 'tasks': {}}",
       "invalid type: map, expected a sequence"},
  };
  for (const Case& c : remote) EXPECT_EQ(outcome<RemoteFunction>(c.input), c.expected) << c.input;

  // Inline functions carry no description or schema. The scalar form has the one field tasks, the
  // vector form has three (tasks, input_split, input_merge), and None is accepted for both vector
  // expressions.
  const Case inline_cases[] = {
      {"['scalar.function', []]", "ok"},
      {"['vector.function', [], None, None]", "ok"},
      {"['vector.function', []]", "invalid length 1, expected struct variant InlineFunction::Vector with 3 elements"},
      {"['scalar.function']", "invalid length 0, expected struct variant InlineFunction::Scalar with 1 element"},
      {"['scalar.function', [], 1]", "invalid length 2, expected 1 element in sequence"},
      {"{'type': 'vector.function', 'tasks': [], 'input_split': [1, 2]}",
       "invalid type: sequence, expected string or map"},
      {"'scalar.function'", "invalid type: string \"scalar.function\", expected internally tagged enum InlineFunction"},
  };
  for (const Case& c : inline_cases) EXPECT_EQ(outcome<InlineFunction>(c.input), c.expected) << c.input;
}

// Each shape records whether the read lands as remote, its output kind, and which of split, merge
// and output_length are present; a schema is present exactly when the function is remote. Records
// that fail as remote still read as inline, because inline accepts the remote-only keys. Examples
// are a misspelt schema type 'objet', a non-string description, and a vector record with no
// output_length or a None one.
TEST_F(FunctionReading, RemoteThenInline) {
  struct Shape {
    const char* input;
    bool remote;
    OutputKind kind;
    bool split, merge, length;
  };
  const Shape shapes[] = {
      {"{'type': 'scalar.function', 'tasks': []}", false, OutputKind::scalar, false, false, false},
      {"{'type': 'scalar.function', 'description': 'd', 'input_schema': S, 'tasks': [VC], 'output_length': 5}", true,
       OutputKind::scalar, false, false, false},
      {"{'type': 'scalar.function', 'description': 'd', 'input_schema': {'type': 'objet'}, 'tasks': [VC]}", false,
       OutputKind::scalar, false, false, false},
      {"{'type': 'scalar.function', 'description': 5, 'input_schema': S, 'tasks': []}", false, OutputKind::scalar,
       false, false, false},
      {"{'type': 'vector.function', 'description': 'd', 'input_schema': S, 'tasks': [], 'input_split': E, "
       "'input_merge': E, 'output_length': E}",
       true, OutputKind::vector, true, true, true},
      {"{'type': 'vector.function', 'description': 'd', 'input_schema': S, 'tasks': [], 'input_split': E, "
       "'input_merge': E}",
       false, OutputKind::vector, true, true, false},
      {"{'type': 'vector.function', 'description': 'd', 'input_schema': S, 'tasks': [], 'input_split': E, "
       "'input_merge': E, 'output_length': None}",
       false, OutputKind::vector, true, true, false},
      {"{'type': 'vector.function', 'tasks': [], 'input_split': None, 'input_merge': None}", false,
       OutputKind::vector, false, false, false},
      {"{'type': 'vector.function', 'tasks': [], 'input_merge': E}", false, OutputKind::vector, false, true, false},
      {"['scalar.function', 'd', S, [PS]]", true, OutputKind::scalar, false, false, false},
      {"['scalar.function', [PS]]", false, OutputKind::scalar, false, false, false},
      {"[1, [], None, None]", false, OutputKind::vector, false, false, false},
  };
  for (const Shape& s : shapes) {
    // Both roads, the buffered reference road and the direct Python road, must give the same
    // shape.
    for (Road road : {Road::buffered_ref, Road::python}) {
      auto read = read_python<Function>(road, s.input);
      ASSERT_TRUE(read) << s.input << ": " << read.error();
      const Function& f = read.value();
      EXPECT_EQ(f.is_remote(), s.remote) << s.input;
      EXPECT_EQ(f.kind(), s.kind) << s.input;
      EXPECT_EQ(f.input_split() != nullptr, s.split) << s.input;
      EXPECT_EQ(f.input_merge() != nullptr, s.merge) << s.input;
      EXPECT_EQ(f.output_length() != nullptr, s.length) << s.input;
      EXPECT_EQ(f.input_schema() != nullptr, s.remote) << s.input;
    }
  }

  // These fail every member, so both roads give only the union text. A list input_split fails
  // remote and inline alike, unknown or miscased types match no member, a bad task inside the list
  // fails the whole function, and bare values such as 5 or [] match nothing.
  const char* failing[] = {
      "{'type': 'vector.function', 'description': 'd', 'input_schema': S, 'tasks': [], "
      "'input_split': [1, 2], 'input_merge': E, 'output_length': E}",
      "{'type': 'alpha.scalar.leaf.function', 'description': 'd', 'input_schema': S, 'tasks': []}",
      "{'type': 'Scalar', 'tasks': []}",
      "{'tasks': []}",
      "5",
      "[]",
      "{'type': 'scalar.function', 'tasks': [VC, {'type': 'vector.completion'}]}",
      "['scalar.function', 'd', S, [], 5]",
  };
  for (const char* input : failing) {
    EXPECT_EQ(outcome<Function>(input), kNoFunction) << input;
    EXPECT_EQ(outcome<Function>(input, Road::python), kNoFunction) << input;
  }
}

class AlphaReading : public ::testing::Test {
 protected:
  void SetUp() override {
    define_fixtures();
    // Adds alpha names on top of the fixtures. LEAF is a vector completion with expression
    // messages and two literal responses, BR is an alpha scalar branch task on GH that passes the
    // whole input, alpha() builds a remote alpha function record of the given kind, and VS is a
    // vector input schema with string items.
    py_exec(R"(
LEAF = {'type': 'vector.completion', 'messages': E, 'responses': ['a', 'b']}
BR = dict(GH, type='alpha.scalar.function', input={'$special': 'input'})
def alpha(kind, tasks, schema=S):
    return {'type': kind, 'description': 'd', 'input_schema': schema, 'tasks': tasks}
VS = {'items': {'type': 'string'}}
)");
  }
};

TEST_F(AlphaReading, ScalarTexts) {
  // These cases are read on the Python road. An alpha scalar schema must be of the object kind,
  // leaf tasks must be vector completions whose messages are an expression, and a map key on a
  // branch task (3 here) is accepted. In the list forms, a leaf completion and a placeholder
  // branch task each have 3 fields after the tag, unlike the 5 of a general completion.
  const Case cases[] = {
      {"alpha('alpha.scalar.leaf.function', [])", "ok"},
      {"alpha('alpha.scalar.leaf.function', [LEAF])", "ok"},
      {"alpha('alpha.scalar.branch.function', [dict(BR, map=3)])", "ok"},
      {"alpha('alpha.scalar.branch.function', [['placeholder.alpha.scalar.function', S, None, E]])", "ok"},
      {"alpha('alpha.scalar.leaf.function', [], {'type': 'string'})", "unknown variant `string`, expected `object`"},
      {"alpha('scalar.function', [])",
       "unknown variant `scalar.function`, expected `alpha.scalar.branch.function` or `alpha.scalar.leaf.function`"},
      {"drop(alpha('alpha.scalar.leaf.function', []), 'type')", "missing field `type`"},
      {"drop(alpha('alpha.scalar.leaf.function', []), 'description')", "missing field `description`"},
      {"drop(alpha('alpha.scalar.leaf.function', []), 'input_schema')", "missing field `input_schema`"},
      {"drop(alpha('alpha.scalar.leaf.function', []), 'tasks')", "missing field `tasks`"},
      {"alpha('alpha.scalar.branch.function', [drop(BR, 'remote')])", "missing field `remote`"},
      {"alpha('alpha.scalar.branch.function', [drop(BR, 'input')])", "missing field `input`"},
      {"alpha('alpha.scalar.branch.function', [drop(BR, 'input', 'remote')])", "missing field `input`"},
      {"alpha('alpha.scalar.branch.function', [['alpha.scalar.function', GH, None, E]])",
       "invalid type: sequence, expected struct ScalarFunctionTaskExpression"},
      {"alpha('alpha.scalar.branch.function', [dict(BR, type='alpha.vector.function')])",
       "unknown variant `alpha.vector.function`, expected `alpha.scalar.function` or "
       "`placeholder.alpha.scalar.function`"},
      {"alpha('alpha.scalar.leaf.function', [dict(LEAF, type='scalar.function')])",
       "unknown variant `scalar.function`, expected `vector.completion`"},
      {"alpha('alpha.scalar.leaf.function', [dict(LEAF, messages=[])])", "invalid type: sequence, expected string or map"},
      {"alpha('alpha.scalar.leaf.function', [['vector.completion', None, E]])",
       "invalid length 2, expected struct VectorCompletionTaskExpression with 3 elements"},
      {"alpha('alpha.scalar.branch.function', [['placeholder.alpha.scalar.function', S, None]])",
       "invalid length 2, expected struct PlaceholderScalarFunctionTaskExpression with 3 elements"},
      {"['alpha.scalar.leaf.function', 'd', S]", "invalid length 2, expected struct variant RemoteFunction::Leaf with 3 elements"},
      {"5", "invalid type: integer `5`, expected internally tagged enum RemoteFunction"},
      {"{'type': 5}", "dict keys must have type str"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<alpha_scalar::RemoteFunction>(c.input, Road::python), c.expected) << c.input;
  }
  // On the default road, the same {'type': 5} reads 5 as a variant index. The alpha scalar remote
  // function has two variants, so the text differs from the Python road's.
  EXPECT_EQ(outcome<alpha_scalar::RemoteFunction>("{'type': 5}"),
            "invalid value: integer `5`, expected variant index 0 <= i < 2");

  const auto leaf = value_of<alpha_scalar::RemoteFunction>("alpha('alpha.scalar.leaf.function', [LEAF])", Road::python);
  ASSERT_TRUE(leaf.is_leaf());
  // std::get<0> takes the first alternative of the leaf's first task. No skip was given, and both
  // responses are kept.
  const auto& task = std::get<0>(std::get<alpha_scalar::LeafFunction>(leaf).tasks[0]);
  EXPECT_FALSE(task.skip);
  EXPECT_EQ(task.responses.size(), 2u);
}

TEST_F(AlphaReading, VectorTexts) {
  // A vector alpha function needs a schema with items, and a leaf completion's responses must be
  // an expression rather than a list. A branch task may be a scalar or vector alpha call or a
  // placeholder of either, and a vector call's input must be a map holding items.
  const Case cases[] = {
      {"alpha('alpha.vector.leaf.function', [dict(LEAF, responses=E)], VS)", "ok"},
      {"alpha('alpha.vector.leaf.function', [LEAF], VS)", "invalid type: sequence, expected string or map"},
      {"alpha('alpha.vector.branch.function', [dict(BR, type='alpha.vector.function', input={'items': E})], VS)",
       "ok"},
      {"alpha('alpha.vector.branch.function', [dict(BR, type='alpha.vector.function', input=E)], VS)",
       "missing field `items`"},
      {"alpha('alpha.vector.branch.function', [BR], VS)", "ok"},
      {"alpha('alpha.vector.branch.function', [{'type': 'placeholder.alpha.vector.function', 'input_schema': VS, "
       "'input': {'items': E}}], VS)",
       "ok"},
      {"alpha('alpha.vector.branch.function', [{'input': E}], VS)", "missing field `type`"},
      {"alpha('alpha.vector.branch.function', [{'type': 'vector.function'}], VS)",
       "unknown variant `vector.function`, expected one of `alpha.scalar.function`, `alpha.vector.function`, "
       "`placeholder.alpha.scalar.function`, `placeholder.alpha.vector.function`"},
      {"alpha('alpha.vector.branch.function', [5], VS)",
       "invalid type: integer `5`, expected internally tagged enum BranchTaskExpression"},
      {"alpha('alpha.vector.leaf.function', [], S)", "missing field `items`"},
      {"alpha('alpha.scalar.leaf.function', [], VS)",
       "unknown variant `alpha.scalar.leaf.function`, expected `alpha.vector.branch.function` or "
       "`alpha.vector.leaf.function`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<alpha_vector::RemoteFunction>(c.input, Road::python), c.expected) << c.input;
  }
}

TEST_F(AlphaReading, FullRemoteFunction) {
  // FullRemoteFunction joins the alpha remote functions and the plain remote function. A plain
  // scalar record without description and schema, or an unknown alpha type, matches neither.
  const Case cases[] = {
      {"alpha('alpha.vector.leaf.function', [], VS)", "ok"},
      {"alpha('alpha.scalar.branch.function', [])", "ok"},
      {"{'type': 'vector.function', 'description': 'd', 'input_schema': S, 'tasks': [], 'input_split': E, "
       "'input_merge': E, 'output_length': E}",
       "ok"},
      {"{'type': 'scalar.function', 'tasks': []}", "data did not match any variant of untagged enum FullRemoteFunction"},
      {"alpha('alpha.function', [])", "data did not match any variant of untagged enum FullRemoteFunction"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<FullRemoteFunction>(c.input, Road::python), c.expected) << c.input;
  }
  const auto plain = value_of<FullRemoteFunction>("{'type': 'scalar.function', 'description': 'd', "
                                                  "'input_schema': S, 'tasks': []}");
  // Index 1 is the plain remote function.
  EXPECT_EQ(plain.index(), 1u);
  const auto vector = value_of<FullRemoteFunction>("alpha('alpha.vector.leaf.function', [], VS)");
  // Index 0 is the alpha side; within it, index 1 is the vector form.
  ASSERT_EQ(vector.index(), 0u);
  EXPECT_EQ(std::get<0>(vector).index(), 1u);
}

}  // namespace
}  // namespace velmora::functions
