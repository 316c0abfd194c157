/*
 * Tests the event-driven JSON reader by running texts through a handler that records each
 * callback, then comparing that record, or the error text, with an expected line. Recorder turns
 * each event into a short token and appends it to one space-separated string. It also checks that
 * any string view marked as input really lies inside the parsed text. events() wraps parse and
 * returns either that record or "error: " plus the error text. Parameterised suites cover
 * structure, numbers, strings and errors with their positions; the remaining tests probe the
 * block-wise string scan at every offset, the nesting budget, handlers that stop the parse, and a
 * Reader reused across parses.
 */
#include "velmora/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using velmora::json::Status;
using velmora::json::Storage;

// Records the events as one line of text, to compare against expectations.
// Strings are tagged by where their bytes live: s'…' / k'…' point into the input,
// e'…' / K'…' into the scratch buffer.
class Recorder : public velmora::json::Handler {
 public:
  // Grows one token per event; empty until the first event, so add() puts a space only between
  // tokens.
  std::string out;
  // Must be set to the very text handed to parse, because text() checks input-stored views against
  // it; views stored in scratch are never checked against it.
  std::string_view input;
  Status null() override { return add("null"); }
  Status boolean(bool v) override { return add(v ? "true" : "false"); }
  Status u64(std::uint64_t v) override { return add("u" + std::to_string(v)); }
  Status i64(std::int64_t v) override { return add("i" + std::to_string(v)); }
  // %.17g prints enough digits to round-trip any double, so the expectations show the exact value
  // read, such as f0.10000000000000001 for 0.1, and a negative zero shows as f-0.
  Status f64(double v) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "f%.17g", v);
    return add(buf);
  }
  // The tag tells the two storages apart: s for a view into the input, e for bytes decoded into
  // scratch.
  Status string(std::string_view v, Storage s) override { return text(s == Storage::input ? "s" : "e", v, s); }
  Status begin_array() override { return add("["); }
  // The count is the number of elements, so "[ 1 , [ ] , { } ]" ends with ]3.
  Status end_array(std::size_t n) override { return add("]" + std::to_string(n)); }
  Status begin_object() override { return add("{"); }
  // k marks a key viewed in the input and K a key decoded into scratch, mirroring s and e for
  // values.
  Status key(std::string_view k, Storage s) override { return text(s == Storage::input ? "k" : "K", k, s); }
  // The count is the number of members reported, repeated keys included: {"a":1,"a":2} closes with
  // }2.
  Status end_object(std::size_t n) override { return add("}" + std::to_string(n)); }

 private:
  // Checks where the bytes live before recording, so a wrong Storage tag fails the test even when
  // the text is correct.
  Status text(const char* tag, std::string_view v, Storage s) {
    // A view marked as input must really lie inside the input.
    if (s == Storage::input) {
      EXPECT_TRUE(v.data() >= input.data() && v.data() + v.size() <= input.data() + input.size());
    }
    return add(tag + ("'" + std::string(v) + "'"));
  }
  // Returns a default Status, which lets the parse go on; Stopper overrides this by returning a
  // stop Status instead.
  Status add(const std::string& s) {
    if (!out.empty()) out += ' ';
    out += s;
    return {};
  }
};

// Events recorded before an error are dropped; only the error text comes back then.
std::string events(std::string_view text) {
  Recorder r;
  r.input = text;
  // A result that tests true is a failure, carrying the message and position that text() formats.
  if (auto err = velmora::json::parse(text, r)) return "error: " + err->text();
  return r.out;
}

// One parameter of the Events suites: the input text and the line events() must return.
struct Case {
  std::string text;
  std::string expected;  // the events, or "error: " and the error text
};

// Bytes outside printable ASCII are shown as \xNN, so that test output stays plain text.
void PrintTo(const Case& c, std::ostream* os) {
  // gtest finds PrintTo through argument lookup and uses it to name each parameter; the two table
  // lookups print the high and low nibble, so byte 0xc3 shows as \xc3.
  static const char* const hex = "0123456789abcdef";
  *os << '`';
  // Iterating as unsigned char keeps bytes above 0x7f from going negative before the range test
  // and the shifts.
  for (unsigned char b : c.text) {
    if (b >= 0x20 && b < 0x7f) {
      *os << static_cast<char>(b);
    } else {
      *os << "\\x" << hex[b >> 4] << hex[b & 15];
    }
  }
  *os << '`';
}

