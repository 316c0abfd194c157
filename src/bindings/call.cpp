/*
 * Turns each fast call from the interpreter into one run of a module body. call_python_entry
 * counts the call in the thread's lock_count through LockCountGuard, run_body binds the arguments
 * with bind_arguments and calls the spec's body, and every C++ exception is mapped to a
 * PendingError before the frame raises it and returns null. Errors a user can cause travel as
 * values. InternalFault, library exceptions and unknown throws become the panic exception, and
 * bad_alloc becomes MemoryError. bind_arguments reproduces the interpreter's TypeError texts, and
 * read_seed converts the nullable seed argument.
 */
#include "bindings/call.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "python/fault.hpp"
#include "python/work.hpp"

namespace velmora::bindings {

namespace {

// Module calls active on this thread; a negative value forbids attaching to the interpreter.
thread_local long lock_count = 0;

// A negative count makes the constructor fault before incrementing, so the destructor never runs
// for that guard. On success the destructor restores the count even while unwinding.
class LockCountGuard {
 public:
  LockCountGuard() {
    if (lock_count < 0) {
      VELMORA_FAULT(lock_count == -1
                        ? "Attaching a thread to the interpreter is prohibited while a __traverse__ "
                          "implementation is running."
                        : "Attaching a thread to the interpreter is currently prohibited.");
    }
    ++lock_count;
  }
  ~LockCountGuard() { --lock_count; }
  LockCountGuard(const LockCountGuard&) = delete;
  LockCountGuard& operator=(const LockCountGuard&) = delete;
};

std::string function_prefix(const FunctionSpec& spec) { return std::string(spec.name) + "()"; }

// Joins names as English: 'a'; 'a' and 'b'; 'a', 'b', and 'c'. For count 3, i=1 adds ", 'b'" and
// i=2 adds ", and 'c'".
std::string quoted_list(const std::array<const char*, kMaxParams>& names, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += count > 2 ? ", " : " ";
    if (i > 0 && i == count - 1) out += "and ";
    out.append("'").append(names[i]).append("'");
  }
  return out;
}

// The last resort when the error path itself throws. It writes to stderr and aborts the process.
[[noreturn]] void uncaught() noexcept {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::fflush(stderr);
  std::abort();
}

// bad_alloc is caught before std::exception, which it derives from; placed later, it would become
// a panic instead of a MemoryError.
Outcome run_body(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  try {
    BoundArgs bound;
    auto st = bind_arguments(spec, args, nargs, kwnames, bound);
    if (!st) return std::move(st.error());
    return spec.body(bound);
  } catch (const Interrupted&) {
    // A signal handler raised in a step with no error of its own to return.
    return PendingError::fetch();
  } catch (const InternalFault& fault) {
    return PendingError::panic(fault.what());
  } catch (const std::bad_alloc&) {
    // Everything the body held has been given back while unwinding (per-thread state is kept
    // by guards that restore it), so the module goes on working after the MemoryError.
    PyErr_NoMemory();
    return PendingError::fetch();
  } catch (const std::exception& e) {
    // A library's fault: it reports nothing itself.
    report_fault(e.what(), std::source_location::current());
    return PendingError::panic(e.what());
  } catch (...) {
    const char* fallback = "the module's native code faulted";
    report_fault(fallback, std::source_location::current());
    return PendingError::panic(fallback);
  }
}

}  // namespace

