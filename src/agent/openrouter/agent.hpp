// The agent base of the `openrouter` upstream: the model, its output mode and sampling
// settings, provider preferences, reasoning, a system prompt, messages put before and after
// the conversation, and the attachments every base carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/laboratory.hpp"
#include "agent/mcp.hpp"
#include "agent/openrouter/stop.hpp"
#include "agent/plugin.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/ordered_map.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::agent::openrouter {

using serialization::ContextCompression;
using serialization::OutputMode;
using serialization::ProviderQuantization;
using serialization::ReasoningEffort;
using serialization::ReasoningSummaryVerbosity;
using serialization::SystemPromptRole;
using serialization::Verbosity;
namespace msg = completions::message;

// A prompt placed before the conversation. Its role defaults to system and can be set to another
// SystemPromptRole.
struct SystemPrompt {
  SystemPromptRole role = SystemPromptRole::system;
  std::string content;
  friend bool operator==(const SystemPrompt&, const SystemPrompt&) = default;
};

// Every preference is optional, and the model omits each absent one when writing, so an all-absent
// Provider writes as an empty record.
struct Provider {
  // Tri-state switches: absent is distinct from an explicit false.
  std::optional<bool> allow_fallbacks, require_parameters;
  std::optional<std::vector<std::string>> order, only, ignore;
  std::optional<std::vector<ProviderQuantization>> quantizations;
  friend bool operator==(const Provider&, const Provider&) = default;

  // Defaults made absent, lists put in their canonical order; absent when nothing remains.
  static void normalize(std::optional<Provider>& provider);
};

// Reasoning controls, each optional and omitted from the written form when absent.
struct Reasoning {
  std::optional<bool> enabled;
  std::optional<std::uint64_t> max_tokens;
  std::optional<ReasoningEffort> effort;
  std::optional<ReasoningSummaryVerbosity> summary_verbosity;
  friend bool operator==(const Reasoning&, const Reasoning&) = default;

  // Defaults made absent; `enabled` set when a setting asks for reasoning; absent when
  // nothing is said.
  static void normalize(std::optional<Reasoning>& reasoning);
};

// Nearly every setting is optional, so absence means the setting was not given. normalize should
// run before validate and compute_id, which both expect a normalised base.
struct AgentBase {
  // An upstream tag that is always written, being carried without omit or default marks.
  serialization::OpenrouterUpstream upstream{};
  std::string model;
  // Defaults to instruction; the model marks it defaulted, so it may be missing when read.
  OutputMode output_mode = OutputMode::instruction;
  std::optional<bool> synthetic_reasoning;
  std::optional<std::uint64_t> top_logprobs;
  std::optional<SystemPrompt> system_prompt;
  std::optional<std::vector<msg::Message>> prefix_messages;
  std::optional<std::vector<msg::Message>> suffix_messages;
  std::optional<std::vector<McpServer>> mcp_servers;
  std::optional<std::vector<Laboratory>> laboratories;
  // Not optional: an empty list plays the part of absence, is defaulted when read, and is omitted
  // when empty on writing.
  std::vector<Plugin> plugins;
  std::optional<double> frequency_penalty;
  // A map from text keys to signed 64-bit biases.
  std::optional<serialization::OrderedMap<std::int64_t>> logit_bias;
  std::optional<std::uint64_t> max_completion_tokens;
  std::optional<double> presence_penalty;
  std::optional<Stop> stop;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<std::uint64_t> max_tokens;
  std::optional<double> min_p;
  std::optional<Provider> provider;
  std::optional<Reasoning> reasoning;
  std::optional<double> repetition_penalty;
  std::optional<double> top_a;
  std::optional<std::uint64_t> top_k;
  std::optional<Verbosity> verbosity;
  std::optional<ContextCompression> context_compression;

  // Values equal to the upstream's defaults become absent and lists take their canonical
  // order, so that bases meaning the same thing share an identifier.
  void normalize();
  // The first failing check of a normalised base.
  std::optional<std::string> validate() const;
  // The identifier of a normalised base.
  std::string compute_id() const;
};

