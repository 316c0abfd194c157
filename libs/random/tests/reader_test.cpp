/*
 * Tests RandomReader, which turns a byte buffer into typed values. Numbers and flags come from the
 * front, little-endian, and missing bytes read as zero; text lengths come from the back; choices
 * and ranges take only the bytes they need. Optionals and lists draw a flag before each value.
 * generate_guarded keeps a counter per type and per thread, so a self-referential record stops
 * once the bytes run out. Most tests are tables: each case builds a fresh reader over its bytes,
 * runs its draws and checks the results and remaining().
 */
#include "velmora/random/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/random/chacha.hpp"
#include "velmora/random/fault.hpp"

namespace velmora::random {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Op { kFlag, kByte, kU16, kU32, kI32 };

// Widens every draw to int64, so unsigned 32-bit values and negative i32 results fit one expected
// column; -1 is returned only for a value outside the enumerators.
std::int64_t run(RandomReader& r, Op op) {
  switch (op) {
    case Op::kFlag: return r.draw_flag() ? 1 : 0;
    case Op::kByte: return r.draw_byte();
    case Op::kU16: return r.draw_u16();
    case Op::kU32: return r.draw_u32();
    case Op::kI32: return r.draw_i32();
  }
  return -1;
}

struct NumberCase {
  const char* name;
  Bytes bytes;
  std::vector<std::pair<Op, std::int64_t>> draws;
  // Bytes expected to be left after all the draws of the case have run.
  std::size_t remaining;
};

TEST(ReaderNumbers, TakeBytesFromTheFrontAndReadMissingOnesAsZero) {
  // Worked example: bytes 01 02 03 04 read little-endian give 0x04030201 = 67305985. The last case
  // shows a flag uses up a whole byte even though only its lowest bit counts, leaving 0x07 unread.
  const std::vector<NumberCase> cases = {
      {"u32 little-endian", {0x01, 0x02, 0x03, 0x04}, {{Op::kU32, 67305985}}, 0},
      {"u32 from three bytes empties the reader", {0x01, 0x02, 0x03}, {{Op::kU32, 0x030201}}, 0},
      {"u32 from nothing", {}, {{Op::kU32, 0}}, 0},
      {"five bytes: second u32 is the fifth byte alone",
       {0x01, 0x02, 0x03, 0x04, 0x05},
       {{Op::kU32, 67305985}, {Op::kU32, 5}, {Op::kU32, 0}, {Op::kU32, 0}},
       0},
      {"u16 then a short u16", {0x34, 0x12, 0x56}, {{Op::kU16, 0x1234}, {Op::kU16, 0x56}}, 0},
      {"i32 two's complement", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},
       {{Op::kI32, -1}, {Op::kI32, std::numeric_limits<std::int32_t>::min()}}, 0},
      {"byte, then none left", {0xAB}, {{Op::kByte, 0xAB}, {Op::kByte, 0}}, 0},
      {"flag is the lowest bit; false once empty",
       {0x00, 0x01, 0x02, 0xFF},
       {{Op::kFlag, 0}, {Op::kFlag, 1}, {Op::kFlag, 0}, {Op::kFlag, 1}, {Op::kFlag, 0}},
       0},
      {"flag takes one byte", {0x03, 0x07}, {{Op::kFlag, 1}}, 1},
  };
  for (const NumberCase& c : cases) {
    // Every case runs inside one test, so the trace names the case in any failure message.
    SCOPED_TRACE(c.name);
    RandomReader r(c.bytes);
    for (const auto& [op, expected] : c.draws) EXPECT_EQ(run(r, op), expected);
    EXPECT_EQ(r.remaining(), c.remaining);
  }
}

// Little-endian bytes of v, so a choice test can feed draw_choice an exact 32-bit value.
Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

