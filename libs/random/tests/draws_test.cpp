/*
 * Tests the sampling functions: uniform_int, unit_f64, uniform_f64 and its closed form, shuffle
 * and the list helpers. Exact cases run on ScriptedWords, which hands out a fixed word list and
 * counts how many words were taken, so each result and each extra draw can be traced by hand.
 * Statistical and range cases run on a seeded ChaCha12Rng; the functions accept either generator
 * type. Refused ranges must throw Fault with fixed messages and leave the generator untouched, and
 * equal seeds must give equal draw sequences.
 */
#include "velmora/random/draws.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "velmora/random/chacha.hpp"
#include "velmora/random/fault.hpp"

namespace velmora::random {
namespace {

// Hands out a fixed list of words (a 64-bit value is two of them, low half first) and counts
// what was taken.
class ScriptedWords {
 public:
  explicit ScriptedWords(std::vector<std::uint32_t> words) : words_(std::move(words)) {}
  std::uint32_t next_u32() {
    // Running past the script throws, so a draw of more words than scripted fails loudly.
    if (taken_ >= words_.size()) throw std::out_of_range("script exhausted");
    return words_[taken_++];
  }
  std::uint64_t next_u64() {
    const std::uint64_t low = next_u32();
    // Low word first, as ChaCha12Rng::next_u64 is checked to do.
    return static_cast<std::uint64_t>(next_u32()) << 32 | low;
  }
  std::size_t taken() const { return taken_; }

