/*
 * Cleans, checks and identifies a `claude_agent_sdk` agent base. normalize resets thinking set to
 * true, medium effort and an empty system prompt to absent, and the description leaves absent
 * fields out when written. validate returns the first error it finds. compute_id hashes the
 * canonical form, so it should be called after normalize.
 */
#include "agent/claude_agent_sdk/agent.hpp"

#include "agent/attachments.hpp"
#include "agent/sdk_content.hpp"
#include "serialization/canonical_form.hpp"
#include "serialization/engine.hpp"

namespace velmora::serialization {
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(agent::claude_agent_sdk::AgentBase);
}  // namespace velmora::serialization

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
  // Checks run in order, and the first failure is returned.
  if (model.empty()) return "`model` string cannot be empty";
  if (auto error = validate_sdk_content("prefix_content", prefix_content)) return error;
  if (auto error = validate_sdk_content("suffix_content", suffix_content)) return error;
  return validate_attachments(*this);
}

std::string AgentBase::compute_id() const { return serialization::canonical_identifier_of(*this); }

}  // namespace velmora::agent::claude_agent_sdk
