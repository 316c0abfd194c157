// The agent base of the `codex_sdk` upstream: a model run by the Codex SDK, with its effort,
// a web-search switch, content put before and after the conversation, and the attachments
// every base carries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/laboratory.hpp"
#include "agent/mcp.hpp"
#include "agent/plugin.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::agent::codex_sdk {

using Effort = serialization::CodexSdkEffort;

// Same shape as the `claude_agent_sdk` base, minus thinking and system prompt. normalize() resets
// medium effort and a false web search to absent, and the description omits absent optionals, so
// after normalize those values leave the written record unchanged.
struct AgentBase {
  serialization::CodexSdkUpstream upstream{};
  std::string model;
  serialization::InstructionOutputMode output_mode{};
  std::optional<Effort> effort;
  // After normalize, absent and false mean the same, because normalize resets false; true is kept.
  std::optional<bool> web_search_enabled;
  std::optional<completions::message::RichContent> prefix_content;
  std::optional<completions::message::RichContent> suffix_content;
  std::optional<std::vector<McpServer>> mcp_servers;
  std::optional<std::vector<Laboratory>> laboratories;
  // A missing key reads as an empty vector, and an empty one is not written, so absent and empty
  // are one state.
  std::vector<Plugin> plugins;

  void normalize();
  std::optional<std::string> validate() const;
  std::string compute_id() const;
};

// flatten(&T::base) puts the base's keys beside "id" in one record.
struct Agent {
  std::string id;
  AgentBase base;
};

}  // namespace velmora::agent::codex_sdk

namespace velmora::serialization {

template <>
struct Model<agent::codex_sdk::AgentBase> {
  using T = agent::codex_sdk::AgentBase;
  static constexpr auto description = record<T>(
      "AgentBase", field("upstream", &T::upstream), field("model", &T::model), field("output_mode", &T::output_mode),
      field("effort", &T::effort).omitted_when_absent(),
      field("web_search_enabled", &T::web_search_enabled).omitted_when_absent(),
      field("prefix_content", &T::prefix_content).omitted_when_absent(),
      field("suffix_content", &T::suffix_content).omitted_when_absent(),
      field("mcp_servers", &T::mcp_servers).omitted_when_absent(),
      field("laboratories", &T::laboratories).omitted_when_absent(),
      field("plugins", &T::plugins).defaulted().omitted_when_empty());
};

// Declares the codec out of line; its definition is compiled in agent.cpp.
VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(agent::codex_sdk::AgentBase);

template <>
struct Model<agent::codex_sdk::Agent> {
  using T = agent::codex_sdk::Agent;
  static constexpr auto description = record<T>("Agent", field("id", &T::id), flatten(&T::base));
};

}  // namespace velmora::serialization
