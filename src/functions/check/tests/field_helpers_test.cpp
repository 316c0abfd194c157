// The helpers of the field checks: random index subsets, array bounds, input value equality,
// the fabricated decimal lists and the object schema of a vector input.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <velmora/random/draws.hpp>

#include "functions/check/decimal_vectors.hpp"
#include "functions/check/field_checks.hpp"
#include "functions/compile_tasks.hpp"
#include "functions/tests/reading.hpp"

namespace velmora::functions::check {
namespace {

using random::ChaCha12Rng;
using Subsets = std::vector<std::vector<std::uint64_t>>;

// This registers the embedded Python environment so that schema() and value() can evaluate Python
// literals.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

InputSchema schema(const std::string& python) { return testing::value_of<InputSchema>(python, testing::Road::python); }
// Input values are read from Python literals too. True, 2 and 2.0 keep their Python types, which
// the equality cases rely on.
InputValue value(const std::string& python) { return testing::value_of<InputValue>(python, testing::Road::python); }

// Fewer than 2 indexes, or zero subsets, gives an empty result. The generator is compared to a
// fresh one with the same seed to prove nothing was drawn.
TEST(RandomIndexSubsets, SizesAndOrder) {
  auto rng = ChaCha12Rng::seed_from_u64(1);
  EXPECT_EQ(random_index_subsets(0, 5, rng), Subsets{});
  EXPECT_EQ(random_index_subsets(1, 5, rng), Subsets{});
  EXPECT_EQ(random_index_subsets(7, 0, rng), Subsets{});
  EXPECT_EQ(rng, ChaCha12Rng::seed_from_u64(1)) << "nothing drawn";
  // With n = 2 the size range [2, 2] leaves only {0, 1}, repeated once per requested subset.
  EXPECT_EQ(random_index_subsets(2, 3, rng), (Subsets{{0, 1}, {0, 1}, {0, 1}}));

  // Each subset: a size in [2, n], then the indexes shuffled from the last position down and
  // the first `size` kept, sorted.
  auto mine = ChaCha12Rng::seed_from_u64(9);
  Subsets expected;
  for (int i = 0; i < 6; ++i) {
    // The size is drawn first, uniform in [2, n], before the shuffle that uses the same generator.
    // The draws must come in this order to match.
    const auto size = random::uniform_int<std::uint64_t>(mine, 2, 6);
    std::vector<std::uint64_t> all(6);
    std::iota(all.begin(), all.end(), 0);
    // The swap runs from k = n − 1 down to 1 with a partner in [0, k], as random_index_subsets is
    // expected to draw.
    for (std::size_t k = all.size() - 1; k >= 1; --k) std::swap(all[k], all[random::uniform_int<std::size_t>(mine, 0, k)]);
    std::vector<std::uint64_t> subset(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
    std::ranges::sort(subset);
    expected.push_back(subset);
  }
  auto rng9 = ChaCha12Rng::seed_from_u64(9);
  EXPECT_EQ(random_index_subsets(6, 6, rng9), expected);
  // Equal generators afterwards show that random_index_subsets drew exactly what this
  // reconstruction drew, no more and no less.
  EXPECT_EQ(rng9, mine);
  EXPECT_EQ(subset_text({0, 2, 13}), "[0, 2, 13]");
}

// Violations name the path from "root", with .name for properties and [i] for elements. The first
// problem found is reported. Values that are not arrays where the schema expects one, missing
// properties and a root of the wrong kind all pass. An array under anyOf is not bounds-checked
// here.
TEST(CheckArrayBounds, PathsAndTexts) {
  const std::string items = "{'type': 'object', 'properties': {'items': {'type': 'array', 'minItems': 3, 'maxItems': 4,"
                            " 'items': {'type': 'object', 'properties': {'tags': {'type': 'array', 'maxItems': 1,"
                            " 'items': {'type': 'string'}}}}}}}";
  const struct {
    std::string schema, value;
    const char* expected;
  } cases[] = {
      {items, "{'items': [{}, {}, {}]}", nullptr},
      {items, "{'items': [{}, {}]}", "VF23: root.items: array has 2 items but min_items is 3"},
      {items, "{'items': [{}, {}, {}, {}, {}]}", "VF24: root.items: array has 5 items but max_items is 4"},
      {items, "{'items': [{}, {}, {'tags': ['a', 'b']}]}", "VF24: root.items[2].tags: array has 2 items but max_items is 1"},
      {items, "{'other': [1]}", nullptr},
      {items, "{'items': 'not an array'}", nullptr},
      {items, "[1, 2]", nullptr},
      {"{'anyOf': [{'type': 'array', 'minItems': 5, 'items': {'type': 'string'}}]}", "[]", nullptr},
      {"{'type': 'array', 'minItems': 2, 'maxItems': 1, 'items': {'type': 'boolean'}}", "[True]",
       "VF23: root: array has 1 items but min_items is 2"},
      {"{'type': 'array', 'items': {'type': 'array', 'minItems': 1, 'items': {'type': 'boolean'}}}", "[[True], []]",
       "VF23: root[1]: array has 0 items but min_items is 1"},
  };
  for (const auto& c : cases) {
    // check_array_bounds takes the value, the schema and the root path label.
    const CheckResult result = check_array_bounds(value(c.value), schema(c.schema), "root");
    EXPECT_EQ(result ? result->text() : "pass", c.expected ? c.expected : "pass") << c.value;
  }
}

// Equality is checked both ways round. Object key order does not matter but array order does.
// Integer 2 and decimal 2.0 differ, as do True and 1. NaN is not equal to itself while 0.0 equals
// -0.0. Content parts compare their type names and every optional field.
TEST(InputValuesEqual, ByKind) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"{'a': 1, 'b': [True, 'x']}", "{'b': [True, 'x'], 'a': 1}", true},
      {"{'a': 1}", "{'a': 1, 'b': 2}", false},
      {"{'a': 1}", "{'b': 1}", false},
      {"[1, 2]", "[2, 1]", false},
      {"[1, 2]", "[1, 2]", true},
      {"2", "2.0", false},
      {"2.0", "2.0", true},
      {"float('nan')", "float('nan')", false},
      {"0.0", "-0.0", true},
      {"True", "1", false},
      {"'a'", "'a'", true},
      {"{'type': 'file', 'file': {'file_id': 'f'}}", "{'type': 'file', 'file': {'file_id': 'f'}}", true},
      {"{'type': 'file', 'file': {'file_id': 'f'}}", "{'type': 'file', 'file': {'file_id': 'f', 'filename': 'n'}}",
       false},
      {"{'type': 'input_video', 'video_url': {'url': 'u'}}", "{'type': 'video_url', 'video_url': {'url': 'u'}}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(input_values_equal(value(c.a), value(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(input_values_equal(value(c.b), value(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(CollectIndicatorDecimals, HotPositionAmongOthers) {
  const auto texts = [](const std::vector<decimal::Decimal>& xs) {
    std::vector<std::string> out;
    for (const auto& x : xs) out.push_back(x.to_string());
    return out;
  };
  using Texts = std::vector<std::string>;
  // The element at the first index is hot and takes the second value, and every other element
  // takes the third: index 1 of 3 gives 0.25, 0.5, 0.25. An index past the end leaves no element
  // hot.
  EXPECT_EQ(texts(collect_indicator_decimals(1, 0.5, 0.25, 0, 3)), (Texts{"0.25", "0.5", "0.25"}));
  EXPECT_EQ(texts(collect_indicator_decimals(9, 0.5, 0.25, 0, 2)), (Texts{"0.25", "0.25"}));
  // NaN and 1e300 both become "0", so values that give no decimal fall back to zero.
  EXPECT_EQ(texts(collect_indicator_decimals(0, std::nan(""), 1e300, 0, 2)), (Texts{"0", "0"}));
  // The last two arguments cut the positions to [2, 4): index 3 is hot and the result has two
  // elements. A start at or past the end gives an empty list.
  EXPECT_EQ(texts(collect_indicator_decimals(3, 1.0, 0.1, 2, 4)), (Texts{"0.1", "1"}));
  EXPECT_EQ(texts(collect_indicator_decimals(0, 1.0, 0.1, 4, 4)), Texts{});
  EXPECT_EQ(texts(collect_indicator_decimals(0, 1.0, 0.1, 5, 4)), Texts{});
}

// to_input_schema wraps the item schema in an object whose `items` array needs at least 2
// elements. A context schema, when given, comes first in the properties and in required. Comparing
// JSON texts checks both content and order.
TEST(VectorInputObjectSchema, ItemsAfterContext) {
  const auto text = [](const InputSchema& s) {
    std::string out;
    s.write_json(out);
    return out;
  };
  VectorFunctionInputSchema without{std::nullopt, schema("{'type': 'string', 'description': 'd'}")};
  EXPECT_EQ(text(to_input_schema(without)),
            text(schema("{'type': 'object', 'properties': {'items': {'type': 'array', 'minItems': 2, 'items':"
                        " {'type': 'string', 'description': 'd'}}}, 'required': ['items']}")));
  VectorFunctionInputSchema with{std::get<ObjectInputSchema>(schema("{'type': 'object', 'properties': {}}")),
                                 schema("{'type': 'boolean'}")};
  EXPECT_EQ(text(to_input_schema(with)),
            text(schema("{'type': 'object', 'properties': {'context': {'type': 'object', 'properties': {}},"
                        " 'items': {'type': 'array', 'minItems': 2, 'items': {'type': 'boolean'}}},"
                        " 'required': ['context', 'items']}")));
}

}  // namespace
}  // namespace velmora::functions::check
