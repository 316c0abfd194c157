// A position that holds either an expression to be computed later or a plain value of its
// type: the expression is tried first, then the plain value, on the same input. When both
// fail the position reports only "data did not match any variant of untagged enum
// WithExpression", whatever the value type.
#pragma once

#include <utility>
#include <variant>

#include "serialization/expression.hpp"
#include "serialization/untagged_union.hpp"

namespace velmora::serialization {

template <class T>
struct WithExpression {
  std::variant<Expression, T> value;

  WithExpression() = default;
  WithExpression(Expression expression) : value(std::in_place_index<0>, std::move(expression)) {}
  WithExpression(T plain) : value(std::in_place_index<1>, std::move(plain)) {}

  bool is_expression() const { return value.index() == 0; }
  const Expression* expression() const { return std::get_if<0>(&value); }
  const T* plain() const { return std::get_if<1>(&value); }
  T* plain() { return std::get_if<1>(&value); }
  friend bool operator==(const WithExpression&, const WithExpression&) = default;
};

template <class T>
struct Model<WithExpression<T>> {
  static constexpr auto description = untagged_union<WithExpression<T>>("WithExpression");
};

}  // namespace velmora::serialization
