/*
 * Converts Starlark values into the message, content and tool-call expression forms, and turns one
 * content part back into a Starlark dict. Records arrive as dicts and go through `scan_record`,
 * which walks the entries in order and hands each string key to a per-record lambda; the lambda
 * stores the fields it knows, skips the others, and may stop the walk once every field it wants is
 * filled. Tagged values (content parts by "type", messages by "role") look up the tag with
 * `find_entry` first and then dispatch to the record converter for that kind. Lists go through
 * `convert_plain_list`, which counts work per element. A failure travels up unchanged from the
 * innermost converter.
 */
#include "agent/completions/message/starlark.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "python/work.hpp"

namespace velmora::agent::completions::message {

namespace {

using starlark::Value;

// The `Err` converts to whatever `FromStarlark<T>` the caller returns, so every converter can fail
// with this one call.
Err<std::string> fail(std::string text) { return Err{std::move(text)}; }

// The message does not name the record, so a non-string "url" in an ImageUrl is reported only as
// "expected string". Any other kind of value fails, None included; the caller must handle None
// first if it means absent.
FromStarlark<std::string> text_of(const Value& value) {
  if (!value.is_string()) return fail("expected string");
  return std::string(value.as_string());
}

// None keeps the field absent; anything else must be a string.
FromStarlark<std::optional<std::string>> optional_text_of(const Value& value) {
  // A disengaged optional is a success here: None leaves the field absent rather than setting it
  // to an empty text.
  if (value.is_none()) return std::optional<std::string>();
  auto text = text_of(value);
  if (!text) return text.take_error();
  return std::optional<std::string>(std::move(text).value());
}

// The first entry whose key is the string `key`, other keys (of any kind) passed over.
std::optional<Value> find_entry(const std::vector<std::pair<Value, Value>>& entries, std::string_view key) {
  // This is a linear scan that returns a copy of the first match. A non-string key is skipped
  // without error, unlike in `scan_record`.
  for (const auto& [k, v] : entries) {
    if (k.is_string() && k.as_string() == key) return v;
  }
  return std::nullopt;
}

// Walks a record dict in order: a non-string key fails with "{record}: expected string key"; each
// string key goes to `field`, which returns false once the record needs no further entries.
template <class Field>
std::optional<std::string> scan_record(const Value& value, std::string_view record, Field&& field) {
  // Keys are checked only up to the point where `field` stops the walk. Entries after that point,
  // including non-string keys, are never examined.
  for (const auto& [key, item] : value.dict_items()) {
    if (!key.is_string()) return std::string(record) + ": expected string key";
    auto go_on = field(key.as_string(), item);
    // An error from `field` (e.g. a nested "ImageUrl: missing url") is passed up as-is, with no
    // record prefix added.
    if (!go_on) return std::move(go_on).error();
    if (!go_on.value()) break;
  }
  return std::nullopt;
}

using Step = Result<bool, std::string>;

// The name's index in `kImageUrlDetailNames` is cast to the enum, so the array order must match
// the enumerator order: "low" is at index 1, which gives `Low`.
FromStarlark<ImageUrlDetail> image_url_detail_from_starlark(const Value& value) {
  if (!value.is_string()) return fail("ImageUrlDetail: expected string");
  const std::string_view name = value.as_string();
  for (std::size_t i = 0; i < std::size(kImageUrlDetailNames); ++i) {
    if (kImageUrlDetailNames[i] == name) return static_cast<ImageUrlDetail>(i);
  }
  return fail("ImageUrlDetail: unknown value: " + std::string(name));
}

template <class T>
FromStarlark<std::vector<T>> convert_list(const Value& value, FromStarlark<T> (*convert)(const Value&)) {
  if (!value.is_list()) return fail("expected list");
  const auto items = value.items();
  std::vector<T> out;
  out.reserve(items.size());
  for (const Value& item : items) {
    python::count_work();
    auto element = convert(item);
    if (!element) return element.take_error();
    out.push_back(std::move(element).value());
  }
  return out;
}

// A list converted element by element, each element a plain value of a WithExpression.
template <class T>
FromStarlark<std::vector<WithExpression<T>>> convert_plain_list(const Value& value,
                                                               FromStarlark<T> (*convert)(const Value&)) {
  // A non-list fails with a bare "expected list" that names no record. Space is reserved once for
  // all elements, and each converted element then becomes the plain value of a `WithExpression`.
  if (!value.is_list()) return fail("expected list");
  const auto items = value.items();
  std::vector<WithExpression<T>> out;
  out.reserve(items.size());
  for (const Value& item : items) {
    // This counts one unit of work per element before converting it. A nested list counts its own
    // elements again when it is converted.
    python::count_work();
    auto element = convert(item);
    if (!element) return element.take_error();
    out.emplace_back(std::move(element).value());
  }
  return out;
}

// Only "content" is read. "role" and any other key are ignored, but the walk never stops early, so
// a non-string key anywhere fails. A None content goes to list conversion and fails with "expected
// list".
FromStarlark<UserMessageExpression> user_message_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("UserMessageExpression: expected dict");
  std::optional<RichContentExpression> content;
  auto failed = scan_record(value, "UserMessageExpression", [&](std::string_view key, const Value& item) -> Step {
    if (key != "content") return true;
    auto read = rich_content_expression_from_starlark(item);
    if (!read) return read.take_error();
    content = std::move(read).value();
    return true;
  });
  if (failed) return fail(std::move(*failed));
  if (!content) return fail("UserMessageExpression: missing content");
  return UserMessageExpression{std::move(*content)};
}

// Every field is optional, and an empty dict gives an all-absent message. A None content or a None
// tool_calls leaves that field absent instead of failing.
FromStarlark<AssistantMessageExpression> assistant_message_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("AssistantMessageExpression: expected dict");
  AssistantMessageExpression out;
  auto failed = scan_record(value, "AssistantMessageExpression", [&](std::string_view key, const Value& item) -> Step {
    if (key == "content") {
      if (item.is_none()) return true;
      auto read = rich_content_expression_from_starlark(item);
      if (!read) return read.take_error();
      out.content = std::optional<RichContentExpression>(std::move(read).value());
    } else if (key == "refusal" || key == "reasoning") {
      // Both fields are read the same way: None leaves the field absent, and a string sets it.
      auto read = optional_text_of(item);
      if (!read) return read.take_error();
      (key == "refusal" ? out.refusal : out.reasoning) = std::move(read).value();
    } else if (key == "tool_calls") {
      if (item.is_none()) return true;
      auto read = starlark_list_to_tool_calls(item);
      if (!read) return read.take_error();
      out.tool_calls = std::optional<AssistantMessageExpression::ToolCalls>(std::move(read).value());
    }
    return true;
  });
  if (failed) return fail(std::move(*failed));
  return out;
}