// An identifier paired with its base; the model flattens the base so its fields stand beside "id".
struct Agent {
  std::string id;
  AgentBase base;
};

}  // namespace velmora::agent::openrouter

namespace velmora::serialization {

template <>
struct Model<agent::openrouter::SystemPrompt> {
  using T = agent::openrouter::SystemPrompt;
  // Neither field is marked omitted or defaulted, so both always appear in the written form.
  static constexpr auto description = record<T>("SystemPrompt", field("role", &T::role), field("content", &T::content));
};

template <>
struct Model<agent::openrouter::Provider> {
  using T = agent::openrouter::Provider;
  static constexpr auto description = record<T>(
      "Provider", field("allow_fallbacks", &T::allow_fallbacks).omitted_when_absent(),
      field("require_parameters", &T::require_parameters).omitted_when_absent(),
      field("order", &T::order).omitted_when_absent(), field("only", &T::only).omitted_when_absent(),
      field("ignore", &T::ignore).omitted_when_absent(), field("quantizations", &T::quantizations).omitted_when_absent());
};

template <>
struct Model<agent::openrouter::Reasoning> {
  using T = agent::openrouter::Reasoning;
  static constexpr auto description =
      record<T>("Reasoning", field("enabled", &T::enabled).omitted_when_absent(),
                field("max_tokens", &T::max_tokens).omitted_when_absent(), field("effort", &T::effort).omitted_when_absent(),
                field("summary_verbosity", &T::summary_verbosity).omitted_when_absent());
};

template <>
struct Model<agent::openrouter::AgentBase> {
  using T = agent::openrouter::AgentBase;
  // Field order here is the written order. Only upstream and model carry no marks at all;
  // output_mode is defaulted, plugins is defaulted and omitted when empty, and every other field
  // is omitted when absent.
  static constexpr auto description = record<T>(
      "AgentBase", field("upstream", &T::upstream), field("model", &T::model),
      field("output_mode", &T::output_mode).defaulted(),
      field("synthetic_reasoning", &T::synthetic_reasoning).omitted_when_absent(),
      field("top_logprobs", &T::top_logprobs).omitted_when_absent(),
      field("system_prompt", &T::system_prompt).omitted_when_absent(),
      field("prefix_messages", &T::prefix_messages).omitted_when_absent(),
      field("suffix_messages", &T::suffix_messages).omitted_when_absent(),
      field("mcp_servers", &T::mcp_servers).omitted_when_absent(),
      field("laboratories", &T::laboratories).omitted_when_absent(),
      field("plugins", &T::plugins).defaulted().omitted_when_empty(),
      field("frequency_penalty", &T::frequency_penalty).omitted_when_absent(),
      field("logit_bias", &T::logit_bias).omitted_when_absent(),
      field("max_completion_tokens", &T::max_completion_tokens).omitted_when_absent(),
      field("presence_penalty", &T::presence_penalty).omitted_when_absent(), field("stop", &T::stop).omitted_when_absent(),
      field("temperature", &T::temperature).omitted_when_absent(), field("top_p", &T::top_p).omitted_when_absent(),
      field("max_tokens", &T::max_tokens).omitted_when_absent(), field("min_p", &T::min_p).omitted_when_absent(),
      field("provider", &T::provider).omitted_when_absent(), field("reasoning", &T::reasoning).omitted_when_absent(),
      field("repetition_penalty", &T::repetition_penalty).omitted_when_absent(),
      field("top_a", &T::top_a).omitted_when_absent(), field("top_k", &T::top_k).omitted_when_absent(),
      field("verbosity", &T::verbosity).omitted_when_absent(),
      field("context_compression", &T::context_compression).omitted_when_absent());
};

VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(agent::openrouter::AgentBase);

template <>
struct Model<agent::openrouter::Agent> {
  using T = agent::openrouter::Agent;
  static constexpr auto description = record<T>("Agent", field("id", &T::id), flatten(&T::base));
};

}  // namespace velmora::serialization
