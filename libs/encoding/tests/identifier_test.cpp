/*
 * Checks content identifiers: the 128-bit XXH3 hash of a byte string, held as high and low 64-bit
 * halves in Hash128 and written as 22 fixed-width base-62 digits. Fixed texts and digit cases pin
 * the exact output. The streaming Xxh3Hasher is checked against the one-shot xxh3_128 over many
 * lengths and piece sizes, and across digest, reset and move. A fixture reads a published vectors
 * file with a small flat-object reader and checks each seed-zero vector three ways: one-shot,
 * streamed in 7-byte pieces, and as an identifier.
 */
#include "velmora/encoding/identifier.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "velmora/testing/conformance.hpp"

namespace velmora::encoding {
namespace {

// Collects append_base62 output into a fresh string, so each case compares only the 22 digits.
std::string base62(Hash128 value) {
  std::string out;
  append_base62(out, value);
  return out;
}

// Identifiers of canonical byte strings given as examples for prompts and
// response options.
TEST(ContentIdentifier, KnownCanonicalTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[]", "1jwYPt2eGVqshDcHJNYU70"},
      {R"([{"role":"user","content":"a"}])", "2FbVhLC6SCR4XEaj81UvKd"},
      {R"("")", "2TTdsD0OeOAJ9GhAniHxsS"},
      // 20 base-62 digits: the identifier is padded with two "0".
      {R"("q")", "00ag0bMDC4nsfAIyLv24G4"},
  };
  for (const auto& [bytes, id] : cases) {
    EXPECT_EQ(content_identifier(bytes), id) << bytes;
    Xxh3Hasher hasher;
    // Feeding one byte at a time must give the same identifier as the one-shot content_identifier,
    // so the hasher has to carry partial input across update calls.
    for (char c : bytes) hasher.update(std::string_view(&c, 1));
    EXPECT_EQ(hasher.identifier(), id) << bytes;
  }
}

TEST(ContentIdentifier, HalvesAreOrderedHighThenLow) {
  const Hash128 h = xxh3_128("[]");
  EXPECT_EQ(base62(h), "1jwYPt2eGVqshDcHJNYU70");
  // Swapping the fields changes the text, which shows that the first Hash128 field is the more
  // significant half of the base-62 number.
  EXPECT_NE(base62(Hash128{h.low, h.high}), "1jwYPt2eGVqshDcHJNYU70");
}

TEST(Base62, Digits) {
  using u128 = unsigned __int128;
  // Computes 62^e exactly in 128 bits; the largest power used, 62^21, is below 2^128.
  const auto power = [](int e) {
    u128 p = 1;
    while (e-- > 0) p *= 62;
    return p;
  };
  // Cuts a 128-bit value into Hash128{high, low}: the top 64 bits first, then the bottom 64.
  const auto split = [](u128 v) { return Hash128{static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v)}; };
  // Digits run from 0 to z, so 61 is z and 62 is 10. Every value is left-padded with 0 to 22
  // digits, and 62^21 is the first value to fill the leading digit. The all-ones value starts with
  // 7 because 2^128 is below 62^22.
  const std::pair<Hash128, std::string_view> cases[] = {
      {{0, 0}, "0000000000000000000000"},
      {{0, 1}, "0000000000000000000001"},
      {{0, 61}, "000000000000000000000z"},
      {{0, 62}, "0000000000000000000010"},
      {{1, 0}, "00000000000LygHa16AHYG"},
      {{0x0123456789abcdefu, 0xfedcba9876543210u}, "0296tiiBb3UUmdjYQ3ySu0"},
      {split(power(10) - 1), "000000000000zzzzzzzzzz"},
      {split(power(10)), "0000000000010000000000"},
      {split(power(20) + power(10) + 1), "0100000000010000000001"},
      {split(power(21) - 1), "0zzzzzzzzzzzzzzzzzzzzz"},
      {split(power(21)), "1000000000000000000000"},
      {{~std::uint64_t{0}, ~std::uint64_t{0}}, "7n42DGM5Tflk9n8mt7Fhc7"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(base62(value), text) << text;

  // Appending keeps what the string already holds.
  std::string out = "id:";
  append_base62(out, {0, 62});
  EXPECT_EQ(out, "id:0000000000000000000010");
}

TEST(Xxh3Hasher, AnySplitMatchesOneShot) {
  std::string bytes;
  // Deterministic filler bytes, so a failure repeats from run to run.
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>((i * 131) ^ (i >> 3)));
  // Lengths around the hash's internal block and stripe sizes.
  for (std::size_t length : {0, 1, 3, 16, 17, 128, 129, 240, 241, 1024, 1025, 4096, 5000}) {
    const std::string_view input(bytes.data(), length);
    const Hash128 expected = xxh3_128(input);
    for (std::size_t piece : {1, 7, 64, 1000}) {
      Xxh3Hasher hasher;
      // substr clamps at the end, so the last piece may be short: length 17 with pieces of 7 is
      // fed as 7, 7 and 3 bytes. Length 0 feeds nothing and must still match.
      for (std::size_t at = 0; at < length; at += piece) hasher.update(input.substr(at, piece));
      EXPECT_EQ(hasher.digest(), expected) << "length " << length << " piece " << piece;
    }
  }
}

TEST(Xxh3Hasher, DigestMidwayResetAndMove) {
  Xxh3Hasher hasher;
  hasher.update("[{\"role\":\"user\",");
  // digest does not end the stream: after reading the hash of the first half, later input still
  // extends the same state.
  EXPECT_EQ(hasher.digest(), xxh3_128("[{\"role\":\"user\","));
  hasher.update("\"content\":\"a\"}]");
  EXPECT_EQ(hasher.identifier(), "2FbVhLC6SCR4XEaj81UvKd");

  // The moved-to hasher keeps the whole state. reset then returns it to the empty-input state, so
  // new input hashes as if the hasher were fresh.
  Xxh3Hasher moved = std::move(hasher);
  EXPECT_EQ(moved.identifier(), "2FbVhLC6SCR4XEaj81UvKd");
  moved.reset();
  moved.update("[]");
  EXPECT_EQ(moved.identifier(), "1jwYPt2eGVqshDcHJNYU70");
}

// --- Published XXH3-128 vectors --------------------------------------------

struct Vector {
  std::size_t length = 0;
  std::string seed;
  Hash128 hash;
  std::string input;  // only for the plain-input vectors
  bool has_input = false;
};

// A reader for the flat objects of the vectors file: each object in the named
// array holds only string and number members.
std::string member(std::string_view object, std::string_view name) {
  // Finds the first occurrence of the quoted name anywhere in the object, then skips the colon and
  // any spaces or newlines. A quoted value comes back without its quotes, up to the next quote;
  // any other value keeps only its leading decimal digits. A name that is not found gives an empty
  // string.
  const std::string key = "\"" + std::string(name) + "\"";
  std::size_t at = object.find(key);
  if (at == std::string_view::npos) return {};
  at = object.find(':', at + key.size()) + 1;
  while (object[at] == ' ' || object[at] == '\n') ++at;
  if (object[at] == '"') {
    const std::size_t end = object.find('"', at + 1);
    return std::string(object.substr(at + 1, end - at - 1));
  }
  std::size_t end = at;
  while (end < object.size() && object[end] >= '0' && object[end] <= '9') ++end;
  return std::string(object.substr(at, end - at));
}

std::vector<Vector> read_vectors(const std::string& file, std::string_view array) {
  std::vector<Vector> out;
  // Objects are read from the array's name up to the first ] after it. Each object runs from { to
  // its first }, which the flat layout allows, and scanning resumes from that }.
  std::size_t at = file.find("\"" + std::string(array) + "\"");
  if (at == std::string::npos) return out;
  const std::size_t end = file.find(']', at);
  while (true) {
    const std::size_t open = file.find('{', at);
    if (open == std::string::npos || open > end) break;
    const std::size_t close = file.find('}', open);
    const std::string_view object(file.data() + open, close - open);
    Vector v;
    v.length = std::stoull(member(object, "len"));
    v.seed = member(object, "seed");
    // Both halves are parsed as base 16 and stored high first, matching Hash128's field order.
    v.hash = {std::stoull(member(object, "high64"), nullptr, 16), std::stoull(member(object, "low64"), nullptr, 16)};
    if (object.find("\"input_ascii\"") != std::string_view::npos) {
      v.input = member(object, "input_ascii");
      v.has_input = true;
    } else if (member(object, "input") == "bytes(range(256))*4") {
      for (int i = 0; i < 1024; ++i) v.input.push_back(static_cast<char>(i & 0xFF));
      v.has_input = true;
    }
    out.push_back(std::move(v));
    at = close;
  }
  return out;
}

// The sanity buffer of the vectors: a byte generator seeded with PRIME32 that
// emits its top byte and multiplies by PRIME64 modulo 2^64.
std::string sanity_buffer(std::size_t length) {
  std::string buffer(length, '\0');
  std::uint64_t generator = 2654435761u;
  for (std::size_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<char>(generator >> 56);
    generator *= 11400714785074694797u;
  }
  return buffer;
}

// Prints the expected hash as high:low in hex for failure messages; the leading zeros of each half
// are not written.
std::string hex_id(const Hash128& h) {
  std::ostringstream s;
  s << std::hex << h.high << ':' << h.low;
  return s.str();
}

void check_vector(const Vector& v, std::string_view input) {
  // Stops before hashing if the generated or parsed input disagrees with the vector's length.
  ASSERT_EQ(input.size(), v.length);
  EXPECT_EQ(xxh3_128(input), v.hash) << "length " << v.length << " want " << hex_id(v.hash);
  Xxh3Hasher hasher;
  for (std::size_t at = 0; at < input.size(); at += 7) hasher.update(input.substr(at, 7));
  EXPECT_EQ(hasher.digest(), v.hash) << "streamed, length " << v.length;
  EXPECT_EQ(content_identifier(input), base62(v.hash));
}

class Xxh3Vectors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips every test of the fixture when the xxhash conformance data is absent; a file that is
    // present but unreadable fails instead.
    VELMORA_SKIP_WITHOUT_CONFORMANCE(velmora::conformance::path("xxhash"));
    const auto path = velmora::conformance::path("xxhash/xxh3_128_vectors.json");
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    file_ = text.str();
  }
  std::string file_;
};

TEST_F(Xxh3Vectors, SanityBufferWithSeedZero) {
  const auto vectors = read_vectors(file_, "xxh3_128_seeded_sanity");
  // The array holds 26 vectors, 13 of them seeded with 0. Seeds are compared as text, and the
  // other seeds are skipped rather than hashed.
  ASSERT_EQ(vectors.size(), 26u);
  int checked = 0;
  for (const auto& v : vectors) {
    if (v.seed != "0") continue;  // identifiers always hash with seed 0
    check_vector(v, sanity_buffer(v.length));
    ++checked;
  }
  EXPECT_EQ(checked, 13);
}

TEST_F(Xxh3Vectors, PlainInputs) {
  const auto vectors = read_vectors(file_, "strings");
  // Every plain vector must carry its input and seed 0, since xxh3_128 is called without a seed.
  ASSERT_EQ(vectors.size(), 6u);
  for (const auto& v : vectors) {
    ASSERT_TRUE(v.has_input) << "length " << v.length;
    ASSERT_EQ(v.seed, "0");
    check_vector(v, v.input);
  }
}

}  // namespace
}  // namespace velmora::encoding
