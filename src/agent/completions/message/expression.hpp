// The expression forms of messages and content, as function definitions write them: a whole
// value, a list element or a single field may be an expression, computed from a task's input
// when the task is compiled. Each form mirrors a plain form with the same tags, field names
// and order. The body records of content parts (ImageUrl, InputAudio, VideoUrl, File) are
// the plain ones: only a body as a whole may be an expression, never a field inside it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "serialization/with_expression.hpp"

namespace velmora::agent::completions::message {

using serialization::Expression;
using serialization::WithExpression;

struct AssistantToolCallFunctionExpression {
  WithExpression<std::string> name;
  WithExpression<std::string> arguments;
  friend bool operator==(const AssistantToolCallFunctionExpression&, const AssistantToolCallFunctionExpression&) = default;
};

// Tagged by "type" with the single kind "function".
struct AssistantToolCallExpression {
  struct Function {
    WithExpression<std::string> id;
    WithExpression<AssistantToolCallFunctionExpression> function;
    friend bool operator==(const Function&, const Function&) = default;
  };
  std::variant<Function> value;
  friend bool operator==(const AssistantToolCallExpression&, const AssistantToolCallExpression&) = default;
};

// Tagged by "type" with the six kinds of RichContentPart, in the same order.
struct RichContentPartExpression {
  struct Text {
    WithExpression<std::string> text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct ImageUrl {
    WithExpression<message::ImageUrl> image_url;
    friend bool operator==(const ImageUrl&, const ImageUrl&) = default;
  };
  struct InputAudio {
    WithExpression<message::InputAudio> input_audio;
    friend bool operator==(const InputAudio&, const InputAudio&) = default;
  };
  struct InputVideo {
    WithExpression<message::VideoUrl> video_url;
    friend bool operator==(const InputVideo&, const InputVideo&) = default;
  };
  struct VideoUrl {
    WithExpression<message::VideoUrl> video_url;
    friend bool operator==(const VideoUrl&, const VideoUrl&) = default;
  };
  struct File {
    WithExpression<message::File> file;
    friend bool operator==(const File&, const File&) = default;
  };
  std::variant<Text, ImageUrl, InputAudio, InputVideo, VideoUrl, File> value;
  friend bool operator==(const RichContentPartExpression&, const RichContentPartExpression&) = default;
};

// A text, or a list whose elements may each be an expression; tried in that order.
struct RichContentExpression {
  using Parts = std::vector<WithExpression<RichContentPartExpression>>;
  std::variant<std::string, Parts> value;
  friend bool operator==(const RichContentExpression&, const RichContentExpression&) = default;
};

struct UserMessageExpression {
  WithExpression<RichContentExpression> content;
  friend bool operator==(const UserMessageExpression&, const UserMessageExpression&) = default;
};

// Every field may be an expression; the option lies inside: a missing key, a missing
// trailing list element and a None all give the plain alternative with no value.
struct AssistantMessageExpression {
  using ToolCalls = std::vector<WithExpression<AssistantToolCallExpression>>;
  WithExpression<std::optional<RichContentExpression>> content{std::optional<RichContentExpression>{}};
  WithExpression<std::optional<std::string>> refusal{std::optional<std::string>{}};
  WithExpression<std::optional<ToolCalls>> tool_calls{std::optional<ToolCalls>{}};
  WithExpression<std::optional<std::string>> reasoning{std::optional<std::string>{}};
  friend bool operator==(const AssistantMessageExpression&, const AssistantMessageExpression&) = default;
};

// A tool message's metadata has no expression form; a "metadata" key is ignored.
struct ToolMessageExpression {
  WithExpression<RichContentExpression> content;
  WithExpression<std::string> tool_call_id;
  friend bool operator==(const ToolMessageExpression&, const ToolMessageExpression&) = default;
};

// Tagged by "role" like Message.
struct MessageExpression {
  std::variant<UserMessageExpression, AssistantMessageExpression, ToolMessageExpression> value;
  friend bool operator==(const MessageExpression&, const MessageExpression&) = default;
};

}  // namespace velmora::agent::completions::message

namespace velmora::serialization {

template <>
struct Model<msg::AssistantToolCallFunctionExpression> {
  static constexpr auto description = record<msg::AssistantToolCallFunctionExpression>(
      "AssistantToolCallFunctionExpression", field("name", &msg::AssistantToolCallFunctionExpression::name),
      field("arguments", &msg::AssistantToolCallFunctionExpression::arguments));
};

template <>
struct Model<msg::AssistantToolCallExpression::Function> {
  using F = msg::AssistantToolCallExpression::Function;
  static constexpr auto description = struct_variant<F>("AssistantToolCallExpression::Function", field("id", &F::id),
                                                        field("function", &F::function));
};

template <>
struct Model<msg::AssistantToolCallExpression> {
  static constexpr auto description =
      tagged_union<msg::AssistantToolCallExpression>("AssistantToolCallExpression", "type", "function");
};

#define VELMORA_PART_EXPRESSION(Kind, key)                                                                   \
  template <>                                                                                                \
  struct Model<msg::RichContentPartExpression::Kind> {                                                       \
    using P = msg::RichContentPartExpression::Kind;                                                          \
    static constexpr auto description = struct_variant<P>("RichContentPartExpression::" #Kind, field(#key, &P::key)); \
  };

VELMORA_PART_EXPRESSION(Text, text)
VELMORA_PART_EXPRESSION(ImageUrl, image_url)
VELMORA_PART_EXPRESSION(InputAudio, input_audio)
VELMORA_PART_EXPRESSION(InputVideo, video_url)
VELMORA_PART_EXPRESSION(VideoUrl, video_url)
VELMORA_PART_EXPRESSION(File, file)

#undef VELMORA_PART_EXPRESSION

template <>
struct Model<msg::RichContentPartExpression> {
  static constexpr auto description = tagged_union<msg::RichContentPartExpression>(
      "RichContentPartExpression", "type", "text", "image_url", "input_audio", "input_video", "video_url", "file");
};

template <>
struct Model<msg::RichContentExpression> {
  static constexpr auto description = untagged_union<msg::RichContentExpression>("RichContentExpression");
};

template <>
struct Model<msg::UserMessageExpression> {
  static constexpr auto description = record<msg::UserMessageExpression>(
      "UserMessageExpression", field("content", &msg::UserMessageExpression::content));
};

template <>
struct Model<msg::AssistantMessageExpression> {
  using A = msg::AssistantMessageExpression;
  // A missing field is the plain alternative without a value, as the member initialisers say.
  static constexpr auto description = record<A>(
      "AssistantMessageExpression",
      field("content", &A::content).defaulted(+[] { return A{}.content; }),
      field("refusal", &A::refusal).defaulted(+[] { return A{}.refusal; }),
      field("tool_calls", &A::tool_calls).defaulted(+[] { return A{}.tool_calls; }),
      field("reasoning", &A::reasoning).defaulted(+[] { return A{}.reasoning; }));
};

template <>
struct Model<msg::ToolMessageExpression> {
  static constexpr auto description = record<msg::ToolMessageExpression>(
      "ToolMessageExpression", field("content", &msg::ToolMessageExpression::content),
      field("tool_call_id", &msg::ToolMessageExpression::tool_call_id));
};

template <>
struct Model<msg::MessageExpression> {
  static constexpr auto description =
      tagged_union<msg::MessageExpression>("MessageExpression", "role", "user", "assistant", "tool");
};

}  // namespace velmora::serialization
