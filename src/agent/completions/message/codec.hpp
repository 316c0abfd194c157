// How messages, tool calls and content are read and written on every road: one description
// per type over the serialization engine. Readers from Python objects and from buffered
// values, Python writers and the field matchers all derive from these descriptions.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "agent/completions/message/mod.hpp"
#include "agent/completions/message/rich_content.hpp"
#include "serialization/engine.hpp"
#include "serialization/heap_bytes.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::agent::completions::message::wire {

// A tool call as the wire has it: a union tagged by "type" with the single kind "function".
struct TaggedToolCall {
  // The tagged-union machinery needs a variant, so this variant has a single alternative. The
  // "type" tag is still checked on read, the value always holds ToolCallFunction, and std::get<0>
  // on it below cannot throw.
  std::variant<ToolCallFunction> value;
};

}  // namespace velmora::agent::completions::message::wire

namespace velmora::serialization {

namespace msg = velmora::agent::completions::message;

template <>
struct Model<msg::ImageUrlDetail> {
  // The three wire strings a detail level may take.
  static constexpr auto description = enumeration<msg::ImageUrlDetail>("ImageUrlDetail", "auto", "low", "high");
};

template <>
struct Model<msg::ImageUrl> {
  // url is always written; detail is left out when absent.
  static constexpr auto description = record<msg::ImageUrl>(
      "ImageUrl", field("url", &msg::ImageUrl::url), field("detail", &msg::ImageUrl::detail).omitted_when_absent());
};

template <>
struct Model<msg::InputAudio> {
  static constexpr auto description = record<msg::InputAudio>("InputAudio", field("data", &msg::InputAudio::data),
                                                              field("format", &msg::InputAudio::format));
};

template <>
struct Model<msg::VideoUrl> {
  static constexpr auto description = record<msg::VideoUrl>("VideoUrl", field("url", &msg::VideoUrl::url));
};

template <>
struct Model<msg::File> {
  // All four fields are optional and each is left out when absent, so a File with none set writes
  // as an empty object.
  static constexpr auto description =
      record<msg::File>("File", field("file_data", &msg::File::file_data).omitted_when_absent(),
                        field("file_id", &msg::File::file_id).omitted_when_absent(),
                        field("filename", &msg::File::filename).omitted_when_absent(),
                        field("file_url", &msg::File::file_url).omitted_when_absent());
};

template <>
struct Model<msg::RichContentPart::Text> {
  static constexpr auto description = struct_variant<msg::RichContentPart::Text>(
      "RichContentPart::Text", field("text", &msg::RichContentPart::Text::text));
};

template <>
struct Model<msg::RichContentPart::ImageUrl> {
  static constexpr auto description = struct_variant<msg::RichContentPart::ImageUrl>(
      "RichContentPart::ImageUrl", field("image_url", &msg::RichContentPart::ImageUrl::image_url));
};

template <>
struct Model<msg::RichContentPart::InputAudio> {
  static constexpr auto description = struct_variant<msg::RichContentPart::InputAudio>(
      "RichContentPart::InputAudio", field("input_audio", &msg::RichContentPart::InputAudio::input_audio));
};

template <>
struct Model<msg::RichContentPart::InputVideo> {
  // InputVideo and VideoUrl both carry their payload under "video_url"; only the tag value tells
  // them apart.
  static constexpr auto description = struct_variant<msg::RichContentPart::InputVideo>(
      "RichContentPart::InputVideo", field("video_url", &msg::RichContentPart::InputVideo::video_url));
};

template <>
struct Model<msg::RichContentPart::VideoUrl> {
  static constexpr auto description = struct_variant<msg::RichContentPart::VideoUrl>(
      "RichContentPart::VideoUrl", field("video_url", &msg::RichContentPart::VideoUrl::video_url));
};

template <>
struct Model<msg::RichContentPart::File> {
  // The file body is nested under its own "file" key.
  static constexpr auto description =
      struct_variant<msg::RichContentPart::File>("RichContentPart::File", field("file", &msg::RichContentPart::File::file));
};

template <>
struct Model<msg::RichContentPart> {
  // The discriminating key is "type", and the six names that follow are its accepted values.
  static constexpr auto description = tagged_union<msg::RichContentPart>(
      "RichContentPart", "type", "text", "image_url", "input_audio", "input_video", "video_url", "file");
};

template <>
struct Model<msg::RichContent> {
  // No discriminating key: the value's shape selects the alternative. As heap_bytes_of below
  // shows, a content holds either text or parts.
  static constexpr auto description = untagged_union<msg::RichContent>("RichContent");
};
// Read in most agents, messages and completions: compiled once, in codec.cpp.
VELMORA_OUT_OF_LINE_CODEC(msg::RichContent);

}  // namespace velmora::serialization

