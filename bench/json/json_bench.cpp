// Parse speed of the JSON reader on a generated ~1 MB document.
//
//   velmora_bench_json [--write FILE]
//
// Prints MB/s for reading the document into a generic value and for the bare event
// stream (a handler that does nothing), and Python's json.loads on the same text in the
// embedded interpreter, interleaved with the value reads round by round (best round of each).
// With --write the document is also saved, so that python_loads.py can time json.loads in a
// separate interpreter too.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <Python.h>

#include "velmora/json/reader.hpp"
#include "velmora/json/value.hpp"

namespace {

// Deterministic document in the shape of the traffic this reader sees: chat messages
// with text content (some with escapes and non-ASCII), tool calls, usage numbers,
// floats, booleans and nulls.
class Generator {
 public:
  std::string document(std::size_t target_bytes) {
    std::string out = "{\"object\":\"bench.document\",\"messages\":[";
    for (int i = 0; out.size() < target_bytes; ++i) {
      if (i) out += ',';
      message(out, i);
    }
    out += "],\"done\":true}";
    return out;
  }

 private:
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ >> 33;
  }
  void text(std::string& out, std::size_t words) {
    static const char* kWords[] = {"the", "agent", "returns", "a", "vector", "of", "scores", "for",
                                   "each", "candidate", "response", "caf\xc3\xa9", "na\xc3\xafve",
                                   "\\\"quoted\\\"", "line\\nbreak", "tab\\t", "\\u00e9t\\u00e9",
                                   "\xe6\x97\xa5\xe6\x9c\xac", "\\ud83d\\ude00", "end."};
    out += '"';
    for (std::size_t w = 0; w < words; ++w) {
      if (w) out += ' ';
      // Mostly plain words; escapes and non-ASCII now and then.
      const std::uint64_t r = next() % 100;
      out += kWords[r < 85 ? r % 11 : 11 + r % 9];
    }
    out += '"';
  }
  void message(std::string& out, int i) {
    out += "{\"role\":";
    out += (i % 3 == 0) ? "\"user\"" : (i % 3 == 1 ? "\"assistant\"" : "\"tool\"");
    out += ",\"index\":" + std::to_string(i);
    out += ",\"created\":" + std::to_string(1700000000 + next() % 1000000);
    out += ",\"content\":";
    text(out, 5 + next() % 40);
    out += ",\"score\":" + std::to_string(static_cast<double>(next() % 1000000) / 999983.0);
    out += ",\"delta\":-" + std::to_string(next() % 100000);
    out += ",\"logprobs\":[";
    for (int k = 0, n = static_cast<int>(next() % 6); k < n; ++k) {
      if (k) out += ',';
      out += "{\"token\":";
      text(out, 1);
      out += ",\"logprob\":-" + std::to_string(static_cast<double>(next() % 100000) / 7919.0) + "e-1";
      out += ",\"bytes\":[" + std::to_string(next() % 256) + "," + std::to_string(next() % 256) + "]}";
    }
    out += "],\"tool_calls\":";
    if (i % 4 == 1) {
      out += "[{\"type\":\"function\",\"id\":\"call_" + std::to_string(next()) +
             "\",\"function\":{\"name\":\"lookup\",\"arguments\":\"{\\\"q\\\": \\\"x\\\"}\"}}]";
    } else {
      out += "null";
    }
    out += ",\"refusal\":false,\"usage\":{\"prompt_tokens\":" + std::to_string(next() % 4096) +
           ",\"completion_tokens\":" + std::to_string(next() % 2048) + ",\"cost\":" +
           std::to_string(static_cast<double>(next() % 100000) / 1e7) + "}}";
  }

  std::uint64_t state_ = 0x5eed;
};

class NullHandler final : public velmora::json::Handler {
 public:
  using S = velmora::json::Status;
  S null() override { return {}; }
  S boolean(bool) override { return {}; }
  S u64(std::uint64_t) override { return {}; }
  S i64(std::int64_t) override { return {}; }
  S f64(double) override { return {}; }
  S string(std::string_view, velmora::json::Storage) override { return {}; }
  S begin_array() override { return {}; }
  S end_array(std::size_t) override { return {}; }
  S begin_object() override { return {}; }
  S key(std::string_view, velmora::json::Storage) override { return {}; }
  S end_object(std::size_t) override { return {}; }
};

// Best rate over repeated runs of `fn` for about a second, in MB/s (10^6 bytes).
template <class Fn>
double rate(std::size_t bytes, Fn fn) {
  using clock = std::chrono::steady_clock;
  double best = 0;
  const auto until = clock::now() + std::chrono::seconds(1);
  int runs = 0;
  while (clock::now() < until || runs < 5) {
    const auto t0 = clock::now();
    fn();
    const double s = std::chrono::duration<double>(clock::now() - t0).count();
    best = std::max(best, static_cast<double>(bytes) / 1e6 / s);
    ++runs;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string doc = Generator().document(1 << 20);
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    std::ofstream(argv[2], std::ios::binary) << doc;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--write FILE]\n", argv[0]);
    return 2;
  }

  velmora::json::Value check;
  if (auto err = velmora::json::parse_value(doc, check)) {
    std::fprintf(stderr, "generated document does not read: %s\n", err->text().c_str());
    return 1;
  }
  // json::Value and json.loads interleaved: one read of each per round, best of each.
  Py_Initialize();
  PyObject* json_module = PyImport_ImportModule("json");
  PyObject* loads = json_module ? PyObject_GetAttrString(json_module, "loads") : nullptr;
  PyObject* text = PyUnicode_FromStringAndSize(doc.data(), static_cast<Py_ssize_t>(doc.size()));
  if (!loads || !text) {
    std::fprintf(stderr, "could not set up json.loads\n");
    return 1;
  }
  using clock = std::chrono::steady_clock;
  double value_rate = 0, loads_rate = 0;
  const auto until = clock::now() + std::chrono::seconds(2);
  for (int round = 0; clock::now() < until || round < 10; ++round) {
    auto t0 = clock::now();
    {
      velmora::json::Value v;
      if (velmora::json::parse_value(doc, v)) std::abort();
    }
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    value_rate = std::max(value_rate, static_cast<double>(doc.size()) / 1e6 / s);
    t0 = clock::now();
    PyObject* loaded = PyObject_CallFunctionObjArgs(loads, text, nullptr);
    if (!loaded) std::abort();
    Py_DECREF(loaded);
    s = std::chrono::duration<double>(clock::now() - t0).count();
    loads_rate = std::max(loads_rate, static_cast<double>(doc.size()) / 1e6 / s);
  }
  velmora::json::Reader reader;
  NullHandler events;
  const double events_rate = rate(doc.size(), [&] {
    if (reader.parse(doc, events)) std::abort();
  });
  std::printf("document: %zu bytes, %zu messages\n", doc.size(),
              check.as_object().find("messages")->as_array().size());
  std::printf("parse into json::Value: %8.1f MB/s   (x%.1f json.loads)\n", value_rate, value_rate / loads_rate);
  std::printf("python json.loads:      %8.1f MB/s   (embedded, interleaved)\n", loads_rate);
  std::printf("parse events only:      %8.1f MB/s\n", events_rate);
  return 0;
}
