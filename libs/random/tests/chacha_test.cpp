/*
 * Checks the ChaCha12 generator, its key expansion, the rekeying and thread generators, and
 * random_chunk_bytes. One group compares against streams recorded for six seeds, read once per
 * suite from a JSON conformance file. A small parser defined here reads that file and keeps
 * numbers as text so that 64-bit values convert exactly. The other tests check properties
 * directly: how 32-bit, 64-bit and byte draws share one word stream, seeking by word position,
 * copying, child generators, operating-system keys and rekeying after RekeyingRng::kRekeyBytes.
 */
#include "velmora/random/chacha.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/random/draws.hpp"
#include "velmora/random/reader.hpp"
#include "velmora/testing/conformance.hpp"

namespace velmora::random {
namespace {

// --- A small JSON reader for the recorded streams (numbers are kept as their text) ---------

struct Json {
  // kind stays kNull for a default-built value and for the null literal.
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  std::string text;  // string contents or number literal
  std::vector<Json> items;         // array elements, or object values
  // Lookups scan keys in order, so with duplicate keys the first one wins.
  std::vector<std::string> keys;  // object members: keys[i] holds items[i]

  const Json& operator[](const std::string& key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return items[i];
    }
    // The runtime_error propagates out of the test body, which gtest reports as a failure.
    throw std::runtime_error("missing key " + key);
  }
  // Converts the kept literal exactly in base 10; seeds and words need all 64 bits, which a double
  // would not hold.
  std::uint64_t u64() const { return std::stoull(text); }
};

class JsonParser {
 public:
  explicit JsonParser(std::string src) : src_(std::move(src)) {}

  Json parse() {
    Json v = value(0);
    skip_ws();
    // Anything after the top-level value other than whitespace is refused.
    if (pos_ != src_.size()) fail("trailing data");
    return v;
  }

 private:
  // Bounds the recursion so that deeply nested input fails with an error instead of exhausting the
  // stack.
  static constexpr int kMaxDepth = 128;

  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " at " + std::to_string(pos_));
  }
  void skip_ws() {
    while (pos_ < src_.size() && std::strchr(" \t\r\n", src_[pos_]) != nullptr) ++pos_;
  }
  // Skips whitespace first, so callers need not.
  bool eat(char c) {
    skip_ws();
    if (pos_ < src_.size() && src_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::string string_body() {
    if (!eat('"')) fail("expected string");
    std::string out;
    while (pos_ < src_.size() && src_[pos_] != '"') {
      if (src_[pos_] == '\\') {
        ++pos_;
        if (pos_ >= src_.size() || src_[pos_] == 'u') fail("unsupported escape");
      }
      out += src_[pos_++];
    }
    if (pos_ >= src_.size()) fail("unterminated string");
    ++pos_;
    return out;
  }
  Json value(int depth) {
    if (depth >= kMaxDepth) fail("nesting too deep");
    skip_ws();
    if (pos_ >= src_.size()) fail("unexpected end");
    Json v;
    const char c = src_[pos_];
    if (c == '{') {
      ++pos_;
      v.kind = Json::Kind::kObject;
      if (eat('}')) return v;
      do {
        std::string key = string_body();
        if (!eat(':')) fail("expected colon");
        v.keys.push_back(std::move(key));
        v.items.push_back(value(depth + 1));
      } while (eat(','));
      if (!eat('}')) fail("expected }");
    } else if (c == '[') {
      ++pos_;
      v.kind = Json::Kind::kArray;
      if (eat(']')) return v;
      do {
        v.items.push_back(value(depth + 1));
      } while (eat(','));
      if (!eat(']')) fail("expected ]");
    } else if (c == '"') {
      v.kind = Json::Kind::kString;
      v.text = string_body();
    } else if (src_.compare(pos_, 4, "true") == 0 || src_.compare(pos_, 5, "false") == 0) {
      v.kind = Json::Kind::kBool;
      v.text = c == 't' ? "true" : "false";
      pos_ += v.text.size();
    } else if (src_.compare(pos_, 4, "null") == 0) {
      // null leaves kind at kNull.
      pos_ += 4;
    } else {
      const std::size_t start = pos_;
      while (pos_ < src_.size() && std::strchr("+-0123456789.eE", src_[pos_]) != nullptr) ++pos_;
      if (start == pos_) fail("unexpected character");
      v.kind = Json::Kind::kNumber;
      v.text = src_.substr(start, pos_ - start);
    }
    return v;
  }

  std::string src_;
  std::size_t pos_ = 0;
};

// Two hex digits per byte, high digit first; an odd final digit is dropped, and stoul throws on a
// non-hex pair.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Low byte first, the order fill_bytes is checked to use below.
std::vector<std::uint8_t> le_bytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return out;
}

