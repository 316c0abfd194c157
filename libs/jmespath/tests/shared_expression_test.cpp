// Expressions compiled once and searched many times: in turn, from several threads at once, and
// with results that outlive the expression.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "velmora/jmespath/jmespath.hpp"

namespace jp = velmora::jmespath;

namespace {

// Turns a result into one comparable string, either its JSON text or the full error report, so
// success and failure compare alike.
std::string outcome(const jp::Result<jp::Value>& r) {
  return r.ok() ? jp::to_json_text(r.value()) : "error: " + r.error().to_string();
}

// The reference path: search_jmespath gets the expression text, so it compiles the expression anew
// on each call.
std::string fresh(const std::string& expression, const jp::Value& params) {
  return outcome(jp::search_jmespath(expression, params));
}

// The second document holds empty values. The third has a string where a list is expected, a null
// people and no s, so the cases also cover type errors and null paths.
const char* const kDocuments[] = {
    R"({"a": [3, 1, 2], "people": [{"name": "x", "age": 30}, {"name": "y", "age": 20}], "s": "t"})",
    R"({"a": [], "people": [], "s": ""})",
    R"({"a": "not a list", "people": null})",
};

struct Source {
  const char* name;
  const char* text;
};

// gtest finds this overload by argument-dependent lookup and prints a case by its name;
// maybe_unused because nothing here calls it directly.
[[maybe_unused]] void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class SharedExpression : public ::testing::TestWithParam<Source> {};

// Two rounds over every document, so a later search of the one compiled expression sees whatever
// earlier ones left behind and must still match a fresh parse. A compile error is compared, as
// text, with what the fresh path reports.
TEST_P(SharedExpression, RepeatedSearchesMatchFreshParses) {
  const std::string expression = GetParam().text;
  jp::Result<jp::Expression> compiled = jp::shared_runtime().compile(expression);
  for (int round = 0; round < 2; ++round) {
    for (const char* document : kDocuments) {
      jp::Value params = jp::parameter_object(jp::from_json(document).value(), jp::Value(), 4);
      std::string want = fresh(expression, params);
      std::string got = compiled.ok() ? outcome(jp::search_jmespath(compiled.value(), params))
                                      : "error: " + compiled.error().to_string();
      EXPECT_EQ(got, want) << document;
    }
  }
}

// The lambda names each case after its name field; parse_error is the one case that never
// compiles.
INSTANTIATE_TEST_SUITE_P(
    Expressions, SharedExpression,
    ::testing::Values(Source{"filter_sort", "input.a[?@ > `1`] | sort(@)"},
                      Source{"literals_in_projection",
                             "sort_by(input.people, &age)[].{n: name, literal: `{\"k\": [1, 2]}`, raw: 'r'}"},
                      Source{"zip_map", "zip_map(&add([0], [1]), [input.a, `[10, 20, 30]`])"},
                      Source{"l1_normalize", "l1_normalize(input.a) || `[\"fallback\"]`"},
                      Source{"map", "map(&[@, `\"lit\"`], input.a)"},
                      Source{"max_by", "max_by(input.people, &age).name"},
                      Source{"parameters", "{m: map, o: output, first: input.a[0], len: length(input.s)}"},
                      Source{"slices", "input.a[::-1][1:]"},
                      Source{"type_error", "abs(input.s)"},
                      Source{"parse_error", "input.[a"}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

TEST(SharedExpression, SearchedByThreadsAtOnce) {
  jp::Result<jp::Expression> compiled =
      jp::shared_runtime().compile("input.people[*].[name, `{\"tag\": [\"t\", 1]}`, 'raw', &age][]");
  ASSERT_TRUE(compiled.ok());
  std::vector<jp::Value> params;
  std::vector<std::string> want;
  for (const char* document : kDocuments) {
    params.push_back(jp::parameter_object(jp::from_json(document).value(), jp::Value(), std::nullopt));
    // The expected outcomes are taken on this thread before any other thread starts.
    want.push_back(outcome(compiled.value().search(params.back())));
  }
  // One string per thread, so no two threads write the same object; all are checked after the
  // joins.
  std::vector<std::string> mismatches(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread reads its own copy of the inputs: only the expression is shared.
      std::vector<jp::Value> mine;
      for (const char* document : kDocuments)
        mine.push_back(jp::parameter_object(jp::from_json(document).value(), jp::Value(), std::nullopt));
      for (int k = 0; k < 2000; ++k) {
        // (k + t) % 3 makes threads search different documents at the same step: at k = 0, thread
        // 1 takes the second document and thread 2 the third.
        std::size_t i = static_cast<std::size_t>(k + t) % mine.size();
        if (outcome(compiled.value().search(mine[i])) != want[i]) mismatches[t] += std::to_string(k) + " ";
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const std::string& m : mismatches) EXPECT_EQ(m, "");
}

TEST(SharedExpression, ResultsOutliveTheExpression) {
  jp::Value result;
  {
    jp::Result<jp::Expression> compiled = jp::shared_runtime().compile("`{\"a\": [\"kept\", {\"b\": 2}]}`.a");
    ASSERT_TRUE(compiled.ok());
    // The compiled expression is destroyed at the end of this block, and the result taken from its
    // literal is read after that.
    result = compiled.value().search(jp::Value()).value();
  }
  EXPECT_EQ(jp::to_json_text(result), R"(["kept",{"b":2}])");
}

TEST(SharedExpression, MemorySizeGrowsWithTheExpression) {
  const jp::Runtime& runtime = jp::shared_runtime();
  std::size_t small = runtime.compile("a").value().memory_size();
  std::size_t literal = runtime.compile("`\"" + std::string(100000, 'x') + "\"`").value().memory_size();
  std::string fields = "a0";
  for (int i = 1; i < 500; ++i) fields += ".a" + std::to_string(i);
  std::size_t chain = runtime.compile(fields).value().memory_size();
  EXPECT_LT(small, 1000u);
  // The literal's text is held twice: in the source and in the value.
  EXPECT_GT(literal, 200000u);
  EXPECT_LT(literal, 210000u);
  // Each of the 500 fields costs at least a pointer's worth.
  EXPECT_GT(chain, 500 * sizeof(void*));
}

}  // namespace
