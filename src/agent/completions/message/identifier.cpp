#include "agent/completions/message/identifier.hpp"

#include <velmora/encoding/identifier.hpp>

namespace velmora::agent::completions::message {

namespace {
constexpr size_t kInitialRoom = 128;
}

std::string compute_prompt_id(const std::vector<Message>& messages) {
  std::string json;
  json.reserve(kInitialRoom);
  write_prompt_json(json, messages);
  return encoding::content_identifier(json);
}

std::string compute_vector_response_id(const RichContent& content) {
  std::string json;
  json.reserve(kInitialRoom);
  write_json(json, content);
  return encoding::content_identifier(json);
}

}  // namespace velmora::agent::completions::message
