#include "agent/continuation.hpp"

#include <velmora/encoding/base64.hpp>

#include "serialization/canonical_form.hpp"

namespace velmora::agent {

// Each stage yields nothing when it fails, so a bad token gives nullopt rather than an error.
std::optional<Continuation> Continuation::decode(std::string_view token) {
  std::optional<std::string> text = encoding::base64_decode(token);
  if (!text) return std::nullopt;
  auto value = serialization::BufferedValue::from_json_text(*text);
  if (!value) return std::nullopt;
  auto continuation = serialization::Codec<Continuation>::read<serialization::JsonCarrier>(value.value());
  if (!continuation) return std::nullopt;
  return std::move(continuation).value();
}

std::string Continuation::encode() const {
  std::string text;
  text.reserve(128);
  serialization::write_canonical(text, *this);
  return encoding::base64_encode(text);
}

// Every form has this field, so the visit reaches it in whichever form is held.
std::string& Continuation::agent_instance_hierarchy() {
  return std::visit([](auto& form) -> std::string& { return form.agent_instance_hierarchy; }, static_cast<variant&>(*this));
}

}  // namespace velmora::agent