 private:
  std::vector<std::uint32_t> words_;
  std::size_t taken_ = 0;
};

struct IntCase {
  const char* name;
  std::int64_t lo;
  std::int64_t hi;
  std::vector<std::uint32_t> words;
  std::int64_t expected;
  // The number of words spent, which shows whether the extra draw in the biased zone happened.
  std::size_t words_taken;
};

// The widening multiplication: the high half of word × size, and a second word only in the
// biased zone, whose carry decides between the two neighbouring results.
TEST(UniformInt, WideningMultiplicationWithOneExtraDrawInTheBiasedZone) {
  // Zone trace: 0xAAAAAAAA · 3 = 0x1FFFFFFFE, with high half 1 and low half 0xFFFFFFFE. The second
  // word 0xFFFFFFFF · 3 has high half 2, and 0xFFFFFFFE + 2 carries, giving 2. The word 0x55555555
  // · 3 = 0xFFFFFFFF has high half 0, so there is no carry and the result is 1.
  const std::vector<IntCase> cases = {
      {"smallest word", 0, 2, {0}, 0, 1},
      {"largest word, just below the zone", 0, 2, {0xFFFFFFFF}, 2, 1},
      {"in the zone, second word carries", 0, 2, {0xAAAAAAAA, 0xFFFFFFFF}, 2, 2},
      {"in the zone, second word does not carry", 0, 2, {0xAAAAAAAA, 0x55555555}, 1, 2},
      {"single value still draws", 10, 10, {0x12345678}, 10, 1},
      {"signed range, lowest", -5, 5, {0}, -5, 1},
      {"signed range, highest", -5, 5, {0xFFFFFFFF}, 5, 1},
      {"half of 2^32 values", 0, 0x7FFFFFFF, {0x80000001}, 0x40000000, 1},
      {"2^32 values use a 64-bit draw", 0, 0xFFFFFFFF, {0, 0x80000000}, 0x80000000, 2},
      {"2^32 + 1 values use a 64-bit draw", 0, 0x100000000, {0, 0x80000000}, 0x80000000, 2},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWords g(c.words);
    // Other traces: 0x80000001 · 2^31 = 2^62 + 2^31, whose high half is 0x40000000. The words 0
    // and 0x80000000 form 2^63, and (2^63 · 2^32) >> 64 = 2^31; size 2^32 + 1 adds only 0.5 before
    // truncation.
    EXPECT_EQ(uniform_int<std::int64_t>(g, c.lo, c.hi), c.expected);
    EXPECT_EQ(g.taken(), c.words_taken);
  }

  // The 64-bit path has the same zone rule. Size 2^33 + 3: 2^63 gives low half 2^63, far
  // from the zone; 0xC71C71C755555555 gives the all-ones low half, inside it.
  constexpr std::uint64_t kHi = (1ULL << 33) + 2;
  ScriptedWords below(std::vector<std::uint32_t>{0, 0x80000000});
  EXPECT_EQ(uniform_int<std::uint64_t>(below, 0, kHi), 1ULL << 32 | 1);
  EXPECT_EQ(below.taken(), 2U);
  ScriptedWords carry(std::vector<std::uint32_t>{0x55555555, 0xC71C71C7, 0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(uniform_int<std::uint64_t>(carry, 0, kHi), 0x18E38E391ULL);
  EXPECT_EQ(carry.taken(), 4U);
  ScriptedWords no_carry(std::vector<std::uint32_t>{0x55555555, 0xC71C71C7, 0, 0});
  EXPECT_EQ(uniform_int<std::uint64_t>(no_carry, 0, kHi), 0x18E38E390ULL);
  EXPECT_EQ(no_carry.taken(), 4U);

  // The whole 64-bit range is one plain draw.
  ScriptedWords full(std::vector<std::uint32_t>{0x89ABCDEF, 0x01234567});
  // The two words joined low-first come back unchanged.
  EXPECT_EQ(uniform_int<std::uint64_t>(full, 0, ~0ULL), 0x0123456789ABCDEFULL);
  ScriptedWords full_signed(std::vector<std::uint32_t>{0, 0x80000000});
  // 2^63 added to the signed minimum gives 0.
  EXPECT_EQ(uniform_int<std::int64_t>(full_signed, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()),
            0);
}

TEST(UniformInt, StaysInRangeAndCoversItEvenly) {
  auto g = ChaCha12Rng::seed_from_u64(1);
  // 110000 draws over 11 values expect 10000 each, and the tolerance is 500, or 5%.
  constexpr int kDraws = 110000;
  std::array<int, 11> counts{};
  for (int i = 0; i < kDraws; ++i) {
    const int v = uniform_int(g, -5, 5);
    ASSERT_GE(v, -5);
    ASSERT_LE(v, 5);
    ++counts[static_cast<std::size_t>(v + 5)];
  }
  for (const int c : counts) EXPECT_NEAR(c, kDraws / 11, kDraws / 11 / 20);

  // Thirds of the signed 64-bit range have a width far above 2^32, which exercises the 64-bit path
  // without covering the full range.
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min() / 3;
  const std::int64_t hi = std::numeric_limits<std::int64_t>::max() / 3;
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t v = uniform_int(g, lo, hi);
    ASSERT_GE(v, lo);
    ASSERT_LE(v, hi);
    // A narrow unsigned type at the top of its range.
    const std::uint8_t b = uniform_int<std::uint8_t>(g, 250, 255);
    ASSERT_GE(b, 250);
  }
}

TEST(UniformFloat, UnitValueHas52Bits) {
  ScriptedWords zero(std::vector<std::uint32_t>{0xFFF, 0});
  // The 64-bit value is 0xFFF; only its top 52 bits count, so the low 12 bits are dropped and u is
  // 0.
  EXPECT_EQ(unit_f64(zero), 0.0);
  ScriptedWords top(std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF});
  // All ones gives (2^52 - 1) / 2^52.
  EXPECT_EQ(unit_f64(top), 1.0 - 0x1.0p-52);
  ScriptedWords half(std::vector<std::uint32_t>{0, 0x80000000});
  // u = 2^63 / 2^64 = 0.5, so 2 + 2 · 0.5 = 3.
  EXPECT_EQ(uniform_f64(half, 2.0, 4.0), 3.0);
  ScriptedWords closed(std::vector<std::uint32_t>{0, 0x80000000});
  EXPECT_EQ(uniform_f64_closed(closed, -1.0, 1.0), 0.0);
  ScriptedWords point(std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF});
  // The closed form accepts equal bounds, which the half-open form refuses in the Faults test.
  EXPECT_EQ(uniform_f64_closed(point, 7.5, 7.5), 7.5);
}

TEST(UniformFloat, HalfOpenRangeNeverYieldsItsUpperBound) {
  // One unit in the last place wide: u above one half rounds up to hi and is drawn again.
  const double lo = 1.0;
  const double hi = std::nextafter(1.0, 2.0);
  // The first two words give u = 1 - 2^-52, which rounds to hi and is redrawn; the two zero words
  // then give u = 0, hence lo, for four words in all.
  ScriptedWords g(std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0, 0});
  EXPECT_EQ(uniform_f64(g, lo, hi), lo);
  EXPECT_EQ(g.taken(), 4U);

