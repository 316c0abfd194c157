/*
 * Both functions write canonical JSON into the JsonOut that canonical_identifier supplies and
 * return what it derives from that text; the prompt form writes the whole list as one array, so
 * message order and boundaries count.
 */
#include "agent/completions/message/identifier.hpp"

#include "serialization/canonical_json.hpp"

namespace velmora::agent::completions::message {

std::string compute_prompt_id(const std::vector<Message>& messages) {
  return serialization::canonical_identifier([&](serialization::JsonOut& out) { write_prompt_json(out, messages); });
}

std::string compute_vector_response_id(const RichContent& content) {
  return serialization::canonical_identifier([&](serialization::JsonOut& out) { write_json(out, content); });
}

}  // namespace velmora::agent::completions::message
