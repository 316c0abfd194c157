#include "velmora/json/value.hpp"
#include "velmora/json/writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;

Value parse(std::string_view text) {
  Value v;
  auto err = velmora::json::parse_value(text, v);
  EXPECT_FALSE(err) << text << ": " << err->text();
  return v;
}

TEST(JsonValue, ReadsKindsAndNumberClasses) {
  const Value v = parse(R"([null,true,0,18446744073709551615,-1,-9223372036854775808,-0,1.0,"s",[],{}])");
  using K = Value::Kind;
  const K kinds[] = {K::null, K::boolean, K::u64, K::u64, K::i64, K::i64, K::f64, K::f64, K::string, K::array, K::object};
  ASSERT_EQ(v.as_array().size(), std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(v.as_array()[i].kind(), kinds[i]) << i;
  EXPECT_EQ(v.as_array()[3].as_u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(v.as_array()[5].as_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(std::signbit(v.as_array()[6].as_f64()));
  EXPECT_EQ(Value::from_i64(5).kind(), K::u64);
  EXPECT_EQ(Value::from_i64(-5).kind(), K::i64);
}

TEST(JsonValue, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  const Value v = parse(R"({"a":1,"b":2,"a":{"x":[3]},"c":4,"b":5})");
  EXPECT_EQ(velmora::json::write(v), R"({"a":{"x":[3]},"b":5,"c":4})");
  EXPECT_EQ(*v.as_object().find("b"), Value::from_u64(5));
  EXPECT_EQ(v.as_object().find("z"), nullptr);
}

TEST(JsonValue, RepeatedKeysInLargeObjects) {
  // Past a few members the object is searched through its hash index; the result
  // must match a plain ordered model of the same rule.
  std::string text = "{";
  std::vector<std::string> order;
  std::map<std::string, int> last;
  for (int i = 0; i < 2000; ++i) {
    const std::string key = "k" + std::to_string((i * 7919) % 613);
    if (!last.count(key)) order.push_back(key);
    last[key] = i;
    text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
  }
  text += "}";
  const Value v = parse(text);
  const Object& o = v.as_object();
  ASSERT_EQ(o.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(o[i].key, order[i]);
    EXPECT_EQ(o[i].value, Value::from_u64(last[order[i]]));
    ASSERT_NE(o.find(order[i]), nullptr);
    EXPECT_EQ(o.find(order[i]), &o[i].value);
  }
  EXPECT_EQ(o.find("k613"), nullptr);
  // Taking the members apart hands them over in order and leaves an empty object.
  Value taken = v;
  auto members = taken.as_object().take_members();
  ASSERT_EQ(members.size(), order.size());
  EXPECT_EQ(members.back().key, order.back());
  EXPECT_TRUE(taken.as_object().empty());
  EXPECT_EQ(taken.as_object().find(order[0]), nullptr);
  // A copy keeps working lookups, and so does an object grown after copying.
  Value copy = v;
  Object& c = copy.as_object();
  c.set(std::string("new"), Value(true));
  c.set(std::string_view("k0"), Value(false));
  EXPECT_EQ(c.size(), o.size() + 1);
  EXPECT_EQ(*c.find("k0"), Value(false));
  EXPECT_EQ(c[0].key, "k0");
  EXPECT_EQ(*o.find("k0"), Value::from_u64(last["k0"]));
}

TEST(JsonValue, RepeatedKeysInSmallObjects) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // Keys alike in their first eight bytes, or in length, are still told apart.
      {R"({"abcdefghX":1,"abcdefghY":2,"abcdefghX":3})", R"({"abcdefghX":3,"abcdefghY":2})"},
      {R"({"ab":1,"ba":2,"ab":3,"":4,"":5})", R"({"ab":3,"ba":2,"":5})"},
      // An escaped key equals its plain spelling.
      {R"({"a\u0062":1,"ab":2,"x\nabcdefghij":3,"x\u000aabcdefghij":4})", R"({"ab":2,"x\nabcdefghij":4})"},
      // A repeated key may bring or replace a container; the others keep their order.
      {R"({"k":[1],"m":{"a":1,"a":[2]},"k":{"z":[]},"n":[{}],"m":true})", R"({"k":{"z":[]},"m":true,"n":[{}]})"},
      {R"([{"a":1,"a":2},{"a":3},[{"b":1,"b":{"c":1,"c":2}}]])", R"([{"a":2},{"a":3},[{"b":{"c":2}}]])"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora::json::write(parse(c.in)), c.out) << c.in;
  // Objects of 16 and 17 members, either side of the size searched without an index.
  for (int n : {16, 17}) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i % 15) + "\":" + std::to_string(i) + ",";
    text.back() = '}';
    const Value v = parse(text);
    ASSERT_EQ(v.as_object().size(), 15u) << n;
    EXPECT_EQ(*v.as_object().find("k0"), Value::from_u64(15)) << n;
    EXPECT_EQ(*v.as_object().find("k1"), Value::from_u64(n == 17 ? 16 : 1)) << n;
  }
}

