// BufferedValue::from_python: the copy of a Python object into the buffered value.
#include "serialization/buffered_value.hpp"
#include "python/work.hpp"
#include "serialization/depth.hpp"
#include "serialization/python_access.hpp"

#include <velmora/encoding/number_text.hpp>

namespace velmora::serialization {

namespace {

using K = BufferedValue::Kind;

// Wraps the description in the invalid-type message with "any value" as the expectation; used for
// ints that fit 128 bits but not the 64-bit kinds.
Err<ConversionError> any_value_error(std::string description) {
  return Err{ConversionError::message(invalid_type(description, "any value"))};
}

// An int, taken first as an unsigned and then as a signed 128-bit integer: the narrowest
// kind that holds it, or the invalid-type error for a value beyond 64 bits.
BufferedValue unsigned_kind(unsigned long long u) {
  // Bounds are checked smallest first, so 200 becomes u8 and 300 becomes u16, while a value above
  // 0xFFFFFFFF, such as 2^32, becomes u64.
  if (u <= 0xFF) return BufferedValue::unsigned_integer(K::u8, u);
  if (u <= 0xFFFF) return BufferedValue::unsigned_integer(K::u16, u);
  if (u <= 0xFFFFFFFF) return BufferedValue::unsigned_integer(K::u32, u);
  return BufferedValue::unsigned_integer(K::u64, u);
}

// Only negative values come here.
BufferedValue signed_kind(long long s) {
  // Checked from the narrowest range: -100 is i8, -200 is i16, -40000 is i32, and anything below
  // -2147483648 is i64.
  if (s >= -128) return BufferedValue::signed_integer(K::i8, s);
  if (s >= -32768) return BufferedValue::signed_integer(K::i16, s);
  if (s >= -2147483648LL) return BufferedValue::signed_integer(K::i32, s);
  return BufferedValue::signed_integer(K::i64, s);
}

// The failed kind means a Python error is already set and is passed on; the outside kind falls
// through to the 128-bit description, which itself fails with OverflowError beyond 128 bits.
PyResult<BufferedValue> integer_from_python(PyObject* object) {
  const Int64Value v = int64_value(object);
  switch (v.kind) {
    case Int64Value::Kind::unsigned_value: return unsigned_kind(v.u);
    case Int64Value::Kind::signed_value: return signed_kind(v.s);
    case Int64Value::Kind::failed: return python_error();
    case Int64Value::Kind::outside: break;
  }
  auto description = wide_integer_description(object);
  if (!description) return description.take_error();
  return any_value_error(std::move(description).value());
}

}  // namespace

PyResult<std::string> wide_integer_description(PyObject* object) {
  // Beyond 64 bits: split into the high part (object >> 64) and the low 64 bits. The high
  // part fits 64 bits exactly when the value fits 128; otherwise the interpreter's
  // OverflowError is the result.
  PyRef shift = PyRef::steal(PyLong_FromLong(64));
  if (!shift) return python_error();
  PyRef high = PyRef::steal(PyNumber_Rshift(object, shift.get()));
  if (!high) return python_error();
  // The low 64 bits modulo 2^64, also for negative values in two's complement; -1 is a valid
  // result, so only a set error marks failure.
  const unsigned long long low = PyLong_AsUnsignedLongLongMask(object);
  if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return python_error();
  PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return python_error();
  // The sign decides how the high part is read: signed for negatives, since the right shift rounds
  // down, and unsigned otherwise.
  const int negative = PyObject_RichCompareBool(object, zero.get(), Py_LT);
  if (negative < 0) return python_error();
  std::string description = "integer `";
  if (negative) {
    const long long h = PyLong_AsLongLong(high.get());
    if (h == -1 && PyErr_Occurred()) return python_error();
    // For -(2^64)-1 the shift gives high -2 and low 2^64-1, and (-2 << 64) | (2^64-1) is -(2^64)-1
    // again; a high part outside the signed 64-bit range already failed at PyLong_AsLongLong.
    const auto bits = static_cast<unsigned __int128>(static_cast<__int128>(h)) << 64 | low;
    const auto value = static_cast<__int128>(bits);
    encoding::append_signed128(description, value);
    description.append("` as i128");
  } else {
    const unsigned long long h = PyLong_AsUnsignedLongLong(high.get());
    if (h == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return python_error();
    // For 2^64+5 the high part is 1 and the low part 5, which combine back to 2^64+5.
    const unsigned __int128 value = static_cast<unsigned __int128>(h) << 64 | low;
    encoding::append_unsigned128(description, value);
    description.append("` as u128");
  }
  return description;
}

namespace {

// Declared ahead because the map and sequence readers recurse into it for every key, value and
// item.
PyResult<BufferedValue> fill(PyObject* object);

PyResult<BufferedValue> map_from_python(PyObject* object) {
  // The guard takes one level of the nesting budget for this call, so deep nesting ends with the
  // recursion-limit message rather than recursing without bound.
  DepthGuard depth;
  if (!depth.ok()) return Err{ConversionError::message(std::string(kRecursionLimit))};
  auto access = PythonRecordAccess::open(object);
  if (!access) return access.take_error();
  BufferedValue::Map entries;
  // The reservation is capped, so a large reported size does not reserve its full room up front;
  // each entry is read key first, then value.
  entries.reserve(capped_reservation<BufferedValue::Entry>(access->size()));
  for (std::size_t i = 0; i < access->size(); ++i) {
    auto key = fill(access->key(i));
    if (!key) return key.take_error();
    auto value_object = access->value(i);
    if (!value_object) return value_object.take_error();
    auto value = fill(value_object->get());
    if (!value) return value.take_error();
    entries.push_back(BufferedValue::Entry{std::move(key).value(), std::move(value).value()});
  }
  return BufferedValue::map(std::move(entries));
}

// Lists and tuples by index, sets by iteration, other sequences by length and index.
PyResult<BufferedValue> sequence_from_python(PyObject* object, bool by_iteration) {
  DepthGuard depth;
  if (!depth.ok()) return Err{ConversionError::message(std::string(kRecursionLimit))};
  BufferedValue::Sequence items;
  if (by_iteration) {
    // Sets have no index, so they are walked with the iterator protocol, and the items come in the
    // set's own iteration order.
    PyRef iterator = PyRef::steal(PyObject_GetIter(object));
    if (!iterator) return python_error();
    while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
      auto value = fill(item.get());
      if (!value) return value.take_error();
      items.push_back(std::move(value).value());
    }
    // PyIter_Next returns null both at the end and on error, so a pending error is what tells the
    // two apart.
    if (PyErr_Occurred()) return python_error();
  } else {
    const Py_ssize_t n = PyObject_Size(object);
    if (n < 0) return python_error();
    items.reserve(capped_reservation<BufferedValue>(static_cast<std::size_t>(n)));
    // The length is asked once; a sequence that shrinks meanwhile fails at the item fetch.
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyRef item = PyRef::steal(PySequence_GetItem(object, i));
      if (!item) return python_error();
      auto value = fill(item.get());
      if (!value) return value.take_error();
      items.push_back(std::move(value).value());
    }
  }
  return BufferedValue::sequence(std::move(items));
}

PyResult<BufferedValue> text_from_python(PyObject* object) {
  auto view = text_view(object);
  if (!view) return view.take_error();
  return BufferedValue::text(std::string(view.value()));
}

// Order matters: bool is tested before int since bools pass PyLong_Check, and the exact types at
// the top skip the subtype tests for the common cases.
PyResult<BufferedValue> fill(PyObject* object) {
  // Every object read is a unit of work; the walk holds a strong reference to each object.
  if (python::work_interrupted()) return python_error();
  // The exact built-in types first, by identity of the type (each meets the same rule below).
  PyTypeObject* type = Py_TYPE(object);
  if (type == &PyUnicode_Type) return text_from_python(object);
  if (type == &PyDict_Type) return map_from_python(object);
  if (type == &PyList_Type) return sequence_from_python(object, false);
  if (object == Py_None) return BufferedValue::unit();
  // bool cannot be subclassed, so the exact test covers every bool.
  if (Py_IS_TYPE(object, &PyBool_Type)) return BufferedValue::boolean(object == Py_True);
  if (PyLong_Check(object)) return integer_from_python(object);
  // Subclasses of the built-in containers and of int reach these checks once the exact tests above
  // have missed.
  if (PyList_Check(object) || PyTuple_Check(object)) return sequence_from_python(object, false);
  if (PyDict_Check(object)) return map_from_python(object);
  if (PyUnicode_Check(object)) return text_from_python(object);
  if (PyBytes_Check(object)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return python_error();
    return BufferedValue::bytes(std::string(data, static_cast<std::size_t>(size)));
  }
  // A bytearray is refused with an error expecting bytes rather than being copied.
  if (PyByteArray_Check(object)) return Err{ConversionError::unexpected_type(object, "bytes")};
  if (PyFloat_Check(object)) return BufferedValue::f64(PyFloat_AsDouble(object));
  // Both set and frozenset pass this test.
  if (PyAnySet_Check(object)) return sequence_from_python(object, true);
  // The abstract-base checks can fail with a Python error, which is passed on; an object that is
  // both a Sequence and a Mapping is read as a sequence, being tested first.
  auto sequence = abc_instance(object, abc_sequence());
  if (!sequence) return sequence.take_error();
  if (sequence.value()) return sequence_from_python(object, false);
  auto mapping = abc_instance(object, abc_mapping());
  if (!mapping) return mapping.take_error();
  if (mapping.value()) return map_from_python(object);
  // Data-class instances are recognised by this attribute and read as maps through the record
  // access, like mappings.
  auto data_class = has_attribute(object, "__dataclass_fields__");
  if (!data_class) return data_class.take_error();
  if (data_class.value()) return map_from_python(object);
  std::string name;
  // When the type's name cannot be had, the error names the type "unknown".
  if (!python::type_qualname(object, name)) name = "unknown";
  return Err{ConversionError::unsupported_type(std::move(name))};
}

// The copy of a plain object (see from_plain_python), or only the test that it can be made
// when `Build` is false. Exact types only: nothing here can run Python code, so the
// containers are walked in place.
template <bool Build>
bool plain(PyObject* object, BufferedValue* out) {
  // Checked at every object so that a long plain walk can be stopped; false then sends the caller
  // to the general road.
  if (python::plain_road_must_stop()) return false;
  PyTypeObject* type = Py_TYPE(object);
  if (type == &PyUnicode_Type) {
    const auto text = plain_text_view(object);
    if (!text) return false;
    if constexpr (Build) *out = BufferedValue::text(std::string(*text));
    return true;
  }
  if (type == &PyDict_Type) {
    DepthGuard depth;
    if (!depth.ok()) return false;
    BufferedValue::Map entries;
    if constexpr (Build) entries.reserve(capped_reservation<BufferedValue::Entry>(static_cast<std::size_t>(PyDict_Size(object))));
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    // PyDict_Next hands out borrowed references; the walk relies on no Python code running to keep
    // the dict unchanged.
    while (PyDict_Next(object, &position, &key, &value)) {
      BufferedValue k, v;
      // A failing key stops the walk before its value is visited; with Build false, k and v stay
      // unused and `out` is never written, so null is accepted.
      if (!plain<Build>(key, &k) || !plain<Build>(value, &v)) return false;
      if constexpr (Build) entries.push_back(BufferedValue::Entry{std::move(k), std::move(v)});
    }
    if constexpr (Build) *out = BufferedValue::map(std::move(entries));
    return true;
  }
  if (type == &PyList_Type || type == &PyTuple_Type) {
    DepthGuard depth;
    if (!depth.ok()) return false;
    const Py_ssize_t n = plain_sequence_size(object);
    if (n < 0) return false;
    BufferedValue::Sequence items;
    if constexpr (Build) items.reserve(capped_reservation<BufferedValue>(static_cast<std::size_t>(n)));
    for (Py_ssize_t i = 0; i < n; ++i) {
      BufferedValue item;
      if (!plain<Build>(plain_sequence_item(object, i), &item)) return false;
      if constexpr (Build) items.push_back(std::move(item));
    }
    if constexpr (Build) *out = BufferedValue::sequence(std::move(items));
    return true;
  }
  if (object == Py_None) {
    if constexpr (Build) *out = BufferedValue::unit();
    return true;
  }
  if (type == &PyBool_Type) {
    if constexpr (Build) *out = BufferedValue::boolean(object == Py_True);
    return true;
  }
  if (type == &PyLong_Type) {
    // Only ints within the 64-bit ranges are copied; wider ones fail to buffer.
    const Int64Value v = int64_value(object);
    if (v.kind == Int64Value::Kind::unsigned_value) {
      if constexpr (Build) *out = unsigned_kind(v.u);
      return true;
    }
    if (v.kind == Int64Value::Kind::signed_value) {
      if constexpr (Build) *out = signed_kind(v.s);
      return true;
    }
    // int64_value may have left a Python error set; it is cleared so that the general road, where
    // the false answer sends the caller, starts without one.
    PyErr_Clear();
    return false;
  }
  if (type == &PyFloat_Type) {
    if constexpr (Build) *out = BufferedValue::f64(PyFloat_AsDouble(object));
    return true;
  }
  // When only testing, an exact bytes object counts as plain without its data being fetched.
  if (type == &PyBytes_Type) {
    if constexpr (Build) {
      char* data = nullptr;
      Py_ssize_t size = 0;
      if (PyBytes_AsStringAndSize(object, &data, &size) < 0) {
        PyErr_Clear();
        return false;
      }
      *out = BufferedValue::bytes(std::string(data, static_cast<std::size_t>(size)));
    }
    return true;
  }
  // Subclasses, sets, bytearrays and every other type are not plain.
  return false;
}

}  // namespace

// Every object is accepted here; anything fill cannot read comes back as an error.
Result<BufferedValue, ConversionError> BufferedValue::from_python(PyObject* object) { return fill(object); }

// Empty when any part of the object is not plain or a plain read failed; the caller then takes
// from_python.
std::optional<BufferedValue> BufferedValue::from_plain_python(PyObject* object) {
  BufferedValue out;
  if (!plain<true>(object, &out)) return std::nullopt;
  return out;
}

// The same walk as from_plain_python, run without building anything.
bool BufferedValue::plain_python_fills(PyObject* object) { return plain<false>(object, nullptr); }

}  // namespace velmora::serialization
