// Free-form JSON values in the model (the `message` of a response error, the `arguments` of
// a plugin, the `error` of a failed task output) and the text-keyed maps that hold them.
//
// The value type is the platform's json::Value: null, boolean, number (unsigned, negative or
// float), string, array, and an object that keeps its keys in insertion order, a repeated key
// keeping its first place and taking the last value.
#pragma once

#include <velmora/json/value.hpp>

#include "serialization/model.hpp"

namespace velmora::serialization {

// `read_json_value`: every buffered kind but bytes and newtype; NaN and the infinities become
// null; the first key of a map must be a text ("expected a string key"), later keys texts or
// UTF-8 byte strings ("expected a string").
template <class C>
ReadResult<C, json::Value> read_json_value(const BufferedValue& value);

// `read_json_value_from_python`: None, bool, int (64-bit ranges; "JSON number out of range"
// for other ints within 128 bits), float (NaN and infinities as null), str, sequences and
// sets as arrays, mappings and data classes as objects with str keys.
PyResult<json::Value> read_json_value_from_python(PyObject* object);

// The JSON value as new Python objects: null as None, integers as int, floats as float,
// objects as dicts in their key order.
PyResult<PyRef> json_value_to_python(const json::Value& value);

// The key of a text-keyed map entry: a text, or a byte string holding valid UTF-8.
template <class C>
ReadResult<C, std::string> read_map_key(const BufferedValue& key) {
  if (key.is_text()) return std::string(key.as_view());
  if (key.is_bytes()) {
    if (is_utf8(key.as_view())) return std::string(key.as_view());
    return fail<C>(invalid_value("byte array", "a string"));
  }
  return fail_invalid_type<C>(key, "a string");
}

template <>
struct Codec<json::Value> {
  template <class C>
  static ReadResult<C, json::Value> read(const BufferedValue& value) {
    return read_json_value<C>(value);
  }
  static PyResult<json::Value> from_python(PyObject* object) { return read_json_value_from_python(object); }
  static PyResult<PyRef> to_python(const json::Value& value) { return json_value_to_python(value); }
};

// A text-keyed map of JSON values (`read_text_map` with JSON values): a buffered map ("invalid
// type: {}, expected a map" otherwise) whose keys are read as texts; a repeated key keeps its
// first place and takes the last value.
template <>
struct Codec<json::Object> {
  template <class C>
  static ReadResult<C, json::Object> read(const BufferedValue& value) {
    if (!value.is_map()) return fail_invalid_type<C>(value, "a map");
    json::Object out;
    out.reserve(capped_reservation<json::Object::Member>(value.entries().size()));
    for (const BufferedValue::Entry& entry : value.entries()) {
      auto key = read_map_key<C>(entry.key);
      if (!key) return key.take_error();
      auto element = read_json_value<C>(entry.value);
      if (!element) return element.take_error();
      out.set(std::move(key).value(), std::move(element).value());
    }
    return out;
  }
  static PyResult<json::Object> from_python(PyObject* object);
  static PyResult<PyRef> to_python(const json::Object& object);
};

extern template ReadResult<PyCarrier, json::Value> read_json_value<PyCarrier>(const BufferedValue&);
extern template ReadResult<JsonCarrier, json::Value> read_json_value<JsonCarrier>(const BufferedValue&);

}  // namespace velmora::serialization
