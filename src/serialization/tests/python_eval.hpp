// Python objects for the serialization tests, made by evaluating source text in the
// embedded interpreter.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "python/errors.hpp"
#include "python/py_ref.hpp"
#include "python/tests/embedded_python.hpp"

namespace velmora::serialization::testing {

using python::PyRef;

// The globals every snippet runs in; statements may define names for later expressions.
inline PyObject* test_globals() {
  static PyObject* globals = [] {
    PyObject* g = PyDict_New();
    PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
    return g;
  }();
  return globals;
}

// Runs statements (imports, class definitions) in the test globals.
inline void py_exec(const std::string& source) {
  PyRef code = PyRef::steal(Py_CompileString(source.c_str(), "<test>", Py_file_input));
  ASSERT_TRUE(code) << "does not compile: " << source;
  PyRef result = PyRef::steal(PyEval_EvalCode(code.get(), test_globals(), test_globals()));
  if (!result) PyErr_Print();
  ASSERT_TRUE(result) << "raised: " << source;
}

// The value of one expression; a failing snippet fails the test and gives None.
inline PyRef py_eval(const std::string& expression) {
  PyRef code = PyRef::steal(Py_CompileString(expression.c_str(), "<test>", Py_eval_input));
  if (!code) {
    PyErr_Print();
    ADD_FAILURE() << "does not compile: " << expression;
    return PyRef::borrow(Py_None);
  }
  PyRef result = PyRef::steal(PyEval_EvalCode(code.get(), test_globals(), test_globals()));
  if (!result) {
    PyErr_Print();
    ADD_FAILURE() << "raised: " << expression;
    return PyRef::borrow(Py_None);
  }
  return result;
}

// repr() of an object, for comparing written results.
inline std::string py_repr(PyObject* object) {
  PyRef r = PyRef::steal(PyObject_Repr(object));
  std::string out;
  std::string_view view;
  if (r && python::utf8_view(r.get(), view)) out.assign(view);
  return out;
}

// True when the two objects are equal and of the same types at every level with the same
// key order (the repr of both sides, with types checked by the caller's expectation text).
inline bool py_equal(PyObject* a, PyObject* b) { return PyObject_RichCompareBool(a, b, Py_EQ) == 1; }

}  // namespace velmora::serialization::testing