// Both fields are required. When both are missing, the content error comes first.
FromStarlark<ToolMessageExpression> tool_message_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("ToolMessageExpression: expected dict");
  std::optional<RichContentExpression> content;
  std::optional<std::string> tool_call_id;
  auto failed = scan_record(value, "ToolMessageExpression", [&](std::string_view key, const Value& item) -> Step {
    if (key == "content") {
      auto read = rich_content_expression_from_starlark(item);
      if (!read) return read.take_error();
      content = std::move(read).value();
    } else if (key == "tool_call_id") {
      auto read = text_of(item);
      if (!read) return read.take_error();
      tool_call_id = std::move(read).value();
    }
    // Returning false stops the walk, so keys after the entry that completes the pair are not
    // examined.
    return !(content && tool_call_id);
  });
  if (failed) return fail(std::move(*failed));
  if (!content) return fail("ToolMessageExpression: missing content");
  if (!tool_call_id) return fail("ToolMessageExpression: missing tool_call_id");
  return ToolMessageExpression{std::move(*content), std::move(*tool_call_id)};
}

}  // namespace

// A None detail is ignored and stays absent. In that case the early stop cannot fire, and the
// whole dict is walked.
FromStarlark<ImageUrl> image_url_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("ImageUrl: expected dict");
  std::optional<std::string> url;
  std::optional<ImageUrlDetail> detail;
  auto failed = scan_record(value, "ImageUrl", [&](std::string_view key, const Value& item) -> Step {
    if (key == "url") {
      auto read = text_of(item);
      if (!read) return read.take_error();
      url = std::move(read).value();
    } else if (key == "detail" && !item.is_none()) {
      auto read = image_url_detail_from_starlark(item);
      if (!read) return read.take_error();
      detail = read.value();
    }
    return !(url && detail);
  });
  if (failed) return fail(std::move(*failed));
  if (!url) return fail("ImageUrl: missing url");
  return ImageUrl{std::move(*url), detail};
}

