// The agent base of the `claude_agent_sdk` upstream: a model run by the Claude agent SDK,
// with its thinking switch, effort, a plain-text system prompt, content put before and after
// the conversation, and the attachments every base carries.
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

namespace velmora::agent::claude_agent_sdk {

using Effort = serialization::ClaudeAgentSdkEffort;

// normalize() resets a field to absent when it holds the value it treats as implied. The
// description below leaves absent optionals out, so an agent built with or without those values
// writes the same record.
struct AgentBase {
  serialization::ClaudeAgentSdkUpstream upstream{};
  std::string model;
  serialization::InstructionOutputMode output_mode{};
  // After normalize, absent and true mean the same, because normalize resets true; false is kept.
  std::optional<bool> thinking;
  std::optional<Effort> effort;
  std::optional<std::string> system_prompt;
  std::optional<completions::message::RichContent> prefix_content;
  std::optional<completions::message::RichContent> suffix_content;
  std::optional<std::vector<McpServer>> mcp_servers;
  std::optional<std::vector<Laboratory>> laboratories;
  // Not optional: a missing key reads as an empty vector, and an empty vector is not written, so
  // absent and empty are one state. validate always checks it, unlike the two optional lists.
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

}  // namespace velmora::agent::claude_agent_sdk

namespace velmora::serialization {

template <>
struct Model<agent::claude_agent_sdk::AgentBase> {
  using T = agent::claude_agent_sdk::AgentBase;
  static constexpr auto description = record<T>(
      "AgentBase", field("upstream", &T::upstream), field("model", &T::model), field("output_mode", &T::output_mode),
      field("thinking", &T::thinking).omitted_when_absent(), field("effort", &T::effort).omitted_when_absent(),
      field("system_prompt", &T::system_prompt).omitted_when_absent(),
      field("prefix_content", &T::prefix_content).omitted_when_absent(),
      field("suffix_content", &T::suffix_content).omitted_when_absent(),
      field("mcp_servers", &T::mcp_servers).omitted_when_absent(),
      field("laboratories", &T::laboratories).omitted_when_absent(),
      field("plugins", &T::plugins).defaulted().omitted_when_empty());
};

// Declares the codec out of line; its definition is compiled in agent.cpp.
VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(agent::claude_agent_sdk::AgentBase);

template <>
struct Model<agent::claude_agent_sdk::Agent> {
  using T = agent::claude_agent_sdk::Agent;
  static constexpr auto description = record<T>("Agent", field("id", &T::id), flatten(&T::base));
};

}  // namespace velmora::serialization
