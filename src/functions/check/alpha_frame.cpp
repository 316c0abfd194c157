#include "functions/check/alpha_frame.hpp"

#include <velmora/encoding/unicode.hpp>

namespace velmora::functions::check {

CheckResult check_description(std::string_view description) {
  if (encoding::trim_white_space(description).empty()) return "QD01: Description must not be empty";
  if (description.size() > kMaxDescriptionBytes) {
    return "QD02: Description is " + std::to_string(description.size()) + " bytes, exceeds maximum of " +
           std::to_string(kMaxDescriptionBytes) + " bytes";
  }
  return std::nullopt;
}

AlphaGenerators alpha_generators(std::optional<std::uint64_t> seed) {
  random::ChaCha12Rng a = check_generator(seed);
  random::ChaCha12Rng b = a.child();
  return {a, b};
}

void collect_modalities(const InputSchema& schema, Modalities& declared) {
  switch (schema.kind()) {
    case InputSchema::Kind::any_of:
      for (const InputSchema& member : std::get<AnyOfInputSchema>(schema).any_of) collect_modalities(member, declared);
      return;
    case InputSchema::Kind::object:
      for (const auto& property : std::get<ObjectInputSchema>(schema).properties) {
        collect_modalities(property.value, declared);
      }
      return;
    case InputSchema::Kind::array: collect_modalities(*std::get<ArrayInputSchema>(schema).items, declared); return;
    case InputSchema::Kind::image: declared.image = true; return;
    case InputSchema::Kind::audio: declared.audio = true; return;
    case InputSchema::Kind::video: declared.video = true; return;
    case InputSchema::Kind::file: declared.file = true; return;
    default: return;
  }
}

namespace {

void collect_parts(const msg::RichContent& content, Modalities& used) {
  const auto* parts = std::get_if<msg::RichContent::Parts>(&content.value);
  if (!parts) return;
  for (const msg::RichContentPart& part : *parts) {
    switch (part.kind()) {
      case msg::RichContentPart::Kind::ImageUrl: used.image = true; break;
      case msg::RichContentPart::Kind::InputAudio: used.audio = true; break;
      case msg::RichContentPart::Kind::InputVideo:
      case msg::RichContentPart::Kind::VideoUrl: used.video = true; break;
      case msg::RichContentPart::Kind::File: used.file = true; break;
      case msg::RichContentPart::Kind::Text: break;
    }
  }
}

}  // namespace

void collect_content_modalities(const std::vector<msg::Message>& messages, const std::vector<msg::RichContent>& responses,
                                Modalities& used) {
  for (const msg::Message& message : messages) {
    std::visit(
        [&](const auto& m) {
          using M = std::remove_cvref_t<decltype(m)>;
          if constexpr (std::is_same_v<M, msg::AssistantMessage>) {
            if (m.content) collect_parts(*m.content, used);
          } else {
            collect_parts(m.content, used);
          }
        },
        message.value);
  }
  for (const msg::RichContent& response : responses) collect_parts(response, used);
}

CheckResult check_modalities(const Modalities& declared, const Modalities& used, std::string_view code) {
  std::string missing;
  const auto add = [&](bool d, bool u, const char* name) {
    if (!d || u) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  add(declared.image, used.image, "image");
  add(declared.audio, used.audio, "audio");
  add(declared.video, used.video, "video");
  add(declared.file, used.file, "file");
  if (missing.empty()) return std::nullopt;
  return std::string(code) + ": input_schema declares multimodal type(s) [" + missing +
         "] but no compiled task contains content parts of that type — tasks must use multimodal input, not convert it "
         "to text with str()";
}

}  // namespace velmora::functions::check
