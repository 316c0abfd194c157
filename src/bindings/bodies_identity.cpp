// The identifier bodies: read the argument into the model, bring it to its normal form and
// return the content-addressed identifier of its canonical JSON text.
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/completions/message/identifier.hpp"
#include "bindings/bodies.hpp"

namespace velmora::bindings::bodies {

namespace msg = velmora::agent::completions::message;
using serialization::Codec;

Outcome prompt_id(const BoundArgs& args) {
  auto prompt = Codec<std::vector<msg::Message>>::from_python(args[0]);
  if (!prompt) return to_value_error(prompt.error());
  msg::Message::normalize_prompt(prompt.value());
  return new_str(msg::compute_prompt_id(prompt.value()));
}

Outcome vector_response_id(const BoundArgs& args) {
  auto response = Codec<msg::RichContent>::from_python(args[0]);
  if (!response) return to_value_error(response.error());
  response.value().normalize();
  return new_str(msg::compute_vector_response_id(response.value()));
}

}  // namespace velmora::bindings::bodies
