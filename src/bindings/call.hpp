// The call frame: one entry point per Python function, the shared trampoline that guards
// every call, and the binding of positional and keyword arguments to parameter names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "python/errors.hpp"
#include "python/outcome.hpp"
#include "python/py_ref.hpp"
#include "python/result.hpp"

namespace velmora::bindings {

// The frame and the bodies speak the Python layer's types (references, errors, outcomes)
// unqualified.
using namespace velmora::python;

inline constexpr size_t kMaxParams = 2;

// The borrowed arguments of one call, one slot per parameter; an empty slot is null.
class BoundArgs {
 public:
  PyObject* operator[](size_t i) const { return slots_[i]; }
  // An empty slot and None both mean "no value" for the nullable parameters.
  bool is_none(size_t i) const { return slots_[i] == nullptr || slots_[i] == Py_None; }

 private:
  friend Status<PendingError> bind_arguments(const struct FunctionSpec&, PyObject* const*, Py_ssize_t,
                                             PyObject*, BoundArgs&);
  std::array<PyObject*, kMaxParams> slots_{};
};

using Body = Outcome (*)(const BoundArgs& args);

// The binding description and docstring of one module function.
struct FunctionSpec {
  const char* name;
  std::array<const char*, kMaxParams> params;
  size_t n_params;
  size_t n_required;
  const char* doc;  // "name(signature)\n--\n\n" followed by the visible docstring
  Body body;
};

// Binds the fast-call arguments to the function's parameters with the interpreter's TypeError texts.
Status<PendingError> bind_arguments(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames, BoundArgs& out);

// Reads the nullable `seed` parameter: no seed, or the 64-bit pattern of a signed integer.
Result<std::optional<uint64_t>, PendingError> read_seed(PyObject* slot);

// Binds, runs the body and turns its outcome into a result or the current exception.
PyObject* call_python_entry(const FunctionSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) noexcept;

}  // namespace velmora::bindings