// Neither field is required. Unlike the other records, a missing "data" or "format" gives an empty
// text instead of an error.
FromStarlark<InputAudio> input_audio_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("InputAudio: expected dict");
  std::optional<std::string> data, format;
  auto failed = scan_record(value, "InputAudio", [&](std::string_view key, const Value& item) -> Step {
    if (key == "data" || key == "format") {
      auto read = text_of(item);
      if (!read) return read.take_error();
      (key == "data" ? data : format) = std::move(read).value();
    }
    return !(data && format);
  });
  if (failed) return fail(std::move(*failed));
  return InputAudio{data.value_or(std::string()), format.value_or(std::string())};
}

// The walk never stops early, so every key is checked to be a string.
FromStarlark<VideoUrl> video_url_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("VideoUrl: expected dict");
  std::optional<std::string> url;
  auto failed = scan_record(value, "VideoUrl", [&](std::string_view key, const Value& item) -> Step {
    if (key == "url") {
      auto read = text_of(item);
      if (!read) return read.take_error();
      url = std::move(read).value();
    }
    return true;
  });
  if (failed) return fail(std::move(*failed));
  if (!url) return fail("VideoUrl: missing url");
  return VideoUrl{std::move(*url)};
}

// Each of the four fields is optional. None and a missing key both leave a field absent, while an
// empty string stays present, because nothing here normalises. An empty dict gives a File whose
// `all_absent()` is true.
FromStarlark<File> file_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("File: expected dict");
  File out;
  auto failed = scan_record(value, "File", [&](std::string_view key, const Value& item) -> Step {
    std::optional<std::string>* field = key == "file_data"  ? &out.file_data
                                        : key == "file_id"  ? &out.file_id
                                        : key == "filename" ? &out.filename
                                        : key == "file_url" ? &out.file_url
                                                            : nullptr;
    if (!field) return true;
    auto read = optional_text_of(item);
    if (!read) return read.take_error();
    *field = std::move(read).value();
    return true;
  });
  if (failed) return fail(std::move(*failed));
  return out;
}

// The "type" tag picks the kind, and the kind picks which key holds the body. For example,
// {"type": "input_video", "video_url": {"url": "v"}} finds kind 3, reads the body under
// "video_url" with `video_url_from_starlark`, and wraps it as `InputVideo`. Other keys are
// ignored.
FromStarlark<RichContentPart> rich_content_part_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("RichContentPart: expected dict");
  const auto entries = value.dict_items();
  const std::optional<Value> type = find_entry(entries, "type");
  if (!type) return fail("RichContentPart: missing type");
  if (!type->is_string()) return fail("RichContentPart: expected string type");
  const std::string_view name = type->as_string();
  std::size_t kind = 0;
  while (kind < RichContentPart::kKindCount && RichContentPart::kTypeNames[kind] != name) ++kind;
  if (kind == RichContentPart::kKindCount) return fail("RichContentPart: unknown type: " + std::string(name));
  const std::string_view body_key = RichContentPart::kBodyKeys[kind];
  // A body that is present but None still reaches its converter and fails there, e.g. "ImageUrl:
  // expected dict" or, for a text part, "expected string".
  const std::optional<Value> body = find_entry(entries, body_key);
  if (!body) return fail("RichContentPart: missing " + std::string(body_key));
  // This generic lambda serves every kind: it forwards the body converter's error, or else builds
  // the part from the kind-specific wrapper that `make` returns.
  const auto wrap = [](auto read, auto make) -> FromStarlark<RichContentPart> {
    if (!read) return read.take_error();
    return RichContentPart(make(std::move(read).value()));
  };
  switch (static_cast<RichContentPart::Kind>(kind)) {
    case RichContentPart::Kind::Text:
      return wrap(text_of(*body), [](std::string t) { return RichContentPart::Text{std::move(t)}; });
    case RichContentPart::Kind::ImageUrl:
      return wrap(image_url_from_starlark(*body), [](ImageUrl b) { return RichContentPart::ImageUrl{std::move(b)}; });
    case RichContentPart::Kind::InputAudio:
      return wrap(input_audio_from_starlark(*body),
                  [](InputAudio b) { return RichContentPart::InputAudio{std::move(b)}; });
    case RichContentPart::Kind::InputVideo:
      return wrap(video_url_from_starlark(*body), [](VideoUrl b) { return RichContentPart::InputVideo{std::move(b)}; });
    case RichContentPart::Kind::VideoUrl:
      return wrap(video_url_from_starlark(*body), [](VideoUrl b) { return RichContentPart::VideoUrl{std::move(b)}; });
    case RichContentPart::Kind::File:
      return wrap(file_from_starlark(*body), [](File b) { return RichContentPart::File{std::move(b)}; });
  }
  // Every valid kind returns inside the switch. This line gives the function a return on the path
  // after it.
  return fail("RichContentPart: unknown type: " + std::string(name));
}

