// Compiled tasks: a task expression compiled for one input. Tagged by "type" with the five
// kinds of task expression; `skip` and `map` are gone, `input` (or `messages` and `responses`)
// holds the values computed for this input, and `output`, the remote path, the input schema
// and a vector placeholder's `output_length`, `input_split` and `input_merge` are carried
// over as they were written.
#pragma once

#include <variant>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/remote_path.hpp"
#include "functions/input_schema.hpp"
#include "functions/input_value.hpp"
#include "functions/task_expression.hpp"

namespace velmora::functions {

namespace function_task {

// The output kind only makes scalar and vector calls distinct types, which they must be to sit as
// separate alternatives of `FunctionTask`; their fields are identical.
template <OutputKind K>
struct FunctionCall {
  // The model flattens this path, so its fields sit at the task's top level beside `input` and
  // `output`, not under a nested key.
  agent::RemotePath path;
  InputValue input;
  Expression output;
  friend bool operator==(const FunctionCall&, const FunctionCall&) = default;
};
using ScalarFunction = FunctionCall<OutputKind::scalar>;
using VectorFunction = FunctionCall<OutputKind::vector>;

// The completion counterpart of a function call: `messages` and `responses` take the place of a
// path and an input.
struct VectorCompletion {
  std::vector<msg::Message> messages;
  std::vector<msg::RichContent> responses;
  Expression output;
  friend bool operator==(const VectorCompletion&, const VectorCompletion&) = default;
};

// A placeholder has no remote path; it carries the input schema instead, and its input is checked
// against that schema.
struct PlaceholderScalarFunction {
  InputSchema input_schema;
  InputValue input;
  Expression output;
  friend bool operator==(const PlaceholderScalarFunction&, const PlaceholderScalarFunction&) = default;
};

// The declaration order here matches the field order listed in its model below; keep the two in
// step when fields are added.
struct PlaceholderVectorFunction {
  InputSchema input_schema;
  Expression output_length;
  Expression input_split;
  Expression input_merge;
  InputValue input;
  Expression output;
  friend bool operator==(const PlaceholderVectorFunction&, const PlaceholderVectorFunction&) = default;
};

}  // namespace function_task

// The order of the alternatives matters twice. `kind()` casts the index straight to
// `TaskExpression::Kind`, so the fourth alternative, `PlaceholderScalarFunction` at index 3,
// yields that enum's fourth value. The "type" strings of the model below are also listed in this
// same order.
struct FunctionTask
    : std::variant<function_task::ScalarFunction, function_task::VectorFunction, function_task::VectorCompletion,
                   function_task::PlaceholderScalarFunction, function_task::PlaceholderVectorFunction> {
  using variant::variant;
  using Kind = TaskExpression::Kind;
  Kind kind() const { return static_cast<Kind>(index()); }
  // The expression that turns the task's result into its output; every kind has one.
  const Expression& output() const {
    // The generic lambda compiles only because each of the five alternatives has a member named
    // `output`. A new alternative without one would break this visit.
    return std::visit([](const auto& task) -> const Expression& { return task.output; },
                      static_cast<const variant&>(*this));
  }
};

}  // namespace velmora::functions

namespace velmora::serialization {

namespace ft = velmora::functions::function_task;

template <>
struct Model<ft::ScalarFunction> {
  using T = ft::ScalarFunction;
  // The scalar and vector function models differ only in their type and their name string; both
  // flatten `path`.
  static constexpr auto description = struct_variant<T>("FunctionTask::ScalarFunction", flatten(&T::path),
                                                        field("input", &T::input), field("output", &T::output));
};

template <>
struct Model<ft::VectorFunction> {
  using T = ft::VectorFunction;
  static constexpr auto description = struct_variant<T>("FunctionTask::VectorFunction", flatten(&T::path),
                                                        field("input", &T::input), field("output", &T::output));
};

template <>
struct Model<ft::VectorCompletion> {
  using T = ft::VectorCompletion;
  // Only these three fields are written; there is no path and no input schema for a completion.
  static constexpr auto description =
      struct_variant<T>("FunctionTask::VectorCompletion", field("messages", &T::messages),
                        field("responses", &T::responses), field("output", &T::output));
};

template <>
struct Model<ft::PlaceholderScalarFunction> {
  using T = ft::PlaceholderScalarFunction;
  static constexpr auto description =
      struct_variant<T>("FunctionTask::PlaceholderScalarFunction", field("input_schema", &T::input_schema),
                        field("input", &T::input), field("output", &T::output));
};

template <>
struct Model<ft::PlaceholderVectorFunction> {
  using T = ft::PlaceholderVectorFunction;
  static constexpr auto description = struct_variant<T>(
      "FunctionTask::PlaceholderVectorFunction", field("input_schema", &T::input_schema),
      field("output_length", &T::output_length), field("input_split", &T::input_split),
      field("input_merge", &T::input_merge), field("input", &T::input), field("output", &T::output));
};

template <>
struct Model<fn::FunctionTask> {
  // The five tag strings follow the alternatives' order, so reordering the variant without
  // reordering these would pair tags with the wrong kinds.
  static constexpr auto description =
      tagged_union<fn::FunctionTask>("FunctionTask", "type", "scalar.function", "vector.function", "vector.completion",
                                     "placeholder.scalar.function", "placeholder.vector.function");
};

}  // namespace velmora::serialization