// --- The recorded streams of six seeds --------------------------------------------------

class RecordedStreams : public ::testing::Test {
 protected:
  // Runs once for the whole suite; an unreadable file leaves doc_ null so that SetUp can report
  // it.
  static void SetUpTestSuite() {
    std::ifstream in(file());
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    // doc_ is a raw owning pointer, released in TearDownTestSuite.
    doc_ = new Json(JsonParser(ss.str()).parse());
  }
  static void TearDownTestSuite() {
    delete doc_;
    doc_ = nullptr;
  }
  void SetUp() override {
    VELMORA_SKIP_WITHOUT_CONFORMANCE(velmora::conformance::path("rand"));
    // A failed ASSERT in SetUp keeps the test body from running with a null doc_ or the wrong
    // number of cases.
    ASSERT_NE(doc_, nullptr) << "cannot read " << file();
    ASSERT_EQ(cases().items.size(), 6U);
  }
  static std::filesystem::path file() {
    return velmora::conformance::path("rand/chacha12_seed_from_u64_rand0.8.5.json");
  }
  // Dereferences doc_, so it is valid only after SetUp's assertion has passed.
  static const Json& cases() { return (*doc_)["cases"]; }

  static Json* doc_;
};
Json* RecordedStreams::doc_ = nullptr;

TEST_F(RecordedStreams, SeedExpansionGivesTheRecordedKey) {
  for (const Json& c : cases().items) {
    SCOPED_TRACE(c["seed_u64"].text);
    // Each seed must expand to the recorded key bytes, byte for byte.
    const Key key = pcg32_seed_key(c["seed_u64"].u64());
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.end()), from_hex(c["seed_bytes_hex"].text));
  }
}

TEST_F(RecordedStreams, WordsAcrossARefill) {
  for (const Json& c : cases().items) {
    SCOPED_TRACE(c["seed_u64"].text);
    auto rng = ChaCha12Rng::seed_from_u64(c["seed_u64"].u64());
    const auto& expected = c["next_u32_x70"].items;
    ASSERT_EQ(expected.size(), 70U);
    // EXPECT rather than ASSERT, so one run reports every mismatching index.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rng.next_u32(), expected[i].u64()) << "word " << i;
  }
}

TEST_F(RecordedStreams, SixtyFourBitValues) {
  for (const Json& c : cases().items) {
    SCOPED_TRACE(c["seed_u64"].text);
    auto rng = ChaCha12Rng::seed_from_u64(c["seed_u64"].u64());
    const auto& expected = c["next_u64_x40"].items;
    ASSERT_EQ(expected.size(), 40U);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rng.next_u64(), expected[i].u64()) << "value " << i;
  }
}

TEST_F(RecordedStreams, SixtyFourBitValueStraddlingTheBufferEnd) {
  for (const Json& c : cases().items) {
    SCOPED_TRACE(c["seed_u64"].text);
    auto rng = ChaCha12Rng::seed_from_u64(c["seed_u64"].u64());
    // Skipping 63 words puts the next 64-bit draw across the buffer end, as the recorded key names
    // it; the two words after it show where the stream resumes.
    for (int i = 0; i < 63; ++i) rng.next_u32();
    EXPECT_EQ(rng.next_u64(), c["after_63_u32_next_u64"].u64());
    EXPECT_EQ(rng.next_u32(), c["then_next_u32_x2"].items.at(0).u64());
    EXPECT_EQ(rng.next_u32(), c["then_next_u32_x2"].items.at(1).u64());
  }
}

TEST_F(RecordedStreams, ByteFill) {
  for (const Json& c : cases().items) {
    SCOPED_TRACE(c["seed_u64"].text);
    auto rng = ChaCha12Rng::seed_from_u64(c["seed_u64"].u64());
    std::vector<std::uint8_t> bytes(37);
    // 37 = 9 · 4 + 1, so nine whole words and one byte of the tenth are used.
    rng.fill_bytes(bytes);
    EXPECT_EQ(bytes, from_hex(c["fill_bytes_37_hex"].text));
    // The partly used tenth word is spent: the next word is the eleventh.
    EXPECT_EQ(rng.next_u32(), c["next_u32_x70"].items.at(10).u64());
  }
}

