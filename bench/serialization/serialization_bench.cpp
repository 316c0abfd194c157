// Reading speed of the buffered value on a generated ~1 MB JSON document.
//
//   velmora_bench_serialization
//
// Prints MB/s (10^6 bytes of JSON text per second, best of repeated runs over about a
// second) for:
// - BufferedValue::from_json_text (the JSON road into the data model);
// - Python's json.loads on the same text, timed in an embedded interpreter;
// - BufferedValue::from_python on the object json.loads made (the Python road), measured
//   against the size of the same text so the figures compare.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "python/py_ref.hpp"
#include "serialization/buffered_value.hpp"

namespace {

using velmora::python::PyRef;
using velmora::serialization::BufferedValue;

// Deterministic document shaped like the module's traffic: response chunks with messages,
// texts (some escaped or non-ASCII), integers, floats, booleans, nulls and nested usage.
std::string document(std::size_t target) {
  std::uint64_t state = 0x5eed;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  static const char* kWords[] = {"the",   "agent",   "returns", "a",       "vector",      "of",
                                 "score", "for",     "each",    "caf\xc3\xa9", "line\\nbreak", "\\\"q\\\""};
  std::string out = "{\"object\":\"agent.completion.chunk\",\"messages\":[";
  for (int i = 0; out.size() < target; ++i) {
    if (i) out += ',';
    out += "{\"role\":\"assistant\",\"index\":" + std::to_string(i) +
           ",\"created\":" + std::to_string(1700000000 + next() % 1000000) + ",\"content\":\"";
    for (std::uint64_t w = 0, n = 5 + next() % 30; w < n; ++w) {
      if (w) out += ' ';
      out += kWords[next() % 12];
    }
    out += "\",\"logprob\":-" + std::to_string(static_cast<double>(next() % 100000) / 7919.0) +
           ",\"tool_calls\":null,\"refusal\":false,\"usage\":{\"prompt_tokens\":" + std::to_string(next() % 4096) +
           ",\"cost\":" + std::to_string(static_cast<double>(next() % 100000) / 1e7) +
           ",\"bytes\":[" + std::to_string(next() % 256) + "," + std::to_string(next() % 256) + "]}}";
  }
  out += "],\"done\":true}";
  return out;
}

template <class Fn>
double rate(std::size_t bytes, Fn fn) {
  using clock = std::chrono::steady_clock;
  double best = 0;
  const auto until = clock::now() + std::chrono::seconds(1);
  for (int runs = 0; clock::now() < until || runs < 5; ++runs) {
    const auto t0 = clock::now();
    fn();
    best = std::max(best, static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string doc = document(1 << 20);
  if (!BufferedValue::from_json_text(doc)) {
    std::fprintf(stderr, "generated document does not read\n");
    return 1;
  }
  const double text_rate = rate(doc.size(), [&] {
    if (!BufferedValue::from_json_text(doc)) std::abort();
  });

  Py_Initialize();
  PyRef json = PyRef::steal(PyImport_ImportModule("json"));
  PyRef loads = PyRef::steal(PyObject_GetAttrString(json.get(), "loads"));
  PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(doc.data(), static_cast<Py_ssize_t>(doc.size())));
  const double loads_rate = rate(doc.size(), [&] {
    PyRef r = PyRef::steal(PyObject_CallFunctionObjArgs(loads.get(), text.get(), nullptr));
    if (!r) std::abort();
  });
  PyRef object = PyRef::steal(PyObject_CallFunctionObjArgs(loads.get(), text.get(), nullptr));
  const double python_rate = rate(doc.size(), [&] {
    if (!BufferedValue::from_python(object.get())) std::abort();
  });

  std::printf("document: %zu bytes\n", doc.size());
  std::printf("BufferedValue::from_json_text:       %8.1f MB/s\n", text_rate);
  std::printf("python json.loads (same text):       %8.1f MB/s\n", loads_rate);
  std::printf("BufferedValue::from_python (loaded): %8.1f MB/s of text\n", python_rate);
  return 0;
}
