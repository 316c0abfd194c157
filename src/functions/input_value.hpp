// Input values: the JSON-like value a function is called with, and its expression form, in
// which any object member and any array element may be an expression computed when the tasks
// are compiled for one input.
//
// Both are untagged unions tried in the order content part, object, array, string, integer,
// number, boolean; there is no null member. A map shaped like a content part is a content
// part; a list of two elements whose first names a part kind is that part's sequence form
// (every kind has one field). A boolean is never an integer, and an integer beyond the signed
// 64-bit range is a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <velmora/jmespath/value.hpp>

#include "agent/completions/message/codec.hpp"
#include "functions/input_schema.hpp"
#include "serialization/engine.hpp"
#include "serialization/expression.hpp"
#include "serialization/ordered_map.hpp"
#include "serialization/with_expression.hpp"

namespace velmora::functions {

namespace msg = velmora::agent::completions::message;
using serialization::Expression;
using serialization::WithExpression;

struct InputValue : std::variant<msg::RichContentPart, sz::OrderedMap<InputValue>, std::vector<InputValue>, std::string,
                                 std::int64_t, double, bool> {
  using variant::variant;
  using Object = sz::OrderedMap<InputValue>;
  using Array = std::vector<InputValue>;
  enum class Kind { content_part, object, array, string, integer, number, boolean };
  Kind kind() const { return static_cast<Kind>(index()); }

  const msg::RichContentPart* content_part() const { return std::get_if<0>(this); }
  const Object* object() const { return std::get_if<1>(this); }
  const Array* array() const { return std::get_if<2>(this); }
  Array* array() { return std::get_if<2>(this); }
  const std::string* string() const { return std::get_if<3>(this); }

  // Appends the compact JSON text: objects in their order, non-finite numbers as null, a
  // whole number with its fraction (2.0).
  void write_json(std::string& out) const;
  // The value as the JMESPath evaluator sees it: object keys in ascending byte order,
  // non-negative integers unsigned, non-finite numbers null.
  jmespath::Value to_jmespath_variable() const;
};

// The expression form. Content parts hold no expressions: a part-shaped map with an
// expression inside reads as an object. The top level is never an expression itself; where a
// whole value may be one, its holder declares a WithExpression of this type.
struct InputValueExpression
    : std::variant<msg::RichContentPart, sz::OrderedMap<WithExpression<InputValueExpression>>,
                   std::vector<WithExpression<InputValueExpression>>, std::string, std::int64_t, double, bool> {
  using variant::variant;
  using Member = WithExpression<InputValueExpression>;
  using Object = sz::OrderedMap<Member>;
  using Array = std::vector<Member>;
  using Kind = InputValue::Kind;
  Kind kind() const { return static_cast<Kind>(index()); }

  // The equal expression form of a plain value: every member a plain value, orders kept.
  static InputValueExpression from_input_value(const InputValue& value);
};

// The input of an alpha vector function: a list of items with an optional shared context.
struct VectorFunctionInputSchema {
  std::optional<ObjectInputSchema> context;
  InputSchema items;
  friend bool operator==(const VectorFunctionInputSchema&, const VectorFunctionInputSchema&) = default;
};

// The matching input of a vector function task in an alpha vector branch function.
struct VectorFunctionInputValueExpression {
  std::optional<Expression> context;
  Expression items;
  friend bool operator==(const VectorFunctionInputValueExpression&, const VectorFunctionInputValueExpression&) = default;
};

// The JMESPath object of a content part: "type" and the body under its key, absent optional
// fields left out.
jmespath::Value to_jmespath_variable(const msg::RichContentPart& part);

// The expression form of a JMESPath result that plainly reads as a value tree: what the
// JSON-road reader gives for it, built without buffering. Nothing for a result that might read
// otherwise (an object with a "type" entry or a single "$..." key, a list whose first element
// could name a content-part kind, a null below the top, a non-finite number, nesting past 64
// levels); such a result takes the reader's road.
std::optional<InputValueExpression> input_value_expression_from_plain_jmespath(const jmespath::Value& value);
// The same result compiled: the input value its plain expression form compiles to. Containers
// are allowed `room` levels deep (never more than the expression form's limit); deeper, nothing.
std::optional<InputValue> input_value_from_plain_jmespath(const jmespath::Value& value, std::size_t room);

// An input held as the JMESPath value its expressions search, built straight from a plain
// input: the input value itself is made from it the first time something asks for it (a
// special, a Starlark expression), exactly as the input would have read. The JMESPath value
// keeps object keys in byte order and non-finite numbers as null; `orders` gives back each
// object's own order and `non_finite` those numbers (see PlainInput::value).
class PlainInput {
 public:
  // `orders`: for every object, met depth first in its own order, one entry per key giving the
  // key's position in byte order; `non_finite`: the numbers held as null, in the order met.
  PlainInput(jmespath::Value variable, std::vector<std::uint32_t> orders, std::vector<double> non_finite)
      : variable_(std::move(variable)), orders_(std::move(orders)), non_finite_(std::move(non_finite)) {}

  const jmespath::Value& variable() const noexcept { return variable_; }
  const InputValue& value() const;

 private:
  jmespath::Value variable_;
  std::vector<std::uint32_t> orders_;
  std::vector<double> non_finite_;
  mutable std::optional<InputValue> value_;
};

// Whether member `member` of the input value unions can read `value` at all, judged from its
// kind alone (a content part needs a map with a "type" key or a list that starts with a tag):
// the members that cannot are passed over untried.
bool input_member_may_read(std::size_t member, const serialization::BufferedValue& value);

}  // namespace velmora::functions

namespace velmora::serialization {

template <>
struct Model<fn::InputValue> {
  static constexpr auto description = untagged_union<fn::InputValue>("InputValue");
  static bool may_read(std::size_t member, const BufferedValue& value) {
    return fn::input_member_may_read(member, value);
  }
};
VELMORA_OUT_OF_LINE_CODEC(fn::InputValue);

template <>
struct Model<fn::InputValueExpression> {
  static constexpr auto description = untagged_union<fn::InputValueExpression>("InputValueExpression");
  static bool may_read(std::size_t member, const BufferedValue& value) {
    return fn::input_member_may_read(member, value);
  }
};
VELMORA_OUT_OF_LINE_CODEC(fn::InputValueExpression);

template <>
struct Model<fn::VectorFunctionInputSchema> {
  using T = fn::VectorFunctionInputSchema;
  static constexpr auto description =
      record<T>("VectorFunctionInputSchema", field("context", &T::context), field("items", &T::items));
};

template <>
struct Model<fn::VectorFunctionInputValueExpression> {
  using T = fn::VectorFunctionInputValueExpression;
  static constexpr auto description =
      record<T>("VectorFunctionInputValueExpression", field("context", &T::context), field("items", &T::items));
};

}  // namespace velmora::serialization
