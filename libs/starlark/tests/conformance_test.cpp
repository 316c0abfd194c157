// Runs the public Starlark test files (two sets) chunk by chunk.
//
// A file is split into chunks at lines that are exactly "---"; each chunk runs in a fresh module
// against the standard environment plus the assert helpers below, which fail the chunk through
// an ordinary evaluation error. A line whose code is followed by `### pattern` (or, in the Go
// set, `### "pattern"`) expects the chunk to fail there with an error matching the pattern
// (case-insensitive for the language test suite), raised at that line.
//
// Skip rule: a chunk is skipped when it needs something this dialect does not have: sets,
// `while`, bytes, json, struct, the Go implementation's extra built-ins (chr, ord, codepoints,
// elem_ords, hasfields, module), dialect options (recursion, global reassignment and load
// binding flags), or a module loader (chunks that test `load` itself). Expectations tagged
// `### go:`, `### java:` or `### rust:` carry another implementation's wording: when all three
// tag a statement, the chunk must fail there (the wording is not compared); a statement tagged
// by only some of them is expected to succeed, as the untagged implementations do.
//
// A few chunks are known to fail because the test data encodes behaviour that differs from the
// language specification; they are listed with the reason and must keep failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "velmora/starlark/starlark.hpp"
#include "velmora/testing/conformance.hpp"

namespace fs = std::filesystem;
using namespace velmora::starlark;

namespace {

struct Chunk {
  std::string set;    // "suite" or "go"
  std::string file;   // relative name, e.g. "go/dict.star"
  int index = 0;      // chunk number within the file
  int first_line = 1; // line of the file where the chunk starts
  std::string text;
  std::string name;   // test name
};

[[maybe_unused]] void PrintTo(const Chunk& c, std::ostream* os) { *os << c.file << " chunk " << c.index; }

std::string root() { return velmora::conformance::path("starlark").string(); }

std::vector<Chunk> load_chunks() {
  std::vector<Chunk> out;
  std::string base = root();
  if (!fs::exists(base)) return out;
  std::vector<std::pair<std::string, fs::path>> files;
  for (const char* sub : {"bazelbuild-test_suite/go", "bazelbuild-test_suite/java", "bazelbuild-test_suite/rust",
                          "starlark-go"}) {
    fs::path dir = fs::path(base) / sub;
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".star" || e.path().filename() == "assert.star") continue;
      files.emplace_back(sub, e.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& [sub, path] : files) {
    std::ifstream in(path);
    std::string line, text;
    int lineno = 0, index = 0, first = 1;
    bool go = std::string(sub) == "starlark-go";
    std::string rel = go ? "starlark-go/" + path.filename().string()
                         : std::string(sub).substr(std::string("bazelbuild-test_suite/").size()) + "/" +
                               path.filename().string();
    auto flush = [&]() {
      Chunk c;
      c.set = go ? "go" : "suite";
      c.file = rel;
      c.index = index;
      c.first_line = first;
      c.text = text;
      std::string n = rel + "_" + std::to_string(index);
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      c.name = n;
      out.push_back(std::move(c));
      ++index;
      text.clear();
    };
    while (std::getline(in, line)) {
      ++lineno;
      if (line == "---") {
        flush();
        first = lineno + 1;
        continue;
      }
      text += line + "\n";
    }
    flush();
  }
  return out;
}

// ----- skip rule -----

std::size_t marker(const std::string& line);
std::size_t comment_start(const std::string& line);

// The chunk without its comments, which often mention features only to say they are missing.
std::string code_only(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    std::size_t k = comment_start(line);
    out += (k == std::string::npos ? line : line.substr(0, k)) + "\n";
  }
  return out;
}