// Floats of few digits take a shorter road than the full conversion; both must give the same
// double for every number.
TEST(JsonValue, FloatsReadAsTheFullConversion) {
  auto check = [](const std::string& text) {
    double expected = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_TRUE(res.ec == std::errc() && res.ptr == text.data() + text.size()) << text;
    const Value v = parse(text);
    ASSERT_TRUE(v.is_number()) << text;
    if (v.kind() != Value::Kind::f64) return;  // an integer of the text's own class
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v.as_f64()), std::bit_cast<std::uint64_t>(expected)) << text;
  };
  for (const char* text : {"0.0", "-0.0", "-0", "0.1", "9007199254740992.0", "9007199254740993.0", "9007199254740995e0",
                           "1e22", "1e23", "-1e-22", "1e-23", "4503599627370497.5", "1234567890123456789e-3",
                           "12345678901234567890e-3", "0.30000000000000004", "2.2250738585072014e-308", "5e-324",
                           "1.7976931348623157e308", "8.98846567431158e307", "123456.789e3", "0.000000000000000000001"}) {
    check(text);
  }
  std::uint64_t state = 42;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (int i = 0; i < 100000; ++i) {
    // 1 to 21 digits with the point anywhere (or nowhere) and an exponent now and then.
    const std::size_t digits = 1 + next() % 21;
    std::string text = next() % 2 ? "-" : "";
    std::string body = std::to_string(1 + next() % 9);
    while (body.size() < digits) body += static_cast<char>('0' + next() % 10);
    const std::size_t point = next() % (digits + 1);
    if (point == 0) {
      text += "0." + body;
    } else if (point < digits) {
      text += body.substr(0, point) + "." + body.substr(point);
    } else {
      text += body + ".0";
    }
    if (next() % 3 == 0) text += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
    check(text);
  }
}

// The arrays and objects of a parsed document share chunks of memory; each part must stay its
// own all the same.
TEST(JsonValue, PartsOfADocumentLiveOnTheirOwn) {
  std::vector<Value> parts;
  std::vector<std::string> expected;
  std::string numbers;  // "0,1,...,99"
  for (int i = 0; i < 100; ++i) numbers += (i ? "," : "") + std::to_string(i);
  std::string wide = "1";  // ten thousand elements: a block too large to share a chunk
  for (int i = 1; i < 10000; ++i) wide += ",1";
  for (int round = 0; round < 50; ++round) {
    std::string text = "{\"list\":[";
    for (int i = 0; i < 200; ++i) {
      text += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(round * 1000 + i) + ",\"s\":[\"a long enough text\"]}";
    }
    text += "],\"wide\":[" + wide + "]}";
    Value doc = parse(text);
    ASSERT_EQ(doc.as_object().find("wide")->as_array().size(), 10000u);
    // One element moved out and its array grown past its room; the rest dropped with the document.
    parts.push_back(std::move(doc.as_object().find("list")->as_array()[round % 200]));
    Array grown = std::move(parts.back().as_object().find("s")->as_array());
    for (int i = 0; i < 100; ++i) grown.push_back(Value::from_u64(i));
    parts.back().as_object().set(std::string_view("s"), Value(std::move(grown)));
    expected.push_back("{\"n\":" + std::to_string(round * 1000 + round % 200) + ",\"s\":[\"a long enough text\"," +
                       numbers + "]}");
  }
  // Freed on another thread, in another order than they were made.
  std::thread([&] {
    for (std::size_t i = parts.size(); i-- > 0;) {
      ASSERT_EQ(velmora::json::write(parts[i]), expected[i]) << i;
      parts[i] = Value();
    }
  }).join();
}

