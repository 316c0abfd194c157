// Rich content: the content of chat messages and of response options. Either a plain text or
// an ordered list of typed parts (text, image, audio, video, file). Values own their texts and
// nothing here checks what a text holds; an absent optional field differs from an empty text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::serialization {
class JsonOut;
}

namespace velmora::agent::completions::message {

// How closely an image is to be looked at.
enum class ImageUrlDetail { Auto, Low, High };

inline constexpr std::string_view kImageUrlDetailNames[] = {"auto", "low", "high"};
inline std::string_view name_of(ImageUrlDetail detail) { return kImageUrlDetailNames[static_cast<size_t>(detail)]; }

struct ImageUrl {
  std::string url;
  std::optional<ImageUrlDetail> detail;
  friend bool operator==(const ImageUrl&, const ImageUrl&) = default;
};

struct InputAudio {
  std::string data;
  std::string format;
  friend bool operator==(const InputAudio&, const InputAudio&) = default;
};

struct VideoUrl {
  std::string url;
  friend bool operator==(const VideoUrl&, const VideoUrl&) = default;
};

struct File {
  std::optional<std::string> file_data;
  std::optional<std::string> file_id;
  std::optional<std::string> filename;
  std::optional<std::string> file_url;
  friend bool operator==(const File&, const File&) = default;

  bool all_absent() const { return !file_data && !file_id && !filename && !file_url; }
  // Empty optional texts become absent.
  void normalize();
};

// One typed part of a content list, internally tagged by "type". The kinds stand in the
// variant in their declaration order, so the variant's index is the kind's index.
struct RichContentPart {
  enum class Kind { Text, ImageUrl, InputAudio, InputVideo, VideoUrl, File };
  static constexpr size_t kKindCount = 6;
  // The "type" tags in kind order.
  static constexpr std::string_view kTypeNames[kKindCount] = {"text",        "image_url", "input_audio",
                                                              "input_video", "video_url", "file"};
  // The key that holds each kind's body: both video kinds keep theirs under "video_url".
  static constexpr std::string_view kBodyKeys[kKindCount] = {"text",      "image_url", "input_audio",
                                                             "video_url", "video_url", "file"};

  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct ImageUrl {
    message::ImageUrl image_url;
    friend bool operator==(const ImageUrl&, const ImageUrl&) = default;
  };
  struct InputAudio {
    message::InputAudio input_audio;
    friend bool operator==(const InputAudio&, const InputAudio&) = default;
  };
  struct InputVideo {
    message::VideoUrl video_url;
    friend bool operator==(const InputVideo&, const InputVideo&) = default;
  };
  struct VideoUrl {
    message::VideoUrl video_url;
    friend bool operator==(const VideoUrl&, const VideoUrl&) = default;
  };
  struct File {
    message::File file;
    friend bool operator==(const File&, const File&) = default;
  };

  using Value = std::variant<Text, ImageUrl, InputAudio, InputVideo, VideoUrl, File>;
  Value value;

  RichContentPart() = default;
  template <class T>
    requires std::is_constructible_v<Value, T&&>
  RichContentPart(T&& v) : value(std::forward<T>(v)) {}

  static RichContentPart text(std::string t) { return {Text{std::move(t)}}; }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  std::string_view type_name() const { return kTypeNames[value.index()]; }
  std::string_view body_key() const { return kBodyKeys[value.index()]; }
  friend bool operator==(const RichContentPart&, const RichContentPart&) = default;

  // A part that carries nothing and is dropped by normalisation.
  bool is_empty() const;
};

// A plain text or a list of parts (possibly empty), tried in that order when read.
struct RichContent {
  using Parts = std::vector<RichContentPart>;
  std::variant<std::string, Parts> value;

  RichContent() = default;
  RichContent(std::string text) : value(std::move(text)) {}
  RichContent(const char* text) : value(std::string(text)) {}
  RichContent(Parts parts) : value(std::move(parts)) {}

  bool is_text() const { return value.index() == 0; }
  const std::string* text() const { return std::get_if<std::string>(&value); }
  std::string* text() { return std::get_if<std::string>(&value); }
  const Parts* parts() const { return std::get_if<Parts>(&value); }
  Parts* parts() { return std::get_if<Parts>(&value); }
  // The value alone: the memory kept of the alternative not held is no part of it.
  friend bool operator==(const RichContent& a, const RichContent& b) { return a.value == b.value; }

  // The canonical form: "auto" details dropped, empty parts removed, adjacent texts joined,
  // a list of one text made a plain text. A plain text is left as it is.
  void normalize();
  // Adds a copy of `other` after this content; does not normalise.
  void append(const RichContent& other);

  // Alternative I (0 the text, 1 the list) for a reader that overwrites all of it: the one held
  // when it is I, else the memory kept from when the content last held I (the alternative left
  // is kept in turn). A content read again and again whose lists of texts normalise to a text
  // (a prompt the thread keeps) so switches back and forth without freeing or allocating. What
  // it holds until the reader overwrites it is a stale value.
  template <std::size_t I>
  std::variant_alternative_t<I, decltype(value)>& alternative_to_read() {
    if (value.index() != I) {
      keep_held();
      value.template emplace<I>(std::move(kept_slot<I>()));
    }
    return *std::get_if<I>(&value);
  }
  // The memory kept of the alternatives not held (empty when never held): counted with the
  // value's own by `heap_bytes`.
  const std::string& kept_text() const { return kept_.text; }
  const Parts& kept_parts() const { return kept_.parts; }

 private:
  // Not copied with the value (a copy starts with nothing kept); moved with it.
  struct Kept {
    std::string text;
    Parts parts;
    Kept() = default;
    Kept(const Kept&) noexcept {}
    Kept& operator=(const Kept&) noexcept { return *this; }
    Kept(Kept&&) noexcept = default;
    Kept& operator=(Kept&&) noexcept = default;
    ~Kept() = default;
  };

  template <std::size_t I>
  auto& kept_slot() {
    if constexpr (I == 0) {
      return kept_.text;
    } else {
      return kept_.parts;
    }
  }
  // Moves the alternative held into its kept slot, empty then: its memory was handed out when
  // the content last switched to it.
  void keep_held() {
    if (std::string* held = text()) {
      kept_.text = std::move(*held);
    } else {
      kept_.parts.swap(*parts());
    }
  }

  Kept kept_;
};

// Passes a plain text and a list of text and image parts only; otherwise names the first
// part of another kind: "part[2] has unsupported media type `input_audio`; only text and
// image parts are allowed".
std::optional<std::string> check_text_and_image_parts(const RichContent& content);

// Canonical JSON, from the descriptions: the content as one JSON string or an array of part
// objects, each part "type" first, then its body under its body key.
void write_json(serialization::JsonOut& out, const RichContent& content);
void write_json(serialization::JsonOut& out, const RichContentPart& part);
void write_json(serialization::JsonOut& out, const ImageUrl& body);
void write_json(serialization::JsonOut& out, const InputAudio& body);
void write_json(serialization::JsonOut& out, const VideoUrl& body);
void write_json(serialization::JsonOut& out, const File& body);
// The same, appended to a string.
void write_json(std::string& out, const RichContent& content);
void write_json(std::string& out, const RichContentPart& part);
void write_json(std::string& out, const ImageUrl& body);
void write_json(std::string& out, const InputAudio& body);
void write_json(std::string& out, const VideoUrl& body);
void write_json(std::string& out, const File& body);

}  // namespace velmora::agent::completions::message
