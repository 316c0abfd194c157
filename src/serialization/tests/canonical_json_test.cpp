#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "serialization/canonical_json.hpp"

#include <velmora/encoding/identifier.hpp>

namespace velmora::serialization {
namespace {

TEST(CanonicalJson, TextEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {std::string("q\"b\\t\tc\x01" "d\x7f", 10), "\"q\\\"b\\\\t\\tc\\u0001d\x7f\""},
      {"\b\f\n\r\x1b/", R"("\b\f\n\r\u001b/")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"Привет, 世界", "\"Привет, 世界\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_text(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// The identifier computed while the text is written (hashed in pieces once it is large) is
// the identifier of the whole text written into one string.
TEST(CanonicalJson, IdentifierOfATextHashedInPieces) {
  std::string long_clean(200000, 'a');
  std::string escapes_everywhere;
  for (int i = 0; i < 70000; ++i) escapes_everywhere += (i % 3 == 0) ? "\"\n" : "b";
  std::string escape_at_piece_edges(300000, 'c');
  for (std::size_t at : {16383u, 16384u, 65535u, 65536u, 131071u, 299999u}) escape_at_piece_edges[at] = '\t';
  const std::vector<std::vector<std::string>> documents = {
      {},
      {"short"},
      {long_clean},
      {escapes_everywhere, "tail"},
      {escape_at_piece_edges},
      std::vector<std::string>(5000, std::string(40, 'd')),  // many small texts past 64 KiB
      {"head", long_clean, escapes_everywhere, escape_at_piece_edges},
  };
  for (const auto& texts : documents) {
    const auto write = [&](std::string& out) {
      append_json_array(out, texts, [](std::string& o, const std::string& t) { append_json_text(o, t); });
    };
    std::string whole;
    write(whole);
    EXPECT_EQ(canonical_identifier(write), encoding::content_identifier(whole)) << whole.size() << " bytes";
    // Written straight into the hashed buffer, a string-writer lent it in the middle.
    const auto write_out = [&](JsonOut& out) {
      out.put('[');
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.put(',');
        if (i == 1) {
          out.with_string([&](std::string& s) { append_json_text(s, texts[i]); });
        } else {
          append_json_text(out, texts[i]);
        }
      }
      out.put(']');
    };
    EXPECT_EQ(canonical_identifier(write_out), encoding::content_identifier(whole)) << whole.size() << " bytes";
    // A computation inside another one (its buffer is not the thread's kept one).
    std::string inner;
    canonical_identifier([&](std::string& out) {
      out += "x";
      inner = canonical_identifier(write);
    });
    EXPECT_EQ(inner, encoding::content_identifier(whole));
  }
}

// Member texts prepared at compile time escape as texts written at run time do.
TEST(CanonicalJson, PreparedMemberTexts) {
  static constexpr std::array<std::string_view, 5> kNames = {"a", "", "q\"b\\", "\n\x01\t", "Привет"};
  static constexpr auto kKeys = json_keys<json_keys_size(kNames)>(kNames);
  static constexpr auto kTags = json_tag_members<json_tag_members_size("t\"", kNames)>("t\"", kNames);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    std::string key;
    append_json_key(key, kNames[i], true);
    EXPECT_EQ(std::string_view(kKeys[i].text, kKeys[i].size), key);
    std::string tag;
    append_json_key(tag, "t\"", true);
    append_json_text(tag, kNames[i]);
    EXPECT_EQ(std::string_view(kTags[i].text, kTags[i].size), tag);
  }
  std::string out = "x";
  {
    JsonOut sink(out);
    JsonFields fields(sink);
    append_json_unsigned(fields.key(kKeys[2]), 18446744073709551615u);
    append_json_signed(fields.key(kKeys[1]), -9223372036854775807 - 1);
    fields.key(kTags[3]);
    append_json_float(fields.key("run\ttime"), 0.5);
  }
  EXPECT_EQ(out, R"(x{"q\"b\\":18446744073709551615,"":-9223372036854775808,"t\"":"\n\u0001\t","run\ttime":0.5})");
}

// A JsonOut grows the string it appends to and leaves exactly what was written, also around
// a string writer it lends the string to.
TEST(CanonicalJson, JsonOutGrowsAndLends) {
  std::string expected = "head";
  std::string out = "head";
  {
    JsonOut sink(out);
    for (int i = 0; i < 3000; ++i) {
      const std::string text(static_cast<std::size_t>(i % 97), i % 5 == 0 ? '"' : 'x');
      append_json_text(expected, text);
      if (i % 250 == 0) {
        sink.with_string([&](std::string& s) { append_json_text(s, text); });
      } else {
        append_json_text(sink, text);
      }
    }
    const std::string longer(10000, '\n');
    append_json_text(expected, longer);
    append_json_text(sink, longer);
  }
  EXPECT_EQ(out, expected);
}

// Texts written into a JsonOut (clean ones copied by blocks and overlapping words) equal texts
// appended to a string, at every short length with an escape at each place or none.
TEST(CanonicalJson, ShortTextsAtEveryLengthAndEscapePlace) {
  for (std::size_t length = 0; length <= 80; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {  // at == length: no escape
      for (const char escape : {'"', '\\', '\x1f', '\n'}) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        if (at < length) text[at] = escape;
        std::string expected;
        append_json_text(expected, text);
        std::string out;
        {
          JsonOut sink(out);
          append_json_text(sink, text);
        }
        ASSERT_EQ(out, expected) << length << " " << at;
      }
    }
  }
}

