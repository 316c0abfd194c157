// What the alpha checks share: description rules, generators, the example-input loop, media
// kinds, and the regular functions alpha functions convert into.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "functions/alpha_scalar/convert.hpp"
#include "functions/alpha_vector/convert.hpp"
#include "functions/check/alpha_frame.hpp"
#include "functions/check/children.hpp"
#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/check/tests/check_testing.hpp"
#include "functions/tests/reading.hpp"

namespace velmora::functions::check {
namespace {

// Registered at static initialisation, so gtest sets the environment up before any test in this
// file runs.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

using check_testing::read;
using check_testing::text_of;

// Limits are in bytes: 350 passes and 351 fails, and trailing spaces count, so 300 + 60 gives 360.
// A text of only whitespace, including Unicode spaces, counts as empty.
TEST(AlphaFrame, Description) {
  // U+00A0, the non-breaking space, is 2 bytes in UTF-8; it shows that blankness is not limited to
  // ASCII whitespace.
  const std::string nbsp = "\u00a0";
  const struct {
    std::string description;
    std::string expected;
  } cases[] = {
      {"Ranks things.", "pass"},
      {std::string(350, 'a'), "pass"},
      {std::string(351, 'a'), "QD02: Description is 351 bytes, exceeds maximum of 350 bytes"},
      {std::string(300, 'a') + std::string(60, ' '), "QD02: Description is 360 bytes, exceeds maximum of 350 bytes"},
      {[] {
         std::string s;
         // Each é is 2 bytes in UTF-8, so 200 of them make 400 bytes while being only 200
         // characters.
         for (int i = 0; i < 200; ++i) s += "\u00e9";
         return s;
       }(),
       "QD02: Description is 400 bytes, exceeds maximum of 350 bytes"},
      {"", "QD01: Description must not be empty"},
      {" \t\n" + nbsp + "\u3000", "QD01: Description must not be empty"},
      {[&] {
         std::string s;
         // 200 non-breaking spaces are 400 bytes, yet the expected code is QD01, not QD02, so
         // emptiness is reported in preference to length.
         for (int i = 0; i < 200; ++i) s += nbsp;
         return s;
       }(),
       "QD01: Description must not be empty"},
  };
  // The description is streamed on failure, so the failing case is identifiable.
  for (const auto& c : cases) EXPECT_EQ(text_of(check_description(c.description)), c.expected) << c.description;
}

TEST(AlphaFrame, ExampleInputLoopDrawsCountsUpTo2To20InFull) {
  // The inputs the loop steps through, and how many of them differ.
  const auto loop = [](const InputSchema& schema) {
    std::set<std::string> texts;
    std::uint64_t steps = 0;
    // XX01 is passed as the loop's error code, and seed 3 fixes the draws.
    const CheckResult result = for_each_example_input(
        schema, "XX01", random::ChaCha12Rng::seed_from_u64(3),
        [&](const InputValue&, const std::string& text) -> CheckResult {
          ++steps;
          texts.insert(text);
          return std::nullopt;
        });
    EXPECT_FALSE(result);
    return std::pair<std::uint64_t, std::size_t>{steps, texts.size()};
  };
  // A string enum's count is its number of members, each drawn once per cycle.
  std::vector<std::string> members(12'000);
  // Members "0" to "11999". Each is drawn once, so both the step count and the distinct count are
  // 12,000.
  for (std::size_t i = 0; i < members.size(); ++i) members[i] = std::to_string(i);
  EXPECT_EQ(loop(InputSchema(StringInputSchema{{}, std::nullopt, members})),
            (std::pair<std::uint64_t, std::size_t>{12'000, 12'000}));
  // Each level of arrays of length 0 or 1 doubles the count of a boolean: 2^20 is drawn in
  // full, 2^21 is sampled.
  const auto nested = [](int levels) {
    // Wraps the boolean in levels arrays, each level allowing at most one item.
    std::string schema = "{'type': 'boolean'}";
    for (int i = 0; i < levels; ++i) schema = "{'type': 'array', 'maxItems': 1, 'items': " + schema + "}";
    return read<InputSchema>(schema);
  };
  // 19 levels give a count of 2^20, the largest drawn in full, so the loop visits exactly 2^20
  // inputs.
  EXPECT_EQ(loop(nested(19)).first, std::uint64_t{1} << 20);
  // 20 levels give 2^21, above that bound, so the loop samples 10,000 inputs instead.
  EXPECT_EQ(loop(nested(20)).first, 10'000U);
}

// Tracing seed 77: a is seeded from 77, and b from a's first 64-bit output. Because of that draw,
// the returned a equals a generator already advanced by one draw, not a fresh one.
TEST(AlphaFrame, GeneratorBIsSeededFromAFirst) {
  const auto generators = alpha_generators(77);
  auto a = random::ChaCha12Rng::seed_from_u64(77);
  const auto b = random::ChaCha12Rng::seed_from_u64(a.next_u64());
  EXPECT_EQ(generators.a, a);
  EXPECT_EQ(generators.b, b);
}

TEST(AlphaFrame, MediaKinds) {
  // Kinds are found at any depth: an image two arrays deep, a file inside anyOf, and a video at
  // the top. No audio appears, so it stays unset.
  Modalities declared;
  collect_modalities(read<InputSchema>("{'type': 'object', 'properties': {'a': {'type': 'array', 'items': {'type': 'array',"
                                       " 'items': {'type': 'image'}}}, 'b': {'anyOf': [{'type': 'string'},"
                                       " {'type': 'file'}]}, 'c': {'type': 'video'}}}"),
                     declared);
  EXPECT_TRUE(declared.image && declared.file && declared.video && !declared.audio);

  Modalities used;
  // Plain-string content is not scanned even if it names a kind, and an assistant message with no
  // content adds nothing. The tool's video_url part is the only one that marks video.
  const auto messages = read<std::vector<msg::Message>>(
      "[{'role': 'user', 'content': 'image as text'}, {'role': 'assistant'},"
      " {'role': 'tool', 'tool_call_id': 't', 'content': [{'type': 'video_url', 'video_url': {'url': 'u'}}]}]");
  collect_content_modalities(messages, {}, used);
  EXPECT_TRUE(used.video && !used.image && !used.file && !used.audio);
  // declared lists image and file, which used lacks; video is used, so it is left out of the
  // bracketed list.
  EXPECT_EQ(text_of(check_modalities(declared, used, "AV18")),
            "AV18: input_schema declares multimodal type(s) [image, file] but no compiled task contains content parts "
            "of that type — tasks must use multimodal input, not convert it to text with str()");
  // Among the responses, an image_url part marks image and a file part marks file, while the
  // string response adds nothing. used keeps video from before, so every declared kind is now
  // used.
  collect_content_modalities({}, read<std::vector<msg::RichContent>>(
                                     "[[{'type': 'image_url', 'image_url': {'url': 'u'}}], 'file as text',"
                                     " [{'type': 'file', 'file': {}}]]"),
                             used);
  EXPECT_EQ(text_of(check_modalities(declared, used, "AS20")), "pass");
  // Nothing declared and nothing used passes as well.
  EXPECT_EQ(text_of(check_modalities(Modalities{}, Modalities{}, "AS20")), "pass");
}

// The converted functions next to what they stand for, read from Python.
bool same(const RemoteFunction& a, const RemoteFunction& b) { return a == b; }

// Each alpha function is converted and compared whole with the regular function written out by
// hand.
TEST(AlphaConversion, RegularFunctions) {
  const std::string schema = "{'type': 'object', 'properties': {'q': {'type': 'string'}}}";
  const auto leaf = read<alpha_scalar::RemoteFunction>(
      "{'type': 'alpha.scalar.leaf.function', 'description': 'd', 'input_schema': " + schema +
      ", 'tasks': [{'type': 'vector.completion', 'messages': {'$jmespath': 'm'}, 'responses': ['yes',"
      " [{'type': 'text', 'text': 'no'}], []]}]}");
  // A scalar leaf's completion gains a weighted-sum output. Its responses are copied as they are,
  // including a plain string and an empty list.
  EXPECT_TRUE(same(alpha_scalar::to_remote_function(leaf),
            read<RemoteFunction>(
                "{'type': 'scalar.function', 'description': 'd', 'input_schema': " + schema +
                ", 'tasks': [{'type': 'vector.completion', 'messages': {'$jmespath': 'm'}, 'responses': ['yes',"
                " [{'type': 'text', 'text': 'no'}], []], 'output': {'$special': 'task_output_weighted_sum'}}]}")));

  const auto branch = read<alpha_scalar::RemoteFunction>(
      "{'type': 'alpha.scalar.branch.function', 'description': 'd', 'input_schema': " + schema +
      ", 'tasks': [{'type': 'alpha.scalar.function', 'remote': 'mock', 'name': 'c', 'skip': {'$jmespath': 's'},"
      " 'input': {'$jmespath': 'i'}}, {'type': 'placeholder.alpha.scalar.function', 'input_schema': " + schema +
      ", 'input': {'$jmespath': 'j'}}]}");
  // Branch tasks become regular scalar calls and placeholders whose output passes through
  // unchanged; skip and input are kept.
  EXPECT_TRUE(same(alpha_scalar::to_remote_function(branch),
            read<RemoteFunction>(
                "{'type': 'scalar.function', 'description': 'd', 'input_schema': " + schema +
                ", 'tasks': [{'type': 'scalar.function', 'remote': 'mock', 'name': 'c', 'skip': {'$jmespath': 's'},"
                " 'input': {'$jmespath': 'i'}, 'output': {'$special': 'output'}}, {'type': 'placeholder.scalar.function',"
                " 'input_schema': " + schema + ", 'input': {'$jmespath': 'j'}, 'output': {'$special': 'output'}}]}")));

  // These three fields appear in a converted vector function both at the top level and on its
  // placeholder vector tasks.
  const std::string vector_fields = ", 'output_length': {'$special': 'input_items_output_length'},"
                                    " 'input_split': {'$special': 'input_items_optional_context_split'},"
                                    " 'input_merge': {'$special': 'input_items_optional_context_merge'}";
  // The alpha items shorthand becomes a required items array of at least 2 strings.
  const std::string items = "{'type': 'object', 'properties': {'items': {'type': 'array', 'minItems': 2, 'items':"
                            " {'type': 'string'}}}, 'required': ['items']}";
  // A vector placeholder with context gets an object schema in which both context and items are
  // required.
  const std::string with_context = "{'type': 'object', 'properties': {'context': " + schema +
                                   ", 'items': {'type': 'array', 'minItems': 2, 'items': {'type': 'string'}}},"
                                   " 'required': ['context', 'items']}";
  const auto vector_branch = read<alpha_vector::RemoteFunction>(
      "{'type': 'alpha.vector.branch.function', 'description': 'd', 'input_schema': {'items': {'type': 'string'}},"
      " 'tasks': [{'type': 'alpha.scalar.function', 'remote': 'mock', 'name': 'a', 'input': {'$jmespath': 'x'}},"
      " {'type': 'alpha.vector.function', 'remote': 'mock', 'name': 'b', 'input': {'items': {'$jmespath': 'items'}}},"
      " {'type': 'placeholder.alpha.scalar.function', 'input_schema': " + schema + ", 'input': {'$jmespath': 'y'}},"
      " {'type': 'placeholder.alpha.vector.function', 'skip': {'$jmespath': 's'}, 'input_schema': {'context': " +
      schema + ", 'items': {'type': 'string'}}, 'input': {'items': {'$jmespath': 'items'}, 'context': {'$jmespath': 'c'}}}]}");
  // In a vector branch, scalar tasks are mapped once per item, and their outputs are
  // L1-normalised.
  const std::string mapped = "'map': {'$special': 'input_items_output_length'}, 'output': {'$special': 'task_output_l1_normalized'}";
  // Task order is kept. The vector call and the vector placeholder pass output through, and the
  // placeholder's skip is kept.
  EXPECT_TRUE(same(
      alpha_vector::to_remote_function(vector_branch),
      read<RemoteFunction>(
          "{'type': 'vector.function', 'description': 'd', 'input_schema': " + items +
          ", 'tasks': [{'type': 'scalar.function', 'remote': 'mock', 'name': 'a', 'input': {'$jmespath': 'x'}, " + mapped +
          "}, {'type': 'vector.function', 'remote': 'mock', 'name': 'b', 'input': {'items': {'$jmespath': 'items'}},"
          " 'output': {'$special': 'output'}}, {'type': 'placeholder.scalar.function', 'input_schema': " + schema +
          ", 'input': {'$jmespath': 'y'}, " + mapped + "}, {'type': 'placeholder.vector.function', 'input_schema': " +
          with_context + vector_fields + ", 'skip': {'$jmespath': 's'}, 'input': {'context': {'$jmespath': 'c'},"
          " 'items': {'$jmespath': 'items'}}, 'output': {'$special': 'output'}}]" + vector_fields + "}")));

  const auto vector_leaf = read<alpha_vector::RemoteFunction>(
      "{'type': 'alpha.vector.leaf.function', 'description': 'd', 'input_schema': {'items': {'type': 'string'}},"
      " 'tasks': [{'type': 'vector.completion', 'messages': {'$jmespath': 'm'}, 'responses': {'$jmespath': 'items'}}]}");
  // Kept as a named value because the children check below expects the same converted form.
  const RemoteFunction regular_leaf = read<RemoteFunction>(
      "{'type': 'vector.function', 'description': 'd', 'input_schema': " + items +
      ", 'tasks': [{'type': 'vector.completion', 'messages': {'$jmespath': 'm'}, 'responses': {'$jmespath': 'items'},"
      " 'output': {'$special': 'output'}}]" + vector_fields + "}");
  EXPECT_TRUE(same(alpha_vector::to_remote_function(vector_leaf), regular_leaf));

  // Children: alpha functions converted, regular ones kept.
  const auto children = read<std::unordered_map<std::string, FullRemoteFunction>>(
      "{'mock/a': {'type': 'alpha.vector.leaf.function', 'description': 'd', 'input_schema': {'items': {'type':"
      " 'string'}}, 'tasks': [{'type': 'vector.completion', 'messages': {'$jmespath': 'm'}, 'responses':"
      " {'$jmespath': 'items'}}]}, 'mock/b': {'type': 'scalar.function', 'description': 'kept', 'input_schema':"
      " {'type': 'boolean'}, 'tasks': []}}");
  // Alpha entries become their regular form and regular entries stay unchanged, each under the
  // same key.
  const ChildrenMap table = convert_children(children);
  ASSERT_EQ(table.size(), 2U);
  EXPECT_TRUE(same(table.at("mock/a"), regular_leaf));
  EXPECT_TRUE(same(table.at("mock/b"),
            read<RemoteFunction>(
                "{'type': 'scalar.function', 'description': 'kept', 'input_schema': {'type': 'boolean'}, 'tasks': []}")));
}

}  // namespace
}  // namespace velmora::functions::check
