// Agents with fallbacks: an agent (of any kind) followed by the agents tried when it fails,
// as swarm members, remote agents and the agents named by vector completions carry them.
//
// - InlineAgentBaseWithFallbacks: a base and optional fallback bases (a swarm member).
// - InlineAgentWithFallbacks: an agent with its `id` and optional fallback agents (the
//   `agent_inline` of a vector completion entry).
// - RemoteAgentBaseWithFallbacks: a base with a `description` and fallbacks (an entry of
//   validate_swarm's `remote_agents`); read only from Python.
// - InlineAgentBaseWithFallbacksOrRemote(WithCount): a swarm member given inline or as a
//   remote path, with its `count`.
// - AgentWithFallbacksWithCount: a validated swarm member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/agent_base.hpp"
#include "agent/remote_path.hpp"

namespace velmora::agent {

struct InlineAgentBaseWithFallbacks {
  InlineAgentBase base;
  std::optional<std::vector<InlineAgentBase>> fallbacks;
};

struct InlineAgentWithFallbacks {
  InlineAgent agent;
  std::optional<std::vector<InlineAgent>> fallbacks;
};

struct RemoteAgentBaseWithFallbacks {
  std::string description;
  InlineAgentBaseWithFallbacks base;
};

struct InlineAgentBaseWithFallbacksOrRemote : std::variant<InlineAgentBaseWithFallbacks, RemotePath> {
  using variant::variant;
};

struct InlineAgentBaseWithFallbacksOrRemoteWithCount {
  std::uint64_t count = 1;
  InlineAgentBaseWithFallbacksOrRemote agent;
};

struct AgentWithFallbacksWithCount {
  std::uint64_t count = 0;
  Agent agent;
  std::optional<std::vector<InlineAgent>> fallbacks;
};

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::InlineAgentBaseWithFallbacks> {
  using T = agent::InlineAgentBaseWithFallbacks;
  static constexpr auto description = record<T>("InlineAgentBaseWithFallbacks", flatten(&T::base),
                                                field("fallbacks", &T::fallbacks).omitted_when_absent());
  // Its own field and its flattened base are unions of records, which read by reference
  // either way: taken, it reads what it reads by reference, without copying the entries.
  static constexpr bool take_matches_read = true;
};

template <>
struct Model<agent::InlineAgentWithFallbacks> {
  using T = agent::InlineAgentWithFallbacks;
  static constexpr auto description = record<T>("InlineAgentWithFallbacks", flatten(&T::agent),
                                                field("fallbacks", &T::fallbacks).omitted_when_absent());
};

template <>
struct Model<agent::RemoteAgentBaseWithFallbacks> {
  using T = agent::RemoteAgentBaseWithFallbacks;
  static constexpr auto description =
      record<T>("RemoteAgentBaseWithFallbacks", field("description", &T::description), flatten(&T::base));
};

template <>
struct Model<agent::InlineAgentBaseWithFallbacksOrRemote> {
  static constexpr auto description =
      untagged_union<agent::InlineAgentBaseWithFallbacksOrRemote>("InlineAgentBaseWithFallbacksOrRemote");
  static bool may_read(std::size_t member, const BufferedValue& value) {
    return agent::inline_or_remote_member_may_read(member, value);
  }
};

template <>
struct Model<agent::InlineAgentBaseWithFallbacksOrRemoteWithCount> {
  using T = agent::InlineAgentBaseWithFallbacksOrRemoteWithCount;
  static constexpr auto description =
      record<T>("InlineAgentBaseWithFallbacksOrRemoteWithCount",
                field("count", &T::count).defaulted(+[] { return std::uint64_t{1}; }), flatten(&T::agent));
};

template <>
struct Model<agent::AgentWithFallbacksWithCount> {
  using T = agent::AgentWithFallbacksWithCount;
  static constexpr auto description =
      record<T>("AgentWithFallbacksWithCount", field("count", &T::count), flatten(&T::agent),
                field("fallbacks", &T::fallbacks).omitted_when_absent());
};

}  // namespace velmora::serialization