class Events : public testing::TestWithParam<Case> {};

// Runs once for every Case of every suite instantiated below.
TEST_P(Events, Match) { EXPECT_EQ(events(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Structure, Events, testing::Values(
    Case{"null", "null"},
    Case{" \t\r\n true \n", "true"},
    Case{"false", "false"},
    Case{"[]", "[ ]0"},
    Case{"{}", "{ }0"},
    Case{"[ 1 , [ ] , { } ]", "[ u1 [ ]0 { }0 ]3"},
    Case{R"({"a":{"b":[null]},"c":false})", "{ k'a' { k'b' [ null ]1 }1 k'c' false }2"},
    // Repeated keys are all reported, in input order.
    Case{R"({"a":1,"a":2})", "{ k'a' u1 k'a' u2 }2"}));

// Integers that fit an unsigned 64-bit value come out as u, negatives that fit a signed one as i,
// and everything else as f. So -0 is f, and 18446744073709551616, one past the unsigned maximum,
// falls back to a double. Underflow reads as zero keeping the sign, while overflow is an error
// (see NumberErrors).
INSTANTIATE_TEST_SUITE_P(Numbers, Events, testing::Values(
    Case{"0", "u0"},
    Case{"-0", "f-0"},
    Case{"-0.0", "f-0"},
    Case{"18446744073709551615", "u18446744073709551615"},
    Case{"18446744073709551616", "f1.8446744073709552e+19"},
    Case{"-9223372036854775808", "i-9223372036854775808"},
    Case{"-9223372036854775809", "f-9.2233720368547758e+18"},
    Case{"123456789012345678901234567890", "f1.2345678901234568e+29"},
    Case{"1.5", "f1.5"},
    Case{"1e2", "f100"},
    Case{"1E+2", "f100"},
    Case{"2.5e-3", "f0.0025000000000000001"},
    Case{"0.1", "f0.10000000000000001"},
    Case{"1.7976931348623157e308", "f1.7976931348623157e+308"},
    Case{"4.9e-324", "f4.9406564584124654e-324"},
    Case{"1e-400", "f0"},
    Case{"-1e-400", "f-0"},
    Case{"1e-99999999999", "f0"},
    Case{"0e99999999999", "f0"},
    Case{"0.000e400", "f0"},
    Case{"1e00000000000000000002", "f100"},
    Case{"[-1,2]", "[ i-1 u2 ]2"}));

INSTANTIATE_TEST_SUITE_P(Strings, Events, testing::Values(
    Case{R"("")", "s''"},
    Case{R"("plain")", "s'plain'"},
    Case{"\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"", "s'caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f'"},
    Case{R"("a\"b\\c\/d\be\ff\ng\rh\ti")", "e'a\"b\\c/d\be\ff\ng\rh\ti'"},
    Case{R"("\u00e9\u20AC")", "e'\xc3\xa9\xe2\x82\xac'"},
    Case{R"("\uD83D\uDE00")", "e'\xf0\x9f\x98\x80'"},
    Case{R"("\udbff\udfff")", "e'\xf4\x8f\xbf\xbf'"},
    Case{std::string("\"\\u0000\"", 8), std::string("e'\0'", 4)},
    Case{R"({"k\n":"v","w":"x\ty"})", "{ K'k\n' s'v' k'w' e'x\ty' }2"}));

// Positions: 1-based line, column in bytes up to and including the offending byte
// (or up to the end of the text).
INSTANTIATE_TEST_SUITE_P(SyntaxErrors, Events, testing::Values(
    Case{"", "error: EOF while parsing a value at line 1 column 0"},
    Case{"   ", "error: EOF while parsing a value at line 1 column 3"},
    Case{"\n", "error: EOF while parsing a value at line 2 column 0"},
    Case{"[", "error: EOF while parsing a list at line 1 column 1"},
    Case{"[1", "error: EOF while parsing a list at line 1 column 2"},
    Case{"[1,", "error: EOF while parsing a value at line 1 column 3"},
    Case{"[1,]", "error: trailing comma at line 1 column 4"},
    Case{"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
    Case{"[,1]", "error: expected value at line 1 column 2"},
    Case{"[1}", "error: expected `,` or `]` at line 1 column 3"},
    Case{"{", "error: EOF while parsing an object at line 1 column 1"},
    Case{R"({"a")", "error: EOF while parsing an object at line 1 column 4"},
    Case{R"({"a":)", "error: EOF while parsing a value at line 1 column 5"},
    Case{R"({"a" 1})", "error: expected `:` at line 1 column 6"},
    Case{R"({"a":1,})", "error: trailing comma at line 1 column 8"},
    Case{R"({"a":1,)", "error: EOF while parsing a value at line 1 column 7"},
    Case{R"({"a":1 "b":2})", "error: expected `,` or `}` at line 1 column 8"},
    Case{R"({"a":1])", "error: expected `,` or `}` at line 1 column 7"},
    Case{"{1:2}", "error: key must be a string at line 1 column 2"},
    Case{"{,}", "error: key must be a string at line 1 column 2"},
    Case{R"({"a":1,2})", "error: key must be a string at line 1 column 8"},
    Case{"[1]]", "error: trailing characters at line 1 column 4"},
    Case{"1 2", "error: trailing characters at line 1 column 3"},
    Case{"truex", "error: trailing characters at line 1 column 5"},
    Case{"nul", "error: EOF while parsing a value at line 1 column 3"},
    Case{"nulx", "error: expected ident at line 1 column 4"},
    Case{"[true false]", "error: expected `,` or `]` at line 1 column 7"},
    Case{"True", "error: expected value at line 1 column 1"},
    Case{"\xef\xbb\xbf{}", "error: expected value at line 1 column 1"},
    Case{"\f1", "error: expected value at line 1 column 1"},
    Case{"[\n  1,\n  ]", "error: trailing comma at line 3 column 3"},
    Case{"{\"a\":\n tru}", "error: expected ident at line 2 column 5"}));

// Running out of text inside a number reports EOF, while a wrong byte is an invalid number at that
// byte: "1." stops at column 2, "1.x" fails at column 3.
INSTANTIATE_TEST_SUITE_P(NumberErrors, Events, testing::Values(
    Case{"-", "error: EOF while parsing a value at line 1 column 1"},
    Case{"-a", "error: invalid number at line 1 column 2"},
    Case{"01", "error: invalid number at line 1 column 2"},
    Case{"-01", "error: invalid number at line 1 column 3"},
    Case{"1.", "error: EOF while parsing a value at line 1 column 2"},
    Case{"1.x", "error: invalid number at line 1 column 3"},
    Case{"[1.]", "error: invalid number at line 1 column 4"},
    Case{"1e", "error: EOF while parsing a value at line 1 column 2"},
    Case{"1e+", "error: EOF while parsing a value at line 1 column 3"},
    Case{"1ex", "error: invalid number at line 1 column 3"},
    Case{".5", "error: expected value at line 1 column 1"},
    Case{"+1", "error: expected value at line 1 column 1"},
    Case{"1e400", "error: number out of range at line 1 column 5"},
    Case{"-1e400", "error: number out of range at line 1 column 6"},
    Case{"[1.7976931348623159e308]", "error: number out of range at line 1 column 23"},
    Case{"1000e306", "error: number out of range at line 1 column 8"},
    // An exponent past the 32-bit range is cut short at the digit that overflows.
    Case{"[1e99999999999]", "error: number out of range at line 1 column 13"}));

// Raw control bytes fail at the byte itself, whereas bad UTF-8 is reported at the closing quote:
// "\"\xff\"" fails at column 3, not 2.
INSTANTIATE_TEST_SUITE_P(StringErrors, Events, testing::Values(
    Case{R"("abc)", "error: EOF while parsing a string at line 1 column 4"},
    Case{"\"a\nb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    Case{"\"a\x01\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    Case{std::string("\"\0\"", 3), "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
    Case{R"("\x")", "error: invalid escape at line 1 column 3"},
    Case{R"("\)", "error: EOF while parsing a string at line 1 column 2"},
    Case{R"("\u12")", "error: EOF while parsing a string at line 1 column 6"},
    Case{R"(["\u12G4"])", "error: invalid escape at line 1 column 8"},
    Case{R"("\uDC00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
    Case{R"("\uD800")", "error: unexpected end of hex escape at line 1 column 8"},
    Case{R"("\uD800x")", "error: unexpected end of hex escape at line 1 column 8"},
    Case{R"("\uD800\n")", "error: unexpected end of hex escape at line 1 column 9"},
    Case{R"("\uD800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
    Case{R"("\uD800\uD800")", "error: lone leading surrogate in hex escape at line 1 column 13"},
    Case{R"("\uD800)", "error: EOF while parsing a string at line 1 column 7"},
    Case{"\"\xff\"", "error: invalid unicode code point at line 1 column 3"},
    Case{"\"ab\xc3\"", "error: invalid unicode code point at line 1 column 5"},
    Case{"\"\xc0\xaf\"", "error: invalid unicode code point at line 1 column 4"},
    Case{"\"\xed\xa0\x80\"", "error: invalid unicode code point at line 1 column 5"},
    Case{"\"\xf4\x90\x80\x80\"", "error: invalid unicode code point at line 1 column 6"},
    Case{"\"\\n\xff\"", "error: invalid unicode code point at line 1 column 5"},
    Case{"{\"\xff\":1}", "error: invalid unicode code point at line 1 column 4"},
    // The end of the text is found before the bad byte is reported.
    Case{"\"\xff", "error: EOF while parsing a string at line 1 column 2"}));

// Strings are scanned several bytes at a time; every kind of special byte must be
// found wherever it falls inside or across those blocks.
TEST(JsonReader, SpecialBytesAtEveryOffset) {
  // Forty pad lengths move the special byte through several scan blocks and across their edges.
  for (std::size_t k = 0; k < 40; ++k) {
    const std::string pad(k, 'a');
    // The quote is column 1 and the pad fills columns 2 to k+1, so the control byte sits at column
    // k+2; k=0 gives column 2.
    const std::string col = std::to_string(k + 2);
    EXPECT_EQ(events("\"" + pad + "\"  "), "s'" + pad + "'") << k;
    EXPECT_EQ(events("\"" + pad + "\\n" + pad + "\""), "e'" + pad + "\n" + pad + "'") << k;
    EXPECT_EQ(events("\"" + pad + "\xc3\xa9" + pad + "\""), "s'" + pad + "\xc3\xa9" + pad + "'") << k;
    EXPECT_EQ(events("\"" + pad + "\x1f" + pad + "\""),
              "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + col)
        << k;
    // The error lands on the closing quote at column 2k+3 (k=0 gives 3), after both pads, matching
    // the later report of bad UTF-8.
    EXPECT_EQ(events("\"" + pad + "\x80" + pad + "\""),
              "error: invalid unicode code point at line 1 column " + std::to_string(2 * k + 3))
        << k;
    // 0x7f lies outside the JSON control range and must pass unescaped even though it is not
    // printable.
    EXPECT_EQ(events("\"" + pad + "\x7f" + pad + "\""), "s'" + pad + "\x7f" + pad + "'") << k;
  }
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// 127 levels is the deepest text that reads, and the 128th opening fails.
TEST(JsonReader, NestingBudget) {
  // Each {"a": opens one level, so this nests 127 objects.
  const std::string objects127 = repeat("{\"a\":", 127) + "0" + repeat("}", 127);
  // The outer bracket plus 63 pairs of [{ makes 1 + 126 = 127 levels.
  const std::string mixed127 = "[" + repeat("[{\"a\":", 63) + "0" + repeat("}]", 63) + "]";
  // 126 brackets plus the inner [0], [1] and {} reach level 127 three times in a row.
  const std::string wide127 = repeat("[", 126) + "[0],[1],{}" + repeat("]", 126);
  const struct {
    std::string text;
    const char* error;  // empty when the text must read
  } cases[] = {
      {repeat("[", 127) + repeat("]", 127), ""},
      {objects127, ""},
      {mixed127, ""},
      // Depth is given back on close: siblings at the deepest level are fine.
      {wide127, ""},
      {repeat("[", 128) + repeat("]", 128), "recursion limit exceeded at line 1 column 128"},
      {"[" + objects127 + "]", "recursion limit exceeded at line 1 column 632"},
      {"[" + mixed127 + "]", "recursion limit exceeded at line 1 column 376"},
      {"[\n" + repeat("[", 127), "recursion limit exceeded at line 2 column 127"},
      // Millions of open brackets end at the budget, not on the stack.
      {repeat("[", 5'000'000), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    Recorder r;
    r.input = c.text;
    auto err = velmora::json::parse(c.text, r);
    // The input is cut to 40 bytes in the message, so the five-million-byte case does not flood
    // the output.
    EXPECT_EQ(err ? err->text() : "", c.error) << c.text.substr(0, 40);
  }
}

// A handler that stops at a chosen event; the parse fails with its message and the
// position just after the token reported.
class Stopper : public Recorder {
 public:
  // The name of the event at which to return a stop; no other event stops.
  std::string at;
  Status u64(std::uint64_t v) override { return stop_if("u64", Recorder::u64(v)); }
  Status string(std::string_view v, Storage s) override { return stop_if("string", Recorder::string(v, s)); }
  Status begin_object() override { return stop_if("begin_object", Recorder::begin_object()); }
  Status end_array(std::size_t n) override { return stop_if("end_array", Recorder::end_array(n)); }
  Status key(std::string_view k, Storage s) override { return stop_if("key", Recorder::key(k, s)); }

 private:
  // Recorder runs first, so the stopping event is still recorded, which is why each "seen" ends
  // with that event's token.
  Status stop_if(const char* event, Status s) {
    return at == event ? Status::stop(std::string("stopped at ") + event) : s;
  }
};

TEST(JsonReader, HandlerStopsTheParse) {
  const std::string text = "[1,\n {\"key\": \"v\"}, []]";
  const struct {
    const char* at;
    const char* error;
    const char* seen;
  } cases[] = {
      {"u64", "stopped at u64 at line 1 column 2", "[ u1"},
      {"begin_object", "stopped at begin_object at line 2 column 2", "[ u1 {"},
      {"key", "stopped at key at line 2 column 7", "[ u1 { k'key'"},
      {"string", "stopped at string at line 2 column 12", "[ u1 { k'key' s'v'"},
      {"end_array", "stopped at end_array at line 2 column 17", "[ u1 { k'key' s'v' }1 [ ]0"},
  };
  for (const auto& c : cases) {
    Stopper h;
    h.input = text;
    h.at = c.at;
    auto err = velmora::json::parse(text, h);
    ASSERT_TRUE(err) << c.at;
    EXPECT_EQ(err->text(), c.error);
    EXPECT_EQ(h.out, c.seen);
  }
}

// One Reader parses several texts, each with escapes; the last parse must show only its own
// decoded strings, so no bytes from an earlier parse may show through.
TEST(JsonReader, ReaderReusesScratchAcrossParses) {
  velmora::json::Reader reader;
  for (const char* text : {R"("a\nb")", R"(["x\t", "plain", "y\\"])", R"("\u00e9")"}) {
    Recorder r;
    r.input = text;
    EXPECT_FALSE(reader.parse(text, r)) << text;
  }
  // input is left unset here because both strings carry escapes and are reported from scratch,
  // which text() does not check.
  Recorder r;
  EXPECT_FALSE(reader.parse(R"(["x\t", "y\\"])", r));
  EXPECT_EQ(r.out, "[ e'x\t' e'y\\' ]2");
}

// An Error built from a message alone has no position, and text() then omits the line and column
// suffix.
TEST(JsonReader, ErrorWithoutPositionShowsMessageOnly) {
  velmora::json::Error e{"invalid type: null, expected a string"};
  EXPECT_FALSE(e.has_position());
  EXPECT_EQ(e.text(), "invalid type: null, expected a string");
}

}  // namespace
