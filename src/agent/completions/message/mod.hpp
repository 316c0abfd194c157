// Chat messages: the unit of every prompt. A message has one of three roles, tagged by
// "role": a user message carries content; an assistant message may carry content, a refusal,
// tool calls and reasoning; a tool message answers one tool call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "agent/completions/message/rich_content.hpp"

namespace velmora::agent::completions::message {

struct AssistantToolCallFunction {
  std::string name;
  std::string arguments;  // the caller's encoding of the arguments, never a nested object
  friend bool operator==(const AssistantToolCallFunction&, const AssistantToolCallFunction&) = default;
};

namespace wire {

// The record of the one tool-call kind, as read after its "type" tag: a call's own members.
struct ToolCallFunction {
  std::string id;
  AssistantToolCallFunction function;
  friend bool operator==(const ToolCallFunction&, const ToolCallFunction&) = default;
};

}  // namespace wire

// A tool call, tagged by "type" with the single value "function". Its members are its wire
// record's, so that a read from Python fills a call in place.
struct AssistantToolCall : wire::ToolCallFunction {
  static constexpr std::string_view kTypeNames[] = {"function"};
  friend bool operator==(const AssistantToolCall&, const AssistantToolCall&) = default;
};

struct AssistantToolCallFunctionDelta {
  std::optional<std::string> name;
  std::optional<std::string> arguments;
  friend bool operator==(const AssistantToolCallFunctionDelta&, const AssistantToolCallFunctionDelta&) = default;
};

// The one kind of tool call, written "function".
enum class AssistantToolCallType { Function };

// The pieces of one streamed tool call; `index` says which call of the response they extend.
// `type` stands where a whole call has its tag, a one-value enumeration ("function").
struct AssistantToolCallDelta {
  uint64_t index = 0;
  std::optional<AssistantToolCallType> type;
  std::optional<std::string> id;
  std::optional<AssistantToolCallFunctionDelta> function;
  friend bool operator==(const AssistantToolCallDelta&, const AssistantToolCallDelta&) = default;
};

struct ToolResponseMetadata {
  std::optional<uint64_t> notifications;
  friend bool operator==(const ToolResponseMetadata&, const ToolResponseMetadata&) = default;
};

struct UserMessage {
  RichContent content;
  friend bool operator==(const UserMessage&, const UserMessage&) = default;
};

struct AssistantMessage {
  std::optional<RichContent> content;
  std::optional<std::string> refusal;
  std::optional<std::vector<AssistantToolCall>> tool_calls;
  std::optional<std::string> reasoning;
  friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;

  // Content normalised; empty content, texts and tool calls made absent.
  void normalize();
};

struct ToolMessage {
  RichContent content;
  std::string tool_call_id;
  std::optional<ToolResponseMetadata> metadata;
  friend bool operator==(const ToolMessage&, const ToolMessage&) = default;
};

// A chat message; the variant's index is the role's index.
struct Message {
  enum class Role { User, Assistant, Tool };
  static constexpr size_t kRoleCount = 3;
  static constexpr std::string_view kRoleNames[kRoleCount] = {"user", "assistant", "tool"};

  using Value = std::variant<UserMessage, AssistantMessage, ToolMessage>;
  Value value;

  Message() = default;
  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Message(T&& v) : value(std::forward<T>(v)) {}

  Role role() const { return static_cast<Role>(value.index()); }
  std::string_view role_name() const { return kRoleNames[value.index()]; }
  friend bool operator==(const Message&, const Message&) = default;

  // Brings a prompt to its normal form in place: every message normalised, and each run of
  // consecutive user messages merged into its first message.
  static void normalize_prompt(std::vector<Message>& messages);
};

// Canonical JSON of messages, from the descriptions: "role" first, then the role's fields in
// declaration order, absent fields left out; a tool call "type" first.
void write_json(serialization::JsonOut& out, const Message& message);
void write_json(serialization::JsonOut& out, const AssistantToolCall& call);
void write_json(serialization::JsonOut& out, const ToolResponseMetadata& metadata);
// A prompt: "[", the messages joined by ",", "]".
void write_prompt_json(serialization::JsonOut& out, const std::vector<Message>& messages);
// The same, appended to a string.
void write_json(std::string& out, const Message& message);
void write_json(std::string& out, const AssistantToolCall& call);
void write_json(std::string& out, const ToolResponseMetadata& metadata);
void write_prompt_json(std::string& out, const std::vector<Message>& messages);

}  // namespace velmora::agent::completions::message