TEST(JsonValue, WritesCompactText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {" [ 1 , -2 , { \"a\" : null } , true , false ] ", R"([1,-2,{"a":null},true,false])"},
      {"[1.0, -0.0, 0.1, 1e16, 1.5e-7, 2.5, 1e300, 123456.789]",
       "[1.0,-0.0,0.1,1e+16,1.5e-07,2.5,1e+300,123456.789]"},
      {"[18446744073709551615, -9223372036854775808]", "[18446744073709551615,-9223372036854775808]"},
      {R"("q\" b\\ \/ \b\f\n\r\t \u0001\u001f \u00e9")", "\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f \xc3\xa9\""},
      {"[[],{},[[]]]", "[[],{},[[]]]"},
  };
  for (const auto& c : cases) {
    const std::string text = velmora::json::write(parse(c.in));
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(parse(text), parse(c.in)) << "write must read back the same value: " << c.in;
  }
  EXPECT_EQ(velmora::json::write(Value::from_f64(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(velmora::json::write(Value::from_f64(std::nan(""))), "null");
}

TEST(JsonValue, DeepEquality) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"({"a":1,"b":[true,null]})", R"({"b":[true,null],"a":1})", true},
      {"[1,2]", "[2,1]", false},
      {"1", "1.0", false},
      {"-1", "-1.0", false},
      {"0.0", "-0.0", true},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"({"a":1})", R"({"b":1})", false},
      {R"({"a":[{"b":"x"}]})", R"({"a":[{"b":"y"}]})", false},
      {R"([[[]]])", R"([[{}]])", false},
      {R"("a")", R"("a")", true},
      {"null", "false", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.a) == parse(c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(parse(c.b) == parse(c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(JsonValue, ParseFailureLeavesNull) {
  Value v(std::string("old"));
  auto err = velmora::json::parse_value("[1,\n{\"a\" 2}]", v);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "expected `:` at line 2 column 6");
  EXPECT_TRUE(v.is_null());
}

TEST(JsonValue, CopiesAreIndependent) {
  Value a = parse(R"({"list":[1,{"s":"text"}]})");
  Value b = a;
  b.as_object().find("list")->as_array()[1].as_object().set(std::string_view("s"), Value("other"));
  EXPECT_EQ(velmora::json::write(a), R"({"list":[1,{"s":"text"}]})");
  EXPECT_EQ(velmora::json::write(b), R"({"list":[1,{"s":"other"}]})");
  // Assigning a value its own element must not free the element first.
  a = std::move(a.as_object().find("list")->as_array()[1]);
  EXPECT_EQ(velmora::json::write(a), R"({"s":"text"})");
  b = b;
  EXPECT_EQ(velmora::json::write(b), R"({"list":[1,{"s":"other"}]})");
}

// Values built in code can nest far deeper than any text may; every walk over them
// must still end without exhausting the call stack.
TEST(JsonValue, VeryDeepValuesDoNotRecurse) {
  constexpr int kDepth = 1'000'000;
  Value deep;
  for (int i = 0; i < kDepth; ++i) {
    Value outer{Array()};
    if (i % 2) {
      outer.as_array().push_back(std::move(deep));
    } else {
      Object o;
      o.set(std::string("k"), std::move(deep));
      outer = Value(std::move(o));
    }
    deep = std::move(outer);
  }
  Value copy = deep;
  EXPECT_TRUE(copy == deep);
  copy.as_array().push_back(Value(true));
  EXPECT_FALSE(copy == deep);
  const std::string text = velmora::json::write(deep);
  EXPECT_EQ(text.size(), std::size_t{kDepth / 2} * 8 + 4);
  EXPECT_EQ(text.substr(0, 8), R"([{"k":[{)");
}

}  // namespace

namespace {

// The escaping rule one byte at a time, to hold the block-wise scan against.
std::string escaped_bytewise(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\b') out += "\\b";
    else if (c == '\f') out += "\\f";
    else if (c < 0x20) out += std::string("\\u00") + kHex[c >> 4] + kHex[c & 0xF];
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

// Every byte that needs an escape, and the bytes around the thresholds of the block-wise
// test, at every place of texts longer and shorter than one block.
TEST(JsonWriter, BlockwiseEscapeScanMatchesTheByteRule) {
  const unsigned char probes[] = {0x00, 0x01, 0x08, 0x1F, 0x20, 0x21, '"', 0x23, 0x5B, '\\', 0x5D,
                                  0x7F, 0x80, 0x9F, 0xA0, 0xDC, 0xFF};
  for (std::size_t length : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 64u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (unsigned char probe : probes) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(probe);
        std::string out = "x";
        velmora::json::append_string(out, text);
        ASSERT_EQ(out, "x" + escaped_bytewise(text)) << "length " << length << " at " << at << " byte " << int(probe);
        const bool clean = probe >= 0x20 && probe != '"' && probe != '\\';
        EXPECT_EQ(velmora::json::unescaped_prefix(text), clean ? length : at);
      }
    }
  }
  // Texts dense with escapes, across the pieces the writer escapes in.
  std::uint64_t state = 7;
  for (std::size_t length : {5u, 40u, 255u, 256u, 257u, 1000u, 5000u}) {
    std::string text(length, 'a');
    for (char& c : text) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      c = static_cast<char>(probes[(state >> 33) % sizeof(probes)]);
    }
    std::string out = "x";
    velmora::json::append_string(out, text);
    ASSERT_EQ(out, "x" + escaped_bytewise(text)) << "length " << length;
  }
  // Escapes at every density in texts of every length up to three blocks, written into exactly
  // the room promised.
  for (std::size_t length = 0; length <= 48; ++length) {
    for (unsigned density : {1u, 2u, 3u, 8u}) {
      std::string text(length, 'a');
      for (char& c : text) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        if ((state >> 40) % density == 0) c = static_cast<char>(probes[(state >> 33) % sizeof(probes)]);
      }
      std::string room(velmora::json::escaped_room(length), '\0');
      const char* end = velmora::json::write_escaped(room.data(), text);
      const std::string expected = escaped_bytewise(text);
      ASSERT_EQ(std::string(static_cast<const char*>(room.data()), end), expected.substr(1, expected.size() - 2)) << "length " << length;
    }
  }
}

}  // namespace
