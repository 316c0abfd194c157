/*
 * Builds new Python objects from plain values, inserts them into dicts being built, and tests
 * whether an existing object is exactly what a writer would produce. Each new object goes into a
 * PyRef that owns it. An object the interpreter cannot create goes to creation_fault, while a
 * refused dict insertion comes back as a python_error status. set_field keeps one interned str per
 * field-name address, held in a 512-slot table in front of a map that is never freed, so repeated
 * record writes reuse the same key objects. The detail tuple helpers fill a new tuple slot by
 * slot, and each slot takes the item's reference.
 */
#include "serialization/python_writer.hpp"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace velmora::serialization {

namespace {
// A null result means creation failed and goes to creation_fault with the kind named. Otherwise
// the new reference is stolen, so the returned PyRef is its only owner.
PyRef made(PyObject* object, const char* what) {
  if (!object) creation_fault(what);
  return PyRef::steal(object);
}

// PyDict_SetItem takes its own references to key and value, so the caller's PyRef still releases
// its reference afterwards.
PyStatus set_key(PyObject* dict, PyObject* key, const PyRef& value) {
  if (PyDict_SetItem(dict, key, value.get()) < 0) return python_error();
  return {};
}
}  // namespace

// True, False and None are shared singletons, so they are borrowed rather than created and cannot
// fail.
PyRef write_bool(bool value) { return PyRef::borrow(value ? Py_True : Py_False); }
PyRef write_unsigned(std::uint64_t value) { return made(PyLong_FromUnsignedLongLong(value), "an int"); }
PyRef write_signed(std::int64_t value) { return made(PyLong_FromLongLong(value), "an int"); }
PyRef write_float(double value) { return made(PyFloat_FromDouble(value), "a float"); }
PyRef write_none() { return PyRef::borrow(Py_None); }
PyRef new_dict() { return made(PyDict_New(), "a dict"); }

// Both PyRefs are owned here and released on return, and the dict keeps its own references.
PyStatus set_item(PyObject* dict, PyRef key, PyRef value) {
  if (PyDict_SetItem(dict, key.get(), value.get()) < 0) return python_error();
  return {};
}

PyStatus set_item(PyObject* dict, std::string_view key, PyRef value) {
  return set_item(dict, new_text(key), std::move(value));
}

// The exact-type check rejects bool, which is an int subclass. u64_value is empty for values
// outside the range, so an int of -1 never matches.
bool is_unsigned_of(PyObject* like, std::uint64_t value) {
  if (!PyLong_CheckExact(like)) return false;
  const std::optional<std::uint64_t> v = u64_value(like);
  return v && *v == value;
}

bool is_signed_of(PyObject* like, std::int64_t value) {
  if (!PyLong_CheckExact(like)) return false;
  const std::optional<std::int64_t> v = i64_value(like);
  return v && *v == value;
}

// Bits are compared instead of using ==, so 0.0 and -0.0 differ and a NaN matches a NaN with the
// same bits.
bool is_float_of(PyObject* like, double value) {
  if (!PyFloat_CheckExact(like)) return false;
  const double v = PyFloat_AsDouble(like);
  return std::memcmp(&v, &value, sizeof v) == 0;
}

bool is_text_of(PyObject* like, std::string_view text) {
  if (!PyUnicode_CheckExact(like)) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(like, &size);
  // Encoding to UTF-8 can fail, for example on a lone surrogate. The error is cleared so the
  // caller sees only false.
  if (!data) {
    PyErr_Clear();
    return false;
  }
  return static_cast<std::size_t>(size) == text.size() && std::memcmp(data, text.data(), text.size()) == 0;
}

PyStatus set_field(PyObject* dict, std::string_view name, PyRef value) {
  // Read and filled under the interpreter lock; making a str runs no Python code. The map and
  // the strs it holds are never released. A small table indexed by the name's address answers
  // first: the names are few, each at a fixed address, so it nearly always holds the str.
  struct Slot {
    const char* name;
    PyObject* key;
  };
  static Slot recent[512];
  // The address picks the slot, for example 0x1008 >> 3 = 513, and 513 % 512 = 1. A colliding name
  // overwrites the slot, and the map stays the full record.
  Slot& slot = recent[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % 512];
  if (slot.key && slot.name == name.data()) return set_key(dict, slot.key, value);
  // The map is keyed by address, not text, so equal literals at two addresses get two entries.
  static auto* keys = new std::unordered_map<const char*, PyObject*>();
  PyObject*& key = (*keys)[name.data()];
  if (!key) {
    PyObject* made = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (!made) creation_fault("a str");
    PyUnicode_InternInPlace(&made);
    key = made;
  }
  slot = Slot{name.data(), key};
  return set_key(dict, key, value);
}

}  // namespace velmora::serialization

namespace velmora::serialization::detail {

PyRef new_tuple(std::size_t n) {
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(n));
  if (!tuple) creation_fault("a tuple");
  return PyRef::steal(tuple);
}

void tuple_set(PyObject* tuple, std::size_t i, PyRef item) {
  // PyTuple_SetItem steals the reference, so release() hands it over.
  PyTuple_SetItem(tuple, static_cast<Py_ssize_t>(i), item.release());
}

}  // namespace velmora::serialization::detail
