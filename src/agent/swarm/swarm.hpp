// Swarms: weighted lists of agents, each member given inline (with fallbacks) or as a remote
// path, with a count; and the validated swarm that validate_swarm returns.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/fallbacks.hpp"
#include "agent/member_hints.hpp"
#include "agent/swarm/weights.hpp"
#include "serialization/engine.hpp"

namespace velmora::agent {

struct InlineSwarmBase {
  std::vector<InlineAgentBaseWithFallbacksOrRemoteWithCount> agents;
  std::optional<Weights> weights;
};

struct RemoteSwarmBase {
  std::string description;
  InlineSwarmBase swarm;
};

// The argument of validate_swarm: a swarm with a description is tried first.
struct SwarmBase : std::variant<RemoteSwarmBase, InlineSwarmBase> {
  using variant::variant;
};

// A validated swarm: its members merged, ordered by full identifier and identified; the
// weights always one entry per member.
struct Swarm {
  std::optional<std::string> description;
  std::string id;
  std::vector<AgentWithFallbacksWithCount> agents;
  Weights weights;
};

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::InlineSwarmBase> {
  using T = agent::InlineSwarmBase;
  static constexpr auto description = record<T>("InlineSwarmBase", field("agents", &T::agents),
                                                field("weights", &T::weights).omitted_when_absent());
};

template <>
struct Model<agent::RemoteSwarmBase> {
  using T = agent::RemoteSwarmBase;
  static constexpr auto description =
      record<T>("RemoteSwarmBase", field("description", &T::description), flatten(&T::swarm));
};

template <>
struct Model<agent::SwarmBase> {
  static constexpr auto description = untagged_union<agent::SwarmBase>("SwarmBase");
  static bool may_read(std::size_t member, const BufferedValue& value) {
    return agent::remote_member_may_read(member, value);
  }
};

template <>
struct Model<agent::Swarm> {
  using T = agent::Swarm;
  static constexpr auto description =
      record<T>("Swarm", field("description", &T::description).omitted_when_absent(), field("id", &T::id),
                field("agents", &T::agents), field("weights", &T::weights));
};

}  // namespace velmora::serialization
