/*
 * Turns an alpha scalar function into a regular remote scalar function with the same description,
 * input schema and task order. Leaf tasks become vector completions whose output expression is
 * `task_output_weighted_sum`; branch tasks become calls or placeholders whose output expression is
 * `output`. Responses are lifted into expression form part by part, keeping each part's kind and
 * value. The visitor in `to_remote_function` picks the task converter at compile time from the
 * function's alternative.
 */
#include "functions/alpha_scalar/convert.hpp"

namespace velmora::functions::alpha_scalar {

namespace {

using Part = msg::RichContentPart;
using PartExpression = msg::RichContentPartExpression;

PartExpression part_expression(const Part& part) {
  // Maps each content part to the expression part of the same kind, copying its single value.
  return std::visit(
      [](const auto& p) -> PartExpression {
        using P = std::remove_cvref_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Part::Text>) return {PartExpression::Text{p.text}};
        else if constexpr (std::is_same_v<P, Part::ImageUrl>) return {PartExpression::ImageUrl{p.image_url}};
        else if constexpr (std::is_same_v<P, Part::InputAudio>) return {PartExpression::InputAudio{p.input_audio}};
        else if constexpr (std::is_same_v<P, Part::InputVideo>) return {PartExpression::InputVideo{p.video_url}};
        else if constexpr (std::is_same_v<P, Part::VideoUrl>) return {PartExpression::VideoUrl{p.video_url}};
        else return {PartExpression::File{p.file}};
      },
      part.value);
}

using serialization::Special;

Expression special(Special s) { return Expression::of_special(s); }

TaskExpression leaf_task(const LeafTaskExpression& task) {
  // Assumes a vector completion; std::get throws for any other alternative.
  const auto& completion = std::get<VectorCompletionTaskExpression>(task);
  return TaskExpression(functions::VectorCompletionTaskExpression{
      completion.skip, std::nullopt, MessagesExpression(completion.messages),
      ResponsesExpression(responses_expression(completion.responses)), special(Special::task_output_weighted_sum)});
}

TaskExpression branch_task(const BranchTaskExpression& task) {
  // A branch task is either a child call or, failing that, a placeholder read with std::get.
  if (const auto* call = std::get_if<ScalarFunctionTaskExpression>(&task)) {
    return TaskExpression(functions::ScalarFunctionTaskExpression{call->path, call->skip, std::nullopt,
                                                                  InputExpression(call->input), special(Special::output)});
  }
  const auto& placeholder = std::get<PlaceholderScalarFunctionTaskExpression>(task);
  return TaskExpression(functions::PlaceholderScalarFunctionTaskExpression{
      InputSchema(placeholder.input_schema), placeholder.skip, std::nullopt, InputExpression(placeholder.input),
      special(Special::output)});
}

}  // namespace

std::vector<WithExpression<msg::RichContentExpression>> responses_expression(const std::vector<msg::RichContent>& responses) {
  std::vector<WithExpression<msg::RichContentExpression>> out;
  out.reserve(responses.size());
  for (const msg::RichContent& response : responses) {
    msg::RichContentExpression expression;
    // A plain-text response stays a string. Otherwise each part is converted in order, so response
    // and part positions are kept.
    if (const auto* text = std::get_if<std::string>(&response.value)) {
      expression.value = *text;
    } else {
      msg::RichContentExpression::Parts parts;
      const auto& source = std::get<msg::RichContent::Parts>(response.value);
      parts.reserve(source.size());
      for (const Part& part : source) parts.emplace_back(part_expression(part));
      expression.value = std::move(parts);
    }
    out.emplace_back(std::move(expression));
  }
  return out;
}

functions::RemoteFunction to_remote_function(const alpha_scalar::RemoteFunction& function) {
  return std::visit(
      [](const auto& f) -> functions::RemoteFunction {
        // Tasks start empty and are appended in input order, so task indexes match between the two
        // forms.
        RemoteScalarFunction out{f.description, InputSchema(f.input_schema), {}};
        out.tasks.reserve(f.tasks.size());
        for (const auto& task : f.tasks) {
          // if constexpr keeps the branch for the other alternative uninstantiated, so leaf_task
          // only ever sees leaf tasks.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f)>, LeafFunction>) {
            out.tasks.push_back(leaf_task(task));
          } else {
            out.tasks.push_back(branch_task(task));
          }
        }
        return out;
      },
      static_cast<const alpha_scalar::RemoteFunction::variant&>(function));
}

}  // namespace velmora::functions::alpha_scalar
