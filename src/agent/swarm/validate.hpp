// validate_swarm: every member resolved (remote members through the caller's table) and
// validated as an agent, members that denote the same agent merged, the total checked, the
// members ordered by full identifier and the swarm identified.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "agent/fallbacks.hpp"
#include "agent/remote_path.hpp"
#include "agent/swarm/swarm.hpp"
#include "python/result.hpp"
#include "serialization/ordered_map.hpp"
#include "serialization/pairs.hpp"

namespace velmora::agent {

// `remote_agents`: the text form of a remote path to the agent found there and that path.
using RemoteAgents = std::unordered_map<std::string, std::pair<RemoteAgentBaseWithFallbacks, RemotePath>>;

// A validated member: the agent, its fallbacks, and the description of a remote member.
struct ValidatedMember {
  InlineAgentWithFallbacks agent;
  std::optional<std::string> description;

  // The primary's id followed by each fallback's, with nothing between.
  std::string full_id() const;
};

// The primary, then each fallback in order, through validate_base; the first error wins.
Result<InlineAgentWithFallbacks, std::string> validate_with_fallbacks(InlineAgentBaseWithFallbacks agent);

Result<Swarm, std::string> validate_swarm_core(SwarmBase swarm, const RemoteAgents* remote_agents);

}  // namespace velmora::agent
