// Agent configurations of any upstream kind. None carries a tag naming its kind: the unions
// here try the kinds in a fixed order (openrouter, claude_agent_sdk, codex_sdk, mock, script)
// and each kind's record accepts only its own `upstream` name.
//
// - InlineAgentBase: the base of one kind; InlineAgent: one kind's base with its `id`.
// - AgentBase (the argument of validate_agent): a RemoteAgentBase, a base with a
//   `description`, tried before a plain InlineAgentBase.
// - Agent (the result): the validated InlineAgent, with the description when it had one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "agent/claude_agent_sdk/agent.hpp"
#include "agent/codex_sdk/agent.hpp"
#include "agent/member_hints.hpp"
#include "agent/mock/agent.hpp"
#include "agent/openrouter/agent.hpp"
#include "agent/script/agent.hpp"
#include "python/result.hpp"
#include "serialization/engine.hpp"

namespace velmora::agent {

struct InlineAgentBase : std::variant<openrouter::AgentBase, claude_agent_sdk::AgentBase, codex_sdk::AgentBase,
                                      mock::AgentBase, script::AgentBase> {
  using variant::variant;
};

// The agent records in the order of the bases: alternative i holds base i.
struct InlineAgent
    : std::variant<openrouter::Agent, claude_agent_sdk::Agent, codex_sdk::Agent, mock::Agent, script::Agent> {
  using variant::variant;

  const std::string& id() const;
};

struct RemoteAgentBase {
  std::string description;
  InlineAgentBase base;
};

struct AgentBase : std::variant<RemoteAgentBase, InlineAgentBase> {
  using variant::variant;
};

struct RemoteAgent {
  std::string description;
  InlineAgent agent;
};

// A validated agent: written as its InlineAgent, after "description" for a remote one.
struct Agent : std::variant<RemoteAgent, InlineAgent> {
  using variant::variant;
};

// Normalises the base, checks it (the first failing check's text) and identifies it.
Result<InlineAgent, std::string> validate_base(InlineAgentBase base);
// validate_base on the inline part; a description is carried over unchecked and unhashed.
Result<Agent, std::string> validate_agent_core(AgentBase base);

}  // namespace velmora::agent

namespace velmora::serialization {

// The `upstream` name each kind accepts, in member order.
template <class... Kinds>
constexpr std::array<std::string_view, sizeof...(Kinds)> upstream_names(const std::variant<Kinds...>*) {
  return {Model<decltype(Kinds::upstream)>::description.names[0]...};
}

template <>
struct Model<agent::InlineAgentBase> {
  static constexpr auto description = untagged_union<agent::InlineAgentBase>("InlineAgentBase");
  static constexpr auto upstreams = upstream_names(static_cast<const agent::InlineAgentBase::variant*>(nullptr));
  static bool may_read(std::size_t member, const BufferedValue& value) {
    return agent::upstream_member_may_read(upstreams[member], value);
  }
};

template <>
struct Model<agent::InlineAgent> {
  static constexpr auto description = untagged_union<agent::InlineAgent>("InlineAgent");
};

template <>
struct Model<agent::RemoteAgentBase> {
  using T = agent::RemoteAgentBase;
  static constexpr auto description =
      record<T>("RemoteAgentBase", field("description", &T::description), flatten(&T::base));
};

template <>
struct Model<agent::AgentBase> {
  static constexpr auto description = untagged_union<agent::AgentBase>("AgentBase");
  static bool may_read(std::size_t member, const BufferedValue& value) {
    return agent::remote_member_may_read(member, value);
  }
};

template <>
struct Model<agent::RemoteAgent> {
  using T = agent::RemoteAgent;
  static constexpr auto description = record<T>("RemoteAgent", field("description", &T::description), flatten(&T::agent));
};

template <>
struct Model<agent::Agent> {
  static constexpr auto description = untagged_union<agent::Agent>("Agent");
};

}  // namespace velmora::serialization
