#include "agent/claude_agent_sdk/agent.hpp"

#include "agent/attachments.hpp"
#include "agent/canonical_id.hpp"
#include "agent/sdk_content.hpp"
#include "serialization/separate_codec_definitions.hpp"

VELMORA_SEPARATE_CODEC_DEFINITIONS(velmora::agent::claude_agent_sdk::AgentBase);

namespace velmora::agent::claude_agent_sdk {

void AgentBase::normalize() {
  if (thinking == true) thinking.reset();
  if (effort == Effort::medium) effort.reset();
  if (system_prompt && system_prompt->empty()) system_prompt.reset();
  normalize_sdk_content(prefix_content);
  normalize_sdk_content(suffix_content);
  normalize_attachments(*this);
}

std::optional<std::string> AgentBase::validate() const {
  if (model.empty()) return "`model` string cannot be empty";
  if (auto error = validate_sdk_content("prefix_content", prefix_content)) return error;
  if (auto error = validate_sdk_content("suffix_content", suffix_content)) return error;
  return validate_attachments(*this);
}

std::string AgentBase::compute_id() const { return canonical_identifier(*this); }

}  // namespace velmora::agent::claude_agent_sdk