TEST(CanonicalJson, NumbersAndLiterals) {
  std::string out;
  append_json_unsigned(out, std::numeric_limits<uint64_t>::max());
  out.push_back(' ');
  append_json_signed(out, std::numeric_limits<int64_t>::min());
  out.push_back(' ');
  append_json_float(out, -0.0);
  out.push_back(' ');
  append_json_float(out, 1e16);
  out.push_back(' ');
  append_json_float(out, std::nan(""));
  EXPECT_EQ(out, "18446744073709551615 -9223372036854775808 -0.0 1e+16 null");
}

TEST(CanonicalJson, RecordMembers) {
  std::string out;
  {
    JsonObjectWriter w(out);
  }
  out.push_back(' ');
  {
    JsonObjectWriter w(out, "role", "user");
    w.field_text("name", "a");
    const bool* absent = nullptr;
    w.field_optional("flag", absent, [](std::string& o, bool b) { append_json_bool(o, b); });
  }
  out.push_back(' ');
  {
    JsonObjectWriter w(out);
    w.field_unsigned("index", 3);
    w.field_float("x", 3.0);
    std::vector<std::string> parts = {"a", "b"};
    append_json_array(w.key("parts"), parts, [](std::string& o, const std::string& t) { append_json_text(o, t); });
    append_json_array(w.key("none"), std::vector<int>{}, [](std::string&, int) {});
  }
  EXPECT_EQ(out, R"({} {"role":"user","name":"a","flag":null} {"index":3,"x":3.0,"parts":["a","b"],"none":[]})");
}

TEST(CanonicalJson, FreeFormValuesKeepTheirOrderAndNumberClasses) {
  json::Value value;
  ASSERT_FALSE(json::parse_value(R"( {"z": [1, -2, 2.50, 1e16, null, true], "a": {}, "s": "x\ty", "z": 0.0} )", value));
  std::string out;
  write_json_value(out, value);
  // A repeated key keeps its first place and takes the last value.
  EXPECT_EQ(out, R"({"z":0.0,"a":{},"s":"x\ty"})");

  out.clear();
  ASSERT_FALSE(json::parse_value(R"([[], {}, [{"b": 1, "a": -0.0}]])", value));
  write_json_value(out, value);
  EXPECT_EQ(out, R"([[],{},[{"b":1,"a":-0.0}]])");
}

}  // namespace
}  // namespace velmora::serialization
