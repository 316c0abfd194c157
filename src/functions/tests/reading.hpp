// Reading helpers for the function model tests. Most of these types travel the Python road
// only, so the helpers read a Python expression buffered (by reference or by taking) or
// straight from Python, and a JSON text only where asked.
#pragma once

#include <string>

#include "serialization/tests/reading.hpp"  // py_eval, written

namespace velmora::functions::testing {

using serialization::BufferedValue;
using serialization::Codec;
using serialization::PyCarrier;
using serialization::testing::py_eval;
using serialization::testing::py_exec;
using serialization::testing::written;

enum class Road { buffered_ref, buffered_take, python };

// Reads the Python expression `source` as T on a Python road.
template <class T>
Result<T, std::string> read_python(Road road, const std::string& source) {
  const auto text_of = [](auto r) -> Result<T, std::string> {
    if (r) return std::move(r).value();
    return Err{std::string(r.error().text())};
  };
  python::PyRef object = py_eval(source);
  if (road == Road::python) return text_of(Codec<T>::from_python(object.get()));
  auto buffered = BufferedValue::from_python(object.get());
  if (!buffered) return Err{"buffering: " + buffered.error().text()};
  if (road == Road::buffered_ref) return text_of(Codec<T>::template read<PyCarrier>(buffered.value()));
  return text_of(serialization::read_with<Codec<T>, PyCarrier, true>(buffered.value()));
}

// "ok" or the error text; on the buffered road reading by reference and by taking must agree.
template <class T>
std::string outcome(const std::string& python, Road road = Road::buffered_ref) {
  auto r = read_python<T>(road, python);
  if (road == Road::buffered_ref) {
    auto taken = read_python<T>(Road::buffered_take, python);
    const std::string a = r ? "ok" : r.error(), b = taken ? "ok" : taken.error();
    EXPECT_EQ(a, b) << "reading by reference and by taking differ on " << python;
  }
  return r ? "ok" : r.error();
}

template <class T>
T value_of(const std::string& python, Road road = Road::buffered_ref) {
  auto r = read_python<T>(road, python);
  if (!r) {
    ADD_FAILURE() << python << ": " << r.error();
    return T{};
  }
  return std::move(r).value();
}

// Reads a JSON text as T on the JSON road.
template <class T>
Result<T, std::string> read_json(const std::string& text) {
  auto parsed = BufferedValue::from_json_text(text);
  if (!parsed) return Err{"json: " + parsed.error().text()};
  auto r = Codec<T>::template read<serialization::JsonCarrier>(parsed.value());
  if (r) return std::move(r).value();
  return Err{r.error().text()};
}

}  // namespace velmora::functions::testing
