#include "agent/completions/message/mod.hpp"

#include <algorithm>

#include "serialization/canonical_json.hpp"

namespace velmora::agent::completions::message {

namespace sj = velmora::serialization;

namespace {

bool is_empty_content(const RichContent& content) {
  if (const std::string* text = content.text()) return text->empty();
  return content.parts()->empty();
}

bool is_empty_call(const AssistantToolCall& call) {
  return call.id.empty() && call.function.name.empty() && call.function.arguments.empty();
}

void normalize_message(Message& message) {
  if (auto* user = std::get_if<UserMessage>(&message.value)) {
    user->content.normalize();
  } else if (auto* assistant = std::get_if<AssistantMessage>(&message.value)) {
    assistant->normalize();
  } else {
    std::get<ToolMessage>(message.value).content.normalize();
  }
}

bool is_user(const Message& message) { return message.role() == Message::Role::User; }

}  // namespace

void AssistantMessage::normalize() {
  if (content) {
    content->normalize();
    if (is_empty_content(*content)) content.reset();
  }
  if (refusal && refusal->empty()) refusal.reset();
  if (tool_calls) {
    std::erase_if(*tool_calls, is_empty_call);
    if (tool_calls->empty()) tool_calls.reset();
  }
  if (reasoning && reasoning->empty()) reasoning.reset();
}

void Message::normalize_prompt(std::vector<Message>& messages) {
  for (Message& m : messages) normalize_message(m);
  if (messages.size() < 2) return;
  const auto pair = std::adjacent_find(messages.begin(), messages.end(),
                                       [](const Message& a, const Message& b) { return is_user(a) && is_user(b); });
  if (pair == messages.end()) return;

  std::vector<Message> merged;
  merged.reserve(messages.size());
  for (Message& m : messages) {
    if (is_user(m) && !merged.empty() && is_user(merged.back())) {
      std::get<UserMessage>(merged.back().value).content.append(std::get<UserMessage>(m.value).content);
      continue;
    }
    merged.push_back(std::move(m));
  }
  messages = std::move(merged);
  // The merge can put texts side by side and leave single-text lists; normalise once more.
  for (Message& m : messages) normalize_message(m);
}

void write_json(std::string& out, const ToolResponseMetadata& metadata) {
  sj::JsonObjectWriter w(out);
  if (metadata.notifications) w.field_unsigned("notifications", *metadata.notifications);
}

void write_json(std::string& out, const AssistantToolCall& call) {
  sj::JsonObjectWriter w(out, "type", AssistantToolCall::kTypeNames[0]);
  w.field_text("id", call.id);
  sj::JsonObjectWriter function(w.key("function"));
  function.field_text("name", call.function.name);
  function.field_text("arguments", call.function.arguments);
}

void write_json(std::string& out, const Message& message) {
  sj::JsonObjectWriter w(out, "role", message.role_name());
  if (const auto* user = std::get_if<UserMessage>(&message.value)) {
    write_json(w.key("content"), user->content);
  } else if (const auto* assistant = std::get_if<AssistantMessage>(&message.value)) {
    if (assistant->content) write_json(w.key("content"), *assistant->content);
    if (assistant->refusal) w.field_text("refusal", *assistant->refusal);
    if (assistant->tool_calls) {
      sj::append_json_array(w.key("tool_calls"), *assistant->tool_calls,
                            [](std::string& o, const AssistantToolCall& c) { write_json(o, c); });
    }
    if (assistant->reasoning) w.field_text("reasoning", *assistant->reasoning);
  } else {
    const auto& tool = std::get<ToolMessage>(message.value);
    write_json(w.key("content"), tool.content);
    w.field_text("tool_call_id", tool.tool_call_id);
    if (tool.metadata) write_json(w.key("metadata"), *tool.metadata);
  }
}

void write_prompt_json(std::string& out, const std::vector<Message>& messages) {
  sj::append_json_array(out, messages, [](std::string& o, const Message& m) { write_json(o, m); });
}

}  // namespace velmora::agent::completions::message
