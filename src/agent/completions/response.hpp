// The messages an agent produced inside an agent completion: assistant responses (whole, or
// the piece of one that a stream event delivered) and tool responses, with the log
// probabilities of the tokens an upstream model produced.
//
// A message is an untagged union, `ResponseMessage` in a completion and `MessageChunk` in a
// chunk: the assistant member is tried first and the tool response second; each restricts its
// `role` to one value, which is what tells them apart. Elements are always read from a
// buffered value, also when the completion itself is read straight from Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/completions/usage.hpp"
#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"

namespace velmora::agent::completions {

using serialization::AssistantRole;
using serialization::FinishReason;
using serialization::ToolRole;

// One alternative at a token position; its `logprob` key must be given but may be null.
struct TopLogprob {
  std::string token;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<Decimal> logprob;
  friend bool operator==(const TopLogprob&, const TopLogprob&) = default;
};

struct Logprob {
  std::string token;
  std::optional<std::vector<std::uint8_t>> bytes;
  Decimal logprob;
  std::vector<TopLogprob> top_logprobs;
  friend bool operator==(const Logprob&, const Logprob&) = default;
};

struct Logprobs {
  std::optional<std::vector<Logprob>> content;
  std::optional<std::vector<Logprob>> refusal;
  friend bool operator==(const Logprobs&, const Logprobs&) = default;
};

struct AssistantResponse {
  AssistantRole role{};
  std::uint64_t index = 0;
  std::uint64_t created = 0;
  std::string model;
  std::string upstream_id;
  std::optional<std::string> reasoning;
  std::optional<std::vector<message::AssistantToolCall>> tool_calls;
  std::optional<message::RichContent> content;
  std::optional<std::string> refusal;
  FinishReason finish_reason{};
  std::optional<Logprobs> logprobs;
  std::optional<std::string> service_tier;
  std::optional<std::string> system_fingerprint;
  std::optional<std::string> provider;
  UpstreamUsage usage;
  friend bool operator==(const AssistantResponse&, const AssistantResponse&) = default;
};

struct AssistantResponseChunk {
  AssistantRole role{};
  std::uint64_t index = 0;
  std::uint64_t created = 0;
  std::string model;
  std::string upstream_id;
  std::optional<std::string> reasoning;
  std::optional<std::vector<message::AssistantToolCallDelta>> tool_calls;
  std::optional<message::RichContent> content;
  std::optional<std::string> refusal;
  std::optional<FinishReason> finish_reason;
  std::optional<Logprobs> logprobs;
  std::optional<std::string> service_tier;
  std::optional<std::string> system_fingerprint;
  std::optional<std::string> provider;
  std::optional<UpstreamUsage> usage;
  std::optional<std::vector<std::int64_t>> request_message_ids;
  friend bool operator==(const AssistantResponseChunk&, const AssistantResponseChunk&) = default;
};

// A tool message extended with its place in the completion; the tool message's fields stand
// in the same map. It has no chunk form.
struct ToolResponse {
  ToolRole role{};
  std::uint64_t index = 0;
  message::ToolMessage message;
  std::optional<std::vector<std::int64_t>> request_message_ids;
  friend bool operator==(const ToolResponse&, const ToolResponse&) = default;
};

struct ResponseMessage : std::variant<AssistantResponse, ToolResponse> {
  using variant::variant;
  // The message's place in the completion, whatever its kind.
  std::uint64_t message_index() const {
    return std::visit([](const auto& m) { return m.index; }, static_cast<const variant&>(*this));
  }
};

struct MessageChunk : std::variant<AssistantResponseChunk, ToolResponse> {
  using variant::variant;
  // The message's place in the completion, whatever its kind.
  std::uint64_t message_index() const {
    return std::visit([](const auto& m) { return m.index; }, static_cast<const variant&>(*this));
  }
};

}  // namespace velmora::agent::completions

namespace velmora::serialization {

template <>
struct Model<agent::completions::TopLogprob> {
  using T = agent::completions::TopLogprob;
  static constexpr auto description =
      record<T>("TopLogprob", field("token", &T::token), field("bytes", &T::bytes),
                field("logprob", &T::logprob).required());
};

template <>
struct Model<agent::completions::Logprob> {
  using T = agent::completions::Logprob;
  static constexpr auto description =
      record<T>("Logprob", field("token", &T::token), field("bytes", &T::bytes), field("logprob", &T::logprob),
                field("top_logprobs", &T::top_logprobs));
};

template <>
struct Model<agent::completions::Logprobs> {
  using T = agent::completions::Logprobs;
  static constexpr auto description =
      record<T>("Logprobs", field("content", &T::content), field("refusal", &T::refusal));
};

template <>
struct Model<agent::completions::AssistantResponse> {
  using T = agent::completions::AssistantResponse;
  static constexpr auto description = record<T>(
      "AssistantResponse", field("role", &T::role), field("index", &T::index), field("created", &T::created),
      field("model", &T::model), field("upstream_id", &T::upstream_id),
      field("reasoning", &T::reasoning).omitted_when_absent(), field("tool_calls", &T::tool_calls),
      field("content", &T::content), field("refusal", &T::refusal), field("finish_reason", &T::finish_reason),
      field("logprobs", &T::logprobs), field("service_tier", &T::service_tier).omitted_when_absent(),
      field("system_fingerprint", &T::system_fingerprint).omitted_when_absent(),
      field("provider", &T::provider).omitted_when_absent(), field("usage", &T::usage));
};

// Every absent field of a chunk is left out of its dict except `finish_reason` (None).
template <>
struct Model<agent::completions::AssistantResponseChunk> {
  using T = agent::completions::AssistantResponseChunk;
  static constexpr auto description = record<T>(
      "AssistantResponseChunk", field("role", &T::role), field("index", &T::index), field("created", &T::created),
      field("model", &T::model), field("upstream_id", &T::upstream_id),
      field("reasoning", &T::reasoning).omitted_when_absent(),
      field("tool_calls", &T::tool_calls).omitted_when_absent(), field("content", &T::content).omitted_when_absent(),
      field("refusal", &T::refusal).omitted_when_absent(), field("finish_reason", &T::finish_reason),
      field("logprobs", &T::logprobs).omitted_when_absent(),
      field("service_tier", &T::service_tier).omitted_when_absent(),
      field("system_fingerprint", &T::system_fingerprint).omitted_when_absent(),
      field("provider", &T::provider).omitted_when_absent(), field("usage", &T::usage).omitted_when_absent(),
      field("request_message_ids", &T::request_message_ids).omitted_when_absent_or_empty());
};

template <>
struct Model<agent::completions::ToolResponse> {
  using T = agent::completions::ToolResponse;
  static constexpr auto description = record<T>(
      "ToolResponse", field("role", &T::role), field("index", &T::index), flatten(&T::message),
      field("request_message_ids", &T::request_message_ids).omitted_when_absent_or_empty());
};

template <>
struct Model<agent::completions::ResponseMessage> {
  static constexpr auto description = untagged_union<agent::completions::ResponseMessage>("Message");
};

template <>
struct Model<agent::completions::MessageChunk> {
  static constexpr auto description = untagged_union<agent::completions::MessageChunk>("MessageChunk");
  // A dict whose "role" is the str "tool" is no assistant chunk (whose role can only be
  // "assistant"), so a tool response is read on the plain road too.
  static bool plain_may_read(std::size_t member, PyObject* object);
};

}  // namespace velmora::serialization