  auto rng = ChaCha12Rng::seed_from_u64(3);
  for (int i = 0; i < 10000; ++i) {
    const double x = uniform_f64(rng, 0.01, 1.0);
    ASSERT_GE(x, 0.01);
    ASSERT_LT(x, 1.0);
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

TEST(Faults, EmptyOrUnboundedRangesAreInternalFaults) {
  const std::string empty = "cannot sample empty range";
  const std::string unbounded = "cannot sample a range whose width is not finite";
  struct Case {
    const char* name;
    std::function<void(ChaCha12Rng&)> draw;
    std::string text;
  };
  // NaN bounds are reported as an empty range, not as an unbounded one.
  const std::vector<Case> cases = {
      {"int lo > hi", [](ChaCha12Rng& g) { uniform_int(g, 5, 4); }, empty},
      {"u64 lo > hi", [](ChaCha12Rng& g) { uniform_int<std::uint64_t>(g, 1, 0); }, empty},
      {"i64 lo > hi", [](ChaCha12Rng& g) { uniform_int<std::int64_t>(g, 1, -1); }, empty},
      {"half-open a = b", [](ChaCha12Rng& g) { uniform_f64(g, 1.0, 1.0); }, empty},
      {"half-open a > b", [](ChaCha12Rng& g) { uniform_f64(g, 2.0, 1.0); }, empty},
      {"half-open NaN", [](ChaCha12Rng& g) { uniform_f64(g, kNan, 1.0); }, empty},
      {"closed a > b", [](ChaCha12Rng& g) { uniform_f64_closed(g, 2.0, 1.0); }, empty},
      {"closed NaN", [](ChaCha12Rng& g) { uniform_f64_closed(g, kNan, kNan); }, empty},
      {"half-open infinite bound", [](ChaCha12Rng& g) { uniform_f64(g, -kInf, 0.0); }, unbounded},
      {"half-open width overflows", [](ChaCha12Rng& g) { uniform_f64(g, -kMax, kMax); }, unbounded},
      {"closed infinite bound", [](ChaCha12Rng& g) { uniform_f64_closed(g, 0.0, kInf); }, unbounded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = ChaCha12Rng::seed_from_u64(9);
    const auto before = g;
    try {
      c.draw(g);
      ADD_FAILURE() << "no fault";
    } catch (const Fault& f) {
      EXPECT_EQ(f.what(), c.text);
    }
    // Comparing with the copy taken before the call shows nothing was drawn.
    EXPECT_EQ(g, before) << "a refused draw takes nothing";
  }
}

TEST(Shuffle, SwapsFromTheLastPositionDown) {
  // i = 2 picks j = 0, then i = 1 picks j = 0: [0 1 2] -> [2 1 0] -> [1 2 0].
  ScriptedWords g(std::vector<std::uint32_t>{0, 0});
  std::vector<int> v = {0, 1, 2};
  shuffle(g, v);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(g.taken(), 2U);

  ScriptedWords none(std::vector<std::uint32_t>{});
  std::vector<int> empty;
  std::vector<int> one = {4};
  shuffle(none, empty);
  shuffle(none, one);
  EXPECT_EQ(one, std::vector<int>{4});
  // Empty and one-element inputs draw nothing.
  EXPECT_EQ(none.taken(), 0U);
}

TEST(Shuffle, AllPermutationsComeUpEvenly) {
  auto g = ChaCha12Rng::seed_from_u64(2);
  std::map<std::vector<int>, int> seen;
  // 60000 runs over 6 permutations expect 10000 each, with a tolerance of 500.
  constexpr int kRuns = 60000;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<int> v = {0, 1, 2};
    shuffle(g, v);
    ++seen[v];
  }
  ASSERT_EQ(seen.size(), 6U);
  for (const auto& [perm, n] : seen) EXPECT_NEAR(n, kRuns / 6, kRuns / 6 / 20);

  std::vector<int> big(1000);
  std::iota(big.begin(), big.end(), 0);
  shuffle(g, big);
  std::vector<int> sorted = big;
  std::sort(sorted.begin(), sorted.end());
  // A large shuffle must still be a permutation of 0 to 999.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i);
}

TEST(RandomLists, DrawInOrderFromTheGivenGenerator) {
  auto g = ChaCha12Rng::seed_from_u64(4);
  // twin replays the same calls, so it predicts every value g yields.
  auto twin = g;

  EXPECT_TRUE(collect_uniform_f64(g, 0).empty());
  EXPECT_TRUE(normalized_weight_floats(g, 0).empty());
  // Empty requests must leave g equal to twin.
  EXPECT_EQ(g, twin) << "empty lists draw nothing";

  const std::vector<double> weights = collect_uniform_f64(g, 5);
  for (const double w : weights) {
    // Each weight is one uniform_f64(0.01, 1.0) draw, taken in order.
    EXPECT_EQ(w, uniform_f64(twin, 0.01, 1.0));
    EXPECT_GE(w, 0.01);
    EXPECT_LT(w, 1.0);
  }

  EXPECT_EQ(normalized_weight_floats(g, 1), std::vector<double>{1.0});
  // A single weight normalizes to 1.0 but still spends one draw, which twin matches here.
  collect_uniform_f64(twin, 1);

  const std::vector<double> normalized = normalized_weight_floats(g, 4);
  const std::vector<double> raw = collect_uniform_f64(twin, 4);
  // The test expects the normalizer's total to equal exactly this left-to-right sum starting at
  // -0.0, so each quotient can be compared exactly.
  const double sum = ((-0.0 + raw[0]) + raw[1] + raw[2]) + raw[3];
  ASSERT_EQ(normalized.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(normalized[i], raw[i] / sum);

  const std::array<std::size_t, 3> sizes = {2, 0, 3};
  // One list per size, in order, each drawn like normalized_weight_floats; twin draws nothing for
  // the zero size, and the following lists still match.
  const auto lists = normalized_weight_float_lists(g, sizes);
  ASSERT_EQ(lists.size(), 3U);
  EXPECT_EQ(lists[0], normalized_weight_floats(twin, 2));
  EXPECT_TRUE(lists[1].empty());
  EXPECT_EQ(lists[2], normalized_weight_floats(twin, 3));

  // Only the range of the decimal floats is checked.
  for (const double d : random_decimal_floats(g, 200)) {
    EXPECT_GE(d, 0.01);
    EXPECT_LT(d, 0.99);
  }
}

// The same seed gives the same draws through every operation, on any generator type.
TEST(Determinism, SameSeedSameDrawSequence) {
  // g is taken by value, so each run starts at the seed; the generic lambda accepts any generator
  // type.
  const auto run = [](auto g) {
    std::vector<double> out;
    for (int i = 0; i < 50; ++i) {
      out.push_back(static_cast<double>(uniform_int(g, -100, 100)));
      out.push_back(static_cast<double>(uniform_int<std::uint64_t>(g, 0, 1ULL << 40)));
      out.push_back(uniform_f64(g, 0.01, 1.0));
      out.push_back(uniform_f64_closed(g, -100.0, -1.0));
      std::vector<int> v = {1, 2, 3, 4, 5, 6, 7};
      shuffle(g, v);
      out.insert(out.end(), v.begin(), v.end());
      auto child = g.child();
      out.push_back(static_cast<double>(child.next_u32()));
    }
    return out;
  };
  EXPECT_EQ(run(ChaCha12Rng::seed_from_u64(77)), run(ChaCha12Rng::seed_from_u64(77)));
  // A different seed must change the sequence.
  EXPECT_NE(run(ChaCha12Rng::seed_from_u64(77)), run(ChaCha12Rng::seed_from_u64(78)));
}

}  // namespace
}  // namespace velmora::random
