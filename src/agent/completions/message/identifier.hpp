// Content-addressed identifiers of prompts and response options: the canonical JSON text of
// the normalised value, hashed with XXH3-128 and written in base 62 in 22 characters.
// Equal meaning gives equal identifiers only because callers normalise first.
#pragma once

#include <string>
#include <vector>

#include "agent/completions/message/mod.hpp"
#include "agent/completions/message/rich_content.hpp"

namespace velmora::agent::completions::message {

// The identifier of a normalised list of messages.
std::string compute_prompt_id(const std::vector<Message>& messages);
// The identifier of one normalised response option.
std::string compute_vector_response_id(const RichContent& content);

}  // namespace velmora::agent::completions::message
