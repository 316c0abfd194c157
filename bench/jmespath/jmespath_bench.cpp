// Per-query times of the JMESPath engine on the compliance benchmark cases and
// on a filter-sort-join query over 1,000 generated objects.
//
//   velmora_bench_jmespath [--cases FILE] [--write FILE]
//
// For every query it prints the time to parse, to search an already parsed
// expression, and to do both (what each evaluation of the module costs, since
// it parses anew every time). --cases names the benchmarks.json file (default:
// the shared conformance data); --write saves the generated 1,000-object
// document so that python_jmespath.py can time the Python package on exactly
// the same data and expressions.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/jmespath/jmespath.hpp"

namespace jp = velmora::jmespath;

namespace {

// The query over the generated document, shared with python_jmespath.py.
constexpr const char* kPeopleQuery =
    "people[?active && age >= `30`] | sort_by(@, &name) | [*].name | join(', ', @)";

std::uint64_t g_sink = 0;

template <class F>
double best_ns_per_op(F&& op) {
  using Clock = std::chrono::steady_clock;
  std::size_t n = 1;
  while (true) {
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < n; ++i) op();
    auto dt = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    if (dt > 5e6 || n >= (std::size_t{1} << 30)) break;
    n *= 2;
  }
  double best = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 15; ++round) {
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < n; ++i) op();
    auto dt = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    best = std::min(best, dt / static_cast<double>(n));
  }
  return best;
}

// Deterministic people document: ids, names, ages, flags, cities, scores, tags.
std::string people_document(int count) {
  static const char* const cities[] = {"Oslo", "Lima", "Kyoto", "Accra", "Quito", "Hanoi", "Perth", "Turin"};
  static const char* const syllables[] = {"ka", "lo", "mi", "ra", "sen", "tu", "vo", "zel", "an", "bri"};
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  };
  std::string out = "{\"people\":[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    std::string name;
    int parts = 2 + static_cast<int>(next() % 3);
    for (int p = 0; p < parts; ++p) name += syllables[next() % 10];
    out += "{\"id\":" + std::to_string(i);
    out += ",\"name\":\"" + name + "-" + std::to_string(next() % 1000) + "\"";
    out += ",\"age\":" + std::to_string(18 + next() % 63);
    out += std::string(",\"active\":") + (next() % 3 != 0 ? "true" : "false");
    out += std::string(",\"city\":\"") + cities[next() % 8] + "\"";
    out += ",\"score\":" + std::to_string(next() % 10000) + "." + std::to_string(next() % 100);
    out += ",\"tags\":[\"t" + std::to_string(next() % 20) + "\",\"t" + std::to_string(next() % 20) + "\"]}";
  }
  out += "]}";
  return out;
}

struct Query {
  std::string label;
  std::string expression;
  jp::Value data;
};

void run(const Query& q) {
  const jp::Runtime& runtime = jp::shared_runtime();
  jp::Result<jp::Expression> compiled = runtime.compile(q.expression);
  if (!compiled.ok()) {
    std::printf("%-34s parse failed: %s\n", q.label.c_str(), compiled.error().message().c_str());
    return;
  }
  const jp::Expression& e = compiled.value();
  double parse = best_ns_per_op([&] { g_sink += runtime.compile(q.expression).ok(); });
  double search = best_ns_per_op([&] { g_sink += e.search(q.data).ok(); });
  double both = best_ns_per_op([&] {
    jp::Result<jp::Expression> c = runtime.compile(q.expression);
    g_sink += c.ok() && c.value().search(q.data).ok();
  });
  std::printf("%-34s %10.3f %10.3f %10.3f\n", q.label.c_str(), parse / 1e3, search / 1e3, both / 1e3);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string cases_path = std::string(VELMORA_CONFORMANCE_DIR) + "/jmespath/benchmarks.json";
  std::string write_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--cases") {
      cases_path = argv[i + 1];
    } else if (flag == "--write") {
      write_path = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--cases FILE] [--write FILE]\n", argv[0]);
      return 2;
    }
  }

  std::vector<Query> queries;
  std::string cases_text = read_file(cases_path);
  jp::Result<jp::Value> suites = jp::from_json(cases_text);
  if (!suites.ok()) {
    std::fprintf(stderr, "cannot read %s: %s\n", cases_path.c_str(), suites.error().message().c_str());
    return 1;
  }
  for (const jp::Value& suite : suites.value().as_array()) {
    for (const jp::Value& c : suite.find("cases")->as_array()) {
      std::string label(c.find("comment") ? c.find("comment")->as_string() : c.find("expression")->as_string());
      queries.push_back(Query{label.substr(0, 34), std::string(c.find("expression")->as_string()),
                              *suite.find("given")});
    }
  }

  std::string people = people_document(1000);
  if (!write_path.empty()) std::ofstream(write_path, std::ios::binary) << people;
  jp::Result<jp::Value> people_value = jp::from_json(people);
  queries.push_back(Query{"1,000 objects: filter-sort-join", kPeopleQuery, people_value.value()});

  std::printf("%-34s %10s %10s %10s   (microseconds per query)\n", "query", "parse", "search", "both");
  for (const Query& q : queries) run(q);
  return g_sink == 42 ? 1 : 0;
}
