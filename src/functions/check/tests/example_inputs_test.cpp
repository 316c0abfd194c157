// Example inputs from seeded generators: counts, the corners each kind cycles through, the
// order in which child generators are seeded, and the bounds on what a stream builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <velmora/random/draws.hpp>

#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/tests/reading.hpp"

namespace velmora::functions::check {
namespace {

using random::ChaCha12Rng;

// Registering the embedded Python environment with gtest lets schema() evaluate Python literals in
// every test. The pointer is kept only so that the registration runs during static initialisation.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// Schemas are read through the python road of the reading helpers, so each schema text below is a
// Python literal with single quotes, True and float('inf').
InputSchema schema(const std::string& python) { return testing::value_of<InputSchema>(python, testing::Road::python); }

// The compact JSON text of a value is the form every test compares, so two draws are equal exactly
// when their JSON texts match.
std::string json(const InputValue& value) {
  std::string out;
  value.write_json(out);
  return out;
}

// The JSON texts of the first n inputs of a stream ("none" for a draw that gave nothing).
std::vector<std::string> draws(const std::string& python, std::size_t n, std::uint64_t seed = 7) {
  // Each stream here is seeded through seed_from_u64, so one schema and one seed always give the
  // same texts, and the expected orders in the tests below rely on that.
  ExampleInputs inputs(schema(python), ChaCha12Rng::seed_from_u64(seed));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    // next() gives an optional. A draw with no value is written as "none", so a stream that yields
    // nothing can be compared like any other text.
    const auto value = inputs.next();
    out.push_back(value ? json(*value) : "none");
  }
  return out;
}

// Within a cycle the order is shuffled, so tests compare the window [from, to) as a multiset.
// Repeats still count: integer bounds 5..5 give "5" twice.
std::multiset<std::string> as_set(const std::vector<std::string>& texts, std::size_t from, std::size_t to) {
  return {texts.begin() + static_cast<std::ptrdiff_t>(from), texts.begin() + static_cast<std::ptrdiff_t>(to)};
}

constexpr const char* kBool = "{'type': 'boolean'}";

// The expected counts fit these rules. An object takes its largest property count, e.g. two
// required booleans give 2, not 4. An optional property doubles its count, e.g. an optional string
// gives 2 × 2 = 4. An anyOf gives each member as many slots as its largest member, e.g. boolean
// and integer give 2 × 3 = 6. An array multiplies the lengths by the element count: 3 lengths × 2
// booleans = 6.
TEST(ExampleInputCount, ByKind) {
  const std::string big_array = "{'type': 'array', 'minItems': 0, 'maxItems': 1000, 'items': ";
  std::string nested = kBool;
  // The count triples with each level of nesting (three lengths per level), so 45 levels run past
  // 64 bits. Those cases, and any schema containing them, expect the count to saturate at the
  // largest uint64 value.
  for (int i = 0; i < 45; ++i) nested = "{'type': 'array', 'items': " + nested + "}";
  const struct {
    std::string schema;
    std::uint64_t count;
  } cases[] = {
      {kBool, 2},
      {"{'type': 'image'}", 4},
      {"{'type': 'audio'}", 2},
      {"{'type': 'video'}", 2},
      {"{'type': 'file'}", 16},
      {"{'type': 'string'}", 2},
      {"{'type': 'string', 'enum': []}", 0},
      {"{'type': 'string', 'enum': ['a', 'b', 'a']}", 3},
      {"{'type': 'integer'}", 3},
      {"{'type': 'integer', 'minimum': 5, 'maximum': 5}", 2},
      {"{'type': 'integer', 'minimum': 0, 'maximum': 0}", 1},
      {"{'type': 'integer', 'minimum': -200}", 3},
      {"{'type': 'integer', 'maximum': -5}", 2},
      {"{'type': 'integer', 'minimum': 50}", 2},
      {"{'type': 'number'}", 5},
      {"{'type': 'number', 'minimum': 5, 'maximum': 10}", 2},
      {"{'type': 'number', 'minimum': 0}", 3},
      {"{'type': 'number', 'minimum': -0.5, 'maximum': 0.5}", 5},
      {"{'anyOf': []}", 0},
      {"{'anyOf': [{'type': 'boolean'}, {'type': 'integer'}]}", 6},
      {"{'anyOf': [{'type': 'boolean'}, {'type': 'string', 'enum': []}]}", 4},
      {"{'type': 'object', 'properties': {}}", 1},
      {"{'type': 'object', 'properties': {'a': {'type': 'boolean'}, 'b': {'type': 'boolean'}}, 'required': ['a', 'b']}",
       2},
      {"{'type': 'object', 'properties': {'a': {'type': 'boolean'}, 'b': {'type': 'string'}}, 'required': ['a']}", 4},
      {"{'type': 'array', 'items': {'type': 'boolean'}}", 6},
      {"{'type': 'array', 'minItems': 2, 'maxItems': 2, 'items': {'type': 'file'}}", 16},
      {nested, 18446744073709551615ULL},
      {big_array + nested + "}", 18446744073709551615ULL},
      {"{'type': 'object', 'properties': {'a': " + nested + "}}", 18446744073709551615ULL},
      {"{'anyOf': [" + nested + ", " + nested + "]}", 18446744073709551615ULL},
  };
  // The schema text is streamed with each failure, so a wrong count names the case that produced
  // it.
  for (const auto& c : cases) EXPECT_EQ(example_input_count(schema(c.schema)), c.count) << c.schema;
}

// This test checks the lengths array_example_lengths returns for a pair of optional bounds.
// Duplicates collapse: 4..4 gives one length. Reversed bounds 5..3 are kept in the order given. A
// range ending at the top of uint64 gives lengths that stay inside the type instead of wrapping.
TEST(ExampleInputCount, ArrayLengths) {
  using Lengths = std::vector<std::uint64_t>;
  // The largest uint64 value, used to test lengths at the very top of the range.
  constexpr std::uint64_t kMax = 18446744073709551615ULL;
  const struct {
    std::optional<std::uint64_t> min, max;
    Lengths lengths;
  } cases[] = {
      {{}, {}, {0, 5, 10}},
      {2, {}, {2, 7, 12}},
      {{}, 3, {0, 1, 3}},
      {{}, 15, {5, 10, 15}},
      {2, 3, {2, 3}},
      {4, 4, {4}},
      {5, 3, {5, 4, 3}},
      {{}, 10, {0, 5, 10}},
      {kMax - 3, {}, {kMax - 3, kMax - 2, kMax}},
      {0, kMax, {0, kMax / 2, kMax}},
      {kMax, kMax, {kMax}},
  };
  for (const auto& c : cases) {
    // 99 only labels an absent bound in the failure message and plays no part in the call.
    EXPECT_EQ(array_example_lengths(c.min, c.max), c.lengths) << c.min.value_or(99) << " " << c.max.value_or(99);
  }
}

// For each schema, 3 × k draws are cut into three windows of k, and each window must be exactly
// the multiset of corners. So every corner appears once per cycle, whatever the shuffle.
TEST(ExampleInputs, CyclesThroughTheCornersOfEachKind) {
  // Each cycle holds every corner once, in a shuffled order.
  const struct {
    const char* schema;
    std::vector<std::string> corners;
  } fixed[] = {
      {kBool, {"true", "false"}},
      {"{'type': 'string', 'enum': ['x', 'y', 'z']}", {"\"x\"", "\"y\"", "\"z\""}},
      {"{'type': 'integer', 'minimum': 5, 'maximum': 5}", {"5", "5"}},
      {"{'type': 'integer', 'minimum': -3, 'maximum': 7}", {"0", "-3", "7"}},
      {"{'type': 'number', 'minimum': 5, 'maximum': 10}", {"5.0", "10.0"}},
      {"{'type': 'array', 'minItems': 2, 'maxItems': 3, 'items': {'type': 'string', 'enum': ['q']}}",
       {"[\"q\",\"q\"]", "[\"q\",\"q\",\"q\"]"}},
      {"{'anyOf': [{'type': 'boolean'}, {'type': 'integer', 'minimum': 1, 'maximum': 2}]}",
       {"true", "false", "1", "2"}},
  };
  for (const auto& c : fixed) {
    const std::size_t k = c.corners.size();
    const auto got = draws(c.schema, 3 * k);
    const std::multiset<std::string> corners(c.corners.begin(), c.corners.end());
    for (std::size_t cycle = 0; cycle < 3; ++cycle) {
      EXPECT_EQ(as_set(got, cycle * k, (cycle + 1) * k), corners) << c.schema << " cycle " << cycle;
    }
  }
}

// A random lowercase text: 1 to 32 letters a to z.
bool random_text(const std::string& s) {
  // This matches the random text the generators produce for strings and content fields: 1 to 32
  // letters, all in a to z.
  return !s.empty() && s.size() <= 32 && s.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

// Unbounded integers cycle through one value in [-100, -1], exactly 0 and one in [1, 100], found
// by sorting each group of 3. Minimum 50 gives 50 itself and one value in [50, 100]. Numbers give
// five bands, with exactly 0 in the middle. Strings give the empty text and one random text.
TEST(ExampleInputs, RandomCandidatesStayInTheirRanges) {
  ExampleInputs integers(schema("{'type': 'integer'}"), ChaCha12Rng::seed_from_u64(1));
  ExampleInputs bounded(schema("{'type': 'integer', 'minimum': 50}"), ChaCha12Rng::seed_from_u64(1));
  ExampleInputs numbers(schema("{'type': 'number'}"), ChaCha12Rng::seed_from_u64(1));
  ExampleInputs strings(schema("{'type': 'string'}"), ChaCha12Rng::seed_from_u64(1));
  // Fifty cycles give the random draws enough chances to leave their bands if they could.
  for (int cycle = 0; cycle < 50; ++cycle) {
    std::vector<std::int64_t> ints;
    for (int i = 0; i < 3; ++i) ints.push_back(std::get<std::int64_t>(*integers.next()));
    std::ranges::sort(ints);
    EXPECT_TRUE(ints[0] >= -100 && ints[0] <= -1 && ints[1] == 0 && ints[2] >= 1 && ints[2] <= 100);

    std::vector<std::int64_t> above;
    for (int i = 0; i < 2; ++i) above.push_back(std::get<std::int64_t>(*bounded.next()));
    std::ranges::sort(above);
    EXPECT_TRUE(above[0] == 50 && above[1] >= 50 && above[1] <= 100) << above[1];

    std::vector<double> reals;
    for (int i = 0; i < 5; ++i) reals.push_back(std::get<double>(*numbers.next()));
    std::ranges::sort(reals);
    EXPECT_TRUE(reals[0] >= -100 && reals[0] <= -1 && reals[1] >= -1 && reals[1] < 0 && reals[2] == 0 &&
                reals[3] >= 0 && reals[3] < 1 && reals[4] >= 1 && reals[4] <= 100);

    std::vector<std::string> texts{std::get<std::string>(*strings.next()), std::get<std::string>(*strings.next())};
    std::ranges::sort(texts);
    EXPECT_TRUE(texts[0].empty() && random_text(texts[1])) << texts[1];
  }
}

// Per cycle, images give 4 draws whose detail covers absent, auto, low and high once each. Videos
// give the two part type names, and audio gives the formats wav and mp3. Files give 16 draws: one
// per subset of their four optional fields.
TEST(ExampleInputs, ContentParts) {
  ExampleInputs images(schema("{'type': 'image'}"), ChaCha12Rng::seed_from_u64(3));
  ExampleInputs videos(schema("{'type': 'video'}"), ChaCha12Rng::seed_from_u64(3));
  ExampleInputs audios(schema("{'type': 'audio'}"), ChaCha12Rng::seed_from_u64(3));
  ExampleInputs files(schema("{'type': 'file'}"), ChaCha12Rng::seed_from_u64(3));
  for (int cycle = 0; cycle < 2; ++cycle) {
    std::multiset<std::string> details;
    for (int i = 0; i < 4; ++i) {
      const InputValue image = *images.next();
      // The content part lives in alternative 0 of the input value. Its value variant must hold
      // the ImageUrl form, or std::get throws and the test fails.
      const auto& part = std::get<msg::RichContentPart::ImageUrl>(std::get<0>(image).value).image_url;
      EXPECT_TRUE(random_text(part.url)) << part.url;
      details.insert(part.detail ? std::string(msg::name_of(*part.detail)) : "absent");
    }
    EXPECT_EQ(details, (std::multiset<std::string>{"absent", "auto", "low", "high"}));

    std::multiset<std::string> kinds;
    for (int i = 0; i < 2; ++i) kinds.insert(std::string(std::get<0>(*videos.next()).type_name()));
    EXPECT_EQ(kinds, (std::multiset<std::string>{"video_url", "input_video"}));

    std::multiset<std::string> formats;
    for (int i = 0; i < 2; ++i) {
      const InputValue part = *audios.next();
      const auto& audio = std::get<msg::RichContentPart::InputAudio>(std::get<0>(part).value).input_audio;
      EXPECT_TRUE(random_text(audio.data));
      formats.insert(audio.format);
    }
    EXPECT_EQ(formats, (std::multiset<std::string>{"wav", "mp3"}));

    std::set<unsigned> combinations;
    for (int i = 0; i < 16; ++i) {
      const InputValue part = *files.next();
      const msg::File& file = std::get<msg::RichContentPart::File>(std::get<0>(part).value).file;
      // Field b of this array sets bit b of the mask, so each of the 16 subsets of present fields
      // maps to one number from 0 to 15.
      const std::optional<std::string>* fields[] = {&file.file_data, &file.file_id, &file.filename, &file.file_url};
      unsigned bits = 0;
      for (unsigned b = 0; b < 4; ++b) {
        if (*fields[b]) {
          bits |= 1U << b;
          EXPECT_TRUE(random_text(**fields[b]));
        }
      }
      combinations.insert(bits);
    }
    // Sixteen distinct masks from 16 draws means each combination of present fields appeared
    // exactly once in the cycle.
    EXPECT_EQ(combinations.size(), 16U) << "cycle " << cycle;
  }
}

TEST(ExampleInputs, OptionalPropertyIsPresentHalfOfEachCycle) {
  // An optional boolean has 2 × 2 = 4 slots per cycle. Two of them leave the property out and two
  // hold it, once true and once false.
  const auto got = draws("{'type': 'object', 'properties': {'a': {'type': 'boolean'}}}", 12);
  for (std::size_t cycle = 0; cycle < 3; ++cycle) {
    EXPECT_EQ(as_set(got, 4 * cycle, 4 * cycle + 4),
              (std::multiset<std::string>{"{}", "{}", "{\"a\":true}", "{\"a\":false}"}))
        << "cycle " << cycle;
  }
  // With no properties there is one slot, so every draw is the empty object.
  EXPECT_EQ(draws("{'type': 'object', 'properties': {}}", 2), (std::vector<std::string>{"{}", "{}"}));
}

// The seeding order, computed here step by step from the rules: an object seeds each
// property's state from one draw of its generator; an optional state shuffles its slots before
// it seeds its inner state; a boolean state shuffles [0, 1] and yields true for slot 0.
TEST(ExampleInputs, ChildGeneratorsAreSeededInTheFixedOrder) {
  // The parent generator gives one 64-bit draw per property, in declaration order: a first, then
  // b.
  auto parent = ChaCha12Rng::seed_from_u64(99);
  auto a_rng = ChaCha12Rng::seed_from_u64(parent.next_u64());
  auto b_rng = ChaCha12Rng::seed_from_u64(parent.next_u64());
  std::vector<int> a_slots{0, 1, 2, 3};
  random::shuffle(a_rng, a_slots);
  // The inner boolean state of a is seeded from a_rng only after the slot shuffle has used a_rng.
  // Reversing these steps would change every expected text.
  auto a_inner = ChaCha12Rng::seed_from_u64(a_rng.next_u64());
  std::vector<int> a_bools{0, 1}, b_bools{0, 1};
  random::shuffle(a_inner, a_bools);
  // Required b has no slot list, so its boolean shuffle uses b_rng directly.
  random::shuffle(b_rng, b_bools);

  // Two draws: no slot list is used up yet.
  std::vector<std::string> expected;
  std::size_t a_inner_cursor = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    std::string text = "{";
    // The inner cursor of a moves only on present slots, because an absent slot draws nothing from
    // the inner state. Two absent slots followed by a present one would read a_bools[0].
    if (a_slots[i] < 2) text += std::string("\"a\":") + (a_bools[a_inner_cursor++] == 0 ? "true" : "false") + ",";
    expected.push_back(text + "\"b\":" + (b_bools[i] == 0 ? "true" : "false") + "}");
  }
  const auto got = draws("{'type': 'object', 'properties': {'a': {'type': 'boolean'}, 'b': {'type': 'boolean'}},"
                         " 'required': ['b']}",
                         2, 99);
  EXPECT_EQ(got, expected);
}

// Array rows: element k of all rows (lengths 0, 5, 10 without bounds) is seeded from the k-th
// 64-bit draw; the lengths are shuffled with the generator after all 15 draws.
TEST(ExampleInputs, ArrayElementsAreSeededRowByRow) {
  // The 15 draws cover 0 + 5 + 10 elements. Each element has its own generator, seeded from the
  // next draw of rng, and that generator's first shuffle of [0, 1] picks true or false.
  auto rng = ChaCha12Rng::seed_from_u64(5);
  std::vector<std::string> elements;
  for (int k = 0; k < 15; ++k) {
    auto element = ChaCha12Rng::seed_from_u64(rng.next_u64());
    std::vector<int> order{0, 1};
    random::shuffle(element, order);
    elements.push_back(order[0] == 0 ? "true" : "false");
  }
  std::vector<std::size_t> rows{0, 1, 2};
  // The row order is shuffled with the same rng after all 15 element draws, so this shuffle must
  // come after the loop.
  random::shuffle(rng, rows);
  // Rows take consecutive runs of the element list: the 5-element row takes elements 0 to 4, and
  // the 10-element row takes 5 to 14.
  const std::size_t starts[] = {0, 0, 5}, lengths[] = {0, 5, 10};
  std::vector<std::string> expected;
  for (const std::size_t r : rows) {
    std::string text = "[";
    for (std::size_t i = 0; i < lengths[r]; ++i) text += (i ? "," : "") + elements[starts[r] + i];
    expected.push_back(text + "]");
  }
  EXPECT_EQ(draws("{'type': 'array', 'items': {'type': 'boolean'}}", 3, 5), expected);
}

// The nested schema mixes number, string, optional array and anyOf states. Equal seeds must give
// equal 200-draw sequences, and seed 12 must differ from seed 11.
TEST(ExampleInputs, SameSeedSameSequenceOnAnyThread) {
  const std::string python =
      "{'type': 'object', 'properties': {'n': {'type': 'number'}, 's': {'type': 'string'},"
      " 'l': {'type': 'array', 'items': {'anyOf': [{'type': 'image'}, {'type': 'file'}]}}}, 'required': ['n']}";
  const auto first = draws(python, 200, 11);
  EXPECT_EQ(draws(python, 200, 11), first);
  EXPECT_NE(draws(python, 200, 12), first);

  const InputSchema parsed = schema(python);
  std::vector<std::string> on_thread;
  // A second thread builds its own stream from the shared parsed schema and must match the main
  // thread's sequence. The stream carries no per-thread state.
  std::thread([&] {
    ExampleInputs inputs(parsed, ChaCha12Rng::seed_from_u64(11));
    for (int i = 0; i < 200; ++i) on_thread.push_back(json(*inputs.next()));
  }).join();
  EXPECT_EQ(on_thread, first);
}

TEST(ExampleInputs, WhatYieldsNothing) {
  EXPECT_EQ(draws("{'anyOf': []}", 2), (std::vector<std::string>{"none", "none"}));
  EXPECT_EQ(draws("{'type': 'string', 'enum': []}", 1), (std::vector<std::string>{"none"}));
  // The string member's slots yield nothing, the boolean's a value: two of each per cycle.
  const auto mixed = draws("{'anyOf': [{'type': 'boolean'}, {'type': 'string', 'enum': []}]}", 8);
  for (std::size_t cycle = 0; cycle < 2; ++cycle) {
    EXPECT_EQ(as_set(mixed, 4 * cycle, 4 * cycle + 4),
              (std::multiset<std::string>{"none", "none", "true", "false"}));
  }
  // A required property or an element without a value: nothing; an optional one: left out.
  const auto required = draws("{'type': 'object', 'properties': {'e': {'anyOf': []}}, 'required': ['e']}", 2);
  EXPECT_EQ(required, (std::vector<std::string>{"none", "none"}));
  EXPECT_EQ(draws("{'type': 'object', 'properties': {'e': {'anyOf': []}}}", 2), (std::vector<std::string>{"{}", "{}"}));
  std::multiset<std::string> arrays;
  // maxItems 1 gives lengths 0 and 1, each over 2 slots. Length 0 gives "[]", and length 1 needs
  // an element the empty anyOf cannot give, so the draw yields none.
  for (const auto& text : draws("{'type': 'array', 'maxItems': 1, 'items': {'anyOf': []}}", 4)) arrays.insert(text);
  EXPECT_EQ(arrays, (std::multiset<std::string>{"[]", "[]", "none", "none"}));
}

TEST(ExampleInputs, EmptyRandomRangesYieldTheBound) {
  // Minimum 500 has 2 corners. The draw meant to fall in [500, 100] has an empty range, so all
  // four draws give 500.
  const auto high = draws("{'type': 'integer', 'minimum': 500}", 4);
  EXPECT_EQ(as_set(high, 0, 4), (std::multiset<std::string>{"500", "500", "500", "500"}));
  // The lowest int64 as maximum leaves the random negative band empty, so that draw also gives the
  // bound.
  const auto low = draws("{'type': 'integer', 'maximum': -9223372036854775808}", 2);
  EXPECT_EQ(as_set(low, 0, 2), (std::multiset<std::string>{"-9223372036854775808", "-9223372036854775808"}));
  // JSON writes 1e308 as "1e+308", and both corners give that bound.
  const auto big = draws("{'type': 'number', 'minimum': 1e308}", 2);
  EXPECT_EQ(as_set(big, 0, 2), (std::multiset<std::string>{"1e+308", "1e+308"}));
  // Infinite bounds: the bound itself, written as null.
  const auto infinite = draws("{'type': 'number', 'maximum': float('-inf')}", 4);
  // Only the first cycle of two draws is compared. Both are the infinite bound, which JSON cannot
  // hold, so each is written as null.
  EXPECT_EQ(as_set(infinite, 0, 2), (std::multiset<std::string>{"null", "null"}));
}

TEST(ExampleInputs, HugeSlotListsAreDrawnNotHeld) {
  // An optional property over a saturated count: its 2^65 - 2 slots are drawn as needed and it
  // is present about half of the time. Each level of lengths {0, 1} doubles the count.
  std::string doubling = kBool;
  // Each level with lengths {0, 1} doubles the count, so 63 levels over a boolean reach 2^64 and
  // saturate, which the assert checks.
  for (int i = 0; i < 63; ++i) doubling = "{'type': 'array', 'maxItems': 1, 'items': " + doubling + "}";
  ASSERT_EQ(example_input_count(schema(doubling)), 18446744073709551615ULL);
  const auto got = draws("{'type': 'object', 'properties': {'a': " + doubling + "}}", 400);
  std::size_t present = 0;
  for (const auto& text : got) {
    ASSERT_NE(text, "none");
    if (text != "{}") ++present;
  }
  // Present 150 to 250 times out of 400 accepts about half with room for chance, which shows the
  // slot draws are not biased toward either side.
  EXPECT_GT(present, 150U);
  EXPECT_LT(present, 250U);
}

// A stream is measured for the inputs a check draws, and either fits its limits, so that every
// input of the count is drawn, or names the bound it passes before anything is drawn.
TEST(ExampleInputs, LimitsAreDecidedFromTheSchemaBeforeAnyDraw) {
  const std::string long_text(64 * 3, 'x');
  const std::string schemas[] = {
      // An optional array too large for its limits, drawn or not depending on the slots.
      "{'type': 'object', 'properties': {'a': {'type': 'string', 'enum': ['0', '1', '2', '3', '4', '5', '6', '7',"
      " '8', '9']}, 'b': {'type': 'array', 'minItems': 40, 'maxItems': 40, 'items': {'type': 'boolean'}}},"
      " 'required': ['a']}",
      "{'type': 'array', 'minItems': 5, 'maxItems': 5, 'items': {'type': 'boolean'}}",
      "{'type': 'string', 'enum': ['" + long_text + "', 'y']}",
      "{'anyOf': [{'type': 'array', 'items': {'type': 'file'}}, {'type': 'object', 'properties': {'n': {'type':"
      " 'number'}, 'i': {'type': 'integer'}}}]}",
  };
  for (const std::string& python : schemas) {
    const InputSchema parsed = schema(python);
    const std::uint64_t count = example_input_count(parsed);
    // example_footprint measures the generator state bytes and the largest value count of one
    // input for the draws that example_draws derives from the count.
    const ExampleFootprint needs = example_footprint(parsed, example_draws(count));

    // Just inside: every input of the count, none holding more values than measured, the
    // largest exactly as many.
    ExampleInputs inside(parsed, ChaCha12Rng::seed_from_u64(1), {needs.state_bytes, needs.input_values});
    EXPECT_EQ(inside.draws(), count) << python;
    EXPECT_FALSE(inside.over_bound()) << python;
    std::uint64_t largest = 0;
    // Drawing 3 × count inputs covers three full cycles.
    for (std::uint64_t i = 0; i < 3 * count; ++i) {
      ASSERT_TRUE(inside.next()) << python << " draw " << i;
      EXPECT_LE(inside.last_input_values(), needs.input_values) << python;
      largest = std::max(largest, inside.last_input_values());
    }
    // The largest input must reach the measured value count, not stay below it, so the measurement
    // is exact.
    EXPECT_EQ(largest, needs.input_values) << python;

    // Just outside either limit: the same answer whatever the seed, before any draw.
    const struct {
      ExampleLimits limits;
      std::string text;
    } outside[] = {
        {{needs.state_bytes - 1, needs.input_values},
         "input_schema's example inputs need more than " + std::to_string(needs.state_bytes - 1) +
             " bytes of generator state"},
        {{needs.state_bytes, needs.input_values - 1},
         "input_schema's example inputs need more than " + std::to_string(needs.input_values - 1) +
             " values in one input"},
    };
    for (const auto& o : outside) {
      // The same text from four seeds, with next() empty from the start, shows that the bound is
      // decided from the schema before anything is drawn.
      for (std::uint64_t seed = 0; seed < 4; ++seed) {
        ExampleInputs over(parsed, ChaCha12Rng::seed_from_u64(seed), o.limits);
        EXPECT_EQ(over.over_bound(), o.text) << python;
        EXPECT_FALSE(over.next()) << python;
      }
    }
  }
  // Lengths no input can hold; of two bounds passed, the values are named.
  for (const char* length : {"9223372036854775808", "18446744073709551615"}) {
    ExampleInputs inputs(schema(std::string("{'type': 'array', 'minItems': ") + length + ", 'items': {'type': 'boolean'}}"),
                         ChaCha12Rng::seed_from_u64(1));
    EXPECT_EQ(inputs.over_bound(), "input_schema's example inputs need more than 4194304 values in one input");
    EXPECT_FALSE(inputs.next());
  }
  // With {} for the limits, the state bound is written in MiB, as 128 MiB.
  EXPECT_EQ(example_bound_text(ExampleBound::state_bytes, {}),
            "input_schema's example inputs need more than 128 MiB of generator state");
}

// 4 bytes a slot for lists held, which are all the lists of a stream drawn in full; 80 bytes
// for each slot handed out of a list too long to hold in a sampled stream.
TEST(ExampleInputs, ManyLargeSlotListsCostWhatTheyHold) {
  // This builds, without Python, an object of `properties` required strings, each an enum of
  // `members` names, so the slot lists grow with the member count.
  const auto enums = [](std::size_t properties, std::size_t members) {
    ObjectInputSchema object;
    std::vector<std::string> names;
    for (std::size_t m = 0; m < members; ++m) names.push_back("m" + std::to_string(m));
    object.required.emplace();
    for (std::size_t p = 0; p < properties; ++p) {
      object.properties.set("p" + std::to_string(p), InputSchema(StringInputSchema{{}, std::nullopt, names}));
      object.required->push_back("p" + std::to_string(p));
    }
    return InputSchema(std::move(object));
  };
  const auto held = [&](std::size_t members) {
    return example_footprint(enums(8, members), example_draws(members)).state_bytes;
  };
  // 1000 more members in each of 8 lists add exactly 8 × 1000 × 4 bytes, so a held list costs 4
  // bytes per slot and nothing else per member.
  EXPECT_EQ(held(71'000) - held(70'000), 8 * 1000 * 4U);
  // Everything besides the slots at 70,000 members stays under 8 KiB.
  EXPECT_LT(held(70'000), 8 * 70'000 * 4U + 8 * 1024);

  std::string doubling = kBool;
  for (int i = 0; i < 63; ++i) doubling = "{'type': 'array', 'maxItems': 1, 'items': " + doubling + "}";
  const InputSchema optional = schema("{'type': 'object', 'properties': {'a': " + doubling + "}}");
  // Over a saturated count the list is not held. 6000 more draws cost exactly 6000 slots at
  // kDrawnSlotBytes each.
  EXPECT_EQ(example_footprint(optional, 10'000).state_bytes - example_footprint(optional, 4'000).state_bytes,
            6'000 * kDrawnSlotBytes);

  // Held, a list longer than 65,536 slots gives every slot once per cycle.
  constexpr std::size_t kMembers = kMaxHeldSlots + 1;
  std::vector<std::string> members;
  for (std::size_t i = 0; i < kMembers; ++i) members.push_back(std::to_string(i));
  ExampleInputs inputs(InputSchema(StringInputSchema{{}, std::nullopt, members}), ChaCha12Rng::seed_from_u64(5));
  std::set<std::string> cycle;
  // A set of kMembers draws with size kMembers means one cycle gave every member once, with no
  // repeats.
  for (std::size_t i = 0; i < kMembers; ++i) cycle.insert(*inputs.next()->string());
  EXPECT_EQ(cycle.size(), kMembers);
}

TEST(ExampleInputs, OneInputMayTakeTheWholeStreamBounds) {
  // 2^18 booleans and their array: no bound of its own for one input below the stream's (the
  // 2^22 values, and the 128 MiB the 2^18 element states fit in).
  constexpr std::uint64_t kLength = std::uint64_t{1} << 18;
  // 2^18 fixed-length booleans stay under both stream limits, so the single input is allowed.
  const std::string booleans = "{'type': 'array', 'minItems': " + std::to_string(kLength) +
                               ", 'maxItems': " + std::to_string(kLength) + ", 'items': {'type': 'boolean'}}";
  ExampleInputs inputs(schema(booleans), ChaCha12Rng::seed_from_u64(1));
  for (int i = 0; i < 2; ++i) {
    const auto value = inputs.next();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->array()->size(), kLength);
    // The value count is the elements plus the array itself: 2^18 + 1.
    EXPECT_EQ(inputs.last_input_values(), kLength + 1);
  }
}

}  // namespace
}  // namespace velmora::functions::check
