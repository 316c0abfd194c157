// The function bodies: read the function definition and its input into the model, run one
// operation over them and write the result.
#include <optional>

#include "bindings/bodies.hpp"
#include "functions/compile.hpp"
#include "functions/compile_tasks.hpp"
#include "functions/function.hpp"
#include "functions/input_python.hpp"
#include "serialization/conversion.hpp"

namespace velmora::bindings::bodies {

namespace fn = velmora::functions;
using serialization::read_argument;

Outcome validate_function_input(const BoundArgs& args) {
  auto function = read_argument<fn::Function>(args[0]);
  if (!function) return std::move(function.error());
  // Plain inputs are checked where they stand; anything else is read into the model first.
  const fn::InputSchema* schema = function.value().input_schema();
  switch (fn::validate_plain_python_input(schema, args[1])) {
    case fn::PlainInputAnswer::valid: return schema ? serialization::write_bool(true) : serialization::write_none();
    case fn::PlainInputAnswer::invalid: return serialization::write_bool(false);
    case fn::PlainInputAnswer::unknown: break;
  }
  auto input = read_argument<fn::InputValue>(args[1]);
  if (!input) return std::move(input.error());
  const std::optional<bool> valid = function.value().validate_input(input.value());
  if (!valid) return serialization::write_none();
  return serialization::write_bool(*valid);
}

namespace {

// The input argument: a plain input is built straight from its objects, any other is read
// through the reading engine (the same value, or its reading error).
Result<fn::InputValue, PendingError> read_input(PyObject* object) {
  if (auto plain = fn::read_plain_python_input(object)) return std::move(*plain);
  return read_argument<fn::InputValue>(object);
}

// The written result of a compilation: None when absent; its ValueError, or the interrupt that
// stopped an evaluation, when it failed.
template <class T>
Outcome compiled_result(functions::ExprResult<std::optional<T>> result) {
  if (!result) return std::move(result.error()).to_pending_error();
  if (!result.value()) return serialization::write_none();
  return serialization::write_result<T>(*result.value());
}

}  // namespace

Outcome compile_function_tasks(const BoundArgs& args) {
  auto function = read_argument<fn::Function>(args[0]);
  if (!function) return std::move(function.error());
  // A plain input is held as the JMESPath value its expressions search, built in one walk.
  auto written = [](fn::ExprResult<std::vector<fn::CompiledTask>> compiled) -> Outcome {
    if (!compiled) return std::move(compiled.error()).to_pending_error();
    return outcome_of(serialization::compiled_task_list_to_python<fn::FunctionTask>(compiled.value()));
  };
  if (auto plain = fn::hold_plain_python_input(args[1])) return written(fn::compile_tasks(function.value().tasks(), *plain));
  auto input = read_argument<fn::InputValue>(args[1]);
  if (!input) return std::move(input.error());
  return written(fn::compile_tasks(function.value().tasks(), input.value()));
}

Outcome compile_function_output_length(const BoundArgs& args) {
  auto function = read_argument<fn::Function>(args[0]);
  if (!function) return std::move(function.error());
  auto input = read_input(args[1]);
  if (!input) return std::move(input.error());
  return compiled_result(fn::compile_output_length(function.value(), input.value()));
}

Outcome compile_function_input_split(const BoundArgs& args) {
  auto function = read_argument<fn::Function>(args[0]);
  if (!function) return std::move(function.error());
  auto input = read_input(args[1]);
  if (!input) return std::move(input.error());
  return compiled_result(fn::compile_input_split(function.value(), input.value()));
}

Outcome compile_function_input_merge(const BoundArgs& args) {
  auto function = read_argument<fn::Function>(args[0]);
  if (!function) return std::move(function.error());
  auto inputs = read_argument<std::vector<fn::InputValue>>(args[1]);
  if (!inputs) return std::move(inputs.error());
  return compiled_result(fn::compile_input_merge(function.value(), std::move(inputs).value()));
}

}  // namespace velmora::bindings::bodies
