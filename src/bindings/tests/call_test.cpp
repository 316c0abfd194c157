/*
 * Tests the call frame and the conversion error texts inside an embedded interpreter.
 * One-parameter specs wrap small bodies that fault, throw a library exception, return a ValueError
 * or echo their argument. Each is called through call_python_entry the way the interpreter would
 * call it. The tests then fetch and normalise the raised exception and check its type and its
 * single argument text. The conversion tests cover the fixed text of each ConversionError kind,
 * the naming of a pending Python exception, and type_check_text's two forms.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "bindings/call.hpp"
#include "python/fault.hpp"
#include "python/tests/embedded_python.hpp"

namespace velmora::bindings {
namespace {

// Registering at static initialisation puts the embedded interpreter in place before any test
// runs.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new testing::EmbeddedPython);

Outcome faulting_body(const BoundArgs&) { VELMORA_FAULT("Addition overflowed"); }
Outcome library_fault_body(const BoundArgs&) { throw std::logic_error("empty range"); }
Outcome failing_body(const BoundArgs&) { return PendingError::value_error("`model` string cannot be empty"); }
Outcome echo_body(const BoundArgs& args) { return PyRef::borrow(args[0]); }

// The fields are name, parameter names, one parameter, one required, docstring and body.
const FunctionSpec kFaulting{"faulting", {"a"}, 1, 1, "faulting(a)\n--\n\n", &faulting_body};
const FunctionSpec kLibraryFault{"library_fault", {"a"}, 1, 1, "library_fault(a)\n--\n\n", &library_fault_body};
const FunctionSpec kFailing{"failing", {"a"}, 1, 1, "failing(a)\n--\n\n", &failing_body};
const FunctionSpec kEcho{"echo", {"a"}, 1, 1, "echo(a)\n--\n\n", &echo_body};

// Calls a spec through the trampoline the way the interpreter would.
PyRef call(const FunctionSpec& spec, PyObject* arg) {
  PyObject* args[] = {arg};
  // call_python_entry returns a new reference or null, so the result is stolen.
  return PyRef::steal(call_python_entry(spec, args, 1, nullptr));
}

struct Raised {
  PyRef type, value;
};
Raised take_exception() {
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  PyErr_Fetch(&t, &v, &tb);
  // Normalising turns the fetched value into an exception instance whose args can be read; the
  // traceback is dropped.
  PyErr_NormalizeException(&t, &v, &tb);
  Py_XDECREF(tb);
  return {PyRef::steal(t), PyRef::steal(v)};
}

std::string args_text(PyObject* exc) {
  PyRef args = PyRef::steal(PyObject_GetAttrString(exc, "args"));
  // Each exception checked here carries exactly one argument, its message.
  EXPECT_EQ(PyTuple_Size(args.get()), 1);
  std::string text;
  EXPECT_TRUE(str_of(PyTuple_GetItem(args.get(), 0), text));
  return text;
}

TEST(CallFrame, InternalFaultBecomesThePanicException) {
  PyRef none = PyRef::borrow(Py_None);
  // InternalFault and the std::logic_error, which is caught as std::exception, both end as the
  // panic type. It derives from BaseException but not Exception, so an `except Exception` clause
  // does not catch it.
  for (const FunctionSpec* spec : {&kFaulting, &kLibraryFault}) {
    EXPECT_FALSE(call(*spec, none.get()));
    Raised raised = take_exception();
    ASSERT_TRUE(raised.type);
    EXPECT_EQ(raised.type.get(), panic_exception_type());
    EXPECT_TRUE(PyErr_GivenExceptionMatches(raised.type.get(), PyExc_BaseException));
    EXPECT_FALSE(PyErr_GivenExceptionMatches(raised.type.get(), PyExc_Exception));
    EXPECT_EQ(args_text(raised.value.get()), spec == &kFaulting ? "Addition overflowed" : "empty range");
  }
  // The module stays usable after a fault.
  PyRef result = call(kEcho, none.get());
  // The echo body returns the borrowed None unchanged, and no error is left pending.
  EXPECT_EQ(result.get(), Py_None);
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(CallFrame, ErrorsAreExactlyValueErrorWithTheText) {
  PyRef none = PyRef::borrow(Py_None);
  EXPECT_FALSE(call(kFailing, none.get()));
  Raised raised = take_exception();
  EXPECT_EQ(raised.type.get(), PyExc_ValueError);
  EXPECT_EQ(args_text(raised.value.get()), "`model` string cannot be empty");
}

TEST(CallFrame, PanicTypeIsCreatedOnce) {
  // Repeated calls return the same type object.
  EXPECT_EQ(panic_exception_type(), panic_exception_type());
  std::string name;
  PyRef qualname = PyRef::steal(PyObject_GetAttrString(panic_exception_type(), "__qualname__"));
  ASSERT_TRUE(str_of(qualname.get(), name));
  EXPECT_EQ(name, "PanicException");
}

TEST(ConversionErrorText, Kinds) {
  struct Case {
    ConversionError error;
    const char* text;
  };
  Case cases[] = {
      {ConversionError::message("missing field `type`"), "missing field `type`"},
      {ConversionError::unsupported_type("object"), "unsupported type object"},
      {ConversionError::unexpected_type("'dict' object is not an instance of 'Sequence'"),
       "unexpected type: 'dict' object is not an instance of 'Sequence'"},
      {ConversionError::key_not_text(), "dict keys must have type str"},
      {ConversionError::wrong_sequence_length(2, 3), "expected sequence of length 2, got 3"},
      {ConversionError::enum_neither_text_nor_dict(), "expected either a str or dict for enum"},
      {ConversionError::tagged_enum_dict_size(), "expected tagged enum dict to have exactly 1 key"},
      {ConversionError::char_length(), "expected a str of length 1 for char"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(ConversionErrorText, PythonExceptionsAreNamedThenRendered) {
  // Decoding "\x80" with surrogateescape gives a lone surrogate that cannot be encoded as UTF-8.
  // utf8_view therefore fails and leaves a UnicodeEncodeError pending.
  PyRef lone = PyRef::steal(PyUnicode_DecodeUTF8("\x80", 1, "surrogateescape"));
  ASSERT_TRUE(lone);
  std::string_view view;
  ASSERT_FALSE(utf8_view(lone.get(), view));
  ConversionError error = ConversionError::python_exception();
  // python_exception takes and clears the pending error, and its text starts with the exception's
  // type name.
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(error.text().rfind("UnicodeEncodeError: ", 0), 0u) << error.text();

  // Nothing set: a SystemError says so.
  EXPECT_EQ(ConversionError::python_exception().text(),
            "SystemError: attempted to fetch exception but none was set");
}

TEST(ConversionErrorText, TypeCheckTexts) {
  PyRef d = PyRef::steal(PyDict_New());
  EXPECT_EQ(type_check_text(d.get(), "Sequence"), "'dict' object is not an instance of 'Sequence'");
  // None is rendered as 'None' without the word "object".
  EXPECT_EQ(type_check_text(Py_None, "Mapping"), "'None' is not an instance of 'Mapping'");
}

}  // namespace
}  // namespace velmora::bindings
