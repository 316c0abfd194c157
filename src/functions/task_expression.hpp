// Task expressions: one task of a function definition before it is compiled for an input.
// Tagged by "type" with five kinds: calls of a remote scalar or vector function (the remote
// path's keys stand beside the task's own), a vector completion over messages and candidate
// responses, and placeholders that stand for a function by its input schema alone.
//
// `skip` and `map` decide whether and how often the task runs; `input`, `messages` and
// `responses` shape what each instance receives; `output` and a vector placeholder's
// `output_length`, `input_split` and `input_merge` travel unevaluated into the compiled task.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "agent/completions/message/expression.hpp"
#include "agent/remote_path.hpp"
#include "functions/input_schema.hpp"
#include "functions/input_value.hpp"

namespace velmora::functions {

// Whether a called function's output is one number or a list of them.
enum class OutputKind : std::uint8_t { scalar, vector };

using InputExpression = WithExpression<InputValueExpression>;
using MessagesExpression = WithExpression<std::vector<WithExpression<msg::MessageExpression>>>;
using ResponsesExpression = WithExpression<std::vector<WithExpression<msg::RichContentExpression>>>;

// "scalar.function" and "vector.function": the same fields, told apart by their tag.
template <OutputKind K>
struct FunctionCallTaskExpression {
  agent::RemotePath path;
  std::optional<Expression> skip;
  std::optional<Expression> map;
  InputExpression input;
  Expression output;
  friend bool operator==(const FunctionCallTaskExpression&, const FunctionCallTaskExpression&) = default;
};
using ScalarFunctionTaskExpression = FunctionCallTaskExpression<OutputKind::scalar>;
using VectorFunctionTaskExpression = FunctionCallTaskExpression<OutputKind::vector>;

struct VectorCompletionTaskExpression {
  std::optional<Expression> skip;
  std::optional<Expression> map;
  MessagesExpression messages;
  ResponsesExpression responses;
  Expression output;
  friend bool operator==(const VectorCompletionTaskExpression&, const VectorCompletionTaskExpression&) = default;
};

struct PlaceholderScalarFunctionTaskExpression {
  InputSchema input_schema;
  std::optional<Expression> skip;
  std::optional<Expression> map;
  InputExpression input;
  Expression output;
  friend bool operator==(const PlaceholderScalarFunctionTaskExpression&,
                         const PlaceholderScalarFunctionTaskExpression&) = default;
};

struct PlaceholderVectorFunctionTaskExpression {
  InputSchema input_schema;
  Expression output_length;
  Expression input_split;
  Expression input_merge;
  std::optional<Expression> skip;
  std::optional<Expression> map;
  InputExpression input;
  Expression output;
  friend bool operator==(const PlaceholderVectorFunctionTaskExpression&,
                         const PlaceholderVectorFunctionTaskExpression&) = default;
};

struct TaskExpression
    : std::variant<ScalarFunctionTaskExpression, VectorFunctionTaskExpression, VectorCompletionTaskExpression,
                   PlaceholderScalarFunctionTaskExpression, PlaceholderVectorFunctionTaskExpression> {
  using variant::variant;
  enum class Kind { scalar_function, vector_function, vector_completion, placeholder_scalar_function,
                    placeholder_vector_function };
  Kind kind() const { return static_cast<Kind>(index()); }

  // The fields every kind has.
  const std::optional<Expression>& skip() const;
  const std::optional<Expression>& map() const;
  const Expression& output() const;
};

}  // namespace velmora::functions

namespace velmora::serialization {

template <>
struct Model<fn::ScalarFunctionTaskExpression> {
  using T = fn::ScalarFunctionTaskExpression;
  static constexpr auto description =
      record<T>("ScalarFunctionTaskExpression", flatten(&T::path), field("skip", &T::skip), field("map", &T::map),
                field("input", &T::input), field("output", &T::output));
};

template <>
struct Model<fn::VectorFunctionTaskExpression> {
  using T = fn::VectorFunctionTaskExpression;
  static constexpr auto description =
      record<T>("VectorFunctionTaskExpression", flatten(&T::path), field("skip", &T::skip), field("map", &T::map),
                field("input", &T::input), field("output", &T::output));
};

template <>
struct Model<fn::VectorCompletionTaskExpression> {
  using T = fn::VectorCompletionTaskExpression;
  static constexpr auto description =
      record<T>("VectorCompletionTaskExpression", field("skip", &T::skip), field("map", &T::map),
                field("messages", &T::messages), field("responses", &T::responses), field("output", &T::output));
};

template <>
struct Model<fn::PlaceholderScalarFunctionTaskExpression> {
  using T = fn::PlaceholderScalarFunctionTaskExpression;
  static constexpr auto description =
      record<T>("PlaceholderScalarFunctionTaskExpression", field("input_schema", &T::input_schema),
                field("skip", &T::skip), field("map", &T::map), field("input", &T::input), field("output", &T::output));
};

template <>
struct Model<fn::PlaceholderVectorFunctionTaskExpression> {
  using T = fn::PlaceholderVectorFunctionTaskExpression;
  static constexpr auto description = record<T>(
      "PlaceholderVectorFunctionTaskExpression", field("input_schema", &T::input_schema),
      field("output_length", &T::output_length), field("input_split", &T::input_split),
      field("input_merge", &T::input_merge), field("skip", &T::skip), field("map", &T::map), field("input", &T::input),
      field("output", &T::output));
};

template <>
struct Model<fn::TaskExpression> {
  static constexpr auto description =
      tagged_union<fn::TaskExpression>("TaskExpression", "type", "scalar.function", "vector.function",
                                       "vector.completion", "placeholder.scalar.function", "placeholder.vector.function");
};
VELMORA_OUT_OF_LINE_CODEC(fn::TaskExpression);

}  // namespace velmora::serialization
