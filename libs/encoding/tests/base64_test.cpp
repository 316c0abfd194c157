#include "velmora/encoding/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace velmora::encoding {
namespace {

using namespace std::string_literals;

TEST(Base64, KnownEncodings) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff"s, "+/8="},
      {"\x00"s, "AA=="},
      {"\x00\x00\x00"s, "AAAA"},
      {"\xff\xff\xff"s, "////"},
      {R"({"upstream":"claude_agent_sdk","agent_instance_hierarchy":"","session_id":"s1"})",
       "eyJ1cHN0cmVhbSI6ImNsYXVkZV9hZ2VudF9zZGsiLCJhZ2VudF9pbnN0YW5jZV9oaWVyYXJjaHkiOiIiLCJzZXNzaW9uX2lkIjoiczEifQ=="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  std::string out = "token=";
  append_base64(out, "fo");
  EXPECT_EQ(out, "token=Zm8=");
}

TEST(Base64, RoundTripsEveryByteAtEveryOffset) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t start = 0; start < 3; ++start) {
    for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
      const std::string input = bytes.substr(start, length);
      const std::string text = base64_encode(input);
      ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
      ASSERT_EQ(base64_decode(text), input) << text;
    }
  }
}

TEST(Base64, RejectsNonCanonicalText) {
  const std::string_view cases[] = {
      "Zg",           // padding missing
      "Zm8",          // padding missing
      "Zg=",          // padding short
      "Zg===",        // padding too long
      "Zm9v====",     // a whole group of padding
      "====",         //
      "Z===",         // one symbol cannot make a byte
      "Zm=v",         // "=" followed by a symbol
      "Zg==Zg==",     // padding before the end
      "=Zm9",         //
      "Zh==",         // unused low bits of the last symbol set
      "Zm9=",         //
      "Zm9vYh==",     //
      "Zm9v\n",       // line break
      "Zm9v\r\nYmFy", //
      "Zm 9v",        // space
      " Zm9v",        //
      "Zm9v ",        //
      "Zm-v",         // URL-safe alphabet
      "Zm_v",         //
      "Zm\xc3\xa9",   // non-ASCII
  };
  for (const auto text : cases) EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  EXPECT_EQ(base64_decode("Zm9v\0AAA"s), std::nullopt);
}

// Every byte value in every position of two full groups decodes only when it is
// a symbol of the alphabet (padding is covered above).
TEST(Base64, OnlyAlphabetBytesDecode) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c == '=') continue;
    const bool symbol = alphabet.find(c) != std::string::npos;
    for (std::size_t position = 0; position < 8; ++position) {
      std::string text = "QUJDQUJD";  // "ABCABC"
      text[position] = c;
      EXPECT_EQ(base64_decode(text).has_value(), symbol) << "byte " << b << " at " << position;
    }
  }
}

}  // namespace
}  // namespace velmora::encoding
