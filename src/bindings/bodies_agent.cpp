// The configuration bodies: an agent read, normalised, checked and identified, and written
// back in its normal form with its identifier.
#include <utility>

#include "agent/agent_base.hpp"
#include "bindings/bodies.hpp"
#include "serialization/conversion.hpp"

namespace velmora::bindings::bodies {

using serialization::Codec;

Outcome validate_agent(const BoundArgs& args) {
  // The whole argument is buffered once and the agent kinds tried on that copy.
  auto base = serialization::read_argument<agent::AgentBase>(args[0]);
  if (!base) return std::move(base.error());
  auto agent = agent::validate_agent_core(std::move(base).value());
  if (!agent) return PendingError::value_error(std::move(agent.error()));
  return serialization::write_result(agent.value());
}

}  // namespace velmora::bindings::bodies
