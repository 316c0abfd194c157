/*
 * Evaluates the vector-function expressions of a `Function` for one input: output length, split
 * and merge. Each one compiles only its own expression through `compile_field`, with the input
 * bound as `input`. A missing expression gives an empty optional rather than an error, so callers
 * can tell "no such field" apart from a failed evaluation.
 */
#include "functions/compile.hpp"

#include <utility>

#include "functions/expression/targets.hpp"

namespace velmora::functions {

namespace {

// The one value of `T` an optional field's expression yields; absent without the field.
template <class T>
ExprResult<std::optional<T>> compile_field(const Expression* field, const ExpressionParams& params) {
  // Without the expression the result is a success holding an empty optional, and nothing is
  // evaluated.
  if (!field) return std::optional<T>();
  auto one = compile_one<T>(*field, params);
  if (!one) return one.take_error();
  return std::optional<T>(std::move(one).value());
}

}  // namespace

ExprResult<std::optional<std::uint64_t>> compile_output_length(const Function& function, const InputValue& input) {
  return compile_field<std::uint64_t>(function.output_length(), ExpressionParams{input});
}

ExprResult<std::optional<std::vector<InputValue>>> compile_input_split(const Function& function,
                                                                       const InputValue& input) {
  return compile_field<std::vector<InputValue>>(function.input_split(), ExpressionParams{input});
}

ExprResult<std::optional<InputValue>> compile_input_merge(const Function& function, std::vector<InputValue> inputs) {
  const Expression* merge = function.input_merge();
  if (!merge) return std::optional<InputValue>();
  // Alternative 2 of `InputValue` wraps the parts as one array value, kept in their given order.
  const InputValue input(std::in_place_index<2>, std::move(inputs));
  return compile_field<InputValue>(merge, ExpressionParams{input});
}

}  // namespace velmora::functions