namespace velmora::agent::completions::message {

// A content's heap memory: its value's and what it keeps of the alternative not held.
inline std::size_t heap_bytes_of(const RichContent& content) {
  // If text() is null, parts() is taken to be held, so exactly one of the two must be present.
  const std::string* text = content.text();
  std::size_t total = text ? serialization::heap_bytes(*text) : serialization::heap_bytes(*content.parts());
  // The kept text of the alternative not held is always counted. The kept parts are counted only
  // once they have allocated; for example, text content whose parts were never filled adds only
  // its two strings.
  total += serialization::heap_bytes(content.kept_text());
  if (content.kept_parts().capacity() != 0) total += serialization::heap_bytes(content.kept_parts());
  return total;
}

}  // namespace velmora::agent::completions::message

namespace velmora::serialization {

template <>
struct Model<msg::ToolResponseMetadata> {
  // notifications is left out when absent, so empty metadata writes as an empty object.
  static constexpr auto description = record<msg::ToolResponseMetadata>(
      "ToolResponseMetadata", field("notifications", &msg::ToolResponseMetadata::notifications).omitted_when_absent());
};

template <>
struct Model<msg::AssistantToolCallFunction> {
  // Both name and arguments are required on read and always written.
  static constexpr auto description =
      record<msg::AssistantToolCallFunction>("AssistantToolCallFunction", field("name", &msg::AssistantToolCallFunction::name),
                                             field("arguments", &msg::AssistantToolCallFunction::arguments));
};

template <>
struct Model<msg::wire::ToolCallFunction> {
  // The body of the "function" alternative. AssistantToolCall is built from it as its base, which
  // lets the Codec below cast a call to this record and read into it.
  static constexpr auto description = struct_variant<msg::wire::ToolCallFunction>(
      "AssistantToolCall::Function", field("id", &msg::wire::ToolCallFunction::id),
      field("function", &msg::wire::ToolCallFunction::function));
};

template <>
struct Model<msg::wire::TaggedToolCall> {
  // A single tag value, "function", under the key "type".
  static constexpr auto description = tagged_union<msg::wire::TaggedToolCall>("AssistantToolCall", "type", "function");
};

// A tool call reads through its tagged wire form and writes "type" first, then its fields.
template <>
struct Codec<msg::AssistantToolCall> {
  using Tagged = Codec<msg::wire::TaggedToolCall>;

  // Reads the whole tagged form, then strips the tag with unwrap. read leaves the buffered value
  // untouched.
  template <class C>
  static ReadResult<C, msg::AssistantToolCall> read(const BufferedValue& value) {
    return unwrap<C>(Tagged::template read<C>(value));
  }
  // Same as read, but from a mutable buffered value that the tagged reader may move from.
  template <class C>
  static ReadResult<C, msg::AssistantToolCall> take(BufferedValue& value) {
    return unwrap<C>(Tagged::template take<C>(value));
  }
  static PyResult<msg::AssistantToolCall> from_python(PyObject* object) {
    return unwrap<PyCarrier>(Tagged::from_python(object));
  }
  // Two paths: an exact dict is read straight into the call's base record, while any other object
  // is first read as the whole tagged form and then moved in.
  static bool read_plain(PyObject* object, msg::AssistantToolCall& out) {
    // A dict is read straight into the call, which is its own wire record.
    if (PyDict_CheckExact(object)) {
      return Tagged::template read_plain_variant<0>(object, static_cast<msg::wire::ToolCallFunction&>(out));
    }
    msg::wire::TaggedToolCall tagged{};
    if (!Tagged::read_plain(object, tagged)) return false;
    // The variant has only one alternative, so index 0 always holds the value.
    static_cast<msg::wire::ToolCallFunction&>(out) = std::move(std::get<0>(tagged.value));
    return true;
  }
  static bool plain_rejects(PyObject* object) { return Tagged::plain_rejects(object); }
  // On a write failure the error is returned and the half-filled dict is dropped with its
  // reference.
  static PyResult<PyRef> to_python(const msg::AssistantToolCall& call) {
    PyRef dict = new_dict();
    PyStatus status = write_into(dict.get(), call);
    if (!status) return status.take_error();
    return dict;
  }
  // Keys go in the order "type", "id", "function". VELMORA_TRY returns at the first failure,
  // leaving the keys already set in the dict.
  static PyStatus write_into(PyObject* dict, const msg::AssistantToolCall& call) {
    VELMORA_TRY(set_item(dict, "type", write_text(msg::AssistantToolCall::kTypeNames[0])));
    VELMORA_TRY(set_item(dict, "id", write_text(call.id)));
    // The function is converted before being stored; if that fails, "type" and "id" are already in
    // the dict.
    auto function = Codec<msg::AssistantToolCallFunction>::to_python(call.function);
    if (!function) return function.take_error();
    return set_item(dict, "function", std::move(function).value());
  }

