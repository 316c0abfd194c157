// The conversion steps of the module's functions: an argument read into the model, a result
// written back, each failure turned into the pending ValueError that carries its text.
#pragma once

#include <variant>
#include <vector>

#include "python/outcome.hpp"
#include "serialization/engine.hpp"

namespace velmora::serialization {

// Reads an argument with its type's road (`Codec<T>::from_python`); a failure is the pending
// ValueError of its display text.
template <class T, class K = Codec<T>>
Result<T, python::PendingError> read_argument(PyObject* object) {
  auto value = K::from_python(object);
  if (!value) return Err{python::to_value_error(value.error())};
  return std::move(value).value();
}

// Writes a result; a failure is the pending ValueError of its display text.
template <class T, class K = Codec<T>>
python::Outcome write_result(const T& value) {
  return python::outcome_of(K::to_python(value));
}

// One entry of a compiled task list: no task (skipped), one task, or the tasks of a mapped
// task expression.
template <class T>
using CompiledEntry = std::variant<std::monostate, T, std::vector<T>>;

// The result list of a task compilation: None, the task's dict, or a list of task dicts per
// entry, in order; nothing marks which form an element has.
template <class T, class K = Codec<T>>
PyResult<PyRef> compiled_task_list_to_python(const std::vector<CompiledEntry<T>>& entries) {
  return write_list(entries, [](const CompiledEntry<T>& entry) -> PyResult<PyRef> {
    switch (entry.index()) {
      case 0: return write_none();
      case 1: return K::to_python(std::get<1>(entry));
      default: return write_list(std::get<2>(entry), [](const T& task) { return K::to_python(task); });
    }
  });
}

}  // namespace velmora::serialization
