// Messages and content out of Starlark values, and content parts into them: what a `$starlark`
// expression returns where a message, a content part, a content body, rich content or a tool
// call is expected. The results are expression forms whose every member is a plain value.
//
// Each converter gives the value or a short text of its own ("ImageUrl: missing url",
// "expected list" ...), which the expression layer shows after "starlark conversion error: ".
// The first failure ends a conversion; a failure inside a nested value is reported with that
// value's own text.
#pragma once

#include <string>
#include <vector>

#include <velmora/starlark/value.hpp>

#include "agent/completions/message/expression.hpp"
#include "python/result.hpp"

namespace velmora::agent::completions::message {

template <class T>
using FromStarlark = Result<T, std::string>;

FromStarlark<RichContentPart> rich_content_part_from_starlark(const starlark::Value& value);
FromStarlark<RichContentPartExpression> rich_content_part_expression_from_starlark(const starlark::Value& value);
FromStarlark<ImageUrl> image_url_from_starlark(const starlark::Value& value);
FromStarlark<InputAudio> input_audio_from_starlark(const starlark::Value& value);
FromStarlark<VideoUrl> video_url_from_starlark(const starlark::Value& value);
FromStarlark<File> file_from_starlark(const starlark::Value& value);
// A string is text content; anything else must be a list of content-part dicts.
FromStarlark<RichContentExpression> rich_content_expression_from_starlark(const starlark::Value& value);
FromStarlark<RichContentExpression::Parts> starlark_list_to_rich_content_parts(const starlark::Value& value);
FromStarlark<std::vector<WithExpression<RichContentExpression>>> starlark_list_to_rich_contents(
    const starlark::Value& value);

FromStarlark<MessageExpression> message_expression_from_starlark(const starlark::Value& value);
FromStarlark<std::vector<WithExpression<MessageExpression>>> starlark_list_to_message_expressions(
    const starlark::Value& value);

FromStarlark<AssistantToolCall> assistant_tool_call_from_starlark(const starlark::Value& value);
FromStarlark<AssistantToolCallFunction> assistant_tool_call_function_from_starlark(const starlark::Value& value);
FromStarlark<AssistantToolCallExpression> assistant_tool_call_expression_from_starlark(const starlark::Value& value);
FromStarlark<AssistantToolCallFunctionExpression> assistant_tool_call_function_expression_from_starlark(
    const starlark::Value& value);
FromStarlark<AssistantMessageExpression::ToolCalls> starlark_list_to_tool_calls(const starlark::Value& value);

// A content part as the dict {"type": kind, body key: body}; an absent image detail and absent
// file fields are None. Converting the dict back gives the same part.
starlark::Value rich_content_part_to_starlark(const RichContentPart& part, starlark::Heap& heap);

}  // namespace velmora::agent::completions::message