 private:
  // Passes an error through unchanged; otherwise moves the single alternative into a new call,
  // dropping the tag.
  template <class C>
  static ReadResult<C, msg::AssistantToolCall> unwrap(ReadResult<C, msg::wire::TaggedToolCall> read) {
    if (!read) return read.take_error();
    auto& record = std::get<0>(read.value().value);
    return msg::AssistantToolCall{std::move(record)};
  }
};

}  // namespace velmora::serialization

namespace velmora::agent::completions::message {

// A tool call's heap memory (see serialization/heap_bytes.hpp): its texts'.
inline std::size_t heap_bytes_of(const AssistantToolCall& call) {
  // Only the three strings own heap memory, so their sizes are summed.
  return serialization::heap_bytes(call.id) + serialization::heap_bytes(call.function.name) +
         serialization::heap_bytes(call.function.arguments);
}

}  // namespace velmora::agent::completions::message

namespace velmora::serialization {

template <>
struct Model<msg::AssistantToolCallType> {
  // "function" is the only tool-call type.
  static constexpr auto description = enumeration<msg::AssistantToolCallType>("AssistantToolCallType", "function");
};

template <>
struct Model<msg::AssistantToolCallFunctionDelta> {
  // Both fields are optional and left out when absent, so a delta may carry a name, arguments,
  // both or neither.
  static constexpr auto description = record<msg::AssistantToolCallFunctionDelta>(
      "AssistantToolCallFunctionDelta", field("name", &msg::AssistantToolCallFunctionDelta::name).omitted_when_absent(),
      field("arguments", &msg::AssistantToolCallFunctionDelta::arguments).omitted_when_absent());
};

template <>
struct Model<msg::AssistantToolCallDelta> {
  // index is always required; type, id and function are each left out when absent.
  static constexpr auto description = record<msg::AssistantToolCallDelta>(
      "AssistantToolCallDelta", field("index", &msg::AssistantToolCallDelta::index),
      field("type", &msg::AssistantToolCallDelta::type).omitted_when_absent(),
      field("id", &msg::AssistantToolCallDelta::id).omitted_when_absent(),
      field("function", &msg::AssistantToolCallDelta::function).omitted_when_absent());
};

template <>
struct Model<msg::UserMessage> {
  // content is required on read and always written.
  static constexpr auto description = record<msg::UserMessage>("UserMessage", field("content", &msg::UserMessage::content));
};

template <>
struct Model<msg::AssistantMessage> {
  // All four fields are optional, so an assistant message may be written with no fields of its
  // own.
  static constexpr auto description =
      record<msg::AssistantMessage>("AssistantMessage", field("content", &msg::AssistantMessage::content).omitted_when_absent(),
                                    field("refusal", &msg::AssistantMessage::refusal).omitted_when_absent(),
                                    field("tool_calls", &msg::AssistantMessage::tool_calls).omitted_when_absent(),
                                    field("reasoning", &msg::AssistantMessage::reasoning).omitted_when_absent());
};

template <>
struct Model<msg::ToolMessage> {
  // content and tool_call_id are required; only metadata is left out when absent.
  static constexpr auto description =
      record<msg::ToolMessage>("ToolMessage", field("content", &msg::ToolMessage::content),
                               field("tool_call_id", &msg::ToolMessage::tool_call_id),
                               field("metadata", &msg::ToolMessage::metadata).omitted_when_absent());
};

template <>
struct Model<msg::Message> {
  // The key "role" picks the alternative from user, assistant or tool.
  static constexpr auto description = tagged_union<msg::Message>("Message", "role", "user", "assistant", "tool");
};
// Compiled once, in codec.cpp, like RichContent.
VELMORA_OUT_OF_LINE_CODEC(msg::Message);

}  // namespace velmora::serialization