// The part is converted first, and its body is then moved into the expression alternative of the
// same kind. Each of the six branches returns, so the visitor yields a value for every
// alternative.
FromStarlark<RichContentPartExpression> rich_content_part_expression_from_starlark(const Value& value) {
  auto part = rich_content_part_from_starlark(value);
  if (!part) return part.take_error();
  using P = RichContentPartExpression;
  return std::visit(
      [](auto&& body) -> RichContentPartExpression {
        using B = std::remove_cvref_t<decltype(body)>;
        if constexpr (std::is_same_v<B, RichContentPart::Text>) return P{P::Text{std::move(body.text)}};
        if constexpr (std::is_same_v<B, RichContentPart::ImageUrl>) return P{P::ImageUrl{std::move(body.image_url)}};
        if constexpr (std::is_same_v<B, RichContentPart::InputAudio>) {
          return P{P::InputAudio{std::move(body.input_audio)}};
        }
        if constexpr (std::is_same_v<B, RichContentPart::InputVideo>) return P{P::InputVideo{std::move(body.video_url)}};
        if constexpr (std::is_same_v<B, RichContentPart::VideoUrl>) return P{P::VideoUrl{std::move(body.video_url)}};
        if constexpr (std::is_same_v<B, RichContentPart::File>) return P{P::File{std::move(body.file)}};
      },
      std::move(part.value().value));
}

FromStarlark<RichContentExpression::Parts> starlark_list_to_rich_content_parts(const Value& value) {
  return convert_plain_list<RichContentPartExpression>(value, rich_content_part_expression_from_starlark);
}

// Only a string is text. Every other value, None and dicts included, goes through list conversion,
// so it fails with "expected list".
FromStarlark<RichContentExpression> rich_content_expression_from_starlark(const Value& value) {
  if (value.is_string()) return RichContentExpression{std::string(value.as_string())};
  auto parts = starlark_list_to_rich_content_parts(value);
  if (!parts) return parts.take_error();
  return RichContentExpression{std::move(parts).value()};
}

FromStarlark<std::vector<WithExpression<RichContentExpression>>> starlark_list_to_rich_contents(const Value& value) {
  return convert_plain_list<RichContentExpression>(value, rich_content_expression_from_starlark);
}

// The "role" entry stays in the dict, and the record converters ignore it. A role other than the
// three handled here, such as "system", fails as unknown.
FromStarlark<MessageExpression> message_expression_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("MessageExpression: expected dict");
  const std::optional<Value> role = find_entry(value.dict_items(), "role");
  if (!role) return fail("MessageExpression: missing role");
  if (!role->is_string()) return fail("MessageExpression: expected string role");
  const std::string_view name = role->as_string();
  const auto wrap = [](auto read) -> FromStarlark<MessageExpression> {
    if (!read) return read.take_error();
    return MessageExpression{std::move(read).value()};
  };
  if (name == "user") return wrap(user_message_from_starlark(value));
  if (name == "assistant") return wrap(assistant_message_from_starlark(value));
  if (name == "tool") return wrap(tool_message_from_starlark(value));
  return fail("MessageExpression: unknown role: " + std::string(name));
}

FromStarlark<std::vector<WithExpression<MessageExpression>>> starlark_list_to_message_expressions(const Value& value) {
  return convert_plain_list<MessageExpression>(value, message_expression_from_starlark);
}

// Both "name" and "arguments" are required, and the walk stops once both have been read.
FromStarlark<AssistantToolCallFunction> assistant_tool_call_function_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("AssistantToolCallFunction: expected dict");
  std::optional<std::string> name, arguments;
  auto failed = scan_record(value, "AssistantToolCallFunction", [&](std::string_view key, const Value& item) -> Step {
    if (key == "name" || key == "arguments") {
      auto read = text_of(item);
      if (!read) return read.take_error();
      (key == "name" ? name : arguments) = std::move(read).value();
    }
    return !(name && arguments);
  });
  if (failed) return fail(std::move(*failed));
  if (!name) return fail("AssistantToolCallFunction: missing name");
  if (!arguments) return fail("AssistantToolCallFunction: missing arguments");
  return AssistantToolCallFunction{std::move(*name), std::move(*arguments)};
}

