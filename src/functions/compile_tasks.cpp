/*
 * Turns task expressions into concrete function tasks for one input. `compile_tasks` hands the
 * list to `compile_all`, which evaluates each task's `skip`, then its `map`, then calls
 * `compile_task` once per instance, recording a skipped, single or mapped entry. `compile_task`
 * dispatches on the task's variant alternative and evaluates only the input, plus the messages and
 * responses for completions. Output expressions are kept and later evaluated by `compile_output`
 * against the task's produced output. The remaining functions rewrite alpha-vector branch tasks
 * into ordinary task expressions built from special expressions.
 */
#include "functions/compile_tasks.hpp"

#include <optional>
#include <utility>

#include "agent/completions/message/compile.hpp"
#include "python/work.hpp"
#include "functions/expression/targets.hpp"

namespace velmora::functions {

namespace {

// Merges several lambdas into one visitor for `std::visit`; the guide at 219 lets the lambda types
// be deduced.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Shared by scalar and vector function calls. Only the input is evaluated; the path and the output
// expression are copied through unchanged.
template <OutputKind K>
ExprResult<FunctionTask> compile_call(const FunctionCallTaskExpression<K>& task, const ExpressionParams& params) {
  auto input = compile_input_value(task.input, params);
  if (!input) return input.take_error();
  return FunctionTask(function_task::FunctionCall<K>{task.path, std::move(input).value(), task.output});
}

// Messages and responses are each compiled in two stages: the expression gives items, then
// `msg::compile_*` compiles those items with the same params. The first error is returned.
ExprResult<FunctionTask> compile_completion(const VectorCompletionTaskExpression& task, const ExpressionParams& params) {
  auto message_items = compile_one(task.messages, params);
  if (!message_items) return message_items.take_error();
  auto messages = msg::compile_messages(std::move(message_items).value(), params);
  if (!messages) return messages.take_error();
  auto response_items = compile_one(task.responses, params);
  if (!response_items) return response_items.take_error();
  auto responses = msg::compile_responses(std::move(response_items).value(), params);
  if (!responses) return responses.take_error();
  return FunctionTask(
      function_task::VectorCompletion{std::move(messages).value(), std::move(responses).value(), task.output});
}

}  // namespace

// The message names both the requested count and `kMaxMapCount`; it is reported as a
// limit-exceeded error.
ExpressionError map_count_too_large(std::uint64_t count) {
  std::string text = "map count ";
  text.append(std::to_string(count)).append(" exceeds the largest supported count ").append(std::to_string(kMaxMapCount));
  return ExpressionError::limit_exceeded(std::move(text));
}

ExprResult<FunctionTask> compile_task(const TaskExpression& task, const ExpressionParams& params) {
  // The task is cast to its variant base so that `std::visit` sees a plain variant.
  return std::visit(
      Overloaded{
          [&](const ScalarFunctionTaskExpression& t) { return compile_call(t, params); },
          [&](const VectorFunctionTaskExpression& t) { return compile_call(t, params); },
          [&](const VectorCompletionTaskExpression& t) { return compile_completion(t, params); },
          [&](const PlaceholderScalarFunctionTaskExpression& t) -> ExprResult<FunctionTask> {
            auto input = compile_input_value(t.input, params);
            if (!input) return input.take_error();
            return FunctionTask(
                function_task::PlaceholderScalarFunction{t.input_schema, std::move(input).value(), t.output});
          },
          [&](const PlaceholderVectorFunctionTaskExpression& t) -> ExprResult<FunctionTask> {
            auto input = compile_input_value(t.input, params);
            if (!input) return input.take_error();
            return FunctionTask(function_task::PlaceholderVectorFunction{
                t.input_schema, t.output_length, t.input_split, t.input_merge, std::move(input).value(), t.output});
          },
      },
      static_cast<const TaskExpression::variant&>(task));
}

namespace {

// `params` is taken by value because `map` is set on it for each instance. Each task adds one
// entry, in task order: index 0 for skipped, 1 for single, 2 for mapped.
ExprResult<std::vector<CompiledTask>> compile_all(const std::vector<TaskExpression>& tasks, ExpressionParams params) {
  std::vector<CompiledTask> out;
  out.reserve(tasks.size());
  for (const TaskExpression& task : tasks) {
    // `skip` is evaluated first; a true result leaves an empty entry, and `map` and the task are
    // never evaluated.
    if (const auto& skip = task.skip()) {
      auto skipped = compile_one<bool>(*skip, params);
      if (!skipped) return skipped.take_error();
      if (skipped.value()) {
        out.emplace_back(std::in_place_index<0>);
        continue;
      }
    }
    const auto& map = task.map();
    if (!map) {
      auto compiled = compile_task(task, params);
      if (!compiled) return compiled.take_error();
      out.emplace_back(std::in_place_index<1>, std::move(compiled).value());
      continue;
    }
    // A count of 0 gives an empty mapped entry, which is not the same as a skipped one.
    auto count = compile_one<std::uint64_t>(*map, params);
    if (!count) return count.take_error();
    if (count.value() > kMaxMapCount) return Err{map_count_too_large(count.value())};
    std::vector<FunctionTask> instances;
    // The reservation is capped, so a large count does not allocate everything up front.
    instances.reserve(serialization::capped_reservation<FunctionTask>(count.value()));
    for (std::uint64_t i = 0; i < count.value(); ++i) {
      // Up to 2^20 instances: each is a unit of work, and a signal handler may stop them.
      if (python::work_interrupted()) return Err{ExpressionError::interrupted(python::PendingError::fetch())};
      params.map = i;
      auto compiled = compile_task(task, params);
      // `params` is reused for the following tasks, so `map` is cleared for unmapped tasks that
      // come later.
      params.map.reset();
      if (!compiled) return compiled.take_error();
      instances.push_back(std::move(compiled).value());
    }
    out.emplace_back(std::in_place_index<2>, std::move(instances));
  }
  return out;
}

}  // namespace

ExprResult<std::vector<CompiledTask>> compile_tasks(const std::vector<TaskExpression>& tasks, const InputValue& input) {
  return compile_all(tasks, ExpressionParams(input));
}

ExprResult<std::vector<CompiledTask>> compile_tasks(const std::vector<TaskExpression>& tasks, const PlainInput& input) {
  return compile_all(tasks, ExpressionParams(input));
}

ExprResult<TaskOutputOwned> compile_output(const FunctionTask& task, const InputValue& input,
                                           const TaskOutputOwned& output) {
  // No map index is bound here; the produced output is bound by pointer alongside the input.
  return compile_one<TaskOutputOwned>(task.output(), ExpressionParams{input, &output, std::nullopt});
}

// Builds an object schema with an optional `context` and a required `items` array of at least 2
// items. `required` lists "context" before "items".
InputSchema to_input_schema(VectorFunctionInputSchema schema) {
  ObjectInputSchema object;
  std::vector<std::string> required;
  if (schema.context) {
    object.properties.set("context", InputSchema(std::move(*schema.context)));
    required.push_back("context");
  }
  ArrayInputSchema items;
  items.min_items = 2;
  items.items = std::move(schema.items);
  object.properties.set("items", InputSchema(std::move(items)));
  required.push_back("items");
  object.required = std::move(required);
  return InputSchema(std::move(object));
}

namespace {

Expression special(serialization::Special s) { return Expression::of_special(s); }

// The items-and-context object: "context" first when present, then "items", each member the
// branch task's expression.
InputExpression items_and_context(VectorFunctionInputValueExpression input) {
  InputValueExpression::Object object;
  if (input.context) object.set("context", InputValueExpression::Member(std::move(*input.context)));
  object.set("items", InputValueExpression::Member(std::move(input.items)));
  return InputExpression(InputValueExpression(std::in_place_index<1>, std::move(object)));
}

}  // namespace

// Scalar branch tasks become mapped over the items, with l1-normalized outputs. Vector branch
// tasks stay unmapped, with their input rebuilt as an items-and-context object and the output
// passed through.
TaskExpression task_expression_from_branch_task(alpha_vector::BranchTaskExpression task) {
  using serialization::Special;
  return std::visit(
      Overloaded{
          [](alpha_vector::ScalarFunctionTaskExpression&& t) -> TaskExpression {
            return ScalarFunctionTaskExpression{std::move(t.path), std::move(t.skip),
                                                special(Special::input_items_output_length),
                                                InputExpression(std::move(t.input)),
                                                special(Special::task_output_l1_normalized)};
          },
          [](alpha_vector::VectorFunctionTaskExpression&& t) -> TaskExpression {
            return VectorFunctionTaskExpression{std::move(t.path), std::move(t.skip), std::nullopt,
                                                items_and_context(std::move(t.input)), special(Special::output)};
          },
          [](alpha_vector::PlaceholderScalarFunctionTaskExpression&& t) -> TaskExpression {
            return PlaceholderScalarFunctionTaskExpression{
                InputSchema(std::move(t.input_schema)), std::move(t.skip), special(Special::input_items_output_length),
                InputExpression(std::move(t.input)), special(Special::task_output_l1_normalized)};
          },
          [](alpha_vector::PlaceholderVectorFunctionTaskExpression&& t) -> TaskExpression {
            // The argument order follows this struct: schema, output length, split, merge, skip,
            // map (none), input, output.
            return PlaceholderVectorFunctionTaskExpression{to_input_schema(std::move(t.input_schema)),
                                                           special(Special::input_items_output_length),
                                                           special(Special::input_items_optional_context_split),
                                                           special(Special::input_items_optional_context_merge),
                                                           std::move(t.skip),
                                                           std::nullopt,
                                                           items_and_context(std::move(t.input)),
                                                           special(Special::output)};
          },
      },
      static_cast<alpha_vector::BranchTaskExpression::variant&&>(task));
}

}  // namespace velmora::functions
