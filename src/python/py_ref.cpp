/*
 * Reads Python type names and str values as UTF-8 into std::string, and builds str objects. The
 * type-name readers clear the interpreter's error when they fail, while utf8_view and str_of leave
 * it set for the caller.
 */
#include "python/py_ref.hpp"

#include "python/fault.hpp"

namespace velmora::python {

namespace {
// Steals the new reference that get returns, so the name object is released on every path; out is
// left untouched on failure.
bool read_name(PyObject* obj, std::string& out, PyObject* (*get)(PyTypeObject*)) {
  PyRef name = PyRef::steal(get(Py_TYPE(obj)));
  std::string_view view;
  if (!name || !utf8_view(name.get(), view)) {
    PyErr_Clear();
    return false;
  }
  out.assign(view);
  return true;
}
}  // namespace

bool type_qualname(PyObject* obj, std::string& out) { return read_name(obj, out, PyType_GetQualName); }
bool type_name(PyObject* obj, std::string& out) { return read_name(obj, out, PyType_GetName); }

bool utf8_view(PyObject* str, std::string_view& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return false;
  out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

bool str_of(PyObject* obj, std::string& out) {
  PyRef s = PyRef::steal(PyObject_Str(obj));
  std::string_view view;
  if (!s || !utf8_view(s.get(), view)) return false;
  // The view points into the UTF-8 buffer of s, so it is copied here, before s releases that
  // object.
  out.assign(view);
  return true;
}

PyRef new_str(std::string_view text) {
  PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!s) VELMORA_FAULT("could not create a str object");
  return PyRef::steal(s);
}

}  // namespace velmora::python
