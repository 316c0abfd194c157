#include <gtest/gtest.h>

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
    // A computation inside another one (its buffer is not the thread's kept one).
    std::string inner;
    canonical_identifier([&](std::string& out) {
      out += "x";
      inner = canonical_identifier(write);
    });
    EXPECT_EQ(inner, encoding::content_identifier(whole));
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
    w.field_optional("flag", absent, append_json_bool);
  }
  out.push_back(' ');
  {
    JsonObjectWriter w(out);
    w.field_unsigned("index", 3);
    w.field_float("x", 3.0);
    std::vector<std::string> parts = {"a", "b"};
    append_json_array(w.key("parts"), parts, append_json_text);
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