std::optional<std::string> skip_reason(const Chunk& chunk) {
  // Dialect options and load expectations are written in comments.
  static const std::vector<std::pair<std::regex, std::string>> raw_rules = {
      {std::regex(R"(option:recursion)"), "needs the recursion option"},
      {std::regex(R"(option:globalreassign)"), "needs the global reassignment option"},
      {std::regex(R"(option:loadbindsglobally)"), "needs the load binding option"},
      {std::regex(R"(load\([^)]*\)\s*###)"), "tests load statements (no module loader here)"},
  };
  for (const auto& [re, why] : raw_rules)
    if (std::regex_search(chunk.text, re)) return why;
  Chunk c = chunk;
  c.text = code_only(chunk.text);
  static const std::vector<std::pair<std::regex, std::string>> rules = {
      {std::regex(R"(\bset\()"), "uses sets"},
      {std::regex(R"(\bbytes\()"), "uses bytes"},
      {std::regex(R"(\bjson\.)"), "uses json"},
      {std::regex(R"(\bstruct\()"), "uses struct"},
      {std::regex(R"(\bhasfields\()"), "uses the Go test suite's hasfields type"},
      {std::regex(R"(\b(chr|ord)\()"), "uses chr/ord, Go extensions"},
      {std::regex(R"(\.(codepoints|codepoint_ords|elem_ords)\()"), "uses Go string extensions"},
      {std::regex(R"(\bfibonacci\b)"), "uses the Go test suite's fibonacci iterable"},
      {std::regex(R"((^|\n)[^\n]*[^.\w'"]assert\b(?![._'"]))"), "tests load statements (no module loader here)"},
      {std::regex(R"(\bmodule\()"), "uses the Go test suite's module type"},
  };
  for (const auto& [re, why] : rules)
    if (std::regex_search(c.text, re)) return why;
  return std::nullopt;
}

// Chunks known to fail, with the reason. Each must keep failing.
const std::map<std::string, std::string>& known_failures() {
  static const std::map<std::string, std::string> m = {
      {"rust_string_star_0",
       "formats `\"%s%s\" % [1, 2]` as if the list were a tuple; the language takes a list as the single "
       "operand of a single conversion"},
  };
  return m;
}

// ----- expectations -----

struct Expectation {
  int line = 0;  // line within the chunk (1-based)
  std::vector<std::string> patterns;
  bool icase = true;
  bool any_error = false;  // the wording belongs to other implementations
};

std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Finds the comment of a line (a '#' outside string literals); npos when absent.
std::size_t comment_start(const std::string& line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char ch = line[i];
    if (quote) {
      if (ch == '\\') ++i;
      else if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '"' || ch == '\'') quote = ch;
    else if (ch == '#') return i;
  }
  return std::string::npos;
}

// Finds "###" outside string literals on a line; npos when absent.
std::size_t marker(const std::string& line) {
  std::size_t i = comment_start(line);
  if (i == std::string::npos || line.compare(i, 3, "###") != 0) return std::string::npos;
  return i;
}

std::optional<Expectation> expectation(const Chunk& c, std::string& code) {
  std::istringstream in(c.text);
  std::string line;
  int n = 0;
  std::optional<Expectation> found;
  std::map<std::string, std::string> tags;  // pending implementation tags
  std::ostringstream out;
  while (std::getline(in, line)) {
    ++n;
    std::size_t m = marker(line);
    if (m != std::string::npos) {
      std::string before = trim(line.substr(0, m));
      std::string pat = trim(line.substr(m + 3));
      static const std::regex tag(R"(^(go|java|rust):\s*(.*)$)");
      std::smatch sm;
      if (std::regex_match(pat, sm, tag)) {
        tags[sm[1]] = trim(sm[2]);
        if (!before.empty()) {
          if (!found && tags.size() == 3) {
            Expectation e;
            e.line = n;
            e.any_error = true;
            found = e;
          }
          tags.clear();
        }
      } else if (!found) {
        if (pat.size() >= 2 && (pat.front() == '"' || pat.front() == '`') && pat.back() == pat.front())
          pat = pat.substr(1, pat.size() - 2);
        Expectation e;
        e.line = n;
        e.patterns.push_back(pat);
        e.icase = c.set == "suite";
        found = e;
      }
      out << line.substr(0, m) << "\n";
      continue;
    }
    std::string t = trim(line);
    if (!t.empty() && t[0] != '#' && !tags.empty()) {
      if (!found && tags.size() == 3) {
        Expectation e;
        e.line = n;
        e.any_error = true;
        found = e;
      }
      tags.clear();
    }
    out << line << "\n";
  }
  code = out.str();
  return found;
}

// The patterns are written for RE2, where a brace that does not start a repetition is literal.
std::string escape_braces(const std::string& p) {
  static const std::regex rep(R"(^\{\d+(,\d*)?\})");
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      out += p.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '{') {
      std::smatch m;
      std::string rest = p.substr(i);
      if (std::regex_search(rest, m, rep)) {
        out += m.str();
        i += m.length() - 1;
        continue;
      }
      out += "\\{";
      continue;
    }
    if (c == '}') {
      out += "\\}";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

bool pattern_matches(const std::string& pattern, const std::string& text, bool icase) {
  try {
    auto flags = std::regex::ECMAScript;
    if (icase) flags |= std::regex::icase;
    return std::regex_search(text, std::regex(escape_braces(pattern), flags));
  } catch (const std::regex_error&) {
    return text.find(pattern) != std::string::npos;
  }
}

// The first line of the logical line (statement) that `line` belongs to: lines inside open
// brackets continue the line that opened them.
int statement_start(const std::string& code, int line) {
  int depth = 0, n = 1, start = 1;
  char quote = 0;
  bool at_line_start = true;
  for (std::size_t i = 0; i < code.size() && n <= line; ++i) {
    char c = code[i];
    if (at_line_start) {
      if (depth == 0) start = n;
      at_line_start = false;
    }
    if (c == '\n') {
      ++n;
      at_line_start = true;
      quote = 0;  // a string ends with its line (triple-quoted strings are not tracked)
      continue;
    }
    if (quote) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '#') {
      while (i + 1 < code.size() && code[i + 1] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return start;
}

// Rewrites a Go-set chunk: the assert module becomes assert_* functions, and its load goes.
std::string adapt_go(std::string code) {
  static const std::regex load(R"(load\(\s*["']assert\.star["'][^)]*\))");
  code = std::regex_replace(code, load, "");
  static const std::regex dot(R"(\bassert\.(\w+))");
  return std::regex_replace(code, dot, "assert_$1");
}

// ----- helpers given to the chunks -----

bool floats_close(double a, double b) {
  if (a == b) return true;
  return std::nextafter(a, b) == b;
}

Globals helpers() {
  GlobalsBuilder b = GlobalsBuilder::standard();
  auto sig = [](std::vector<std::string> names, int required) {
    NativeSignature s;
    for (std::size_t i = 0; i < names.size(); ++i) {
      NativeParam p;
      p.name = names[i];
      p.required = static_cast<int>(i) < required;
      s.params.push_back(p);
    }
    return s;
  };
  auto eq = [](CallContext&, BoundArguments& a) -> Value {
    const Value& x = a.params[0];
    const Value& y = a.params[1];
    if (!equals(x, y)) {
      if ((x.is_float() && y.is_number()) || (y.is_float() && x.is_number())) {
        if (floats_close(*x.to_f64(), *y.to_f64())) return Value();
      }
      CallContext::fail(x.repr() + " != " + y.repr());
    }
    return Value();
  };
  b.add_function("assert_eq", sig({"x", "y"}, 2), eq);
  b.add_function("assert_ne", sig({"x", "y"}, 2), [](CallContext&, BoundArguments& a) -> Value {
    if (equals(a.params[0], a.params[1])) CallContext::fail(a.params[0].repr() + " == " + a.params[1].repr());
    return Value();
  });
  auto truth = [](CallContext&, BoundArguments& a) -> Value {
    if (!a.params[0].truth()) CallContext::fail(a.params[1].is_string() ? std::string(a.params[1].as_string()) : "assertion failed");
    return Value();
  };
  b.add_function("assert_", sig({"cond", "msg"}, 1), truth);
  b.add_function("assert_true", sig({"cond", "msg"}, 1), truth);
  b.add_function("assert_fail", sig({"msg"}, 1), [](CallContext&, BoundArguments& a) -> Value {
    CallContext::fail(a.params[0].str());
  });
  b.add_function("assert_lt", sig({"x", "y"}, 2), [](CallContext&, BoundArguments& a) -> Value {
    if (compare(a.params[0], a.params[1]) >= 0)
      CallContext::fail(a.params[0].str() + " is not less than " + a.params[1].str());
    return Value();
  });
  b.add_function("assert_contains", sig({"x", "y"}, 2), [](CallContext&, BoundArguments& a) -> Value {
    if (!contains(a.params[0], a.params[1]))
      CallContext::fail(a.params[0].str() + " does not contain " + a.params[1].str());
    return Value();
  });
  b.add_function("assert_fails", sig({"f", "pattern"}, 2), [](CallContext& ctx, BoundArguments& a) -> Value {
    auto r = ctx.try_call(a.params[0], {});
    std::string pat(a.params[1].as_string());
    if (r) CallContext::fail("evaluation succeeded unexpectedly (want error matching " + a.params[1].repr() + ")");
    if (!pattern_matches(pat, r.error().message, false))
      CallContext::fail("regular expression (" + pat + ") did not match error (" + r.error().message + ")");
    return Value();
  });
  b.add_function("freeze", sig({"x"}, 1), [](CallContext&, BoundArguments& a) -> Value {
    freeze(a.params[0]);
    return a.params[0];
  });
  return b.build();
}

}  // namespace

namespace {

struct Outcome {
  bool ok = false;
  std::string detail;
  std::string skip;  // set when the chunk turns out to need a missing feature
};

Outcome run_chunk(const Chunk& c) {
  std::string code;
  std::optional<Expectation> exp = expectation(c, code);
  if (c.set == "go") code = adapt_go(code);
  static const Globals globals = helpers();
  Module module;
  auto result = exec(c.file, code, module, globals);
  if (!result && result.error().kind == Error::Kind::Parse) {
    // The scanner names these features precisely.
    if (result.error().message == "bytes literals are not supported") return {false, "", "uses bytes"};
    if (result.error().message == "keyword `while` is reserved") return {false, "", "uses while loops"};
  }
  if (!exp) {
    if (result) return {true, "", ""};
    return {false, "unexpected error: " + result.error().render(), ""};
  }
  if (result) return {false, "succeeded, but line " + std::to_string(exp->line) + " expects an error", ""};
  const Error& e = result.error();
  // The error must come from the statement that expects it (any frame of the call stack may be
  // there); a statement spread over several lines carries the marker on its last line.
  int first = statement_start(code, exp->line);
  auto in_statement = [&](int line) { return line >= first && line <= exp->line; };
  bool at_line = e.location && in_statement(e.location->line);
  for (const StackFrame& f : e.stack) at_line = at_line || in_statement(f.location.line);
  if (!at_line)
    return {false, "line " + std::to_string(exp->line) + " expects an error, but it came elsewhere: " + e.render(), ""};
  if (exp->any_error) return {true, "", ""};
  for (const std::string& p : exp->patterns)
    if (pattern_matches(p, e.message, exp->icase)) return {true, "", ""};
  std::string pats;
  for (const std::string& p : exp->patterns) pats += (pats.empty() ? "" : " | ") + p;
  return {false, "error " + e.render() + " does not match " + pats, ""};
}

// How the chunks of one run ended, printed once the suite is done.
struct Tally {
  int total = 0, passed = 0, known = 0, failed = 0;
  std::map<std::string, int> skipped;  // by reason
};

class Conformance : public ::testing::TestWithParam<Chunk> {
 public:
  static Tally& tally() {
    static Tally t;
    return t;
  }
  static void TearDownTestSuite() {
    const Tally& t = tally();
    if (t.total == 0) return;
    int skipped = 0;
    for (const auto& [why, n] : t.skipped) skipped += n;
    std::cout << "[ starlark conformance ] " << t.total << " chunks: " << t.passed << " pass, " << t.failed
              << " fail, " << t.known << " known failures, " << skipped << " skipped\n";
    for (const auto& [why, n] : t.skipped) std::cout << "    skipped " << n << ": " << why << "\n";
  }
};

TEST_P(Conformance, Chunk) {
  const Chunk& c = GetParam();
  if (c.file.empty()) {
    VELMORA_SKIP_WITHOUT_CONFORMANCE(root());
    FAIL() << "no test files under " << root();
  }
  Tally& tally = Conformance::tally();
  ++tally.total;
  auto skip = [&](const std::string& why) { ++tally.skipped[why]; };
  if (auto why = skip_reason(c)) {
    skip(*why);
    GTEST_SKIP() << *why;
  }
  Outcome o = run_chunk(c);
  if (!o.skip.empty()) {
    skip(o.skip);
    GTEST_SKIP() << o.skip;
  }
  auto known = known_failures().find(c.name);
  if (known != known_failures().end()) {
    ++tally.known;
    EXPECT_FALSE(o.ok) << c.file << " chunk " << c.index << " now passes: drop it from the known failures";
    GTEST_SKIP() << "known failure: " << known->second << " (" << o.detail << ")";
  }
  ++(o.ok ? tally.passed : tally.failed);
  EXPECT_TRUE(o.ok) << c.file << " chunk " << c.index << " (line " << c.first_line << "): " << o.detail;
}

// Without data the suite holds one case, which skips and names the missing folder.
std::vector<Chunk> chunks_or_placeholder() {
  auto v = load_chunks();
  if (v.empty()) {
    Chunk c;
    c.name = "no_data";
    v.push_back(c);
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Starlark, Conformance, ::testing::ValuesIn(chunks_or_placeholder()),
                         [](const ::testing::TestParamInfo<Chunk>& info) { return info.param.name; });

}  // namespace
