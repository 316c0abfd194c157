// The error values of the call frame.
//
// PendingError is a Python exception waiting to be raised: either already created (fetched
// from the interpreter) or described by a kind and a text and created only when raised.
// ConversionError is the one error every reader from and writer to Python objects reports;
// a body turns it into a pending ValueError carrying its display text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include "python/py_ref.hpp"

namespace velmora::python {

class PendingError {
 public:
  enum class Kind { ValueError, TypeError, Panic };

  // An exception not yet created: its type by kind, its only argument the text.
  static PendingError lazy(Kind kind, std::string text);
  static PendingError value_error(std::string text) { return lazy(Kind::ValueError, std::move(text)); }
  static PendingError type_error(std::string text) { return lazy(Kind::TypeError, std::move(text)); }
  static PendingError panic(std::string text) { return lazy(Kind::Panic, std::move(text)); }
  // Takes the interpreter's current exception; when none is set, a SystemError saying so.
  static PendingError fetch();
  static PendingError created(PyRef type, PyRef value, PyRef traceback);

  // Makes this error the interpreter's current exception.
  void raise() &&;

  // A second pending error holding new references to the same created exception (a lazy
  // error is made concrete first).
  PendingError share();

  // Creates the exception if it was lazy and returns (type, value, traceback) borrowed.
  void make_concrete();
  PyObject* type() const;
  PyObject* value() const;

 private:
  struct Lazy {
    Kind kind;
    std::string text;
  };
  struct Created {
    PyRef type, value, traceback;
  };
  explicit PendingError(Lazy l) : state_(std::move(l)) {}
  explicit PendingError(Created c) : state_(std::move(c)) {}
  std::variant<Lazy, Created> state_;
};

// Whether an exception of this type leaves a read unchanged instead of becoming the reader's
// ValueError: an interrupt (KeyboardInterrupt, SystemExit, any BaseException that is not an
// Exception) or MemoryError. Such an exception is never reported as unraisable or dropped.
bool passes_through(PyObject* exception_type);

// The panic exception type, created on first use; BaseException, not Exception.
PyObject* panic_exception_type();

// "'T' object is not an instance of 'E'" (or "'None' is not an instance of 'E'").
std::string type_check_text(PyObject* obj, std::string_view expected);

class ConversionError {
 public:
  enum class Kind {
    PythonException,
    Message,
    UnsupportedType,
    UnexpectedType,
    KeyNotText,
    WrongSequenceLength,
    EnumNeitherTextNorDict,
    TaggedEnumDictSize,
    CharLength,
  };

  static ConversionError message(std::string text);
  static ConversionError unsupported_type(std::string type_name);
  static ConversionError unexpected_type(std::string check_text);
  // The failed type check of obj against the named type.
  static ConversionError unexpected_type(PyObject* obj, std::string_view expected);
  static ConversionError key_not_text();
  static ConversionError wrong_sequence_length(size_t expected, size_t actual);
  static ConversionError enum_neither_text_nor_dict();
  static ConversionError tagged_enum_dict_size();
  static ConversionError char_length();
  // Captures the interpreter's current exception.
  static ConversionError python_exception();
  static ConversionError python_exception(PendingError error);

  Kind kind() const { return impl_->kind; }
  // A captured Python exception that must reach the caller unchanged (passes_through): a
  // reader that drops an error to try another form must not drop this one.
  bool is_interrupt() const;
  // The display text; a Python exception whose type name cannot be read is an internal fault.
  void display(std::string& out) const;
  std::string text() const {
    std::string out;
    display(out);
    return out;
  }

 private:
  struct Impl {
    Kind kind;
    std::string text;
    size_t expected = 0, actual = 0;
    std::unique_ptr<PendingError> exception;
  };
  explicit ConversionError(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  static ConversionError make(Kind kind, std::string text = {});
  friend PendingError to_value_error(const ConversionError& error);
  std::unique_ptr<Impl> impl_;
};

// The ValueError rule: every conversion failure reaches Python as ValueError(display text),
// except an interrupt, which is raised unchanged.
PendingError to_value_error(const ConversionError& error);

}  // namespace velmora::python
