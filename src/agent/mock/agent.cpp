/*
 * Normalizes, validates and identifies the mock agent base. normalize turns defaults into absence,
 * validate bounds the fields and ties error_probability to error, and compute_id reads the
 * canonical form of the fields as they stand.
 */
#include "agent/mock/agent.hpp"

#include "agent/attachments.hpp"
#include "serialization/canonical_form.hpp"
#include "serialization/engine.hpp"

namespace velmora::serialization {
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(agent::mock::AgentBase);
}  // namespace velmora::serialization

namespace velmora::agent::mock {

void AgentBase::normalize() {
  // A top_logprobs of 0 or 1 is dropped, the same as an absent one.
  if (top_logprobs && *top_logprobs <= 1) top_logprobs.reset();
  // This comparison holds only when error is present and false.
  if (error == false) error.reset();
  // Failing with probability 0 is not failing.
  if (error == true && error_probability == 0) {
    error.reset();
    error_probability.reset();
  }
  normalize_attachments(*this);
}

std::optional<std::string> AgentBase::validate() const {
  if (top_logprobs && *top_logprobs > 20) return "`top_logprobs` must be at most 20";
  if (auto error_text = validate_attachments(*this)) return error_text;
  if (error_probability) {
    if (*error_probability > 100) return "`error_probability` must be at most 100";
    // An error_probability without error set to true (absent or false) is refused.
    if (error != true) return "`error_probability` requires `error` to be true";
  }
  return std::nullopt;
}

std::string AgentBase::compute_id() const { return serialization::canonical_identifier_of(*this); }

}  // namespace velmora::agent::mock
