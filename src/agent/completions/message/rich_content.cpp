#include "agent/completions/message/rich_content.hpp"

#include <algorithm>


namespace velmora::agent::completions::message {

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
    std::string* first = nullptr;
    std::size_t count = 0;
    std::size_t total = 0;
    for (RichContentPart& part : *list) {
      std::string& text = std::get<RichContentPart::Text>(part.value).text;
      if (text.empty()) continue;
      if (!first) first = &text;
      ++count;
      total += text.size();
    }
    if (!first) {
      list->clear();
      return;
    }
    // Joined into the text kept from the last time this content was a text when it has the
    // room, else into the first text's own buffer (a lone text is never copied), which the
    // kept text's memory replaces in its part. The list is kept in turn, its texts' memory with
    // it, so reading a list into this content again allocates nothing.
    std::string& joined = kept_.text;
    const std::string* taken = nullptr;
    if (count > 1 && joined.capacity() >= total) {
      joined.clear();
    } else {
      joined.swap(*first);
      joined.reserve(total);
      taken = first;
    }
    for (const RichContentPart& part : *list) {
      const std::string& text = std::get<RichContentPart::Text>(part.value).text;
      if (&text != taken) joined.append(text);
    }
    (void)alternative_to_read<0>();
    return;
  }

  // Empty parts dropped and each run of texts joined into its first text (a lone text is never
  // copied), in place: parts kept move forward over those dropped, so the list keeps its memory.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list->size(); ++i) {
    RichContentPart& part = (*list)[i];
    if (part.is_empty()) continue;
    if (auto* text = std::get_if<RichContentPart::Text>(&part.value); text && kept > 0) {
      if (auto* run = std::get_if<RichContentPart::Text>(&(*list)[kept - 1].value)) {
        run->text.append(text->text);
        continue;
      }
    }
    if (kept != i) (*list)[kept].value.swap(part.value);
    ++kept;
  }
  list->erase(list->begin() + static_cast<std::ptrdiff_t>(kept), list->end());

  if (kept == 1) {
    if (auto* text = std::get_if<RichContentPart::Text>(&list->front().value)) {
      kept_.text.swap(text->text);
      (void)alternative_to_read<0>();
    }
  }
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

}  // namespace velmora::agent::completions::message
