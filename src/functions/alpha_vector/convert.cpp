#include "functions/alpha_vector/convert.hpp"

#include "functions/check/helpers.hpp"

namespace velmora::functions::alpha_vector {

namespace {

using serialization::Special;

Expression special(Special s) { return Expression::of_special(s); }

// The object {"context": …, "items": …} whose members are the task's expressions, "context"
// only when the task has one.
InputExpression items_and_context(const VectorFunctionInputValueExpression& input) {
  InputValueExpression::Object object;
  if (input.context) object.set("context", InputValueExpression::Member(*input.context));
  object.set("items", InputValueExpression::Member(input.items));
  return InputExpression(InputValueExpression(std::in_place_index<1>, std::move(object)));
}

TaskExpression leaf_task(const LeafTaskExpression& task) {
  const auto& completion = std::get<VectorCompletionTaskExpression>(task);
  return TaskExpression(functions::VectorCompletionTaskExpression{completion.skip, std::nullopt,
                                                                  MessagesExpression(completion.messages),
                                                                  ResponsesExpression(completion.responses),
                                                                  special(Special::output)});
}

}  // namespace

TaskExpression to_task_expression(const BranchTaskExpression& task) {
  return std::visit(
      [](const auto& t) -> TaskExpression {
        using T = std::remove_cvref_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ScalarFunctionTaskExpression>) {
          return functions::ScalarFunctionTaskExpression{t.path, t.skip, special(Special::input_items_output_length),
                                                         InputExpression(t.input),
                                                         special(Special::task_output_l1_normalized)};
        } else if constexpr (std::is_same_v<T, VectorFunctionTaskExpression>) {
          return functions::VectorFunctionTaskExpression{t.path, t.skip, std::nullopt, items_and_context(t.input),
                                                         special(Special::output)};
        } else if constexpr (std::is_same_v<T, PlaceholderScalarFunctionTaskExpression>) {
          return functions::PlaceholderScalarFunctionTaskExpression{
              InputSchema(t.input_schema), t.skip, special(Special::input_items_output_length), InputExpression(t.input),
              special(Special::task_output_l1_normalized)};
        } else {
          return functions::PlaceholderVectorFunctionTaskExpression{
              check::vector_input_object_schema(t.input_schema),
              special(Special::input_items_output_length),
              special(Special::input_items_optional_context_split),
              special(Special::input_items_optional_context_merge),
              t.skip,
              std::nullopt,
              items_and_context(t.input),
              special(Special::output)};
        }
      },
      static_cast<const BranchTaskExpression::variant&>(task));
}

functions::RemoteFunction to_remote_function(const alpha_vector::RemoteFunction& function) {
  return std::visit(
      [](const auto& f) -> functions::RemoteFunction {
        RemoteVectorFunction out{f.description,
                                 check::vector_input_object_schema(f.input_schema),
                                 {},
                                 special(Special::input_items_output_length),
                                 special(Special::input_items_optional_context_split),
                                 special(Special::input_items_optional_context_merge)};
        out.tasks.reserve(f.tasks.size());
        for (const auto& task : f.tasks) {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f)>, LeafFunction>) {
            out.tasks.push_back(leaf_task(task));
          } else {
            out.tasks.push_back(to_task_expression(task));
          }
        }
        return out;
      },
      static_cast<const alpha_vector::RemoteFunction::variant&>(function));
}

}  // namespace velmora::functions::alpha_vector
