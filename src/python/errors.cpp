/*
 * Builds the Python exceptions the bindings raise and the texts of conversion failures, using the
 * Python C API throughout. A PendingError starts either lazy, as a kind and text, or created, as
 * fetched type/value/traceback references. make_concrete turns lazy into created by setting the
 * exception in the interpreter and fetching it straight back normalised; raise and share both go
 * through it. A ConversionError records a kind plus its fields, display renders them as text, and
 * to_value_error turns every failure into a lazy ValueError except a captured interrupt, which is
 * shared and re-raised unchanged.
 */
#include "python/errors.hpp"

#include <cstdio>
#include <cstdlib>

#include "python/fault.hpp"

namespace velmora::python {

namespace {

// The return after the switch covers a value outside the enum's declared members, which yields
// SystemError.
PyObject* lazy_type(PendingError::Kind kind) {
  switch (kind) {
    case PendingError::Kind::ValueError: return PyExc_ValueError;
    case PendingError::Kind::TypeError: return PyExc_TypeError;
    case PendingError::Kind::Panic: return panic_exception_type();
  }
  return PyExc_SystemError;
}

// Sets the interpreter's exception from a lazy error, normalised as the interpreter would.
void set_lazy(PendingError::Kind kind, const std::string& text) {
  PyObject* type = lazy_type(kind);
  PyRef message = new_str(text);
  // The panic's text travels as a one-element argument tuple, while the other kinds pass the
  // string itself as the value.
  if (kind == PendingError::Kind::Panic) {
    PyRef args = PyRef::steal(PyTuple_Pack(1, message.get()));
    if (!args) VELMORA_FAULT("could not create the panic exception's arguments");
    PyErr_SetObject(type, args.get());
  } else {
    PyErr_SetObject(type, message.get());
  }
}

}  // namespace

// The type derives from BaseException, not Exception, so passes_through holds for it. A panic
// captured in a ConversionError therefore counts as an interrupt and is re-raised as is, never
// turned into a ValueError.
PyObject* panic_exception_type() {
  // Created once under the interpreter lock; kept for the life of the process.
  static PyObject* type = nullptr;
  if (!type) {
    type = PyErr_NewExceptionWithDoc(
        "velmora_bindings.PanicException",
        "The exception raised when the module's native code faults while called from Python.\n\n"
        "Like SystemExit, it derives from BaseException, so that it typically propagates all "
        "the way up and ends the interpreter.",
        PyExc_BaseException, nullptr);
    // Creation failed: render the pending exception's str if possible, clear it, print, and abort
    // the process.
    if (!type) {
      // Raised while a fault is being reported: nothing sound is left to do.
      std::string rendering = "<unknown>";
      PendingError err = PendingError::fetch();
      if (PyObject* value = err.value()) (void)str_of(value, rendering);
      PyErr_Clear();
      std::fprintf(stderr, "Failed to initialize new exception type.: %s\n", rendering.c_str());
      std::abort();
    }
  }
  return type;
}

PendingError PendingError::lazy(Kind kind, std::string text) { return PendingError(Lazy{kind, std::move(text)}); }

PendingError PendingError::created(PyRef type, PyRef value, PyRef traceback) {
  return PendingError(Created{std::move(type), std::move(value), std::move(traceback)});
}

PendingError PendingError::fetch() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // With no exception set, a SystemError is synthesised. Its type needs its own reference because
  // PyRef::steal takes one.
  if (!type) {
    type = PyExc_SystemError;
    Py_INCREF(type);
    value = new_str("attempted to fetch exception but none was set").release();
  }
  // Normalisation makes value an exception instance, which display relies on when it reads the
  // type name from value.
  PyErr_NormalizeException(&type, &value, &tb);
  return created(PyRef::steal(type), PyRef::steal(value), PyRef::steal(tb));
}

void PendingError::make_concrete() {
  if (auto* lazy = std::get_if<Lazy>(&state_)) {
    set_lazy(lazy->kind, lazy->text);
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    // Fetching right after setting leaves the interpreter with no exception set. Any exception set
    // before this call has been replaced by the lazy one.
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    state_ = Created{PyRef::steal(type), PyRef::steal(value), PyRef::steal(tb)};
  }
}

PyObject* PendingError::type() const {
  // Null while the error is still lazy; call make_concrete first.
  if (auto* c = std::get_if<Created>(&state_)) return c->type.get();
  return nullptr;
}

PyObject* PendingError::value() const {
  if (auto* c = std::get_if<Created>(&state_)) return c->value.get();
  return nullptr;
}

void PendingError::raise() && {
  make_concrete();
  auto& c = std::get<Created>(state_);
  // PyErr_Restore steals all three references, so after raise this error holds nothing.
  PyErr_Restore(c.type.release(), c.value.release(), c.traceback.release());
}

PendingError PendingError::share() {
  make_concrete();
  auto& c = std::get<Created>(state_);
  // Both this error and the copy own references to the same exception objects, so either can be
  // raised independently.
  return created(PyRef::borrow(c.type.get()), PyRef::borrow(c.value.get()), PyRef::borrow(c.traceback.get()));
}