TEST_F(RecordedStreams, ChunkBytesAreTheKeystreamOfTheSeed) {
  for (const Json& c : cases().items) {
    SCOPED_TRACE(c["seed_u64"].text);
    std::vector<std::uint32_t> words;
    for (const Json& w : c["next_u32_x70"].items) words.push_back(static_cast<std::uint32_t>(w.u64()));
    // The 70 recorded words, low byte first, are the 280 bytes expected at the start of the chunk.
    const std::vector<std::uint8_t> expected = le_bytes(words);
    const std::vector<std::uint8_t> bytes = random_chunk_bytes(c["seed_u64"].u64());
    // The size is asserted first because std::equal below reads as many chunk bytes as expected
    // holds.
    ASSERT_EQ(bytes.size(), kRandomChunkBytes);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
  }
}

// The half-open float rows of the recording were made with the same a + (b - a) · u rule and
// 52-bit u, so they cross-check it (its other range and shuffle rows use other methods).
TEST_F(RecordedStreams, HalfOpenFloatsMatchTheRecordedRule) {
  for (const Json& c : cases().items) {
    SCOPED_TRACE(c["seed_u64"].text);
    auto rng = ChaCha12Rng::seed_from_u64(c["seed_u64"].u64());
    for (const Json& row : c["gen_range_f64_-10_10_x8"].items) {
      // Each row's first item is the hex bit pattern of the expected double; memcpy turns it into
      // the value, so the comparison is exact to the bit.
      const std::uint64_t bits = std::stoull(row.items.at(0).text, nullptr, 16);
      double expected;
      std::memcpy(&expected, &bits, sizeof expected);
      EXPECT_EQ(uniform_f64(rng, -10.0, 10.0), expected);
    }
  }
}

// --- Generator behaviour ------------------------------------------------------------------

TEST(ChaCha12, KnownVectorFromExplicitKey) {
  // Key{} zero-fills, so only the first 16 bytes copied below are non-zero.
  Key key{};
  const std::uint8_t head[16] = {1, 0, 0, 0, 23, 0, 0, 0, 200, 1, 0, 0, 210, 30, 0, 0};
  std::memcpy(key.data(), head, sizeof head);
  auto rng = ChaCha12Rng::from_seed(key);
  EXPECT_EQ(rng.next_u64(), 10719222850664546238ULL);
}

// Every way of reading takes whole words from one stream: a 64-bit value at any offset is the
// next two words, also where it straddles a refill.
TEST(ChaCha12, AllDrawsReadOneWordStream) {
  auto reference = ChaCha12Rng::seed_from_u64(7);
  // Three buffers' worth of words form the reference stream that every other read is compared
  // against.
  std::vector<std::uint32_t> words(3 * ChaCha12Rng::kBufferWords);
  for (auto& w : words) w = reference.next_u32();

  // Tries every start offset, including those where the two words fall in different buffers.
  for (std::size_t skip = 0; skip + 2 <= words.size(); ++skip) {
    auto rng = ChaCha12Rng::seed_from_u64(7);
    for (std::size_t i = 0; i < skip; ++i) rng.next_u32();
    // The first word is the low half.
    ASSERT_EQ(rng.next_u64(), static_cast<std::uint64_t>(words[skip + 1]) << 32 | words[skip]) << "skip " << skip;
  }
  for (std::size_t n = 0; n <= 9; ++n) {
    auto rng = ChaCha12Rng::seed_from_u64(7);
    rng.next_u32();
    std::vector<std::uint8_t> bytes(n);
    rng.fill_bytes(bytes);
    const std::vector<std::uint8_t> all = le_bytes(words);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), all.begin() + 4)) << n;
    // A fill of n bytes after one word spends ceil(n / 4) words: n = 5 leaves the next draw at
    // words[3], and n = 0 leaves it at words[1].
    EXPECT_EQ(rng.next_u32(), words[1 + (n + 3) / 4]) << "fill of " << n << " spends whole words";
  }
  auto rng = ChaCha12Rng::seed_from_u64(7);
  std::vector<std::uint8_t> long_fill(words.size() * 4);
  rng.fill_bytes(long_fill);
  // A fill longer than one buffer yields the reference stream unchanged.
  EXPECT_EQ(long_fill, le_bytes(words));
}

