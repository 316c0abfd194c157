// Writing model values as new Python objects.
//
// Writers only create objects (str, int, float, bool, list, dict) and insert into containers
// they created themselves; enumeration names and texts are a new str each time, field names
// the one interned str of each name.
// A refused dict insertion becomes a ConversionError holding the interpreter's exception; an
// object the interpreter cannot create (out of memory) is an internal fault.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "serialization/python_access.hpp"

namespace velmora::serialization {

PyRef write_bool(bool value);
PyRef write_unsigned(std::uint64_t value);  // exact over the whole 64-bit range
PyRef write_signed(std::int64_t value);
PyRef write_float(double value);  // NaN and the infinities pass unchanged
inline PyRef write_text(std::string_view text) { return new_text(text); }
PyRef write_none();
PyRef new_dict();

// Inserts key (a new str) → value into a dict under construction; both are released after.
PyStatus set_item(PyObject* dict, std::string_view key, PyRef value);
// The same for a key that is a field name or tag key of a description: a string literal,
// whose text therefore never changes at its address. Its str is made once, interned, and
// kept for the life of the process, so writing a record hashes no key text.
PyStatus set_field(PyObject* dict, std::string_view name, PyRef value);
PyStatus set_item(PyObject* dict, PyRef key, PyRef value);

// Whether `like` is the very object a writer makes of a value, as an immutable object of the
// exact type the writer makes: an int of that value, a float of the same bits, a str of that
// text (a str read before holds its UTF-8 form already). Never runs Python code.
bool is_unsigned_of(PyObject* like, std::uint64_t value);
bool is_signed_of(PyObject* like, std::int64_t value);
bool is_float_of(PyObject* like, double value);
bool is_text_of(PyObject* like, std::string_view text);

// `like`'s object when it is already what would be written, else the written one.
template <class Write>
PyRef shared_or(bool same, PyObject* like, Write&& write) {
  return same ? PyRef::borrow(like) : write();
}

// A list made at its final length from objects gathered first: elements are converted in
// order by `write(element)`; the first failure releases what was made and is returned.
template <class Range, class Write>
PyResult<PyRef> write_list(const Range& elements, Write&& write) {
  std::vector<PyRef> made;
  made.reserve(static_cast<std::size_t>(std::size(elements)));
  for (const auto& element : elements) {
    // Only new objects are held here: a signal handler may run.
    if (python::work_interrupted()) return python_error();
    PyResult<PyRef> object = write(element);
    if (!object) return object.take_error();
    made.push_back(std::move(object).value());
  }
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(made.size()));
  if (!list) creation_fault("a list");
  for (std::size_t i = 0; i < made.size(); ++i) PyList_SetItem(list, static_cast<Py_ssize_t>(i), made[i].release());
  return PyRef::steal(list);
}

}  // namespace velmora::serialization
