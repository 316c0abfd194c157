// Runs every case of the shared JMESPath compliance files: a result case must
// give the expected value (numbers by value, objects by members), an error
// case must fail with an error of the named kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "velmora/jmespath/jmespath.hpp"
#include "velmora/testing/conformance.hpp"

namespace jp = velmora::jmespath;

namespace {

std::filesystem::path conformance_dir() { return velmora::conformance::path("jmespath"); }

// Maps a compliance error name to the kinds that satisfy it. An unknown name matches nothing, so
// its cases fail.
bool kind_matches(std::string_view expected, jp::ErrorKind kind) {
  using K = jp::ErrorKind;
  if (expected == "syntax") return kind == K::Parse;
  if (expected == "invalid-arity") return kind == K::TooManyArguments || kind == K::NotEnoughArguments;
  if (expected == "invalid-type") return kind == K::InvalidType || kind == K::InvalidReturnType;
  if (expected == "invalid-value") return kind == K::InvalidSlice;
  if (expected == "unknown-function") return kind == K::UnknownFunction;
  return false;
}

class Compliance : public ::testing::TestWithParam<const char*> {};

// The test is skipped when the compliance files are absent. Each file is a JSON array of suites,
// each with a given document and its cases.
TEST_P(Compliance, EveryCase) {
  VELMORA_SKIP_WITHOUT_CONFORMANCE(conformance_dir());
  std::filesystem::path file = conformance_dir() / (std::string(GetParam()) + ".json");
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << file;
  std::stringstream text;
  text << in.rdbuf();
  jp::Result<jp::Value> suites = jp::from_json(text.str());
  ASSERT_TRUE(suites.ok()) << suites.error().message();

  const jp::Runtime& runtime = jp::shared_runtime();
  int cases = 0;
  for (const jp::Value& suite : suites.value().as_array()) {
    const jp::Value* given = suite.find("given");
    ASSERT_NE(given, nullptr);
    for (const jp::Value& c : suite.find("cases")->as_array()) {
      ++cases;
      std::string expression(c.find("expression")->as_string());
      SCOPED_TRACE("expression: " + expression);
      jp::Result<jp::Expression> compiled = runtime.compile(expression);
      const jp::Value* error = c.find("error");
      if (error != nullptr) {
        std::string_view kind = error->as_string();
        // An error case passes if compiling fails with a matching kind. If compiling succeeds, the
        // search itself must fail with a matching kind.
        if (!compiled.ok()) {
          EXPECT_TRUE(kind_matches(kind, compiled.error().kind())) << "expected " << kind << ", got "
                                                                  << compiled.error().to_string();
          continue;
        }
        jp::Result<jp::Value> r = compiled.value().search(*given);
        if (r.ok()) {
          ADD_FAILURE() << "expected " << kind << " error, got " << jp::to_json_text(r.value());
          continue;
        }
        EXPECT_TRUE(kind_matches(kind, r.error().kind())) << "expected " << kind << ", got " << r.error().to_string();
        continue;
      }
      if (!compiled.ok()) {
        ADD_FAILURE() << compiled.error().to_string();
        continue;
      }
      const jp::Value* expected = c.find("result");
      if (expected == nullptr) continue;  // a parse-only benchmark case
      jp::Result<jp::Value> r = compiled.value().search(*given);
      if (!r.ok()) {
        ADD_FAILURE() << r.error().to_string();
        continue;
      }
      // The comparison uses Value's operator==, so 1 and 1.0 match, and objects match by members
      // whatever their order in the file.
      EXPECT_TRUE(r.value() == *expected) << "expected " << jp::to_json_text(*expected) << "\n     got "
                                          << jp::to_json_text(r.value());
    }
  }
  // This guards against a file that parsed but held no cases, which would otherwise pass silently.
  EXPECT_GT(cases, 0);
}

// Each instance is named after its file, without the extension.
INSTANTIATE_TEST_SUITE_P(Files, Compliance,
                         ::testing::Values("basic", "benchmarks", "boolean", "current", "escape", "filters",
                                           "functions", "identifiers", "indices", "literal", "multiselect", "pipe",
                                           "slice", "syntax", "unicode", "wildcard"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
