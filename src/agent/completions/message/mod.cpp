/*
 * Normalises messages and prompts in place: normalize_message dispatches on role to
 * RichContent::normalize or AssistantMessage::normalize, and normalize_prompt applies it to every
 * message, merges runs of user messages, then normalises again.
 */
#include "agent/completions/message/mod.hpp"

#include <algorithm>


namespace velmora::agent::completions::message {

namespace {

bool is_empty_content(const RichContent& content) {
  if (const std::string* text = content.text()) return text->empty();
  return content.parts()->empty();
}

// A call is dropped only when its id, name and arguments are all empty; a call with just a name is
// kept.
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
  // With fewer than two messages no pair can exist, and adjacent_find lets a prompt without
  // consecutive user messages skip the rebuild.
  if (messages.size() < 2) return;
  const auto pair = std::adjacent_find(messages.begin(), messages.end(),
                                       [](const Message& a, const Message& b) { return is_user(a) && is_user(b); });
  if (pair == messages.end()) return;

  std::vector<Message> merged;
  merged.reserve(messages.size());
  for (Message& m : messages) {
    // A user message directly after another user message is appended to it, so [user A, user B,
    // assistant, user C] becomes [user A+B, assistant, user C].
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

}  // namespace velmora::agent::completions::message
