#include "agent/script/agent.hpp"

#include "agent/attachments.hpp"
#include "agent/canonical_id.hpp"
#include "serialization/separate_codec_definitions.hpp"

VELMORA_SEPARATE_CODEC_DEFINITIONS(velmora::agent::script::AgentBase);

namespace velmora::agent::script {

void AgentBase::normalize() { normalize_attachments(*this); }

std::optional<std::string> AgentBase::validate() const {
  if (std::get<PythonScript>(script).python.empty()) return "`python` must not be empty";
  return validate_attachments(*this);
}

std::string AgentBase::compute_id() const { return canonical_identifier(*this); }

}  // namespace velmora::agent::script
