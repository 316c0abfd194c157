// The module as the interpreter sees it: multi-phase initialisation whose exec step adds the
// functions one by one. Nothing runs when the library is loaded.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "python/fault.hpp"
#include "bindings/function_table.hpp"

namespace velmora::bindings {
namespace {

// Each table index gets its own function, so a plain C pointer identifies its spec without any
// closure; the module argument goes unused.
template <size_t I>
PyObject* entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_python_entry(kFunctions[I], args, nargs, kwnames);
}

// The fold expression fills out[0] to out[N-1]. The cast passes through void(*)() rather than
// converting directly between unrelated function pointer types.
template <size_t... I>
void fill_entries(PyCFunction* out, std::index_sequence<I...>) {
  // Fast-call entry points are stored under the generic signature, as the interpreter expects.
  ((out[I] = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&entry<I>))), ...);
}

// Fast call with keywords. METH_STATIC is left out: the interpreter then hides the bound
// module, and `__self__` must be the module.
constexpr int kMethodFlags = METH_FASTCALL | METH_KEYWORDS;

// The interpreter keeps pointers into these records for the life of the process.
PyMethodDef* method_records() {
  // Static storage, because the interpreter keeps pointers to these records; the filled flag makes
  // later exec steps reuse them.
  static PyMethodDef records[kFunctionCount];
  static bool filled = false;  // filled under the interpreter lock, on the first exec step
  if (!filled) {
    PyCFunction entries[kFunctionCount];
    fill_entries(entries, std::make_index_sequence<kFunctionCount>{});
    for (size_t i = 0; i < kFunctionCount; ++i) {
      // Each record takes its name and docstring from kFunctions and the fast-call flags.
      records[i] = PyMethodDef{kFunctions[i].name, entries[i], kMethodFlags, kFunctions[i].doc};
    }
    filled = true;
  }
  return records;
}

// Interns the text once and caches it in the caller's static slot; it is never released, and a
// failure to create it is a fault.
PyObject* interned(PyObject*& slot, const char* text) {
  if (!slot) {
    slot = PyUnicode_InternFromString(text);
    if (!slot) VELMORA_FAULT(std::string("could not intern ") + text);
  }
  return slot;
}
PyObject* name_attr() {
  static PyObject* s = nullptr;
  return interned(s, "__name__");
}
PyObject* all_attr() {
  static PyObject* s = nullptr;
  return interned(s, "__all__");
}

// Creates the builtin bound to the module, with the module name as its __module__, then reads back
// its __name__. It appends that name to __all__ before setting the module attribute.
Status<PendingError> add_function(PyObject* module, PyMethodDef* record) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return Err{PendingError::fetch()};
  PyRef function = PyRef::steal(PyCMethod_New(record, module, module_name.get(), nullptr));
  if (!function) return Err{PendingError::fetch()};
  // The module name is dropped once the function has been created from it.
  module_name = PyRef();

  PyRef name = PyRef::steal(PyObject_GetAttr(function.get(), name_attr()));
  if (!name) return Err{PendingError::fetch()};
  if (!PyUnicode_Check(name.get())) return Err{PendingError::type_error(type_check_text(name.get(), "str"))};

  PyRef all = PyRef::steal(PyObject_GetAttr(module, all_attr()));
  if (all) {
    if (!PyList_Check(all.get())) return Err{PendingError::type_error(type_check_text(all.get(), "list"))};
  } else {
    PendingError err = PendingError::fetch();
    // Only AttributeError means __all__ is absent and should be created; any other error
    // propagates.
    if (!PyErr_GivenExceptionMatches(err.type(), PyExc_AttributeError)) return Err{std::move(err)};
    all = PyRef::steal(PyList_New(0));
    if (!all) VELMORA_FAULT("could not create the __all__ list");
    if (PyObject_SetAttr(module, all_attr(), all.get()) < 0) return Err{PendingError::fetch()};
  }
  // A failed append is treated as a fault rather than a user-visible error, with the exception's
  // text included.
  if (PyList_Append(all.get(), name.get()) < 0) {
    PendingError err = PendingError::fetch();
    std::string rendering;
    if (!err.value() || !str_of(err.value(), rendering)) PyErr_Clear();
    VELMORA_FAULT("could not append __name__ to __all__: " + rendering);
  }
  all = PyRef();
  if (PyObject_SetAttr(module, name.get(), function.get()) < 0) return Err{PendingError::fetch()};
  return {};
}

Status<PendingError> add_module_functions(PyObject* module) {
  PyMethodDef* records = method_records();
  // Stops at the first function that fails; those added before it stay on the module.
  for (size_t i = 0; i < kFunctionCount; ++i) VELMORA_TRY(add_function(module, &records[i]));
  return {};
}

// Returns 0, or -1 with an exception set. The inner try turns faults into the panic exception, and
// the outer one aborts if even that throws.
int exec_module(PyObject* module) noexcept {
  try {
    std::optional<PendingError> error;
    try {
      // A null module means the interpreter already has an exception pending, so it is fetched.
      if (!module) {
        error = PendingError::fetch();
      } else if (!PyModule_Check(module)) {
        error = PendingError::type_error(type_check_text(module, "module"));
      } else if (auto st = add_module_functions(module); !st) {
        error = std::move(st.error());
      }
    } catch (const InternalFault& fault) {
      error = PendingError::panic(fault.what());
    } catch (const std::exception& e) {
      report_fault(e.what(), std::source_location::current());
      error = PendingError::panic(e.what());
    }
    if (!error) return 0;
    std::move(*error).raise();
    return -1;
  } catch (...) {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
  }
}

// Only an exec slot, closed by the zero entry the interpreter uses as the terminator.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

// m_size 0 means no per-module state; the name is "_velmora" with an empty docstring.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_velmora",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace velmora::bindings

// PyModuleDef_Init returns the definition itself, which selects multi-phase initialisation, so the
// functions are added only by exec_module.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__velmora() {
  return PyModuleDef_Init(&velmora::bindings::module_def);
}
