// What task compilation offers the checks beyond the Python functions: a compiled task's
// output expression, and alpha vector branch tasks as the task expressions they stand for.
#include <gtest/gtest.h>

#include <string>

#include <velmora/jmespath/json.hpp>

#include "functions/compile_tasks.hpp"
#include "functions/expression/targets.hpp"
#include "functions/tests/reading.hpp"

namespace velmora::functions {
namespace {

using serialization::Special;
using testing::py_exec;
using testing::value_of;
using testing::written;

// Installs the embedded Python interpreter as a global test environment through this constant's
// initializer, so it is in place before any test runs; value_of, written and py_exec below all
// work on Python source.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// Builds the expression for a Special kind, which is the form compilation uses to fill in outputs,
// maps and splits, as the checks below compare.
Expression special(Special s) { return Expression::of_special(s); }

TEST(CompileOutput, SeesTheOutputAndNoMap) {
  const InputValue input = value_of<InputValue>("{'w': [1, 3]}");
  const TaskOutputOwned raw{std::vector<Decimal>{Decimal::from_u64(1), Decimal::from_u64(3)}};
  // Each case pairs an output expression with the written text of its compiled value. The Starlark
  // case gives the doubled list only when `map` is bound to None, so it also checks that a task
  // with no map sees map as None. The L1 case divides each entry by their sum: 1/(1+3) = 0.25 and
  // 3/4 = 0.75.
  const struct {
    Expression output;
    const char* written;
  } cases[] = {
      {Expression::jmespath("output"), "[1.0, 3.0]"},
      {Expression::starlark("[x * 2 for x in output] if map == None else 0"), "[2.0, 6.0]"},
      {special(Special::task_output_l1_normalized), "[0.25, 0.75]"},
  };
  for (const auto& c : cases) {
    // Only the output expression changes from case to case; the schema and input stay the same, so
    // any difference in the written result comes from the expression alone.
    const FunctionTask task(function_task::PlaceholderScalarFunction{InputSchema(BooleanInputSchema{}), input, c.output});
    // compile_output takes the task, the input and the raw output, and returns either the compiled
    // value or an error whose text is printed when the assertion fails.
    auto out = compile_output(task, input, raw);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(written(out.value()), c.written);
  }
}

// Before each test, defines three names in the interpreter for the Python sources below: E is a
// JMESPath expression selecting input.items, GH holds the remote fields of a GitHub path with
// owner o, repository r and commit c, and CTX is an object schema with one string property k.
class BranchTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    py_exec(R"(
E = {'$jmespath': 'input.items'}
GH = {'remote': 'github', 'owner': 'o', 'repository': 'r', 'commit': 'c'}
CTX = {'type': 'object', 'properties': {'k': {'type': 'string'}}}
)");
  }
  // Evaluates the Python source as an alpha vector branch task and converts it to the general task
  // expression, which the tests then take apart with std::get.
  static TaskExpression converted(const std::string& python) {
    return task_expression_from_branch_task(value_of<alpha_vector::BranchTaskExpression>(python));
  }
};

// A scalar target keeps its path, its skip and its input. It also gains a map of
// input_items_output_length and an l1-normalized output, which the test name describes as mapping
// the function over the items.
TEST_F(BranchTasks, ScalarTargetsAreMappedOverTheItems) {
  const TaskExpression call = converted("dict(GH, type='alpha.scalar.function', input=E, skip={'$starlark': 's'})");
  const auto& scalar = std::get<ScalarFunctionTaskExpression>(call);
  // The GH fields land in a GithubPath in the order owner, repository, commit.
  EXPECT_EQ(scalar.path, agent::RemotePath(agent::GithubPath{"o", "r", "c"}));
  EXPECT_EQ(*scalar.skip, Expression::starlark("s"));
  EXPECT_EQ(*scalar.map, special(Special::input_items_output_length));
  EXPECT_EQ(*scalar.input.expression(), Expression::jmespath("input.items"));
  EXPECT_EQ(scalar.output, special(Special::task_output_l1_normalized));

  // The placeholder form gives no skip, and the conversion adds none. Map and output are still
  // filled in as for the remote call.
  const TaskExpression placeholder =
      converted("{'type': 'placeholder.alpha.scalar.function', 'input_schema': CTX, 'input': E}");
  const auto& p = std::get<PlaceholderScalarFunctionTaskExpression>(placeholder);
  // The 'type': 'object' in CTX gives the converted schema the object kind.
  EXPECT_EQ(p.input_schema.kind(), InputSchema::Kind::object);
  EXPECT_FALSE(p.skip);
  EXPECT_EQ(*p.map, special(Special::input_items_output_length));
  EXPECT_EQ(p.output, special(Special::task_output_l1_normalized));
}

