// The target types expressions compile into, each with its Starlark conversion and the specials
// it computes. One value is read from a JMESPath result by the engine's JSON-road reader of the
// optional target (`DefaultTarget`).
//
// Function-level targets: bool (a task's `skip`), std::uint64_t (a task's `map`,
// `output_length`), a list of input values (`input_split`), InputValue (`input_merge`),
// TaskOutputOwned (a task's `output`), InputValueExpression (a task's `input` and the
// expressions inside it), RichContentExpression (message content, response items).
// Message and content targets (no special): texts, optional texts, optional content, optional
// tool-call lists, tool calls and their functions, content parts and their bodies, messages and
// the `messages` and `responses` lists of a vector completion task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completions/message/expression.hpp"
#include "agent/completions/message/starlark.hpp"
#include "functions/expression/expression.hpp"
#include "functions/input_value.hpp"

namespace velmora::functions {

namespace msg = velmora::agent::completions::message;

// ---- out of Starlark (the converters of this subsystem; starlark.cpp) ----

// A string's text; "expected string" otherwise.
Converted<std::string> starlark_value_to_string(const starlark::Value& value);
// An int from 0 to 2^63 - 1: "expected int" for anything but an int, the interpreter's text for
// an int beyond 64 bits, "expected non-negative int" below 0.
Converted<std::uint64_t> starlark_value_to_u64(const starlark::Value& value);
// None, bool, int, float, string, list, dict with string keys: "expected string key",
// "unsupported type: {type}" (a non-finite float names `float`).
Converted<json::Value> starlark_value_to_json(const starlark::Value& value);
Converted<TaskOutputOwned> task_output_from_starlark(const starlark::Value& value);
// Input values and their expression form: "Input: ..." and "InputValueExpression: ..." texts.
Converted<InputValue> input_value_from_starlark(const starlark::Value& value);
Converted<InputValueExpression> input_value_expression_from_starlark(const starlark::Value& value);
// A list whose every element converts ("expected list" for anything else).
Converted<std::vector<InputValue>> starlark_list_to_input_values(const starlark::Value& value);

// ---- into Starlark ----
starlark::Value input_value_to_starlark(const InputValue& value, starlark::Heap& heap);
starlark::Value json_value_to_starlark(const json::Value& value, starlark::Heap& heap);
starlark::Value task_output_to_starlark(const TaskOutputOwned& output, starlark::Heap& heap);

// ---- specials (expression.cpp) ----

// `input_items_output_length`: the length of the input's "items" array.
ExprResult<std::uint64_t> eval_items_output_length(Special special, const ExpressionParams& params);
// `input_items_optional_context_split`: one {"items": [item], "context": c} per item.
ExprResult<std::vector<InputValue>> split_items_with_context(Special special, const ExpressionParams& params);
// `input` (a copy of the input) and `input_items_optional_context_merge`.
ExprResult<InputValue> merge_items_with_context(Special special, const ExpressionParams& params);
// `output`, `task_output_l1_normalized` and `task_output_weighted_sum`.
ExprResult<TaskOutputOwned> eval_output_special(Special special, const ExpressionParams& params);
// Decimal reductions of a vector (an overflow is an internal fault).
std::vector<Decimal> l1_normalize_decimals(const std::vector<Decimal>& xs);
Decimal weighted_sum_decimals(const std::vector<Decimal>& xs);

// ---- input values (expression.cpp) ----

// Every expression inside an input value expression compiled with the same parameters, in
// document order: an object member that is an expression takes its one value, an array element
// that is an expression is replaced by the values it yields (none removes it). What an
// expression yields is compiled in turn, so a JMESPath result may bring expressions of its own;
// containers and results entered on the way down share the nesting budget of data (128), past
// which the compilation fails with "expressions nest too deeply".
ExprResult<InputValue> compile_input_value(const InputValueExpression& value, const ExpressionParams& params);
// A task's `input`: the expression's one value, or the plain value as written, then compiled.
ExprResult<InputValue> compile_input_value(const WithExpression<InputValueExpression>& value,
                                           const ExpressionParams& params);

// ---- function-level targets ----

template <>
struct Target<bool> : DefaultTarget<bool> {
  static Converted<bool> from_starlark(const starlark::Value& value) {
    if (value.is_bool()) return value.as_bool();
    return Err{std::string("expected bool")};
  }
};

template <>
struct Target<std::uint64_t> : DefaultTarget<std::uint64_t> {
  static Converted<std::uint64_t> from_starlark(const starlark::Value& value) { return starlark_value_to_u64(value); }
  static ExprResult<std::uint64_t> special(Special s, const ExpressionParams& p) { return eval_items_output_length(s, p); }
};

template <>
struct Target<std::vector<InputValue>> : DefaultTarget<std::vector<InputValue>> {
  static Converted<std::vector<InputValue>> from_starlark(const starlark::Value& value) {
    return starlark_list_to_input_values(value);
  }
  static ExprResult<std::vector<InputValue>> special(Special s, const ExpressionParams& p) {
    return split_items_with_context(s, p);
  }
};

template <>
struct Target<InputValue> : DefaultTarget<InputValue> {
  static Converted<InputValue> from_starlark(const starlark::Value& value) { return input_value_from_starlark(value); }
  static ExprResult<InputValue> special(Special s, const ExpressionParams& p) { return merge_items_with_context(s, p); }
};

template <>
struct Target<InputValueExpression> : DefaultTarget<InputValueExpression> {
  static std::optional<InputValueExpression> read_plain_jmespath(const jmespath::Value& value) {
    return input_value_expression_from_plain_jmespath(value);
  }
  static Converted<InputValueExpression> from_starlark(const starlark::Value& value) {
    return input_value_expression_from_starlark(value);
  }
  static ExprResult<InputValueExpression> special(Special s, const ExpressionParams& p) {
    auto merged = merge_items_with_context(s, p);
    if (!merged) return merged.take_error();
    return InputValueExpression::from_input_value(merged.value());
  }
};

template <>
struct Target<TaskOutputOwned> : DefaultTarget<TaskOutputOwned> {
  static Converted<TaskOutputOwned> from_starlark(const starlark::Value& value) { return task_output_from_starlark(value); }
  static ExprResult<TaskOutputOwned> special(Special s, const ExpressionParams& p) { return eval_output_special(s, p); }
};

template <>
struct Target<msg::RichContentExpression> : DefaultTarget<msg::RichContentExpression> {
  static Converted<msg::RichContentExpression> from_starlark(const starlark::Value& value) {
    return msg::rich_content_expression_from_starlark(value);
  }
};

// ---- message and content targets ----

template <>
struct Target<std::string> : DefaultTarget<std::string> {
  static Converted<std::string> from_starlark(const starlark::Value& value) { return starlark_value_to_string(value); }
};

template <>
struct Target<std::optional<std::string>> : DefaultTarget<std::optional<std::string>> {
  static Converted<std::optional<std::string>> from_starlark(const starlark::Value& value) {
    auto text = starlark_value_to_string(value);
    if (!text) return text.take_error();
    return std::optional<std::string>(std::move(text).value());
  }
};

template <>
struct Target<std::optional<msg::RichContentExpression>> : DefaultTarget<std::optional<msg::RichContentExpression>> {
  static Converted<std::optional<msg::RichContentExpression>> from_starlark(const starlark::Value& value) {
    if (value.is_none()) return std::optional<msg::RichContentExpression>();
    auto content = msg::rich_content_expression_from_starlark(value);
    if (!content) return content.take_error();
    return std::optional<msg::RichContentExpression>(std::move(content).value());
  }
};

template <>
struct Target<std::optional<msg::AssistantMessageExpression::ToolCalls>>
    : DefaultTarget<std::optional<msg::AssistantMessageExpression::ToolCalls>> {
  static Converted<std::optional<msg::AssistantMessageExpression::ToolCalls>> from_starlark(const starlark::Value& value) {
    auto calls = msg::starlark_list_to_tool_calls(value);
    if (!calls) return calls.take_error();
    return std::optional<msg::AssistantMessageExpression::ToolCalls>(std::move(calls).value());
  }
};

template <>
struct Target<msg::AssistantToolCallExpression> : DefaultTarget<msg::AssistantToolCallExpression> {
  static Converted<msg::AssistantToolCallExpression> from_starlark(const starlark::Value& value) {
    return msg::assistant_tool_call_expression_from_starlark(value);
  }
};

template <>
struct Target<msg::AssistantToolCallFunctionExpression> : DefaultTarget<msg::AssistantToolCallFunctionExpression> {
  static Converted<msg::AssistantToolCallFunctionExpression> from_starlark(const starlark::Value& value) {
    return msg::assistant_tool_call_function_expression_from_starlark(value);
  }
};

template <>
struct Target<msg::RichContentPartExpression> : DefaultTarget<msg::RichContentPartExpression> {
  static Converted<msg::RichContentPartExpression> from_starlark(const starlark::Value& value) {
    return msg::rich_content_part_expression_from_starlark(value);
  }
};

template <>
struct Target<msg::ImageUrl> : DefaultTarget<msg::ImageUrl> {
  static Converted<msg::ImageUrl> from_starlark(const starlark::Value& value) { return msg::image_url_from_starlark(value); }
};

template <>
struct Target<msg::InputAudio> : DefaultTarget<msg::InputAudio> {
  static Converted<msg::InputAudio> from_starlark(const starlark::Value& value) {
    return msg::input_audio_from_starlark(value);
  }
};

template <>
struct Target<msg::VideoUrl> : DefaultTarget<msg::VideoUrl> {
  static Converted<msg::VideoUrl> from_starlark(const starlark::Value& value) { return msg::video_url_from_starlark(value); }
};

template <>
struct Target<msg::File> : DefaultTarget<msg::File> {
  static Converted<msg::File> from_starlark(const starlark::Value& value) { return msg::file_from_starlark(value); }
};

template <>
struct Target<msg::MessageExpression> : DefaultTarget<msg::MessageExpression> {
  static Converted<msg::MessageExpression> from_starlark(const starlark::Value& value) {
    return msg::message_expression_from_starlark(value);
  }
};

template <>
struct Target<std::vector<WithExpression<msg::MessageExpression>>>
    : DefaultTarget<std::vector<WithExpression<msg::MessageExpression>>> {
  static Converted<std::vector<WithExpression<msg::MessageExpression>>> from_starlark(const starlark::Value& value) {
    return msg::starlark_list_to_message_expressions(value);
  }
};

template <>
struct Target<std::vector<WithExpression<msg::RichContentExpression>>>
    : DefaultTarget<std::vector<WithExpression<msg::RichContentExpression>>> {
  static Converted<std::vector<WithExpression<msg::RichContentExpression>>> from_starlark(const starlark::Value& value) {
    return msg::starlark_list_to_rich_contents(value);
  }
};

}  // namespace velmora::functions
