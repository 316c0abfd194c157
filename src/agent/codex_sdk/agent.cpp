/*
 * Cleans, checks and identifies a `codex_sdk` agent base. normalize resets medium effort and a
 * disabled web search to absent, and the description leaves absent fields out when written.
 * validate returns the first error it finds, checking model, then prefix and suffix content, then
 * attachments. compute_id hashes the canonical form.
 */
#include "agent/codex_sdk/agent.hpp"

#include "agent/attachments.hpp"
#include "agent/sdk_content.hpp"
#include "serialization/canonical_form.hpp"
#include "serialization/engine.hpp"

namespace velmora::serialization {
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(agent::codex_sdk::AgentBase);
}  // namespace velmora::serialization

namespace velmora::agent::codex_sdk {

void AgentBase::normalize() {
  if (effort == Effort::medium) effort.reset();
  if (web_search_enabled == false) web_search_enabled.reset();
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

std::string AgentBase::compute_id() const { return serialization::canonical_identifier_of(*this); }

}  // namespace velmora::agent::codex_sdk
