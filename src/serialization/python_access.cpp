#include "serialization/python_access.hpp"

#include "bindings/fault.hpp"

namespace velmora::serialization {

namespace {

PyObject* import_abc(const char* name) {
  PyRef module = PyRef::steal(PyImport_ImportModule("collections.abc"));
  if (!module) VELMORA_FAULT("could not import collections.abc");
  PyObject* cls = PyObject_GetAttrString(module.get(), name);
  if (!cls) VELMORA_FAULT(std::string("collections.abc has no ") + name);
  return cls;
}

bool names_match(std::string_view text, std::span<const std::string_view> names, std::size_t& index) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == text.size() && names[i] == text) {
      index = i;
      return true;
    }
  }
  return false;
}

bool is_mapping(PyObject* object) { return PyDict_Check(object) || is_instance_quiet(object, abc_mapping()); }

Err<ConversionError> out_of_range() {
  PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
  return python_error();
}

// The first import of collections.abc runs Python code, during which the interpreter may
// hand its lock to another thread. A guarded function-local static would make that thread
// wait for the first one while holding the lock the first one needs back: a deadlock. So the
// class is kept in a plain pointer read and set under the lock; two threads that both import
// keep the first result.
PyObject* kept_abc(PyObject*& slot, const char* name) {
  if (!slot) {
    PyObject* cls = import_abc(name);
    if (slot) {
      Py_DECREF(cls);
    } else {
      slot = cls;
    }
  }
  return slot;
}

}  // namespace

PyObject* abc_sequence() {
  static PyObject* cls = nullptr;
  return kept_abc(cls, "Sequence");
}

PyObject* abc_mapping() {
  static PyObject* cls = nullptr;
  return kept_abc(cls, "Mapping");
}

bool is_instance_quiet(PyObject* object, PyObject* cls) {
  const int r = PyObject_IsInstance(object, cls);
  if (r < 0) {
    PyErr_WriteUnraisable(object);
    return false;
  }
  return r == 1;
}

void creation_fault(const char* what) {
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  VELMORA_FAULT(std::string("the interpreter could not create ") + what);
}

PyRef new_text(std::string_view text) {
  PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!s) creation_fault("a str");
  return PyRef::steal(s);
}

PyResult<PythonRecordAccess> PythonRecordAccess::open(PyObject* object) {
  PythonRecordAccess access;
  // An exact dict has no instance attributes and its type defines no data-class fields: skip
  // the attribute lookup, whose failure costs a raised and cleared AttributeError.
  PyRef fields;
  if (!PyDict_CheckExact(object)) fields = PyRef::steal(PyObject_GetAttrString(object, "__dataclass_fields__"));
  if (fields) {
    if (!PyDict_Check(fields.get())) return Err{ConversionError::unexpected_type(fields.get(), "dict")};
    access.keys_ = PyRef::steal(PyDict_Keys(fields.get()));
    if (!access.keys_) return python_error();
    PyRef instance = PyRef::steal(PyObject_GetAttrString(object, "__dict__"));
    if (!instance) return python_error();
    if (!PyDict_Check(instance.get())) return Err{ConversionError::unexpected_type(instance.get(), "dict")};
    access.instance_ = std::move(instance);
  } else {
    // A missing or failing attribute is not an error: the object is read as a mapping.
    PyErr_Clear();
    if (!is_mapping(object)) return Err{ConversionError::unexpected_type(object, "Mapping")};
    access.keys_ = PyRef::steal(PyMapping_Keys(object));
    if (!access.keys_) return python_error();
    access.values_ = PyRef::steal(PyMapping_Values(object));
    if (!access.values_) return python_error();
    if (PyMapping_Size(object) < 0) return python_error();
  }
  const Py_ssize_t n = PyList_Size(access.keys_.get());
  if (n < 0) return python_error();
  access.size_ = static_cast<std::size_t>(n);
  return access;
}

PyObject* PythonRecordAccess::key(std::size_t i) const {
  return PyList_GetItem(keys_.get(), static_cast<Py_ssize_t>(i));
}

PyResult<PyRef> PythonRecordAccess::value(std::size_t i) const {
  if (instance_) {
    PyObject* k = key(i);
    PyObject* v = PyDict_GetItemWithError(instance_.get(), k);
    if (!v) {
      if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, k);
      return python_error();
    }
    return PyRef::borrow(v);
  }
  PyObject* v = PyList_GetItem(values_.get(), static_cast<Py_ssize_t>(i));
  if (!v) return python_error();
  return PyRef::borrow(v);
}

PyResult<std::string_view> text_view(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return python_error();
  return std::string_view(data, static_cast<std::size_t>(size));
}

PyResult<std::string> read_string_from_python(PyObject* object) {
  if (!PyUnicode_Check(object)) return Err{ConversionError::unexpected_type(object, "str")};
  auto view = text_view(object);
  if (!view) return view.take_error();
  return std::string(view.value());
}

