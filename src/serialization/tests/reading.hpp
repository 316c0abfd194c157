// Reading helpers for the engine tests: a Python expression buffered and read by a type's
// codec on one of the roads, and the outcome as text.
#pragma once

#include <string>

#include "serialization/engine.hpp"
#include "serialization/tests/python_eval.hpp"

namespace velmora::serialization::testing {

enum class Road { buffered_ref, buffered_take, python, json };

// Reads `source` as T: a Python expression on the first three roads, a JSON text on the last.
template <class T>
auto read_on(Road road, const std::string& source) -> Result<T, std::string> {
  const auto text_of = [](auto r) -> Result<T, std::string> {
    if (r) return std::move(r).value();
    return Err{std::string(r.error().text())};
  };
  if (road == Road::json) {
    auto parsed = BufferedValue::from_json_text(source);
    if (!parsed) return Err{"json: " + parsed.error().text()};
    return text_of(Codec<T>::template read<JsonCarrier>(parsed.value()));
  }
  PyRef object = py_eval(source);
  if (road == Road::python) return text_of(Codec<T>::from_python(object.get()));
  auto buffered = BufferedValue::from_python(object.get());
  if (!buffered) return Err{"buffering: " + buffered.error().text()};
  if (road == Road::buffered_ref) return text_of(Codec<T>::template read<PyCarrier>(buffered.value()));
  return text_of(read_with<Codec<T>, PyCarrier, true>(buffered.value()));
}

// "ok" or the error text; by reference and by taking must agree on the buffered road.
template <class T>
std::string outcome(const std::string& python, Road road = Road::buffered_ref) {
  auto r = read_on<T>(road, python);
  if (road == Road::buffered_ref) {
    auto taken = read_on<T>(Road::buffered_take, python);
    const std::string a = r ? "ok" : r.error(), b = taken ? "ok" : taken.error();
    EXPECT_EQ(a, b) << "reading by reference and by taking differ on " << python;
  }
  return r ? "ok" : r.error();
}

// The value read, failing the test when the read fails.
template <class T>
T value_of(const std::string& source, Road road = Road::buffered_ref) {
  auto r = read_on<T>(road, source);
  if (!r) {
    ADD_FAILURE() << source << ": " << r.error();
    return T{};
  }
  return std::move(r).value();
}

// repr() of what a codec writes.
template <class T>
std::string written(const T& value) {
  auto object = Codec<T>::to_python(value);
  if (!object) return "error: " + object.error().text();
  return py_repr(object->get());
}

}  // namespace velmora::serialization::testing
