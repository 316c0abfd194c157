// The alpha checks with seeded generators: merged-input validation, the fixed-input records of
// the branch vector check, the wrapping of placeholder field checks, and that an expression is
// parsed once per check however often it runs.
#include <gtest/gtest.h>

#include <string>

#include "functions/alpha_scalar/check/check.hpp"
#include "functions/alpha_vector/check/check.hpp"
#include "functions/check/alpha_frame.hpp"
#include "functions/check/compile_and_validate.hpp"
#include "functions/expression/runtime.hpp"
#include "functions/expression/starlark.hpp"
#include "functions/check/tests/check_testing.hpp"
#include "functions/tests/reading.hpp"

namespace velmora::functions::check {
namespace {

// Registered at static initialisation, so gtest sets the environment up before any test in this
// file runs.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

using check_testing::read;
using check_testing::text_of;

// The four codes for merged-input failures; the tests below expect AW13 when input_split fails and
// AW15 when input_merge fails.
constexpr MergedInputCodes kCodes{"AW13", "AW14", "AW15", "AW16"};

// A vector function over {"items": [...]} with the given split and merge.
Function vector_function(const std::string& split, const std::string& merge) {
  // read takes single-quoted JSON-like text. split and merge are spliced in unquoted, so each must
  // itself be an expression object or special. tasks is empty.
  return Function(read<RemoteFunction>(
      "{'type': 'vector.function', 'description': 'd', 'tasks': [], 'input_schema': {'type': 'object', "
      "'properties': {'items': {'type': 'array', 'items': {'type': 'string'}}}}, "
      "'output_length': {'$special': 'input_items_output_length'}, 'input_split': " +
      split + ", 'input_merge': " + merge + "}"));
}

// A scalar function over a string input with one task, written as Python.
Function scalar_function(const std::string& task) {
  // The task text is spliced in as the only element of tasks, so that task is always reported as
  // task [0].
  return Function(read<RemoteFunction>(
      "{'type': 'scalar.function', 'description': 'd', 'input_schema': {'type': 'string'}, 'tasks': [" + task + "]}"));
}

// The split wraps the input in a one-element list and the merge takes its first element, which
// leaves the length expression as the part under test. extra is pasted before the closing brace to
// add fields such as map.
std::string placeholder_vector(const std::string& length, const std::string& extra = "") {
  return "{'type': 'placeholder.vector.function', 'input_schema': {'type': 'string'}, 'output_length': " + length +
         ", 'input_split': {'$jmespath': '[input]'}, 'input_merge': {'$jmespath': 'input[0]'}, 'input': "
         "{'$jmespath': 'input'}, 'output': {'$starlark': 'output[0]'}" +
         extra + "}";
}

// output is the raw text of the output expression, so each case varies only that field.
std::string placeholder_scalar(const std::string& output) {
  return "{'type': 'placeholder.scalar.function', 'input_schema': {'type': 'string'}, 'input': {'$jmespath': "
         "'input'}, 'output': " +
         output + "}";
}

// Each case compiles a one-task scalar function for input 'q' and compares only the start of the
// resulting text, because error texts end in evaluator detail.
TEST(CompileAndValidate, Texts) {
  const std::string label = "Input \"q\", task [0]";
  const std::string zero = "starlark evaluation error: ";
  const struct {
    std::string task, expected_start;
  } cases[] = {
      {placeholder_scalar("{'$special': 'output'}"), "pass"},
      {placeholder_scalar("{'$starlark': '0.5'}"),
       "CV11: " + label +
           ": output expression produced duplicate results across 2 randomized trials — the expression must derive "
           "its output from the raw task result, not return a fixed value"},
      {placeholder_scalar("{'$starlark': '1 // 0'}"),
       "CV10: " + label + ": output expression evaluation failed (trial 0): " + zero},
      {placeholder_scalar("{'$starlark': 'output + 0.5'}"), "CV12: " + label + ": output expression produced scalar 1."},
      {placeholder_scalar("{'$starlark': '[output]'}"),
       "CV13: " + label +
           ": output expression produced a vector of length 1 but parent is a scalar function (expected a scalar "
           "value)"},
      {placeholder_vector("{'$starlark': '1 // 0'}"),
       "CV18: " + label + ": placeholder vector function output_length compilation failed: " + zero},
      {placeholder_vector("{'$starlark': '1 // 0'}", ", 'map': {'$jmespath': '`2`'}"),
       "CV22: " + label + ": placeholder vector output_length compilation failed: " + zero},
      {placeholder_vector("{'$starlark': '2'}", ", 'map': {'$jmespath': '`0`'}"), "pass"},
      {placeholder_vector("{'$starlark': '4611686018427387904'}"),
       "CV18: " + label +
           ": placeholder vector function output_length compilation failed: output length 4611686018427387904 exceeds "
           "the largest supported length 1048576"},
      {"{'type': 'placeholder.scalar.function', 'input_schema': {'type': 'integer'}, 'input': {'$jmespath': "
       "'input'}, 'output': {'$special': 'output'}}",
       "CV04: " + label +
           ": compiled input does not match placeholder's input_schema\n\nInput: \"q\"\n\nSchema: {\"type\":\"integer\"}"},
      {placeholder_scalar("{'$special': 'output'}").insert(1, "'skip': {'$jmespath': '`true`'}, "),
       "CV42: Input \"q\": all tasks were skipped — at least one task must run for every valid input"},
  };
  // A constant 0.5 repeats across trials (CV11 after 2 trials), and 1 // 0 fails at trial 0
  // (CV10). output + 0.5 goes above the scalar range (CV12), and [output] is a vector for a scalar
  // parent (CV13). A failing output_length gives CV18, or CV22 when the task is mapped, while a
  // map of 0 instances passes. A huge length is rejected against 1048576. An integer schema
  // rejects 'q' (CV04), and an always-true skip leaves no task running (CV42).
  for (const auto& c : cases) {
    // No children map is passed, so any call check would be skipped. The text argument is the
    // input as it appears in messages.
    auto result = compile_and_validate(scalar_function(c.task), read<InputValue>("'q'"), "\"q\"", nullptr);
    // A passing result maps to the word pass, so both outcomes compare as strings.
    const std::string text = result ? "pass" : result.error().text();
    EXPECT_TRUE(text.starts_with(c.expected_start)) << c.task << "\n" << text;
  }
}

TEST(MergedInputs, Failures) {
  // The optional-context split and merge specials act as the well-behaved defaults; each case
  // replaces one of them with a failing expression.
  const std::string split = "{'$special': 'input_items_optional_context_split'}";
  const std::string merge = "{'$special': 'input_items_optional_context_merge'}";
  const auto input = read<InputValue>("{'items': ['a', 'b', 'c']}");
  const std::string text = R"({"items":["a","b","c"]})";
  const std::string prefix = ": Merged input validation, input " + text;
  const struct {
    std::string split, merge, expected_start;
  } cases[] = {
      {"{'$starlark': '1 // 0'}", merge, "AW13" + prefix + ": input_split failed: starlark evaluation error: "},
      {split, "{'$starlark': '1 // 0'}", "AW15" + prefix + ", subset ["},
  };
  // Each case reseeds with 5, so the subsets drawn repeat on every run. The AW15 case is matched
  // only up to "subset [" because the subset depends on the draw.
  for (const auto& c : cases) {
    auto rng = random::ChaCha12Rng::seed_from_u64(5);
    const std::string result =
        text_of(validate_merged_inputs(vector_function(c.split, c.merge), input, text, nullptr, rng, kCodes));
    EXPECT_TRUE(result.starts_with(c.expected_start)) << result;
  }
  // With 2 parts every subset is [0, 1], written with ", ".
  auto rng = random::ChaCha12Rng::seed_from_u64(5);
  const std::string two = R"({"items":["a","b"]})";
  EXPECT_EQ(text_of(validate_merged_inputs(vector_function(split, "{'$starlark': '1 // 0'}"),
                                           read<InputValue>("{'items': ['a', 'b']}"), two, nullptr, rng, kCodes)),
            "AW15: Merged input validation, input " + two +
                ", subset [0, 1]: input_merge failed: starlark evaluation error: expression:1:3: integer division by zero");
  // A split of one part merges nothing; a merged input that does not compile fails with its CV text.
  rng = random::ChaCha12Rng::seed_from_u64(5);
  EXPECT_EQ(text_of(validate_merged_inputs(vector_function("{'$jmespath': '[input]'}", merge), input, text, nullptr,
                                           rng, kCodes)),
            "pass");
  // vector_function has no tasks, so compiling any merged input ends in CV42 once the split and
  // merge themselves succeed.
  rng = random::ChaCha12Rng::seed_from_u64(5);
  EXPECT_TRUE(text_of(validate_merged_inputs(vector_function(split, merge), input, text, nullptr, rng, kCodes))
                  .starts_with("CV42: Input {\"items\":["));
}

// An alpha vector branch function over string items: a vector placeholder that passes the
// items on, and a scalar placeholder (mapped over the items) with the given input and skip.
alpha_vector::RemoteFunction branch_with_scalar(const std::string& input, const std::string& skip = "") {
  // The scalar placeholder is task [1], so its failures are reported as Task [1]. skip, when
  // given, is added after input.
  return read<alpha_vector::RemoteFunction>(
      "{'type': 'alpha.vector.branch.function', 'description': 'Ranks.', 'input_schema': {'items': {'type': "
      "'string'}}, 'tasks': [{'type': 'placeholder.alpha.vector.function', 'input_schema': {'items': {'type': "
      "'string'}}, 'input': {'items': {'$jmespath': 'input.items'}}}, {'type': 'placeholder.alpha.scalar.function', "
      "'input_schema': {'type': 'object', 'properties': {'x': {'type': 'string'}}, 'required': ['x']}, 'input': " +
      input + (skip.empty() ? "" : ", 'skip': " + skip) + "}]}");
}

// Each check runs under three seeds, so the expected outcome holds across different draws of
// example inputs.
TEST(AlphaVectorBranch, FixedMappedInputs) {
  for (const std::uint64_t seed : {1, 2, 3}) {
    // Every instance at position i gets the same input at every example input.
    EXPECT_EQ(text_of(alpha_vector::check_branch(branch_with_scalar("{'$starlark': \"{'x': str(map)}\"}"), nullptr,
                                                 seed)),
              "AW19: Task [1]: mapped input at index 0 is a fixed value — mapped inputs must be derived from the "
              "parent input");
    // Every instance gets the same input within each example input.
    EXPECT_EQ(text_of(alpha_vector::check_branch(branch_with_scalar("{'$jmespath': '{x: input.items[0]}'}"), nullptr,
                                                 seed)),
              "AW20: Task [1]: all mapped inputs are equal to each other for every example input — rankings are "
              "useless if every item is the same");
    // A task skipped for some example input fails neither.
    EXPECT_EQ(text_of(alpha_vector::check_branch(branch_with_scalar("{'$jmespath': '{x: input.items[0]}'}",
                                                                    "{'$jmespath': 'length(input.items) == `2`'}"),
                                                 nullptr, seed)),
              "pass");
    // Indexing items by map gives each instance its own item, so inputs differ between instances
    // and between example inputs, and the check passes.
    EXPECT_EQ(text_of(alpha_vector::check_branch(branch_with_scalar("{'$starlark': \"{'x': input['items'][map]}\"}"), nullptr,
                                                 seed)),
              "pass");
  }
}

// The shared schema allows only the single value {'x': 'a'}, so field validation of either
// placeholder using it fails QI01 with 1 distinct example input. Task [0] is a call, not a
// placeholder, and is never reported.
TEST(PlaceholderFields, Wrapping) {
  const std::string one =
      "{'type': 'object', 'properties': {'x': {'type': 'string', 'enum': ['a']}}, 'required': ['x']}";
  const auto tasks = read<std::vector<TaskExpression>>(
      "[{'type': 'scalar.function', 'remote': 'mock', 'name': 'c', 'input': {'$jmespath': 'input'}, 'output': "
      "{'$special': 'output'}}, {'type': 'placeholder.vector.function', 'input_schema': " +
      one +
      ", 'output_length': {'$special': 'input_items_output_length'}, 'input_split': {'$special': "
      "'input_items_optional_context_split'}, 'input_merge': {'$special': 'input_items_optional_context_merge'}, "
      "'input': {'$jmespath': 'input'}, 'output': {'$special': 'output'}}, {'type': 'placeholder.scalar.function', "
      "'input_schema': " +
      one + ", 'input': {'$jmespath': 'input'}, 'output': {'$special': 'output'}}]");
  const std::string qi01 = "QI01: input_schema must produce at least 2 distinct example inputs, got 1";
  // With a vector code given, the vector placeholder at index 1 is the one reported.
  EXPECT_EQ(text_of(check_placeholder_fields(tasks, 9, "AW21", "AW22")),
            "AW22: Task [1]: placeholder vector field validation failed: " + qi01);
  // With nullptr as the vector code, the vector placeholder is not reported, and the scalar one at
  // index 2 fails under AB11.
  EXPECT_EQ(text_of(check_placeholder_fields(tasks, 9, "AB11", nullptr)),
            "AB11: Task [2]: placeholder scalar field validation failed: " + qi01);
}

TEST(ParseOnce, OneParsePerExpressionAndCheck) {
  // An output expression run in 100 trials and 1000 probes, and a message expression run for
  // every example input, are each parsed once.
  const Function function(read<RemoteFunction>(
      "{'type': 'scalar.function', 'description': 'd', 'input_schema': {'type': 'string'}, 'tasks': "
      "[{'type': 'placeholder.scalar.function', 'input_schema': {'type': 'string'}, 'input': {'$starlark': "
      "'input + \"!\"'}, 'output': {'$starlark': 'output * 1'}}]}"));
  // Resetting the cache zeroes its parse count, so the count covers only what follows.
  reset_starlark_cache();
  const auto input = read<InputValue>("'q'");
  auto compiled = compile_and_validate(function, input, "\"q\"", nullptr);
  ASSERT_TRUE(compiled) << compiled.error().text();
  // std::get throws if the first compiled entry is not a FunctionTask, which fails the test.
  const FunctionTask& task = std::get<FunctionTask>(compiled.value().front());
  // Runs the scalar output trials again, directly on the compiled task, after compile_and_validate
  // has already run them.
  EXPECT_EQ(text_of(check_scalar_output_expression(0, {RawForm::Kind::number, 0}, output_evaluation(task, input))),
            "pass");
  // 2 parses means the input expression and the output expression were each parsed once, although
  // the output one ran in many trials across both checks.
  EXPECT_EQ(starlark_cache_stats().parses, 2u);

  reset_starlark_cache();
  // Both caches are reset because the leaf check may evaluate JMESPath as well as the Starlark
  // message expression.
  reset_jmespath_cache();
  const auto leaf = read<alpha_scalar::RemoteFunction>(
      "{'type': 'alpha.scalar.leaf.function', 'description': 'Rates.', 'input_schema': {'type': 'object', "
      "'properties': {'q': {'type': 'string'}}, 'required': ['q']}, 'tasks': [{'type': 'vector.completion', "
      "'messages': {'$starlark': \"[{'role': 'user', 'content': [{'type': 'text', 'text': input['q']}]}]\"}, "
      "'responses': [[{'type': 'text', 'text': 'yes'}], [{'type': 'text', 'text': 'no'}]]}]}");
  // 4 is the seed. The message expression runs once per example input, yet it is parsed only once.
  EXPECT_EQ(text_of(alpha_scalar::check_leaf(leaf, 4)), "pass");
  EXPECT_EQ(starlark_cache_stats().parses, 1u);
}

}  // namespace
}  // namespace velmora::functions::check
