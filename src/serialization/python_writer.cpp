#include "serialization/python_writer.hpp"

namespace velmora::serialization {

namespace {
PyRef made(PyObject* object, const char* what) {
  if (!object) creation_fault(what);
  return PyRef::steal(object);
}
}  // namespace

PyRef write_bool(bool value) { return PyRef::borrow(value ? Py_True : Py_False); }
PyRef write_unsigned(std::uint64_t value) { return made(PyLong_FromUnsignedLongLong(value), "an int"); }
PyRef write_signed(std::int64_t value) { return made(PyLong_FromLongLong(value), "an int"); }
PyRef write_float(double value) { return made(PyFloat_FromDouble(value), "a float"); }
PyRef write_none() { return PyRef::borrow(Py_None); }
PyRef new_dict() { return made(PyDict_New(), "a dict"); }

PyStatus set_item(PyObject* dict, PyRef key, PyRef value) {
  if (PyDict_SetItem(dict, key.get(), value.get()) < 0) return python_error();
  return {};
}

PyStatus set_item(PyObject* dict, std::string_view key, PyRef value) {
  return set_item(dict, new_text(key), std::move(value));
}

}  // namespace velmora::serialization
