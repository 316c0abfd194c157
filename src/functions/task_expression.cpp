/*
 * Reads the skip, map and output fields shared by all five task kinds through one visit each, and
 * defines the TaskExpression codec declared out of line in the header.
 */
#include "functions/task_expression.hpp"

namespace velmora::functions {

// Returns a reference into the held alternative, valid while this task lives unchanged.
const std::optional<Expression>& TaskExpression::skip() const {
  return std::visit([](const auto& task) -> const std::optional<Expression>& { return task.skip; },
                    static_cast<const variant&>(*this));
}

const std::optional<Expression>& TaskExpression::map() const {
  return std::visit([](const auto& task) -> const std::optional<Expression>& { return task.map; },
                    static_cast<const variant&>(*this));
}

const Expression& TaskExpression::output() const {
  return std::visit([](const auto& task) -> const Expression& { return task.output; },
                    static_cast<const variant&>(*this));
}

}  // namespace velmora::functions

namespace velmora::serialization {
VELMORA_DEFINE_OUT_OF_LINE_CODEC(fn::TaskExpression);
}  // namespace velmora::serialization
