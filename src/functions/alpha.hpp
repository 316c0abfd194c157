// Alpha functions: the restricted remote forms the alpha checks take. A leaf's tasks are
// vector completions only; a branch's tasks call other functions or stand for them by a
// placeholder. Tasks carry no `map` and no `output`, and their inputs and messages are bare
// expressions (for a vector target, an items-and-context expression).
//
// The scalar family lives in `alpha_scalar`, the vector family in `alpha_vector`; both name
// their records like the plain forms, so like records give like texts. Records of the same
// shape are shared.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "functions/function.hpp"

namespace velmora::functions {

namespace alpha_scalar {

// In the scalar leaf task only messages is an expression; responses is a fixed list of contents,
// whereas the vector family makes responses an expression too.
struct VectorCompletionTaskExpression {
  std::optional<Expression> skip;
  Expression messages;
  std::vector<msg::RichContent> responses;
  friend bool operator==(const VectorCompletionTaskExpression&, const VectorCompletionTaskExpression&) = default;
};

// The path is flattened by its Model, so its fields sit beside skip and input instead of under a
// key of their own.
struct ScalarFunctionTaskExpression {
  agent::RemotePath path;
  std::optional<Expression> skip;
  Expression input;
  friend bool operator==(const ScalarFunctionTaskExpression&, const ScalarFunctionTaskExpression&) = default;
};

// Stands in for a called function by giving its input schema instead of a path.
struct PlaceholderScalarFunctionTaskExpression {
  ObjectInputSchema input_schema;
  std::optional<Expression> skip;
  Expression input;
  friend bool operator==(const PlaceholderScalarFunctionTaskExpression&,
                         const PlaceholderScalarFunctionTaskExpression&) = default;
};

// Tagged by "type": "vector.completion".
struct LeafTaskExpression : std::variant<VectorCompletionTaskExpression> {
  using variant::variant;
};

// Tagged by "type": "alpha.scalar.function", "placeholder.alpha.scalar.function".
struct BranchTaskExpression : std::variant<ScalarFunctionTaskExpression, PlaceholderScalarFunctionTaskExpression> {
  using variant::variant;
};

// Same fields as LeafFunction; only the task type differs, and the scalar family uses
// ObjectInputSchema.
struct BranchFunction {
  std::string description;
  ObjectInputSchema input_schema;
  std::vector<BranchTaskExpression> tasks;
  friend bool operator==(const BranchFunction&, const BranchFunction&) = default;
};

// Leaf tasks can only be vector completions, the single alternative of LeafTaskExpression.
struct LeafFunction {
  std::string description;
  ObjectInputSchema input_schema;
  std::vector<LeafTaskExpression> tasks;
  friend bool operator==(const LeafFunction&, const LeafFunction&) = default;
};

// Tagged by "type": "alpha.scalar.branch.function", "alpha.scalar.leaf.function".
struct RemoteFunction : std::variant<BranchFunction, LeafFunction> {
  using variant::variant;
  // Depends on the alternative order: LeafFunction is index 1. Reordering the variant changes this
  // answer and the tag pairing in its Model.
  bool is_leaf() const { return index() == 1; }
};

}  // namespace alpha_scalar

namespace alpha_vector {

// Here responses is an expression, evaluated against the input, rather than a literal list.
struct VectorCompletionTaskExpression {
  std::optional<Expression> skip;
  Expression messages;
  Expression responses;
  friend bool operator==(const VectorCompletionTaskExpression&, const VectorCompletionTaskExpression&) = default;
};

using ScalarFunctionTaskExpression = alpha_scalar::ScalarFunctionTaskExpression;
using PlaceholderScalarFunctionTaskExpression = alpha_scalar::PlaceholderScalarFunctionTaskExpression;

// Takes a VectorFunctionInputValueExpression as input where the scalar task takes a bare
// Expression.
struct VectorFunctionTaskExpression {
  agent::RemotePath path;
  std::optional<Expression> skip;
  VectorFunctionInputValueExpression input;
  friend bool operator==(const VectorFunctionTaskExpression&, const VectorFunctionTaskExpression&) = default;
};

// Placeholder for a vector function, carrying a VectorFunctionInputSchema in place of a path.
struct PlaceholderVectorFunctionTaskExpression {
  VectorFunctionInputSchema input_schema;
  std::optional<Expression> skip;
  VectorFunctionInputValueExpression input;
  friend bool operator==(const PlaceholderVectorFunctionTaskExpression&,
                         const PlaceholderVectorFunctionTaskExpression&) = default;
};

// Tagged by "type": "vector.completion".
struct LeafTaskExpression : std::variant<VectorCompletionTaskExpression> {
  using variant::variant;
};

// Tagged by "type": "alpha.scalar.function", "alpha.vector.function",
// "placeholder.alpha.scalar.function", "placeholder.alpha.vector.function".
struct BranchTaskExpression
    : std::variant<ScalarFunctionTaskExpression, VectorFunctionTaskExpression, PlaceholderScalarFunctionTaskExpression,
                   PlaceholderVectorFunctionTaskExpression> {
  using variant::variant;
};

// The vector family's records use VectorFunctionInputSchema, but their field names match the
// scalar ones.
struct BranchFunction {
  std::string description;
  VectorFunctionInputSchema input_schema;
  std::vector<BranchTaskExpression> tasks;
  friend bool operator==(const BranchFunction&, const BranchFunction&) = default;
};

// Same shape as the scalar LeafFunction apart from the schema and task types.
struct LeafFunction {
  std::string description;
  VectorFunctionInputSchema input_schema;
  std::vector<LeafTaskExpression> tasks;
  friend bool operator==(const LeafFunction&, const LeafFunction&) = default;
};

// Tagged by "type": "alpha.vector.branch.function", "alpha.vector.leaf.function".
struct RemoteFunction : std::variant<BranchFunction, LeafFunction> {
  using variant::variant;
  // As in the scalar family, index 1 is the leaf.
  bool is_leaf() const { return index() == 1; }
};

}  // namespace alpha_vector

// Untagged: the scalar alpha form, then the vector one.
struct AlphaRemoteFunction : std::variant<alpha_scalar::RemoteFunction, alpha_vector::RemoteFunction> {
  using variant::variant;
};

// Untagged: an alpha function of either kind, then a plain remote function. The values of the
// children table of the branch checks.
struct FullRemoteFunction : std::variant<AlphaRemoteFunction, RemoteFunction> {
  using variant::variant;
};

}  // namespace velmora::functions

