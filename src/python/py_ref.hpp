// Owning reference to a Python object. Business code never calls Py_DECREF by hand:
// a PyRef releases what it holds, moves but never copies.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "python/python.hpp"

namespace velmora::python {

class PyRef {
 public:
  PyRef() noexcept = default;
  // Takes over a new reference (may be null).
  static PyRef steal(PyObject* p) noexcept { return PyRef(p); }
  // Takes a new reference to a borrowed object.
  static PyRef borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return PyRef(p);
  }
  PyRef(PyRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PyRef& operator=(PyRef&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit PyRef(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

// The qualified name of an object's type, or nullopt-like empty result when it cannot be read
// (the interpreter's error is cleared).
bool type_qualname(PyObject* obj, std::string& out);
bool type_name(PyObject* obj, std::string& out);

// UTF-8 view of a str object; false with the interpreter's exception set when it cannot be encoded.
bool utf8_view(PyObject* str, std::string_view& out);

// str(obj) as UTF-8; false with the interpreter's exception set on failure.
bool str_of(PyObject* obj, std::string& out);

// A new str from UTF-8 text; allocation failure is fatal.
PyRef new_str(std::string_view text);

}  // namespace velmora::python