TEST(ChaCha12, WordPositionCountsWordsAndSeeksAnywhere) {
  auto reference = ChaCha12Rng::seed_from_u64(7);
  std::vector<std::uint32_t> words(3 * ChaCha12Rng::kBufferWords);
  for (auto& w : words) w = reference.next_u32();
  // word_pos counts every word drawn so far.
  EXPECT_EQ(reference.word_pos(), words.size());

  // Positions at, just before and just after buffer ends, plus one beyond two buffers.
  for (std::size_t pos : {0, 1, 15, 16, 63, 64, 65, 130}) {
    auto drawn = ChaCha12Rng::seed_from_u64(7);
    for (std::size_t i = 0; i < pos; ++i) drawn.next_u32();
    EXPECT_EQ(drawn.word_pos(), pos);
    auto jumped = ChaCha12Rng::seed_from_u64(7);
    jumped.set_word_pos(pos);
    EXPECT_EQ(jumped.word_pos(), pos);
    EXPECT_EQ(jumped.next_u64(), static_cast<std::uint64_t>(words[pos + 1]) << 32 | words[pos]) << pos;
    EXPECT_EQ(jumped.next_u32(), words[pos + 2]) << pos;
    // A generator that reached pos by drawing must agree with one that jumped there.
    EXPECT_EQ(drawn.next_u32(), words[pos]) << pos;
  }

  // Beyond 64 bits of words: the block counter's whole range, then around it.
  const ChaCha12Rng::WordPos far = (ChaCha12Rng::WordPos{1} << 67) + 5;
  auto a = ChaCha12Rng::seed_from_u64(7);
  a.set_word_pos(far);
  EXPECT_TRUE(a.word_pos() == far);
  auto b = ChaCha12Rng::seed_from_u64(7);
  b.set_word_pos(far - 1);
  b.next_u32();
  // Jumping to far - 1 and drawing one word must land where jumping straight to far does.
  EXPECT_EQ(a.next_u64(), b.next_u64());
  auto wrapped = ChaCha12Rng::seed_from_u64(7);
  wrapped.set_word_pos((ChaCha12Rng::WordPos{1} << 68) + 3);
  // 2^68 + 3 reads back as 3 and yields the stream's fourth word, so positions are kept modulo
  // 2^68.
  EXPECT_TRUE(wrapped.word_pos() == 3);
  EXPECT_EQ(wrapped.next_u32(), words[3]);
}

TEST(ChaCha12, SameSeedSameDrawsAndCopiesAreIndependentValues) {
  auto a = ChaCha12Rng::seed_from_u64(12345);
  auto b = ChaCha12Rng::seed_from_u64(12345);
  // ASSERT stops at the first divergence instead of reporting 200 failures.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(a.next_u64(), b.next_u64());

  for (int i = 0; i < 37; ++i) a.next_u32();
  // The copy is taken mid-buffer, after 37 words. a is drained before copy is read, so draws on
  // one do not move the other.
  ChaCha12Rng copy = a;
  std::vector<std::uint64_t> from_a;
  std::vector<std::uint64_t> from_copy;
  for (int i = 0; i < 100; ++i) from_a.push_back(a.next_u64());
  for (int i = 0; i < 100; ++i) from_copy.push_back(copy.next_u64());
  EXPECT_EQ(from_a, from_copy);

  EXPECT_NE(ChaCha12Rng::seed_from_u64(0).next_u64(), ChaCha12Rng::seed_from_u64(1).next_u64());
  // Neighbouring seeds and extreme seeds must give different first values.
  EXPECT_NE(ChaCha12Rng::seed_from_u64(1).next_u64(), ChaCha12Rng::seed_from_u64(~0ULL).next_u64());
}

TEST(ChaCha12, ChildIsSeededFromOneParentDrawAndIndependentOfLaterOnes) {
  auto parent = ChaCha12Rng::seed_from_u64(42);
  auto twin = parent;
  auto child = parent.child();
  // twin makes the one 64-bit draw that child() is expected to take from parent.
  const std::uint64_t seed = twin.next_u64();
  EXPECT_EQ(child, ChaCha12Rng::seed_from_u64(seed));
  // Equality with twin shows that child() advanced parent by exactly one 64-bit draw.
  EXPECT_EQ(parent, twin);

  const ChaCha12Rng child_before = child;
  for (int i = 0; i < 500; ++i) parent.next_u64();
  // 500 later parent draws leave the child's state untouched.
  EXPECT_EQ(child, child_before);
}