namespace velmora::serialization {

namespace alpha_s = velmora::functions::alpha_scalar;
namespace alpha_v = velmora::functions::alpha_vector;

// Both families give their records the same name, so like records give like texts.
template <>
struct Model<alpha_s::VectorCompletionTaskExpression> {
  using T = alpha_s::VectorCompletionTaskExpression;
  // Fields are listed in the order skip, messages, responses.
  static constexpr auto description = record<T>("VectorCompletionTaskExpression", field("skip", &T::skip),
                                                field("messages", &T::messages), field("responses", &T::responses));
};

// Same name and field order as the scalar record; only the responses type differs.
template <>
struct Model<alpha_v::VectorCompletionTaskExpression> {
  using T = alpha_v::VectorCompletionTaskExpression;
  static constexpr auto description = record<T>("VectorCompletionTaskExpression", field("skip", &T::skip),
                                                field("messages", &T::messages), field("responses", &T::responses));
};

template <>
struct Model<alpha_s::ScalarFunctionTaskExpression> {
  using T = alpha_s::ScalarFunctionTaskExpression;
  // flatten merges the path's fields into this record.
  static constexpr auto description = record<T>("ScalarFunctionTaskExpression", flatten(&T::path),
                                                field("skip", &T::skip), field("input", &T::input));
};

template <>
struct Model<alpha_v::VectorFunctionTaskExpression> {
  using T = alpha_v::VectorFunctionTaskExpression;
  // The vector function task flattens its path the same way.
  static constexpr auto description = record<T>("VectorFunctionTaskExpression", flatten(&T::path),
                                                field("skip", &T::skip), field("input", &T::input));
};

template <>
struct Model<alpha_s::PlaceholderScalarFunctionTaskExpression> {
  using T = alpha_s::PlaceholderScalarFunctionTaskExpression;
  // The input schema is listed before skip and input.
  static constexpr auto description =
      record<T>("PlaceholderScalarFunctionTaskExpression", field("input_schema", &T::input_schema),
                field("skip", &T::skip), field("input", &T::input));
};

template <>
struct Model<alpha_v::PlaceholderVectorFunctionTaskExpression> {
  using T = alpha_v::PlaceholderVectorFunctionTaskExpression;
  // Same layout as the scalar placeholder, with vector types.
  static constexpr auto description =
      record<T>("PlaceholderVectorFunctionTaskExpression", field("input_schema", &T::input_schema),
                field("skip", &T::skip), field("input", &T::input));
};

template <>
struct Model<alpha_s::LeafTaskExpression> {
  // A single tag for the single alternative.
  static constexpr auto description =
      tagged_union<alpha_s::LeafTaskExpression>("LeafTaskExpression", "type", "vector.completion");
};

template <>
struct Model<alpha_v::LeafTaskExpression> {
  static constexpr auto description =
      tagged_union<alpha_v::LeafTaskExpression>("LeafTaskExpression", "type", "vector.completion");
};

template <>
struct Model<alpha_s::BranchTaskExpression> {
  // Tags pair by position with the alternatives: "alpha.scalar.function" with
  // ScalarFunctionTaskExpression, the placeholder tag with its placeholder.
  static constexpr auto description = tagged_union<alpha_s::BranchTaskExpression>(
      "BranchTaskExpression", "type", "alpha.scalar.function", "placeholder.alpha.scalar.function");
};

template <>
struct Model<alpha_v::BranchTaskExpression> {
  // The four tags follow the variant's order, so a scalar function task can also appear inside a
  // vector branch.
  static constexpr auto description = tagged_union<alpha_v::BranchTaskExpression>(
      "BranchTaskExpression", "type", "alpha.scalar.function", "alpha.vector.function",
      "placeholder.alpha.scalar.function", "placeholder.alpha.vector.function");
};

// Both families produce struct-variant models with the same three fields and the same names, such
// as "RemoteFunction::Branch".
#define VELMORA_ALPHA_FUNCTION(ns, Record, Name)                                                             \
  template <>                                                                                                \
  struct Model<ns::Record> {                                                                                 \
    using T = ns::Record;                                                                                    \
    static constexpr auto description =                                                                      \
        struct_variant<T>(Name, field("description", &T::description), field("input_schema", &T::input_schema), \
                          field("tasks", &T::tasks));                                                        \
  };

// The first two lines expand for the scalar family and the last two for the vector family.
VELMORA_ALPHA_FUNCTION(alpha_s, BranchFunction, "RemoteFunction::Branch")
VELMORA_ALPHA_FUNCTION(alpha_s, LeafFunction, "RemoteFunction::Leaf")
VELMORA_ALPHA_FUNCTION(alpha_v, BranchFunction, "RemoteFunction::Branch")
VELMORA_ALPHA_FUNCTION(alpha_v, LeafFunction, "RemoteFunction::Leaf")

#undef VELMORA_ALPHA_FUNCTION

template <>
struct Model<alpha_s::RemoteFunction> {
  // Branch comes first to match index 0 of the variant.
  static constexpr auto description = tagged_union<alpha_s::RemoteFunction>(
      "RemoteFunction", "type", "alpha.scalar.branch.function", "alpha.scalar.leaf.function");
};
// Declared here; its definition is emitted in alpha.cpp.
VELMORA_OUT_OF_LINE_CODEC(alpha_s::RemoteFunction);

template <>
struct Model<alpha_v::RemoteFunction> {
  // The vector tags differ from the scalar ones by their "alpha.vector" prefix.
  static constexpr auto description = tagged_union<alpha_v::RemoteFunction>(
      "RemoteFunction", "type", "alpha.vector.branch.function", "alpha.vector.leaf.function");
};
// Declared here; defined in alpha.cpp.
VELMORA_OUT_OF_LINE_CODEC(alpha_v::RemoteFunction);

template <>
struct Model<fn::AlphaRemoteFunction> {
  // The alternatives, in order, are the scalar and the vector family, whose `type` tags differ by
  // prefix.
  static constexpr auto description = untagged_union<fn::AlphaRemoteFunction>("AlphaRemoteFunction");
};

template <>
struct Model<fn::FullRemoteFunction> {
  // The alpha forms come first, then the plain RemoteFunction.
  static constexpr auto description = untagged_union<fn::FullRemoteFunction>("FullRemoteFunction");
};
// Only the full union gets an out-of-line codec, not AlphaRemoteFunction.
VELMORA_OUT_OF_LINE_CODEC(fn::FullRemoteFunction);

}  // namespace velmora::serialization
