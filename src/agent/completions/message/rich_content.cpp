#include "agent/completions/message/rich_content.hpp"

#include <algorithm>

#include "serialization/canonical_json.hpp"

namespace velmora::agent::completions::message {

namespace sj = velmora::serialization;

namespace {

void clear_if_empty(std::optional<std::string>& field) {
  if (field && field->empty()) field.reset();
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void File::normalize() {
  clear_if_empty(file_data);
  clear_if_empty(file_id);
  clear_if_empty(filename);
  clear_if_empty(file_url);
}

bool RichContentPart::is_empty() const {
  return std::visit(
      Overloaded{
          [](const Text& p) { return p.text.empty(); },
          [](const ImageUrl& p) { return p.image_url.url.empty() && !p.image_url.detail; },
          [](const InputAudio& p) { return p.input_audio.data.empty() && p.input_audio.format.empty(); },
          [](const InputVideo& p) { return p.video_url.url.empty(); },
          [](const VideoUrl& p) { return p.video_url.url.empty(); },
          [](const File& p) { return p.file.all_absent(); },
      },
      value);
}

void RichContent::normalize() {
  Parts* list = parts();
  if (!list) return;

  for (RichContentPart& part : *list) {
    if (auto* image = std::get_if<RichContentPart::ImageUrl>(&part.value)) {
      if (image->image_url.detail == ImageUrlDetail::Auto) image->image_url.detail.reset();
    } else if (auto* file = std::get_if<RichContentPart::File>(&part.value)) {
      file->file.normalize();
    }
  }

  // Texts only (the common list): joined straight into the plain text, or an empty list when
  // every text is empty, as the general walk below would leave them.
  const bool texts_only = std::all_of(list->begin(), list->end(), [](const RichContentPart& part) {
    return std::holds_alternative<RichContentPart::Text>(part.value);
  });
  if (texts_only) {
    std::string* joined = nullptr;
    for (RichContentPart& part : *list) {
      std::string& text = std::get<RichContentPart::Text>(part.value).text;
      if (text.empty()) continue;
      if (joined) {
        joined->append(text);
      } else {
        joined = &text;
      }
    }
    if (!joined) {
      list->clear();
      return;
    }
    std::string only = std::move(*joined);
    value = std::move(only);
    return;
  }

  Parts kept;
  kept.reserve(list->size());
  // The first kept text's own buffer becomes the pending text, so a lone text is never copied.
  std::optional<std::string> pending;
  auto flush = [&] {
    if (pending) {
      kept.push_back(RichContentPart::text(std::move(*pending)));
      pending.reset();
    }
  };
  for (RichContentPart& part : *list) {
    if (part.is_empty()) continue;
    if (auto* text = std::get_if<RichContentPart::Text>(&part.value)) {
      if (pending) {
        pending->append(text->text);
      } else {
        pending = std::move(text->text);
      }
      continue;
    }
    flush();
    kept.push_back(std::move(part));
  }
  flush();

  if (kept.size() == 1) {
    if (auto* text = std::get_if<RichContentPart::Text>(&kept.front().value)) {
      std::string only = std::move(text->text);
      value = std::move(only);
      return;
    }
  }
  *list = std::move(kept);
}

void RichContent::append(const RichContent& other) {
  if (&other == this) {
    const RichContent copy = other;
    append(copy);
    return;
  }
  if (Parts* target = parts()) {
    if (const Parts* more = other.parts()) {
      target->insert(target->end(), more->begin(), more->end());
    } else {
      target->push_back(RichContentPart::text(*other.text()));
    }
    return;
  }
  std::string& target_text = *text();
  if (const std::string* more = other.text()) {
    target_text.append(*more);
    return;
  }
  const Parts& more = *other.parts();
  Parts joined;
  joined.reserve(more.size() + 1);
  joined.push_back(RichContentPart::text(std::move(target_text)));
  joined.insert(joined.end(), more.begin(), more.end());
  value = std::move(joined);
}

std::optional<std::string> check_text_and_image_parts(const RichContent& content) {
  const RichContent::Parts* list = content.parts();
  if (!list) return std::nullopt;
  for (size_t i = 0; i < list->size(); ++i) {
    const RichContentPart& part = (*list)[i];
    const auto kind = part.kind();
    if (kind == RichContentPart::Kind::Text || kind == RichContentPart::Kind::ImageUrl) continue;
    std::string text = "part[";
    text.append(std::to_string(i))
        .append("] has unsupported media type `")
        .append(part.type_name())
        .append("`; only text and image parts are allowed");
    return text;
  }
  return std::nullopt;
}

void write_json(std::string& out, const ImageUrl& body) {
  sj::JsonObjectWriter w(out);
  w.field_text("url", body.url);
  if (body.detail) w.field_text("detail", name_of(*body.detail));
}

void write_json(std::string& out, const InputAudio& body) {
  sj::JsonObjectWriter w(out);
  w.field_text("data", body.data);
  w.field_text("format", body.format);
}

void write_json(std::string& out, const VideoUrl& body) {
  sj::JsonObjectWriter w(out);
  w.field_text("url", body.url);
}

void write_json(std::string& out, const File& body) {
  sj::JsonObjectWriter w(out);
  if (body.file_data) w.field_text("file_data", *body.file_data);
  if (body.file_id) w.field_text("file_id", *body.file_id);
  if (body.filename) w.field_text("filename", *body.filename);
  if (body.file_url) w.field_text("file_url", *body.file_url);
}

void write_json(std::string& out, const RichContentPart& part) {
  sj::JsonObjectWriter w(out, "type", part.type_name());
  std::string& body = w.key(part.body_key());
  std::visit(Overloaded{
                 [&](const RichContentPart::Text& p) { sj::append_json_text(body, p.text); },
                 [&](const RichContentPart::ImageUrl& p) { write_json(body, p.image_url); },
                 [&](const RichContentPart::InputAudio& p) { write_json(body, p.input_audio); },
                 [&](const RichContentPart::InputVideo& p) { write_json(body, p.video_url); },
                 [&](const RichContentPart::VideoUrl& p) { write_json(body, p.video_url); },
                 [&](const RichContentPart::File& p) { write_json(body, p.file); },
             },
             part.value);
}

void write_rich_content_parts(std::string& out, const RichContent::Parts& parts) {
  sj::append_json_array(out, parts, [](std::string& o, const RichContentPart& p) { write_json(o, p); });
}

void write_json(std::string& out, const RichContent& content) {
  if (const std::string* text = content.text()) {
    sj::append_json_text(out, *text);
  } else {
    write_rich_content_parts(out, *content.parts());
  }
}

}  // namespace velmora::agent::completions::message
