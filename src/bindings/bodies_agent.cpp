// The configuration bodies: an agent or a swarm read, normalised, checked and identified, and
// written back in its normal form with its identifier.
#include <optional>
#include <utility>

#include "agent/agent_base.hpp"
#include "agent/swarm/validate.hpp"
#include "bindings/bodies.hpp"
#include "serialization/conversion.hpp"

namespace velmora::bindings::bodies {

Outcome validate_agent(const BoundArgs& args) {
  // The whole argument is buffered once and the agent kinds tried on that copy.
  auto base = serialization::read_argument<agent::AgentBase>(args[0]);
  if (!base) return std::move(base.error());
  auto agent = agent::validate_agent_core(std::move(base).value());
  if (!agent) return PendingError::value_error(std::move(agent.error()));
  return serialization::write_result(agent.value());
}

Outcome validate_swarm(const BoundArgs& args) {
  auto swarm = serialization::read_argument<agent::SwarmBase>(args[0]);
  if (!swarm) return std::move(swarm.error());
  // The table is read only once the swarm has read.
  std::optional<agent::RemoteAgents> remote_agents;
  if (!args.is_none(1)) {
    auto table = serialization::read_argument<agent::RemoteAgents>(args[1]);
    if (!table) return std::move(table.error());
    remote_agents = std::move(table).value();
  }
  auto result = agent::validate_swarm_core(std::move(swarm).value(), remote_agents ? &*remote_agents : nullptr);
  if (!result) return PendingError::value_error(std::move(result.error()));
  return serialization::write_result(result.value());
}

}  // namespace velmora::bindings::bodies
