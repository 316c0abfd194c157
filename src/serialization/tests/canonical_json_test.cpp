#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "serialization/canonical_json.hpp"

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