TEST(ReaderChoices, IndexIsTheHighHalfOfValueTimesCount) {
  struct Case {
    std::uint32_t n;
    std::uint32_t value;
    std::uint32_t index;
  };
  // Index = (value * n) >> 32. For n = 3, 1431655765 * 3 = 4294967295 is below 2^32, giving 0.
  // 1431655766 * 3 = 2^32 + 2 has a high half of 1.
  const std::vector<Case> cases = {
      {3, 0, 0},          {3, 1431655765, 0}, {3, 1431655766, 1}, {3, 2863311530, 1},
      {3, 2863311531, 2}, {3, 0xFFFFFFFF, 2}, {2, 0x7FFFFFFF, 0}, {2, 0x80000000, 1},
      {1, 0xFFFFFFFF, 0}, {7, 0xFFFFFFFF, 6},
  };
  for (const Case& c : cases) {
    const Bytes b = le32(c.value);
    RandomReader r(b);
    EXPECT_EQ(r.draw_choice(c.n), c.index) << c.n << " " << c.value;
    // A choice always reads four bytes, whatever n is.
    EXPECT_TRUE(r.empty());
  }
  RandomReader empty(std::span<const std::uint8_t>{});
  EXPECT_EQ(empty.draw_choice(5), 0U) << "an exhausted reader picks the first alternative";
}

TEST(ReaderChoices, InRangeTakesOnlyTheBytesTheWidthNeeds) {
  struct Case {
    const char* name;
    std::uint32_t lo, hi;
    Bytes bytes;
    std::uint32_t expected;
    std::size_t remaining;
  };
  // Width is hi - lo + 1; the value is read big-endian from as many bytes as the width needs,
  // reduced modulo the width and offset by lo. Example: 0..256 has width 257 and needs two bytes;
  // 0x0102 = 258, 258 % 257 = 1. A width of 2^32 is taken unreduced.
  const std::vector<Case> cases = {
      {"0..3 is one byte modulo 4", 0, 3, {0x07, 0xEE}, 3, 1},
      {"single value takes nothing", 5, 5, {0x07}, 5, 1},
      {"width 256 takes two bytes big-endian", 0, 256, {0x01, 0x02, 0xEE}, 258 % 257, 1},
      {"width 65536 takes three", 0, 0x10000, {0x01, 0x00, 0x00, 0xEE}, 0x10000, 1},
      {"full width is not reduced", 0, 0xFFFFFFFF, {0x01, 0x02, 0x03, 0x04}, 0x01020304, 0},
      {"offset by lo", 10, 20, {0x0C}, 10 + 12 % 11, 0},
      {"exhausted gives lo", 10, 20, {}, 10, 0},
      {"fewer bytes than wanted", 100, 100 + 0xFFFF, {0xAB}, 100 + 0xAB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReader r(c.bytes);
    EXPECT_EQ(r.draw_in_range(c.lo, c.hi), c.expected);
    EXPECT_EQ(r.remaining(), c.remaining);
  }
}

TEST(ReaderChoices, NoAlternativesOrEmptyRangeAreInternalFaults) {
  const Bytes b = {1, 2, 3, 4};
  RandomReader r(b);
  EXPECT_THROW(r.draw_choice(0), Fault);
  EXPECT_THROW(r.draw_in_range(3, 2), Fault);
  // Both faults are raised before any byte is read, so all four remain.
  EXPECT_EQ(r.remaining(), 4U);
}

// Puts the length bytes after the contents, because draw_text reads the length from the back.
Bytes text_bytes(const std::string& front, std::initializer_list<std::uint8_t> back) {
  Bytes b(front.begin(), front.end());
  b.insert(b.end(), back);
  return b;
}

TEST(ReaderText, LengthFromTheBackContentsFromTheFront) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
    std::size_t remaining;
  };
  const std::string a255(255, 'a');
  const std::string a256(256, 'a');
  // With one length byte, the length is that byte modulo (bytes left + 1): 7 over "abc" gives 7 %
  // 4 = 3. In the last case, 0x0105 = 261 and 261 % 257 = 4. Text stops before an invalid, cut or
  // ill-formed UTF-8 sequence, and the bytes it stops at stay unread. For example, "a\xFF" "b"
  // with length 3 yields "a" and leaves 2 bytes.
  const std::vector<Case> cases = {
      {"nothing left", {}, "", 0},
      {"one byte left is spent on the length", {0x41}, "", 0},
      {"length byte modulo bytes left", text_bytes("abc", {3}), "abc", 0},
      {"length wraps", text_bytes("abc", {7}), "abc", 0},
      {"shorter than the rest", text_bytes("abc", {2}), "ab", 1},
      {"control characters and NUL", text_bytes(std::string("\0\x01", 2), {2}), std::string("\0\x01", 2), 0},
      {"two-byte character", text_bytes("\xC3\xA9x", {2}), "\xC3\xA9", 1},
      {"four-byte character", text_bytes("\xF0\x9F\x98\x80", {4}), "\xF0\x9F\x98\x80", 0},
      {"stops before an invalid byte", text_bytes("a\xFF" "b", {3}), "a", 2},
      {"stops before a cut sequence", text_bytes("\xC3\xA9x", {1}), "", 3},
      {"surrogate is ill-formed", text_bytes("\xED\xA0\x80", {3}), "", 3},
      {"overlong form is ill-formed", text_bytes("\xC0\x80", {2}), "", 2},
      {"above U+10FFFF is ill-formed", text_bytes("\xF4\x90\x80\x80", {4}), "", 4},
      {"256 left: one length byte", text_bytes(a255, {0xFF}), a255, 0},
      {"257 left: two length bytes, the first alone counts", text_bytes(a255, {200, 99}), std::string(200, 'a'), 55},
      {"258 left: both bytes modulo 257", text_bytes(a256, {0x01, 0x05}), std::string(4, 'a'), 252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReader r(c.bytes);
    EXPECT_EQ(r.draw_text(), c.text);
    EXPECT_EQ(r.remaining(), c.remaining);
  }
}