bool passes_through(PyObject* exception_type) {
  if (!exception_type) return false;
  // MemoryError is an Exception subclass but still passes through. A null type never does.
  return !PyErr_GivenExceptionMatches(exception_type, PyExc_Exception) ||
         PyErr_GivenExceptionMatches(exception_type, PyExc_MemoryError);
}

std::string type_check_text(PyObject* obj, std::string_view expected) {
  std::string out;
  if (obj == Py_None) {
    out = "'None' is not an instance of '";
  } else {
    std::string name;
    // An unreadable type name becomes a placeholder rather than failing the check text.
    if (!type_qualname(obj, name)) name = "<failed to extract type name>";
    out.reserve(name.size() + expected.size() + 40);
    out.append("'").append(name).append("' object is not an instance of '");
  }
  out.append(expected).append("'");
  return out;
}

ConversionError ConversionError::make(Kind kind, std::string text) {
  // The state lives on the heap behind a unique_ptr, so a ConversionError is one pointer wide and
  // can only be moved.
  auto impl = std::make_unique<Impl>();
  impl->kind = kind;
  impl->text = std::move(text);
  return ConversionError(std::move(impl));
}

ConversionError ConversionError::message(std::string text) { return make(Kind::Message, std::move(text)); }
ConversionError ConversionError::unsupported_type(std::string type_name) {
  return make(Kind::UnsupportedType, std::move(type_name));
}
ConversionError ConversionError::unexpected_type(std::string check_text) {
  return make(Kind::UnexpectedType, std::move(check_text));
}
ConversionError ConversionError::unexpected_type(PyObject* obj, std::string_view expected) {
  return unexpected_type(type_check_text(obj, expected));
}
ConversionError ConversionError::key_not_text() { return make(Kind::KeyNotText); }
ConversionError ConversionError::wrong_sequence_length(size_t expected, size_t actual) {
  ConversionError e = make(Kind::WrongSequenceLength);
  e.impl_->expected = expected;
  e.impl_->actual = actual;
  return e;
}
ConversionError ConversionError::enum_neither_text_nor_dict() { return make(Kind::EnumNeitherTextNorDict); }
ConversionError ConversionError::tagged_enum_dict_size() { return make(Kind::TaggedEnumDictSize); }
ConversionError ConversionError::char_length() { return make(Kind::CharLength); }
// Fetching clears the interpreter's current exception, which now belongs to this error.
ConversionError ConversionError::python_exception() { return python_exception(PendingError::fetch()); }
ConversionError ConversionError::python_exception(PendingError error) {
  ConversionError e = make(Kind::PythonException);
  e.impl_->exception = std::make_unique<PendingError>(std::move(error));
  return e;
}

bool ConversionError::is_interrupt() const {
  return impl_->kind == Kind::PythonException && passes_through(impl_->exception->type());
}

void ConversionError::display(std::string& out) const {
  switch (impl_->kind) {
    case Kind::PythonException: {
      PendingError& exc = *impl_->exception;
      // Makes a lazy exception concrete even from a const method, since the PendingError sits
      // behind a pointer. The output is "<type name>: <str(value)>".
      exc.make_concrete();
      std::string name;
      if (!exc.value() || !type_qualname(exc.value(), name)) {
        VELMORA_FAULT("a Display implementation returned an error unexpectedly: Error");
      }
      out.append(name).append(": ");
      std::string text;
      if (str_of(exc.value(), text)) {
        out.append(text);
      } else {
        // str() raised: its exception is cleared and a placeholder is used, so display leaves no
        // exception set.
        PyErr_Clear();
        out.append("<exception str() failed>");
      }
      return;
    }
    case Kind::Message: out.append(impl_->text); return;
    case Kind::UnsupportedType: out.append("unsupported type ").append(impl_->text); return;
    case Kind::UnexpectedType: out.append("unexpected type: ").append(impl_->text); return;
    case Kind::KeyNotText: out.append("dict keys must have type str"); return;
    case Kind::WrongSequenceLength:
      // For example, expected 2 and actual 3 render as "expected sequence of length 2, got 3".
      out.append("expected sequence of length ")
          .append(std::to_string(impl_->expected))
          .append(", got ")
          .append(std::to_string(impl_->actual));
      return;
    case Kind::EnumNeitherTextNorDict: out.append("expected either a str or dict for enum"); return;
    case Kind::TaggedEnumDictSize: out.append("expected tagged enum dict to have exactly 1 key"); return;
    case Kind::CharLength: out.append("expected a str of length 1 for char"); return;
  }
}

PendingError to_value_error(const ConversionError& error) {
  // share leaves the ConversionError holding its own references, so it stays displayable after the
  // returned error is raised.
  if (error.is_interrupt()) return error.impl_->exception->share();
  return PendingError::value_error(error.text());
}

}  // namespace velmora::python
