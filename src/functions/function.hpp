// Function definitions: a list of task expressions and, for a remote function, a description
// and the schema of the inputs it accepts. Scalar functions output one number; vector
// functions a list of them, with expressions for the output's length and for splitting an
// input into sub-inputs and merging sub-inputs back.
//
// `Function` is untagged: the remote form is tried first and, when anything of it fails to
// read, the inline form, which keeps only the tasks (and a vector function's split and merge).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "functions/input_schema.hpp"
#include "functions/input_value.hpp"
#include "functions/task_expression.hpp"

namespace velmora::functions {

struct RemoteScalarFunction {
  std::string description;
  InputSchema input_schema;
  std::vector<TaskExpression> tasks;
  friend bool operator==(const RemoteScalarFunction&, const RemoteScalarFunction&) = default;
};

struct RemoteVectorFunction {
  std::string description;
  InputSchema input_schema;
  std::vector<TaskExpression> tasks;
  Expression output_length;
  Expression input_split;
  Expression input_merge;
  friend bool operator==(const RemoteVectorFunction&, const RemoteVectorFunction&) = default;
};

struct InlineScalarFunction {
  std::vector<TaskExpression> tasks;
  friend bool operator==(const InlineScalarFunction&, const InlineScalarFunction&) = default;
};

struct InlineVectorFunction {
  std::vector<TaskExpression> tasks;
  std::optional<Expression> input_split;
  std::optional<Expression> input_merge;
  friend bool operator==(const InlineVectorFunction&, const InlineVectorFunction&) = default;
};

// Tagged by "type": "scalar.function" or "vector.function".
struct RemoteFunction : std::variant<RemoteScalarFunction, RemoteVectorFunction> {
  using variant::variant;
  OutputKind kind() const { return static_cast<OutputKind>(index()); }
  const std::string& description() const;
  const InputSchema& input_schema() const;
  const std::vector<TaskExpression>& tasks() const;
  std::vector<TaskExpression>& tasks();
};

struct InlineFunction : std::variant<InlineScalarFunction, InlineVectorFunction> {
  using variant::variant;
  OutputKind kind() const { return static_cast<OutputKind>(index()); }
};

// Whether member `member` (0 remote, 1 inline) of Function may read the value: the remote
// form cannot read a map whose keys are all texts, none of them "description".
bool function_member_may_read(std::size_t member, const serialization::BufferedValue& value);
// The same for a plain dict (str keys only) before it is read.
bool function_member_may_read_plain(std::size_t member, PyObject* object);

struct Function : std::variant<RemoteFunction, InlineFunction> {
  using variant::variant;

  bool is_remote() const { return index() == 0; }
  OutputKind kind() const;
  const std::vector<TaskExpression>& tasks() const;
  std::vector<TaskExpression>& tasks();
  // The schema of a remote function; none for an inline one.
  const InputSchema* input_schema() const;
  // The vector fields: `output_length` of a remote vector function only; `input_split` and
  // `input_merge` of both vector forms (absent only in the inline one).
  const Expression* output_length() const;
  const Expression* input_split() const;
  const Expression* input_merge() const;

  // Whether the input conforms to the function's schema; none for an inline function.
  std::optional<bool> validate_input(const InputValue& input) const;
};

}  // namespace velmora::functions

namespace velmora::serialization {

template <>
struct Model<fn::RemoteScalarFunction> {
  using T = fn::RemoteScalarFunction;
  static constexpr auto description =
      struct_variant<T>("RemoteFunction::Scalar", field("description", &T::description),
                        field("input_schema", &T::input_schema), field("tasks", &T::tasks));
};

template <>
struct Model<fn::RemoteVectorFunction> {
  using T = fn::RemoteVectorFunction;
  static constexpr auto description = struct_variant<T>(
      "RemoteFunction::Vector", field("description", &T::description), field("input_schema", &T::input_schema),
      field("tasks", &T::tasks), field("output_length", &T::output_length), field("input_split", &T::input_split),
      field("input_merge", &T::input_merge));
};

template <>
struct Model<fn::InlineScalarFunction> {
  using T = fn::InlineScalarFunction;
  static constexpr auto description = struct_variant<T>("InlineFunction::Scalar", field("tasks", &T::tasks));
};

template <>
struct Model<fn::InlineVectorFunction> {
  using T = fn::InlineVectorFunction;
  static constexpr auto description =
      struct_variant<T>("InlineFunction::Vector", field("tasks", &T::tasks), field("input_split", &T::input_split),
                        field("input_merge", &T::input_merge));
};

template <>
struct Model<fn::RemoteFunction> {
  static constexpr auto description =
      tagged_union<fn::RemoteFunction>("RemoteFunction", "type", "scalar.function", "vector.function");
};
VELMORA_OUT_OF_LINE_CODEC(fn::RemoteFunction);

template <>
struct Model<fn::InlineFunction> {
  static constexpr auto description =
      tagged_union<fn::InlineFunction>("InlineFunction", "type", "scalar.function", "vector.function");
};

template <>
struct Model<fn::Function> {
  static constexpr auto description = untagged_union<fn::Function>("Function");
  // The remote form needs a "description".
  static bool may_read(std::size_t member, const BufferedValue& value) {
    return fn::function_member_may_read(member, value);
  }
  static bool plain_may_read(std::size_t member, PyObject* object) {
    return fn::function_member_may_read_plain(member, object);
  }
};
VELMORA_OUT_OF_LINE_CODEC(fn::Function);

}  // namespace velmora::serialization