// Whatever the bytes, texts never overrun the buffer, every draw makes progress, and every
// byte ends up either in a text or spent on a length.
TEST(ReaderText, AnyBufferIsConsumedExactly) {
  // A fixed seed makes the buffers reproducible; the sizes sit around 256 and 65536.
  auto g = ChaCha12Rng::seed_from_u64(11);
  for (const std::size_t size : {0, 1, 2, 3, 17, 255, 256, 257, 258, 4096, 65537, 65538, 70000}) {
    Bytes bytes(size);
    g.fill_bytes(bytes);
    RandomReader r(bytes);
    std::size_t text_bytes_seen = 0;
    std::size_t draws = 0;
    while (!r.empty()) {
      const std::size_t before = r.remaining();
      text_bytes_seen += r.draw_text().size();
      // Fails at once if a draw took no bytes, which would otherwise loop forever.
      ASSERT_LT(r.remaining(), before) << size;
      ++draws;
    }
    EXPECT_LE(text_bytes_seen, size);
    // Each draw takes at least one byte, so there can be at most size draws.
    EXPECT_LE(draws, size);
  }
}

TEST(ReaderDecimal, SinglePrecisionQuotientOfTheDrawnBits) {
  struct Case {
    Bytes bytes;
    float expected;  // NaN: not a number
  };
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The four bytes are read little-endian as float bits: 0x7F800000 is +infinity and 0x7FC00000 a
  // quiet NaN. The table shows zero, the sign of zero, infinities and NaN survive the quotient,
  // while the largest finite float comes out divided by 1e13.
  const std::vector<Case> cases = {
      {{0xE7, 0x84, 0x11, 0x55}, 1.0F},
      {{0x00, 0x00, 0x00, 0x00}, 0.0F},
      {{0x00, 0x00, 0x00, 0x80}, -0.0F},
      {{0x00, 0x00, 0x80, 0x7F}, kInf},
      {{0x00, 0x00, 0x80, 0xFF}, -kInf},
      {{0x00, 0x00, 0xC0, 0x7F}, kNan},
      {{0xFF, 0xFF, 0x7F, 0x7F}, std::numeric_limits<float>::max() / 1e13F},
      {{}, 0.0F},
  };
  for (const Case& c : cases) {
    RandomReader r(c.bytes);
    const float q = r.draw_decimal_f32();
    // NaN never compares equal, not even to NaN, so it is checked with isnan.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(q));
    } else {
      EXPECT_EQ(q, c.expected);
    }
  }
  const Bytes largest = {0xFF, 0xFF, 0x7F, 0x7F};
  RandomReader r(largest);
  // Checks the magnitude on its own: 3.4028235e38 / 1e13 is about 3.4e25.
  EXPECT_NEAR(r.draw_decimal_f32(), 3.4028236e25F, 1e19F);
}