Status<PendingError> bind_arguments(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames, BoundArgs& out) {
  const size_t p = spec.n_params, r = spec.n_required;
  const size_t n = static_cast<size_t>(nargs);
  // Copies are clipped to p so that extra positional arguments never write past the slots; the
  // too-many error is reported just after.
  for (size_t i = 0; i < n && i < p; ++i) out.slots_[i] = args[i];
  // Example: with r=1, p=2 and n=3 the text is "f() takes from 1 to 2 positional arguments but 3
  // were given".
  if (n > p) {
    std::string msg = function_prefix(spec);
    if (r == p) {
      msg += " takes " + std::to_string(p);
    } else {
      msg += " takes from " + std::to_string(r) + " to " + std::to_string(p);
    }
    msg += " positional arguments but " + std::to_string(n) + (n == 1 ? " was" : " were") + " given";
    return Err{PendingError::type_error(std::move(msg))};
  }
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GetItem(kwnames, k);
      std::string_view text;
      // A key that is not a readable str clears the Python error and falls through as an
      // unexpected keyword.
      bool readable = key && PyUnicode_Check(key) && utf8_view(key, text);
      if (!readable) PyErr_Clear();
      // p serves as the "no parameter matched" sentinel.
      size_t match = p;
      for (size_t i = 0; readable && i < p; ++i) {
        if (text == spec.params[i]) {
          match = i;
          break;
        }
      }
      if (match == p) {
        std::string shown;
        if (!key || !str_of(key, shown)) PyErr_Clear();
        return Err{PendingError::type_error(function_prefix(spec) + " got an unexpected keyword argument '" +
                                            shown + "'")};
      }
      // A slot already filled by a positional argument or an earlier keyword gives the
      // interpreter's duplicate-value error.
      if (out.slots_[match]) {
        return Err{PendingError::type_error(function_prefix(spec) + " got multiple values for argument '" +
                                            spec.params[match] + "'")};
      }
      // Keyword values follow the positional ones in args, so keyword k sits at index n+k.
      out.slots_[match] = args[n + static_cast<size_t>(k)];
    }
  }
  std::array<const char*, kMaxParams> missing{};
  size_t n_missing = 0;
  // Only required positions not given positionally are checked. Example: params (a, b), both
  // required, called with none gives "missing 2 required positional arguments: 'a' and 'b'".
  for (size_t i = n; i < r; ++i) {
    if (!out.slots_[i]) missing[n_missing++] = spec.params[i];
  }
  if (n_missing > 0) {
    return Err{PendingError::type_error(function_prefix(spec) + " missing " + std::to_string(n_missing) +
                                        " required positional " + (n_missing == 1 ? "argument" : "arguments") +
                                        ": " + quoted_list(missing, n_missing))};
  }
  return {};
}

// Null or None gives no seed. An error other than TypeError, such as an overflow, is returned
// unchanged; a TypeError is rebuilt with the "argument 'seed': " prefix.
Result<std::optional<uint64_t>, PendingError> read_seed(PyObject* slot) {
  if (!slot || slot == Py_None) return std::optional<uint64_t>{};
  long long value = PyLong_AsLongLong(slot);
  if (value == -1 && PyErr_Occurred()) {
    PendingError err = PendingError::fetch();
    if (err.type() != PyExc_TypeError) return Err{std::move(err)};
    // Name the argument, keeping the original exception's own cause.
    std::string text;
    if (!str_of(err.value(), text)) PyErr_Clear();
    PyRef message = new_str("argument 'seed': " + text);
    PyRef replacement = PyRef::steal(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
    if (!replacement) VELMORA_FAULT("could not create the seed TypeError");
    PyObject* cause = PyException_GetCause(err.value());  // new reference or null
    PyException_SetCause(replacement.get(), cause);       // steals cause
    return Err{PendingError::created(PyRef::borrow(PyExc_TypeError), std::move(replacement), PyRef())};
  }
  // Negative values keep their bit pattern: -1 becomes 18446744073709551615.
  return std::optional<uint64_t>{static_cast<uint64_t>(value)};
}

PyObject* call_python_entry(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) noexcept {
  try {
    // A fault thrown by the guard's constructor is not inside run_body, so it reaches the
    // catch-all and aborts.
    LockCountGuard guard;
    Outcome outcome = run_body(spec, args, nargs, kwnames);
    // On success the owned reference passes to the caller. Otherwise raise sets the exception and
    // null is returned, as the C API requires.
    if (auto* result = std::get_if<PyRef>(&outcome)) return result->release();
    std::get<PendingError>(std::move(outcome)).raise();
    return nullptr;
  } catch (...) {
    uncaught();
  }
}

}  // namespace velmora::bindings
