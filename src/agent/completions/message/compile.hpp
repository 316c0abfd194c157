// Messages, content and tool calls in their expression forms compiled into plain values for one
// set of expression parameters: every expression they hold is evaluated, in document order and
// at most once, and the first error ends the compilation. Compiled messages are not normalised;
// a compiled tool message has no metadata.
#pragma once

#include "agent/completions/message/expression.hpp"
#include "agent/completions/message/mod.hpp"
#include "functions/expression/expression.hpp"

namespace velmora::agent::completions::message {

using functions::ExpressionParams;
using functions::ExprResult;

ExprResult<Message> compile(MessageExpression message, const ExpressionParams& params);
ExprResult<AssistantMessage> compile(AssistantMessageExpression message, const ExpressionParams& params);
ExprResult<ToolMessage> compile(ToolMessageExpression message, const ExpressionParams& params);
// A text stays as it is; each element of a part list gives the parts it yields, in order.
ExprResult<RichContent> compile(RichContentExpression content, const ExpressionParams& params);
ExprResult<RichContentPart> compile(RichContentPartExpression part, const ExpressionParams& params);
// `id`, then `function`, then its `name` and `arguments`.
ExprResult<AssistantToolCall> compile(AssistantToolCallExpression call, const ExpressionParams& params);
ExprResult<AssistantToolCallFunction> compile(AssistantToolCallFunctionExpression function,
                                              const ExpressionParams& params);

// The `messages` and `responses` of a vector completion task: each item gives the messages
// (contents) it yields, each compiled, in order.
ExprResult<std::vector<Message>> compile_messages(std::vector<WithExpression<MessageExpression>> items,
                                                  const ExpressionParams& params);
ExprResult<std::vector<RichContent>> compile_responses(std::vector<WithExpression<RichContentExpression>> items,
                                                       const ExpressionParams& params);

}  // namespace velmora::agent::completions::message
