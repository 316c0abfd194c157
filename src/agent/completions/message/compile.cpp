/*
 * Turns the expression forms of messages into plain messages by pairing two evaluators.
 * compile_one turns a WithExpression into one value. compile_one_or_many turns a list element into
 * a list of values, which the local helper spread flattens. Each overload evaluates a wrapper,
 * recurses into the expression form it yields, and returns the first error through take_error, so
 * no later field or element is evaluated. compile_messages and compile_responses take whole lists,
 * and the per-type compile overloads call one another down through message, content, part and tool
 * call forms.
 */
#include "agent/completions/message/compile.hpp"

#include <utility>

#include "functions/expression/targets.hpp"

namespace velmora::agent::completions::message {

namespace {

using functions::compile_one;
using functions::compile_one_or_many;

// Each item of a list gives the values it yields, each compiled by `finish`, appended in order.
template <class Out, class T, class Finish>
ExprResult<std::vector<Out>> spread(std::vector<WithExpression<T>> items, const ExpressionParams& params,
                                    Finish&& finish) {
  // The reserve counts one value per item, and an item yielding several values grows the vector.
  // For example, items [a, b], where a yields three values and b yields one, give four values with
  // a's three first.
  std::vector<Out> out;
  out.reserve(items.size());
  for (WithExpression<T>& item : items) {
    auto values = compile_one_or_many<T>(std::move(item), params);
    // The values compiled so far are dropped with the error, so nothing partial is returned.
    if (!values) return values.take_error();
    for (T& value : std::move(values).value().into_values()) {
      auto done = finish(std::move(value), params);
      if (!done) return done.take_error();
      out.push_back(std::move(done).value());
    }
  }
  return out;
}

// For content that is never optional (user and tool messages), the wrapper is evaluated first and
// the RichContentExpression it gives is then compiled by the overload below.
ExprResult<RichContent> compile_content(WithExpression<RichContentExpression> content, const ExpressionParams& params) {
  auto one = compile_one<RichContentExpression>(std::move(content), params);
  if (!one) return one.take_error();
  return compile(std::move(one).value(), params);
}

// Shared by every part kind: `make` wraps the evaluated body in the RichContentPart alternative
// that matches the part's tag.
template <class Body, class Make>
ExprResult<RichContentPart> compile_body(WithExpression<Body> body, const ExpressionParams& params, Make&& make) {
  auto one = compile_one<Body>(std::move(body), params);
  if (!one) return one.take_error();
  return RichContentPart(make(std::move(one).value()));
}

}  // namespace

ExprResult<RichContentPart> compile(RichContentPartExpression part, const ExpressionParams& params) {
  using P = RichContentPartExpression;
  using R = RichContentPart;
  return std::visit(
      [&](auto&& p) -> ExprResult<RichContentPart> {
        using B = std::remove_cvref_t<decltype(p)>;
        if constexpr (std::is_same_v<B, P::Text>) {
          return compile_body(std::move(p.text), params, [](std::string t) { return R::Text{std::move(t)}; });
        } else if constexpr (std::is_same_v<B, P::ImageUrl>) {
          return compile_body(std::move(p.image_url), params, [](ImageUrl b) { return R::ImageUrl{std::move(b)}; });
        } else if constexpr (std::is_same_v<B, P::InputAudio>) {
          return compile_body(std::move(p.input_audio), params,
                              [](InputAudio b) { return R::InputAudio{std::move(b)}; });
        } else if constexpr (std::is_same_v<B, P::InputVideo>) {
          return compile_body(std::move(p.video_url), params, [](VideoUrl b) { return R::InputVideo{std::move(b)}; });
        } else if constexpr (std::is_same_v<B, P::VideoUrl>) {
          return compile_body(std::move(p.video_url), params, [](VideoUrl b) { return R::VideoUrl{std::move(b)}; });
        } else {
          // Only File remains of the six alternatives.
          return compile_body(std::move(p.file), params, [](File b) { return R::File{std::move(b)}; });
        }
      },
      std::move(part.value));
}

ExprResult<RichContent> compile(RichContentExpression content, const ExpressionParams& params) {
  // A plain text holds no expression and is returned without evaluation; otherwise the variant can
  // only hold Parts, so std::get cannot throw.
  if (std::string* text = std::get_if<std::string>(&content.value)) return RichContent(std::move(*text));
  auto parts = spread<RichContentPart>(std::move(std::get<RichContentExpression::Parts>(content.value)), params,
                                       [](RichContentPartExpression p, const ExpressionParams& ps) {
                                         return compile(std::move(p), ps);
                                       });
  if (!parts) return parts.take_error();
  return RichContent(std::move(parts).value());
}

ExprResult<AssistantToolCallFunction> compile(AssistantToolCallFunctionExpression function,
                                              const ExpressionParams& params) {
  auto name = compile_one<std::string>(std::move(function.name), params);
  if (!name) return name.take_error();
  auto arguments = compile_one<std::string>(std::move(function.arguments), params);
  if (!arguments) return arguments.take_error();
  return AssistantToolCallFunction{std::move(name).value(), std::move(arguments).value()};
}

ExprResult<AssistantToolCall> compile(AssistantToolCallExpression call, const ExpressionParams& params) {
  // The variant has the single Function alternative, so std::get cannot throw.
  auto& c = std::get<AssistantToolCallExpression::Function>(call.value);
  auto id = compile_one<std::string>(std::move(c.id), params);
  if (!id) return id.take_error();
  // The function may itself be one expression; it yields a function expression whose name and
  // arguments are then compiled in turn.
  auto function = compile_one<AssistantToolCallFunctionExpression>(std::move(c.function), params);
  if (!function) return function.take_error();
  auto compiled = compile(std::move(function).value(), params);
  if (!compiled) return compiled.take_error();
  // The inner braces initialise the wire::ToolCallFunction base of AssistantToolCall.
  return AssistantToolCall{{std::move(id).value(), std::move(compiled).value()}};
}

ExprResult<AssistantMessage> compile(AssistantMessageExpression message, const ExpressionParams& params) {
  AssistantMessage out;
  // Each optional field may be an expression that evaluates to no value, which leaves the field
  // absent. An empty string or list stays as it is, since nothing here normalises.
  auto content = compile_one<std::optional<RichContentExpression>>(std::move(message.content), params);
  if (!content) return content.take_error();
  if (content.value()) {
    auto compiled = compile(std::move(*content.value()), params);
    if (!compiled) return compiled.take_error();
    out.content = std::move(compiled).value();
  }
  auto refusal = compile_one<std::optional<std::string>>(std::move(message.refusal), params);
  if (!refusal) return refusal.take_error();
  out.refusal = std::move(refusal).value();
  auto tool_calls = compile_one<std::optional<AssistantMessageExpression::ToolCalls>>(std::move(message.tool_calls), params);
  if (!tool_calls) return tool_calls.take_error();
  if (tool_calls.value()) {
    // Each tool call element may yield several calls, all appended in order.
    auto calls = spread<AssistantToolCall>(std::move(*tool_calls.value()), params,
                                           [](AssistantToolCallExpression c, const ExpressionParams& ps) {
                                             return compile(std::move(c), ps);
                                           });
    if (!calls) return calls.take_error();
    out.tool_calls = std::move(calls).value();
  }
  auto reasoning = compile_one<std::optional<std::string>>(std::move(message.reasoning), params);
  if (!reasoning) return reasoning.take_error();
  out.reasoning = std::move(reasoning).value();
  return out;
}

ExprResult<ToolMessage> compile(ToolMessageExpression message, const ExpressionParams& params) {
  // Content is evaluated before the id, so its error is the one returned when both would fail.
  auto content = compile_content(std::move(message.content), params);
  if (!content) return content.take_error();
  auto id = compile_one<std::string>(std::move(message.tool_call_id), params);
  if (!id) return id.take_error();
  return ToolMessage{std::move(content).value(), std::move(id).value(), std::nullopt};
}

ExprResult<Message> compile(MessageExpression message, const ExpressionParams& params) {
  return std::visit(
      [&](auto&& m) -> ExprResult<Message> {
        using M = std::remove_cvref_t<decltype(m)>;
        // A user message has no compile overload of its own, so its content is compiled here;
        // assistant and tool messages go through their overloads and are converted to Message.
        if constexpr (std::is_same_v<M, UserMessageExpression>) {
          auto content = compile_content(std::move(m.content), params);
          if (!content) return content.take_error();
          return Message(UserMessage{std::move(content).value()});
        } else {
          auto compiled = compile(std::move(m), params);
          if (!compiled) return compiled.take_error();
          return Message(std::move(compiled).value());
        }
      },
      std::move(message.value));
}

ExprResult<std::vector<Message>> compile_messages(std::vector<WithExpression<MessageExpression>> items,
                                                  const ExpressionParams& params) {
  return spread<Message>(std::move(items), params,
                         [](MessageExpression m, const ExpressionParams& ps) { return compile(std::move(m), ps); });
}

ExprResult<std::vector<RichContent>> compile_responses(std::vector<WithExpression<RichContentExpression>> items,
                                                       const ExpressionParams& params) {
  return spread<RichContent>(std::move(items), params,
                             [](RichContentExpression c, const ExpressionParams& ps) { return compile(std::move(c), ps); });
}

}  // namespace velmora::agent::completions::message
