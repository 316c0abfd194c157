// Feeds arbitrary bytes to the JMESPath parser and evaluator: the text up to the first line feed
// is the expression, the rest a JSON document (a fixed document when the rest does not read).
// The expression is compiled against the module's runtime (standard and custom functions) and
// searched against the parameter object {"input": document, "map": 3, "output": null}, with an
// interrupt hook that stops a search at its 10th question (after about 40,000 steps): nested
// projections can ask for more steps than any run has time for. What must hold for every input:
// - no crash, undefined behaviour or leak (the sanitizers);
// - a parse failure is a parse error whose position lies inside the expression;
// - compiling the same text again gives the same outcome, and searching one compiled expression
//   twice gives the same result or the same error (nothing in a search changes the expression);
// - a runtime failure is not reported as a parse error;
// - a result nests less deeply than the depth budget and weighs no more than the size budget
//   (a search that would build more fails instead), and, when the expression is valid UTF-8 (as
//   every text from Python is), its JSON text reads back and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/encoding/utf8.hpp"
#include "velmora/jmespath/jmespath.hpp"

namespace jp = velmora::jmespath;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "jmespath fuzz: %s\n", what);
  std::abort();
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (velmora::encoding::decode_utf8(s, i) < 0) return false;
  return true;
}

// The outcome of a search as one comparable text.
std::string outcome(const jp::Result<jp::Value>& r) {
  return r.ok() ? "ok " + jp::to_json_text(r.value()) : "error " + r.error().to_string();
}

const jp::Value& fallback_document() {
  static const jp::Value doc =
      jp::from_json(R"({"a": [1, -2.5, "x", null, true, {"b": [3, 4]}], "c": {"d": "e", "f": [[1, 2], [3]]},)"
                    R"( "n": 18446744073709551615, "s": "\u00e9t\u00e9"})")
          .value();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view source = input.substr(0, newline);
  jp::Value document = fallback_document();
  if (newline != std::string_view::npos) {
    jp::Result<jp::Value> read = jp::from_json(input.substr(newline + 1));
    if (read.ok()) document = read.value();
  }

  const jp::Runtime& runtime = jp::shared_runtime();
  jp::Result<jp::Expression> compiled = runtime.compile(source);
  jp::Result<jp::Expression> again = runtime.compile(source);
  if (compiled.ok() != again.ok()) fail("compiling twice disagrees");
  if (!compiled.ok()) {
    const jp::Error& e = compiled.error();
    if (!e.is_parse_error()) fail("a compile failure is not a parse error");
    if (e.offset() > code_points(source)) fail("parse error position outside the expression");
    if (e.to_string() != again.error().to_string()) fail("compiling twice gives different errors");
    return 0;
  }

  const jp::Value params = jp::parameter_object(document, jp::Value(), 3);
  auto search = [&] {
    int polls = 0;
    jp::SearchOptions options;
    options.interrupt = [&polls] { return ++polls == 10; };
    return jp::search_jmespath(compiled.value(), params, options);
  };
  jp::Result<jp::Value> first = search();
  jp::Result<jp::Value> second = search();
  const std::string text = outcome(first);
  if (text != outcome(second)) fail("searching twice gives different outcomes");
  if (!first.ok()) {
    if (first.error().is_parse_error()) fail("a runtime failure is reported as a parse error");
    return 0;
  }
  const jp::Value& result = first.value();
  if (result.depth() >= jp::kMaxValueDepth) fail("result nested beyond the value budget");
  if (result.weight() > jp::kMaxSearchValues) fail("result larger than the size budget");
  // Raw strings of an expression that is not UTF-8 make strings the JSON reader refuses.
  if (!valid_utf8(source)) return 0;
  const std::string json = jp::to_json_text(result);
  jp::Result<jp::Value> reread = jp::from_json(json);
  if (!reread.ok()) {
    // Only values nested beyond the JSON reader's own budget may fail to read back.
    if (result.depth() < 128) fail("a result's JSON text does not read back");
    return 0;
  }
  if (jp::to_json_text(reread.value()) != json) fail("a result's JSON text changes when read back");
  return 0;
}
