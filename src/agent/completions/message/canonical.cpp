// Canonical JSON of messages and content, derived from their descriptions (codec.hpp); only
// a tool call, whose model drops its one-valued tag, is written here by hand from the
// descriptions of its wire form.
#include "agent/completions/message/codec.hpp"
#include "agent/completions/message/mod.hpp"
#include "agent/completions/message/rich_content.hpp"
#include "serialization/canonical_form.hpp"

namespace velmora::agent::completions::message {

namespace sj = velmora::serialization;

namespace {

// Lets each string overload reuse its sink overload by wrapping the target string in a JsonOut.
template <class T>
void write_to_string(std::string& out, const T& value) {
  sj::JsonOut sink(out);
  write_json(sink, value);
}

}  // namespace

// Each of these writes the value from its serialization description.
void write_json(sj::JsonOut& out, const RichContent& content) { sj::write_described(out, content); }
void write_json(sj::JsonOut& out, const RichContentPart& part) { sj::write_described(out, part); }
void write_json(sj::JsonOut& out, const ImageUrl& body) { sj::write_described(out, body); }
void write_json(sj::JsonOut& out, const InputAudio& body) { sj::write_described(out, body); }
void write_json(sj::JsonOut& out, const VideoUrl& body) { sj::write_described(out, body); }
void write_json(sj::JsonOut& out, const File& body) { sj::write_described(out, body); }
void write_json(sj::JsonOut& out, const Message& message) { sj::write_described(out, message); }
void write_json(sj::JsonOut& out, const ToolResponseMetadata& metadata) { sj::write_described(out, metadata); }

// The model has no tag member, so the call is written by hand. The tag entry of the tagged wire
// form goes first, then the id and the function under the wire record's first two keys, which
// gives the same text the wire form would.
void write_json(sj::JsonOut& out, const AssistantToolCall& call) {
  using TagMembers = sj::canonical_detail::TagMembers<wire::TaggedToolCall>;
  using Keys = sj::canonical_detail::RecordKeys<wire::ToolCallFunction>;
  sj::JsonFields object(out);
  object.key(TagMembers::table[0]);
  // The id is appended as a JSON string value.
  sj::append_json_text(object.key(Keys::table[0]), call.id);
  sj::write_canonical(object.key(Keys::table[1]), call.function);
}

// The whole list is written as one canonical JSON array, in message order.
void write_prompt_json(sj::JsonOut& out, const std::vector<Message>& messages) { sj::write_canonical(out, messages); }

void write_json(std::string& out, const RichContent& content) { write_to_string(out, content); }
void write_json(std::string& out, const RichContentPart& part) { write_to_string(out, part); }
void write_json(std::string& out, const ImageUrl& body) { write_to_string(out, body); }
void write_json(std::string& out, const InputAudio& body) { write_to_string(out, body); }
void write_json(std::string& out, const VideoUrl& body) { write_to_string(out, body); }
void write_json(std::string& out, const File& body) { write_to_string(out, body); }
void write_json(std::string& out, const Message& message) { write_to_string(out, message); }
void write_json(std::string& out, const AssistantToolCall& call) { write_to_string(out, call); }
void write_json(std::string& out, const ToolResponseMetadata& metadata) { write_to_string(out, metadata); }
// Unlike the other string overloads, this one goes through the sink overload of write_prompt_json
// rather than write_json.
void write_prompt_json(std::string& out, const std::vector<Message>& messages) {
  sj::JsonOut sink(out);
  write_prompt_json(sink, messages);
}

}  // namespace velmora::agent::completions::message