// A vector target gets no map and no skip. Its output is the plain output special, and its input
// stays a plain map rather than becoming an expression.
TEST_F(BranchTasks, VectorTargetsRunOnceOnItemsAndContext) {
  const TaskExpression call = converted("dict(GH, type='alpha.vector.function', input={'items': E})");
  const auto& vector = std::get<VectorFunctionTaskExpression>(call);
  EXPECT_FALSE(vector.map);
  EXPECT_FALSE(vector.skip);
  EXPECT_EQ(vector.output, special(Special::output));
  EXPECT_EQ(written(*vector.input.plain()), "{'items': {'$jmespath': 'input.items'}}");
  // std::get<1> picks the entry list inside the plain input. Its first entry, 'items', holds an
  // expression even though the map around it is plain.
  EXPECT_TRUE(std::get<1>(*vector.input.plain())[0].value.is_expression());

  // The placeholder vector form carries a vector input schema (integer items, with CTX as context)
  // and an explicit skip of the output special.
  const TaskExpression placeholder = converted(
      "{'type': 'placeholder.alpha.vector.function', 'input_schema': {'items': {'type': 'integer'}, 'context': CTX},"
      " 'input': {'items': E, 'context': {'$special': 'input'}}, 'skip': {'$special': 'output'}}");
  const auto& p = std::get<PlaceholderVectorFunctionTaskExpression>(placeholder);
  // The written text puts context before items, although the Python dict listed items first.
  EXPECT_EQ(written(*p.input.plain()), "{'context': {'$special': 'input'}, 'items': {'$jmespath': 'input.items'}}");
  // The conversion supplies output_length, input_split and input_merge from the
  // items-and-optional-context specials; the placeholder gave none of them.
  EXPECT_EQ(p.output_length, special(Special::input_items_output_length));
  EXPECT_EQ(p.input_split, special(Special::input_items_optional_context_split));
  EXPECT_EQ(p.input_merge, special(Special::input_items_optional_context_merge));
  EXPECT_EQ(*p.skip, special(Special::output));
  EXPECT_FALSE(p.map);
  EXPECT_EQ(p.output, special(Special::output));
  // The vector schema becomes an object schema. Items turns into an array of the item schema with
  // minItems 2, context keeps CTX, and both names are required.
  std::string schema;
  p.input_schema.write_json(schema);
  EXPECT_EQ(schema,
            R"({"type":"object","properties":{"context":{"type":"object","properties":{"k":{"type":"string"}}},)"
            R"("items":{"type":"array","minItems":2,"items":{"type":"integer"}}},"required":["context","items"]})");
}

// With no context, the object has only the items property and requires only items; the file item
// kind becomes the array's items.
TEST(VectorInputSchema, WithoutContext) {
  const InputSchema schema = to_input_schema(value_of<VectorFunctionInputSchema>("{'items': {'type': 'file'}}"));
  std::string text;
  schema.write_json(text);
  EXPECT_EQ(text, R"({"type":"object","properties":{"items":{"type":"array","minItems":2,"items":{"type":"file"}}},)"
                  R"("required":["items"]})");
}

}  // namespace
}  // namespace velmora::functions

namespace velmora::functions {
namespace {

// A `$jmespath` result that plainly reads as a value tree is taken without buffering: it must
// be exactly what the JSON-road reader gives, and anything that might read otherwise must be
// left to the reader.
TEST(PlainJmespathResults, AgreeWithTheReader) {
  // Each case is a JSON text and whether read_plain_jmespath takes it directly. It declines maps
  // with a `$jmespath` or `$special` key, a map whose only key starts with `$`, maps with a type
  // key, two-element lists such as [0, "a"], ["text", "a"] and [1, 2], and anything holding null.
  // It takes a `$` key beside other keys, the u64 maximum, and lists such as [6, "text"].
  const struct {
    const char* json;
    bool plain;
  } cases[] = {
      {R"({"b": [7, -2, 2.5, 18446744073709551615, true, "x"], "a": {"c": []}})", true},
      {R"([6, "text"])", true},
      {R"(["texts", 1])", true},
      {R"([-1, "x"])", true},
      {R"([6.5, 0])", true},
      {R"([1, 2])", false},
      {R"({"$x": 1, "y": 2})", true},
      {R"({"k": {"$jmespath": "input"}})", false},
      {R"({"$special": "input"})", false},
      {R"({"$weird": 1})", false},
      {R"({"type": "text", "text": "a"})", false},
      {R"({"type": "x"})", false},
      {R"([0, "a"])", false},
      {R"(["text", "a"])", false},
      {R"([["file"]])", true},
      // A content part's list form has two elements: longer or shorter lists are plain.
      {R"([0, 1, 2])", true},
      {R"([0])", true},
      {R"(["text"])", true},
      {R"(["text", "a", "b"])", true},
      {R"(["image_url", {"url": "u"}, 1])", true},
      {R"(["image_url", {"url": "u"}])", false},
      {R"([1, null])", false},
      {R"({"a": null})", false},
  };
  for (const auto& c : cases) {
    auto value = jmespath::from_json(c.json);
    ASSERT_TRUE(value) << c.json;
    // This is the reader's road: the value is buffered first, and read_one on the buffer gives the
    // reader's value. Both steps must succeed for every case, whether or not it is plain.
    auto buffered = detail::buffer_jmespath_result(value.value());
    ASSERT_TRUE(buffered) << c.json;
    auto read = Target<InputValueExpression>::read_one(buffered.value());
    // The direct road reads the unbuffered value and returns empty when it declines.
    auto plain = Target<InputValueExpression>::read_plain_jmespath(value.value());
    EXPECT_EQ(plain.has_value(), c.plain) << c.json;
    // A declined case is not compared, because the reader alone decides it. An accepted case must
    // equal the reader's value exactly.
    if (plain) {
      // read_one's result wraps an optional value, so both the result and the value inside it must
      // be present.
      ASSERT_TRUE(read && read.value()) << c.json;
      EXPECT_TRUE(*plain == *read.value()) << c.json;
    }
  }
  // Nesting past 64 levels is left to the reader.
  std::string deep(70, '[');
  deep += "1" + std::string(70, ']');
  EXPECT_FALSE(Target<InputValueExpression>::read_plain_jmespath(jmespath::from_json(deep).value()));
}

}  // namespace
}  // namespace velmora::functions