// "function" is required, but "id" is not: a missing id becomes an empty text. The walk stops once
// both have been read.
FromStarlark<AssistantToolCall> assistant_tool_call_from_starlark(const Value& value) {
  if (!value.is_dict()) return fail("AssistantToolCall: expected dict");
  std::optional<std::string> id;
  std::optional<AssistantToolCallFunction> function;
  auto failed = scan_record(value, "AssistantToolCall", [&](std::string_view key, const Value& item) -> Step {
    if (key == "id") {
      auto read = text_of(item);
      if (!read) return read.take_error();
      id = std::move(read).value();
    } else if (key == "function") {
      auto read = assistant_tool_call_function_from_starlark(item);
      if (!read) return read.take_error();
      function = std::move(read).value();
    }
    return !(id && function);
  });
  if (failed) return fail(std::move(*failed));
  if (!function) return fail("AssistantToolCall: missing function");
  return AssistantToolCall{{id.value_or(std::string()), std::move(*function)}};
}

FromStarlark<AssistantToolCallFunctionExpression> assistant_tool_call_function_expression_from_starlark(
    const Value& value) {
  auto function = assistant_tool_call_function_from_starlark(value);
  if (!function) return function.take_error();
  // This reuses the plain conversion and moves its two texts into the expression form, so the
  // checks and errors are identical.
  return AssistantToolCallFunctionExpression{std::move(function.value().name), std::move(function.value().arguments)};
}

FromStarlark<AssistantToolCallExpression> assistant_tool_call_expression_from_starlark(const Value& value) {
  auto call = assistant_tool_call_from_starlark(value);
  if (!call) return call.take_error();
  AssistantToolCall& c = call.value();
  // The id and the function's two texts are moved out of the plain call into the expression form,
  // so the plain call is left moved-from.
  return AssistantToolCallExpression{AssistantToolCallExpression::Function{
      std::move(c.id), AssistantToolCallFunctionExpression{std::move(c.function.name), std::move(c.function.arguments)}}};
}

FromStarlark<AssistantMessageExpression::ToolCalls> starlark_list_to_tool_calls(const Value& value) {
  return convert_plain_list<AssistantToolCallExpression>(value, assistant_tool_call_expression_from_starlark);
}

// This builds the body for the held alternative first, then wraps it with the type tag.
Value rich_content_part_to_starlark(const RichContentPart& part, starlark::Heap& heap) {
  // An absent optional becomes None, which the converters above read back as absent.
  const auto text_or_none = [&](const std::optional<std::string>& t) { return t ? heap.string(*t) : Value::none(); };
  Value body = std::visit(
      [&](const auto& p) -> Value {
        using B = std::remove_cvref_t<decltype(p)>;
        if constexpr (std::is_same_v<B, RichContentPart::Text>) {
          return heap.string(p.text);
        } else if constexpr (std::is_same_v<B, RichContentPart::ImageUrl>) {
          return heap.dict({{heap.string("url"), heap.string(p.image_url.url)},
                            {heap.string("detail"),
                             p.image_url.detail ? heap.string(name_of(*p.image_url.detail)) : Value::none()}});
        } else if constexpr (std::is_same_v<B, RichContentPart::InputAudio>) {
          return heap.dict({{heap.string("data"), heap.string(p.input_audio.data)},
                            {heap.string("format"), heap.string(p.input_audio.format)}});
        } else if constexpr (std::is_same_v<B, RichContentPart::File>) {
          return heap.dict({{heap.string("file_data"), text_or_none(p.file.file_data)},
                            {heap.string("file_id"), text_or_none(p.file.file_id)},
                            {heap.string("filename"), text_or_none(p.file.filename)},
                            {heap.string("file_url"), text_or_none(p.file.file_url)}});
        } else {
          // This last branch serves both video kinds, whose bodies are alike; only `type_name`
          // tells them apart in the output.
          return heap.dict({{heap.string("url"), heap.string(p.video_url.url)}});
        }
      },
      part.value);
  // For an `InputVideo` part, this gives {"type": "input_video", "video_url": {"url": ...}},
  // because both video kinds share the body key.
  return heap.dict({{heap.string("type"), heap.string(part.type_name())}, {heap.string(part.body_key()), std::move(body)}});
}

}  // namespace velmora::agent::completions::message