TEST(ChaCha12, OperatingSystemKeysDiffer) {
  auto a = ChaCha12Rng::from_os_rng();
  auto b = ChaCha12Rng::from_os_rng();
  // Two generators keyed from the operating system must differ in their first value.
  EXPECT_NE(a.next_u64(), b.next_u64());
  Key k{};
  os_random_bytes(k);
  EXPECT_NE(k, Key{});
}

// --- Rekeying and the thread generator --------------------------------------------------

int g_keys_issued = 0;
// Issues key n as pcg32_seed_key(1000 + n); the test below expects key n's stream to equal
// ChaCha12Rng::seed_from_u64(1000 + n).
void counting_key_source(Key& key) {
  key = pcg32_seed_key(static_cast<std::uint64_t>(1000 + g_keys_issued));
  ++g_keys_issued;
}

TEST(RekeyingRng, KeysOnFirstDrawAndRekeysAfter64KiB) {
  // The counter is global, so it is reset here, whatever ran before.
  g_keys_issued = 0;
  RekeyingRng rng(&counting_key_source);
  // The key is taken lazily, at the first draw.
  EXPECT_EQ(g_keys_issued, 0) << "nothing happens before the first draw";

  auto first = ChaCha12Rng::seed_from_u64(1000);
  auto second = ChaCha12Rng::seed_from_u64(1001);
  constexpr std::size_t kWordsPerKey = RekeyingRng::kRekeyBytes / 4;
  // kWordsPerKey - 1 draws leave exactly one word of the first key.
  for (std::size_t i = 0; i < kWordsPerKey - 1; ++i) ASSERT_EQ(rng.next_u32(), first.next_u32()) << i;
  EXPECT_EQ(g_keys_issued, 1);

  // The last word of the first key and the first word of the next one make one value.
  const std::uint64_t straddling = rng.next_u64();
  // The low half comes from the first key and the high half from the second.
  EXPECT_EQ(straddling & 0xFFFFFFFFU, first.next_u32());
  EXPECT_EQ(straddling >> 32, second.next_u32());
  EXPECT_EQ(g_keys_issued, 2);

  std::vector<std::uint8_t> bytes(1000);
  // The fill continues on the second key's stream, right after its first word.
  rng.fill_bytes(bytes);
  std::vector<std::uint8_t> expected(1000);
  second.fill_bytes(expected);
  EXPECT_EQ(bytes, expected);
}

TEST(ThreadRng, ThreadsAndCallsGetDifferentValues) {
  std::uint64_t other = 0;
  // The same thread_rng() call on another thread must give a different value.
  std::thread t([&] { other = thread_rng().next_u64(); });
  t.join();
  const std::uint64_t mine = thread_rng().next_u64();
  EXPECT_NE(mine, other);

  std::set<std::uint64_t> seen;
  for (int i = 0; i < 100; ++i) seen.insert(thread_rng().next_u64());
  // 100 draws in one thread are all distinct.
  EXPECT_EQ(seen.size(), 100U);

  // Well past the rekeying point, the generator keeps producing.
  std::vector<std::uint8_t> big(3 * RekeyingRng::kRekeyBytes);
  thread_rng().fill_bytes(big);
  // A fill spanning three rekeys must not end in 64 zero bytes.
  EXPECT_NE(std::vector<std::uint8_t>(big.end() - 64, big.end()), std::vector<std::uint8_t>(64, 0));
}

TEST(ChunkBytes, SeededIsStableUnseededIsFresh) {
  // A given seed reproduces its chunk, and different seeds differ.
  EXPECT_EQ(random_chunk_bytes(5), random_chunk_bytes(5));
  EXPECT_NE(random_chunk_bytes(0), random_chunk_bytes(~0ULL));
  // Without a seed, each call draws a fresh seed from the thread generator, so two calls differ.
  EXPECT_NE(random_chunk_bytes(std::nullopt), random_chunk_bytes(std::nullopt));
}

}  // namespace
}  // namespace velmora::random
