/*
 * Turns an alpha vector function, leaf or branch, into a regular vector function, keeping its
 * description and task order. Leaf tasks become vector completions whose output is the special
 * output expression, and branch tasks go through task_expression_from_branch_task.
 */
#include "functions/alpha_vector/convert.hpp"

#include "functions/compile_tasks.hpp"

namespace velmora::functions::alpha_vector {

namespace {

using serialization::Special;

Expression special(Special s) { return Expression::of_special(s); }

TaskExpression leaf_task(const LeafTaskExpression& task) {
  // std::get throws std::bad_variant_access if a leaf task holds any other alternative.
  const auto& completion = std::get<VectorCompletionTaskExpression>(task);
  return TaskExpression(functions::VectorCompletionTaskExpression{completion.skip, std::nullopt,
                                                                  MessagesExpression(completion.messages),
                                                                  ResponsesExpression(completion.responses),
                                                                  special(Special::output)});
}

}  // namespace

functions::RemoteFunction to_remote_function(const alpha_vector::RemoteFunction& function) {
  return std::visit(
      [](const auto& f) -> functions::RemoteFunction {
        // Tasks start empty and are filled below; output length, split and merge are the fixed
        // special expressions over the input items.
        RemoteVectorFunction out{f.description,
                                 to_input_schema(f.input_schema),
                                 {},
                                 special(Special::input_items_output_length),
                                 special(Special::input_items_optional_context_split),
                                 special(Special::input_items_optional_context_merge)};
        out.tasks.reserve(f.tasks.size());
        for (const auto& task : f.tasks) {
          // The lambda is instantiated once per alternative; if constexpr picks the leaf or branch
          // conversion at compile time.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f)>, LeafFunction>) {
            out.tasks.push_back(leaf_task(task));
          } else {
            out.tasks.push_back(task_expression_from_branch_task(task));
          }
        }
        return out;
      },
      static_cast<const alpha_vector::RemoteFunction::variant&>(function));
}

}  // namespace velmora::functions::alpha_vector