TEST(ReaderCombinators, OptionalsAndListsDrawAFlagFirst) {
  {
    // Flag 0x01, then 04 03 02 01 little-endian gives 0x01020304; flag 0x00 gives nullopt and
    // leaves only 0xEE.
    const Bytes b = {0x01, 0x04, 0x03, 0x02, 0x01, 0x00, 0xEE};
    RandomReader r(b);
    EXPECT_EQ(r.draw_optional(&RandomReader::draw_u32), std::optional<std::uint32_t>(0x01020304));
    EXPECT_EQ(r.draw_optional(&RandomReader::draw_u32), std::nullopt);
    EXPECT_EQ(r.remaining(), 1U) << "an absent value takes only its flag";
    RandomReader empty(std::span<const std::uint8_t>{});
    EXPECT_EQ(empty.draw_optional(&RandomReader::draw_text), std::nullopt);
  }
  {
    // Flags 0x01 and 0x03 have their low bit set, so they add 0xAA and 0xBB; 0x02 ends the list,
    // leaving 0xCC.
    const Bytes b = {0x01, 0xAA, 0x03, 0xBB, 0x02, 0xCC};
    RandomReader r(b);
    EXPECT_EQ(r.draw_byte_list(), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(r.remaining(), 1U);
  }
  {
    // A true flag with no byte behind it still gives an element, read as 0; then the
    // exhausted reader ends the list.
    const Bytes b = {0x01, 0xAA, 0x01};
    RandomReader r(b);
    EXPECT_EQ(r.draw_byte_list(), (Bytes{0xAA, 0x00}));
  }
  {
    RandomReader empty(std::span<const std::uint8_t>{});
    EXPECT_TRUE(empty.draw_list(&RandomReader::draw_text).empty());
  }
  {
    // Flag, 5 as four bytes, flag, 6 as four bytes, then a 0x00 flag ends the list.
    const Bytes b = {0x01, 0x05, 0x00, 0x00, 0x00, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00};
    RandomReader r(b);
    EXPECT_EQ(r.draw_list([](RandomReader& rr) { return rr.draw_u32(); }), (std::vector<std::uint32_t>{5, 6}));
  }
}

// --- Recursion guard ------------------------------------------------------------------------

// A record that always holds a child of its own type: without the guard it would never end.
struct Chain {
  std::uint8_t value = 0;
  std::shared_ptr<Chain> next;
};

// Every level draws a byte and recurses unconditionally, so only generate_guarded can end the
// chain. Its failure is returned as OutOfRandomData and passed up through each level.
Drawn<Chain> draw_chain(RandomReader& r) {
  return generate_guarded<Chain>(r, [](RandomReader& rr) -> Drawn<Chain> {
    Chain c;
    c.value = rr.draw_byte();
    Drawn<Chain> next = draw_chain(rr);
    if (!next) return OutOfRandomData{};
    c.next = std::make_shared<Chain>(std::move(next).value());
    return c;
  });
}

// A record whose child of its own type is optional: it ends once the reader is empty.
struct Tree {
  std::vector<Tree> children;
  std::uint32_t counter_seen = 0;
};

Drawn<Tree> draw_tree(RandomReader& r) {
  return generate_guarded<Tree>(r, [](RandomReader& rr) -> Drawn<Tree> {
    Tree t;
    // Records the counter seen during this build, so the test can tell which level started on an
    // empty reader.
    t.counter_seen = recursion_counter<Tree>();
    // Each child is behind a flag; an empty reader gives a false flag, which ends the recursion.
    auto children = rr.draw_list(&draw_tree);
    if (!children) return OutOfRandomData{};
    t.children = std::move(children).value();
    return t;
  });
}

// Two tag types, so the nested test can show that each type keeps its own counter.
struct Outer {};
struct Inner {};

TEST(RecursionGuard, SelfContainedRecordFailsOnceTheBytesRunOut) {
  for (const Bytes& b : {Bytes{}, Bytes{1, 2, 3}}) {
    RandomReader r(b);
    const Drawn<Chain> chain = draw_chain(r);
    EXPECT_FALSE(chain.ok());
    // The counter is back at 0 even though the build failed.
    EXPECT_EQ(recursion_counter<Chain>(), 0U) << "lowered again after the failure";
  }
  EXPECT_EQ(OutOfRandomData{}.message(), OutOfRandomData::kMessage);
  EXPECT_FALSE(OutOfRandomData::kMessage.empty());
}

TEST(RecursionGuard, CounterIsRaisedOnlyForBuildsStartedOnAnEmptyReader) {
  {
    // The top tree's flag gives one child, and that child's flag gives a grandchild. The
    // grandchild starts with no bytes left, so it sees counter 1 and gets an empty list.
    const Bytes b = {0x01, 0x01};
    RandomReader r(b);
    const Drawn<Tree> tree = draw_tree(r);
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(tree->counter_seen, 0U);
    ASSERT_EQ(tree->children.size(), 1U);
    ASSERT_EQ(tree->children[0].children.size(), 1U);
    // The innermost tree started with nothing left.
    EXPECT_EQ(tree->children[0].children[0].counter_seen, 1U);
  }
  EXPECT_EQ(recursion_counter<Tree>(), 0U);

  // A build started on an empty reader succeeds once; a nested build of another type from
  // the same empty reader has its own counter.
  RandomReader empty(std::span<const std::uint8_t>{});
  // A build of Outer on an empty reader raises Outer's counter to 1. Inner is counted separately
  // and succeeds. A second Outer build while the counter is 1 fails.
  const Drawn<int> nested = generate_guarded<Outer>(empty, [](RandomReader& r) -> Drawn<int> {
    EXPECT_EQ(recursion_counter<Outer>(), 1U);
    const Drawn<int> inner = generate_guarded<Inner>(r, [](RandomReader&) { return 7; });
    const Drawn<int> again = generate_guarded<Outer>(r, [](RandomReader&) { return 8; });
    EXPECT_FALSE(again.ok());
    return inner;
  });
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(*nested, 7);
  EXPECT_EQ(recursion_counter<Outer>(), 0U);
  EXPECT_EQ(recursion_counter<Inner>(), 0U);
}

// Each N is a distinct type, so each gets its own counter.
template <int N>
struct Numbered {};

// The fold expression assigns value to the counter of every Numbered<N>.
template <int... N>
void set_each(std::integer_sequence<int, N...>, std::uint32_t value) {
  ((recursion_counter<Numbered<N>>() = value), ...);
}

// A guard holds its counter's place while nested builds of other types make theirs: the place
// must not move, and each thread counts for itself.
TEST(RecursionGuard, CountersKeepTheirPlaceAndBelongToTheirThread) {
  // Keeps a reference across the creation of 200 new counters; the address check proves they do
  // not move it.
  std::uint32_t& outer = recursion_counter<Outer>();
  outer = 1;
  set_each(std::make_integer_sequence<int, 200>{}, 1);
  EXPECT_EQ(&recursion_counter<Outer>(), &outer);
  EXPECT_EQ(recursion_counter<Outer>(), 1U);
  EXPECT_EQ(recursion_counter<Numbered<199>>(), 1U);
  std::uint32_t seen_outer = 9, seen_numbered = 9;
  // A new thread sees 0 for counters this thread set, so counters belong to their thread.
  std::thread([&] {
    seen_outer = recursion_counter<Outer>();
    seen_numbered = recursion_counter<Numbered<7>>();
  }).join();
  EXPECT_EQ(seen_outer, 0U);
  EXPECT_EQ(seen_numbered, 0U);
  // Resets the counters so later tests on this thread start at zero.
  outer = 0;
  set_each(std::make_integer_sequence<int, 200>{}, 0);
}

TEST(RecursionGuard, FailedElementFailsTheWholeList) {
  // First flag gives element 1, the second flag's element fails; the list fails with no third
  // call.
  const Bytes b = {0x01, 0x01};
  RandomReader r(b);
  int calls = 0;
  const auto list = r.draw_list([&calls](RandomReader&) -> Drawn<int> {
    ++calls;
    if (calls == 2) return OutOfRandomData{};
    return calls;
  });
  EXPECT_FALSE(list.ok());
  EXPECT_EQ(calls, 2);

  const Bytes one = {0x01};
  RandomReader r2(one);
  // A true flag followed by a failing element makes the optional fail too, not just come back
  // absent.
  const auto opt = r2.draw_optional([](RandomReader&) -> Drawn<int> { return OutOfRandomData{}; });
  EXPECT_FALSE(opt.ok());
}

}  // namespace
}  // namespace velmora::random