PyResult<std::size_t> match_name_from_python(PyObject* str, std::span<const std::string_view> names) {
  auto view = text_view(str);
  if (!view) return view.take_error();
  std::size_t index = 0;
  if (names_match(view.value(), names, index)) return index;
  return Err{ConversionError::message(unknown_variant(view.value(), names))};
}

PyResult<std::size_t> read_tag_from_python(PyObject* object, std::span<const std::string_view> names) {
  if (!PyUnicode_Check(object)) return Err{ConversionError::key_not_text()};
  return match_name_from_python(object, names);
}

PyResult<NamedMember> read_named_member_from_python(PyObject* object, std::span<const std::string_view> names) {
  if (PyUnicode_Check(object)) {
    auto index = match_name_from_python(object, names);
    if (!index) return index.take_error();
    return NamedMember{index.value(), PyRef()};
  }
  if (!is_mapping(object)) return Err{ConversionError::enum_neither_text_nor_dict()};
  const Py_ssize_t size = PyObject_Size(object);
  if (size < 0) return python_error();
  if (size != 1) return Err{ConversionError::tagged_enum_dict_size()};
  PyRef keys = PyRef::steal(PyMapping_Keys(object));
  if (!keys) return python_error();
  PyObject* key = PyList_GetItem(keys.get(), 0);
  if (!key) return python_error();
  if (!PyUnicode_Check(key)) return Err{ConversionError::key_not_text()};
  PyRef value = PyRef::steal(PyObject_GetItem(object, key));
  if (!value) return python_error();
  auto index = match_name_from_python(key, names);
  if (!index) return index.take_error();
  return NamedMember{index.value(), std::move(value)};
}

PyResult<std::size_t> read_unit_variant_from_python(PyObject* object, std::span<const std::string_view> names) {
  auto member = read_named_member_from_python(object, names);
  if (!member) return member.take_error();
  return member->index;
}

PyResult<std::uint64_t> read_u64_from_python(PyObject* object) {
  PyRef index;
  if (!PyLong_Check(object)) {
    index = PyRef::steal(PyNumber_Index(object));
    if (!index) return python_error();
    object = index.get();
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(object);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return python_error();
  return static_cast<std::uint64_t>(v);
}

PyResult<std::int64_t> read_i64_from_python(PyObject* object) {
  const long long v = PyLong_AsLongLong(object);
  if (v == -1 && PyErr_Occurred()) return python_error();
  return static_cast<std::int64_t>(v);
}

PyResult<std::uint16_t> read_u16_from_python(PyObject* object) {
  auto v = read_i64_from_python(object);
  if (!v) return v.take_error();
  if (v.value() < 0 || v.value() > 65535) return out_of_range();
  return static_cast<std::uint16_t>(v.value());
}

PyResult<std::uint8_t> read_u8_from_python(PyObject* object) {
  auto v = read_i64_from_python(object);
  if (!v) return v.take_error();
  if (v.value() < 0 || v.value() > 255) return out_of_range();
  return static_cast<std::uint8_t>(v.value());
}

PyResult<double> read_f64_from_python(PyObject* object) {
  const double v = PyFloat_AsDouble(object);
  if (v == -1.0 && PyErr_Occurred()) return python_error();
  return v;
}

PyResult<bool> read_bool_from_python(PyObject* object) {
  const int r = PyObject_IsTrue(object);
  if (r < 0) return python_error();
  return r == 1;
}

PyResult<PythonItems> PythonItems::open(PyObject* object) {
  PythonItems items;
  items.object_ = object;
  if (PyList_Check(object) || PyTuple_Check(object) || is_instance_quiet(object, abc_sequence())) {
    const Py_ssize_t n = PyObject_Size(object);
    if (n < 0) return python_error();
    items.size_ = static_cast<std::size_t>(n);
    return items;
  }
  if (PyAnySet_Check(object)) {
    items.iterator_ = PyRef::steal(PyObject_GetIter(object));
    if (!items.iterator_) {
      PyErr_Clear();
      VELMORA_FAULT(PyFrozenSet_Check(object) ? "frozenset is always iterable" : "set is always iterable");
    }
    return items;
  }
  return Err{ConversionError::unexpected_type(object, "Sequence")};
}

PyResult<PyRef> PythonItems::next() {
  if (iterator_) {
    PyRef item = PyRef::steal(PyIter_Next(iterator_.get()));
    if (!item && PyErr_Occurred()) return python_error();
    return item;
  }
  if (index_ >= size_) return PyRef();
  PyRef item = PyRef::steal(PySequence_GetItem(object_, static_cast<Py_ssize_t>(index_++)));
  if (!item) return python_error();
  return item;
}

}  // namespace velmora::serialization
