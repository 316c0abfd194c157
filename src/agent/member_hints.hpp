// Which members of the agent and swarm unions can read a buffered value at all, judged from
// the keys of a map: a member that needs a key the map lacks, or (for the agent kinds) whose
// `upstream` name differs from the map's, would fail, so it is passed over untried. Only maps
// whose keys are all texts are judged; any other value is left to the members.
#pragma once

#include <cstddef>
#include <string_view>

#include "serialization/buffered_value.hpp"

namespace velmora::agent {

// A member reading a remote agent or swarm (the first member of AgentBase and SwarmBase)
// needs "description".
bool remote_member_may_read(std::size_t member, const serialization::BufferedValue& value);
// A member of InlineAgentBase needs one "upstream", named `upstream` when given as a text.
bool upstream_member_may_read(std::string_view upstream, const serialization::BufferedValue& value);
// InlineAgentBaseWithFallbacksOrRemote: the inline member needs "upstream", the path "remote".
bool inline_or_remote_member_may_read(std::size_t member, const serialization::BufferedValue& value);

}  // namespace velmora::agent
