// Insertion-ordered maps from text to a value of one type (`logit_bias`, schema
// `properties`, the object form of input values): the one ordered map of the platform, that of
// JSON objects (json/ordered_map.hpp). Iteration follows first insertion; setting a key that
// is present keeps its place and replaces its value; large maps are indexed by a hash seeded
// per thread, so keys chosen to collide cost nothing more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <velmora/json/ordered_map.hpp>

#include "serialization/json_value.hpp"

namespace velmora::serialization {

template <class V>
using OrderedMap = json::OrderedMap<V>;

// `read_text_map` for a value type: a buffered map ("invalid type: {}, expected a map"
// otherwise), keys read as texts, values by the value type's reader; from Python, a mapping
// whose keys are read by `read_string_from_python`. Written as a dict in insertion order.
// Reads a text-keyed map straight from Python (a dict, another Mapping or a data class; nothing
// reserved, keys by `read_string_from_python`), handing each key and value to `insert` in order.
template <class V, class Insert>
PyStatus read_python_entries(PyObject* object, Insert&& insert) {
  DepthGuard depth;
  if (!depth.ok()) return Err{ConversionError::message(std::string(kRecursionLimit))};
  auto access = PythonRecordAccess::open(object);
  if (!access) return access.take_error();
  for (std::size_t i = 0; i < access->size(); ++i) {
    auto key = read_string_from_python(access->key(i));
    if (!key) return key.take_error();
    auto value = access->value(i);
    if (!value) return value.take_error();
    auto element = Codec<V>::from_python(value->get());
    if (!element) return element.take_error();
    insert(std::move(key).value(), std::move(element).value());
  }
  return {};
}

template <class V>
struct Codec<OrderedMap<V>> {
  template <class C, bool Owned>
  static ReadResult<C, OrderedMap<V>> read_entries(Source<Owned> value) {
    if (!value.is_map()) return fail_invalid_type<C>(value, "a map");
    OrderedMap<V> out;
    out.reserve(capped_reservation<typename OrderedMap<V>::Entry>(value.entries().size()));
    for (auto& entry : value.entries()) {
      auto key = read_map_key<C>(entry.key);
      if (!key) return key.take_error();
      auto element = read_with<Codec<V>, C, Owned>(entry.value);
      if (!element) return element.take_error();
      out.set(std::move(key).value(), std::move(element).value());
    }
    return out;
  }
  template <class C>
  static ReadResult<C, OrderedMap<V>> read(const BufferedValue& value) {
    return read_entries<C, false>(value);
  }
  template <class C>
  static ReadResult<C, OrderedMap<V>> take(BufferedValue& value) {
    return read_entries<C, true>(value);
  }
  // The plain road: an exact dict with str keys read in place, each value by its own plain
  // reader (see read_plain_with); a value that is no map is refused at once.
  static bool read_plain(PyObject* object, OrderedMap<V>& out) {
    if constexpr (std::is_default_constructible_v<V>) {
      if (!PyDict_CheckExact(object)) return read_plain_buffered<Codec>(object, out);
      DepthGuard depth;
      if (!depth.ok()) return false;
      OrderedMap<V> map;
      map.reserve(capped_reservation<typename OrderedMap<V>::Entry>(static_cast<std::size_t>(PyDict_Size(object))));
      Py_ssize_t position = 0;
      PyObject *key = nullptr, *value = nullptr;
      while (PyDict_Next(object, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) return false;
        const auto text = plain_text_view(key);
        if (!text) return false;
        // The keys of a dict are distinct: each is set once, its value read in its place.
        if (!read_plain_with<Codec<V>>(value, map.set(*text, V()))) return false;
      }
      out = std::move(map);
      return true;
    } else {
      return read_plain_buffered<Codec>(object, out);
    }
  }
  static bool plain_rejects(PyObject* object) {
    return plain_scalar(object) || PyList_CheckExact(object) || PyTuple_CheckExact(object);
  }
  static PyResult<OrderedMap<V>> from_python(PyObject* object) {
    OrderedMap<V> out;
    PyStatus status = read_python_entries<V>(object, [&](std::string key, V element) {
      out.set(std::move(key), std::move(element));
    });
    if (!status) return status.take_error();
    return out;
  }
  static PyResult<PyRef> to_python(const OrderedMap<V>& map) {
    PyRef dict = new_dict();
    for (const auto& entry : map) {
      auto element = Codec<V>::to_python(entry.value);
      if (!element) return element.take_error();
      PyStatus status = set_item(dict.get(), entry.key, std::move(element).value());
      if (!status) return status.take_error();
    }
    return dict;
  }
};

}  // namespace velmora::serialization

namespace velmora::serialization {

// Lookup tables keyed by text (`children`, `remote_agents`): only looked up, never iterated in
// a visible order. From Python: a dict, another Mapping or a data class, nothing reserved,
// keys by `read_string_from_python`; a repeated key replaces the earlier value.
template <class V>
struct Codec<std::unordered_map<std::string, V>> {
  using Table = std::unordered_map<std::string, V>;

  template <class C>
  static ReadResult<C, Table> read(const BufferedValue& value) {
    if (!value.is_map()) return fail_invalid_type<C>(value, "a map");
    Table out;
    for (const BufferedValue::Entry& entry : value.entries()) {
      auto key = read_map_key<C>(entry.key);
      if (!key) return key.take_error();
      auto element = Codec<V>::template read<C>(entry.value);
      if (!element) return element.take_error();
      out.insert_or_assign(std::move(key).value(), std::move(element).value());
    }
    return out;
  }
  static PyResult<Table> from_python(PyObject* object) {
    Table out;
    PyStatus status = read_python_entries<V>(object, [&](std::string key, V element) {
      out.insert_or_assign(std::move(key), std::move(element));
    });
    if (!status) return status.take_error();
    return out;
  }
};

}  // namespace velmora::serialization
