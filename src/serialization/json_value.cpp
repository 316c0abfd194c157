/*
 * Converts free-form JSON values on three roads: from a buffered value, straight from a Python
 * object, and back into new Python objects. Buffered reads map each buffered kind to a JSON kind,
 * and the first map key decides the object form. Python reads pick the JSON kind by type tests in
 * a fixed order: bool before int, and the abstract Sequence and Mapping before data classes. Dicts
 * read from Python, and arrays and objects written to Python, each take a level of the nesting
 * budget through DepthGuard. Ints beyond 64 bits are refused with a range message or with the
 * interpreter's overflow error.
 */
#include "serialization/json_value.hpp"

#include <cmath>

namespace velmora::serialization {

namespace {

// NaN and the infinities have no JSON number, so they become null.
json::Value float_value(double v) { return std::isfinite(v) ? json::Value::from_f64(v) : json::Value(); }

std::string char_text(char32_t c) {
  BufferedValue v = BufferedValue::character(c);
  std::string description = describe(v, Wording::json);  // "character `x`"
  // The description reads like "character `x`": skipping the 11 characters of "character `" and
  // dropping the closing backtick leaves the character itself, so a 13-character description gives
  // substr(11, 1).
  return description.substr(11, description.size() - 12);
}

Err<ConversionError> recursion_limit() { return Err{ConversionError::message(std::string(kRecursionLimit))}; }

}  // namespace

template <class C>
ReadResult<C, json::Value> read_json_value(const BufferedValue& value) {
  using K = BufferedValue::Kind;
  switch (value.kind()) {
    case K::boolean: return json::Value(value.as_bool());
    case K::u8:
    case K::u16:
    case K::u32:
    // Every unsigned width widens to a u64 number, and below every signed width widens to an i64.
    case K::u64: return json::Value::from_u64(value.as_unsigned());
    case K::i8:
    case K::i16:
    case K::i32:
    case K::i64: return json::Value::from_i64(value.as_signed());
    case K::f32:
    case K::f64: return float_value(value.as_float());
    case K::character: return json::Value(char_text(value.as_char()));
    case K::text:
    case K::borrowed_text: return json::Value(value.as_view());
    case K::none:
    case K::unit: return json::Value();
    // A some value is unwrapped and read again; none and unit both become null above.
    case K::some: return read_json_value<C>(value.inner());
    case K::bytes:
    case K::borrowed_bytes: return fail<C>(invalid_type("byte array", "any valid JSON value"));
    case K::newtype: return fail<C>(invalid_type("newtype struct", "any valid JSON value"));
    case K::sequence: {
      json::Array array;
      array.reserve(capped_reservation<json::Value>(value.items().size()));
      for (const BufferedValue& item : value.items()) {
        auto element = read_json_value<C>(item);
        if (!element) return element.take_error();
        array.push_back(std::move(element).value());
      }
      return json::Value(std::move(array));
    }
    case K::map: {
      json::Object object;
      bool first = true;
      for (const BufferedValue::Entry& entry : value.entries()) {
        std::string key;
        if (first) {
          // The first key decides that the map is an object: it must be a text.
          if (!entry.key.is_text()) {
            // A bytes first key gets the "byte array" wording rather than the generic description
            // of the key.
            if (entry.key.is_bytes()) return fail<C>(invalid_type("byte array", "a string key"));
            return fail_invalid_type<C>(entry.key, "a string key");
          }
          key.assign(entry.key.as_view());
          first = false;
        } else {
          // Later keys also accept byte strings holding valid UTF-8, through read_map_key.
          auto k = read_map_key<C>(entry.key);
          if (!k) return k.take_error();
          key = std::move(k).value();
        }
        auto element = read_json_value<C>(entry.value);
        if (!element) return element.take_error();
        // A repeated key keeps its first place and takes the last value.
        object.set(std::move(key), std::move(element).value());
      }
      return json::Value(std::move(object));
    }
  }
  // Reached only for a kind value outside the listed ones; it gives null.
  return json::Value();
}

// Explicit instantiations for both carriers, matching the extern declarations in the header.
template ReadResult<PyCarrier, json::Value> read_json_value<PyCarrier>(const BufferedValue&);
template ReadResult<JsonCarrier, json::Value> read_json_value<JsonCarrier>(const BufferedValue&);

namespace {

PyResult<json::Value> integer_value(PyObject* object) {
  const Int64Value v = int64_value(object);
  if (v.kind == Int64Value::Kind::unsigned_value) return json::Value::from_u64(v.u);
  if (v.kind == Int64Value::Kind::signed_value) return json::Value::from_i64(v.s);
  // int64_value may have left an error set; it is cleared before the wide check so that only the
  // 128-bit read can raise one.
  PyErr_Clear();
  // Within 128 bits the number has no JSON form; beyond, the interpreter's overflow error.
  auto wide = wide_integer_description(object);
  if (!wide) return wide.take_error();
  return Err{ConversionError::message("JSON number out of range")};
}

PyResult<json::Value> object_value(PyObject* object) {
  auto access = PythonRecordAccess::open(object);
  if (!access) return access.take_error();
  json::Object out;
  for (std::size_t i = 0; i < access->size(); ++i) {
    PyObject* key = access->key(i);
    // Keys must be str, subclasses included; any other key fails the whole object.
    if (!PyUnicode_Check(key)) return Err{ConversionError::key_not_text()};
    auto text = text_view(key);
    if (!text) return text.take_error();
    auto value = access->value(i);
    if (!value) return value.take_error();
    auto element = read_json_value_from_python(value->get());
    if (!element) return element.take_error();
    out.set(text.value(), std::move(element).value());
  }
  return json::Value(std::move(out));
}

PyResult<json::Value> array_value(PyObject* object) {
  json::Array out;
  // Items are read in the walk's order, and the first failing item stops the walk with its error.
  PyStatus status = for_each_python_item(object, [&](PyObject* item) -> PyStatus {
    auto element = read_json_value_from_python(item);
    if (!element) return element.take_error();
    out.push_back(std::move(element).value());
    return {};
  });
  if (!status) return status.take_error();
  return json::Value(std::move(out));
}

}  // namespace

PyResult<json::Value> read_json_value_from_python(PyObject* object) {
  if (object == Py_None) return json::Value();
  // bool comes before int, since bools also pass PyLong_Check.
  if (PyBool_Check(object)) return json::Value(object == Py_True);
  if (PyLong_Check(object)) return integer_value(object);
  if (PyFloat_Check(object)) return float_value(PyFloat_AsDouble(object));
  if (PyUnicode_Check(object)) {
    auto text = text_view(object);
    if (!text) return text.take_error();
    return json::Value(text.value());
  }
  // Sets become arrays in their own iteration order.
  if (PyList_Check(object) || PyTuple_Check(object) || PyAnySet_Check(object)) return array_value(object);
  if (PyDict_Check(object)) {
    DepthGuard depth;
    if (!depth.ok()) return recursion_limit();
    return object_value(object);
  }
  auto sequence = abc_instance(object, abc_sequence());
  if (!sequence) return sequence.take_error();
  if (sequence.value()) return array_value(object);
  auto mapping = abc_instance(object, abc_mapping());
  if (!mapping) return mapping.take_error();
  // Mappings and data-class instances both become objects; the data-class attribute is looked up
  // only when the object is no Mapping.
  bool object_form = mapping.value();
  if (!object_form) {
    auto data_class = has_attribute(object, "__dataclass_fields__");
    if (!data_class) return data_class.take_error();
    object_form = data_class.value();
  }
  if (object_form) {
    DepthGuard depth;
    if (!depth.ok()) return recursion_limit();
    return object_value(object);
  }
  std::string name;
  if (!python::type_qualname(object, name)) name = "unknown";
  return Err{ConversionError::unsupported_type(std::move(name))};
}

PyResult<PyRef> json_value_to_python(const json::Value& value) {
  using JK = json::Value::Kind;
  switch (value.kind()) {
    case JK::null: return write_none();
    case JK::boolean: return write_bool(value.as_bool());
    case JK::u64: return write_unsigned(value.as_u64());
    case JK::i64: return write_signed(value.as_i64());
    case JK::f64: return write_float(value.as_f64());
    case JK::string: return write_text(value.as_string());
    case JK::array: {
      DepthGuard depth;
      if (!depth.ok()) return recursion_limit();
      return write_list(value.as_array(), [](const json::Value& element) { return json_value_to_python(element); });
    }
    // Objects go through the json::Object codec, which takes its own nesting level.
    case JK::object: return Codec<json::Object>::to_python(value.as_object());
  }
  return write_none();
}

PyResult<json::Object> Codec<json::Object>::from_python(PyObject* object) {
  auto value = read_json_value_from_python(object);
  if (!value) return value.take_error();
  // Any non-object result, such as a list read as an array, is refused as an unexpected type
  // expecting a Mapping.
  if (!value->is_object()) return Err{ConversionError::unexpected_type(object, "Mapping")};
  return std::move(value->as_object());
}

PyResult<PyRef> Codec<json::Object>::to_python(const json::Object& object) {
  DepthGuard depth;
  if (!depth.ok()) return recursion_limit();
  PyRef dict = new_dict();
  // Members are written in the object's key order, and a failed element or insertion stops the
  // build with its error.
  for (const json::Object::Member& member : object) {
    auto element = json_value_to_python(member.value);
    if (!element) return element.take_error();
    PyStatus status = set_item(dict.get(), member.key, std::move(element).value());
    if (!status) return status.take_error();
  }
  return dict;
}

}  // namespace velmora::serialization
