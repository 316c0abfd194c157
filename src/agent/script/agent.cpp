/*
 * Defines the script agent base's out-of-line codec and its normalize, validate and compute_id.
 * normalize defers wholly to the attachment helper, and validate first rejects an empty Python
 * source.
 */
#include "agent/script/agent.hpp"

#include "agent/attachments.hpp"
#include "serialization/canonical_form.hpp"
#include "serialization/engine.hpp"

namespace velmora::serialization {
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(agent::script::AgentBase);
}  // namespace velmora::serialization

namespace velmora::agent::script {

void AgentBase::normalize() { normalize_attachments(*this); }

std::optional<std::string> AgentBase::validate() const {
  // std::get cannot fail here because Script has PythonScript as its only alternative.
  if (std::get<PythonScript>(script).python.empty()) return "`python` must not be empty";
  return validate_attachments(*this);
}

std::string AgentBase::compute_id() const { return serialization::canonical_identifier_of(*this); }

}  // namespace velmora::agent::script
