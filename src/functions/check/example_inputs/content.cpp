// The multimodal kinds: image, audio, video and file content parts.
#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check::examples {

namespace {

using Part = msg::RichContentPart;

// Alternative 0 of InputValue holds a rich content part.
InputValue part(Part p) { return InputValue(std::in_place_index<0>, std::move(p)); }

// There is one detail per image slot, four in all, and slot 0 leaves the detail unset.
constexpr std::optional<msg::ImageUrlDetail> kDetails[] = {std::nullopt, msg::ImageUrlDetail::Auto,
                                                           msg::ImageUrlDetail::Low, msg::ImageUrlDetail::High};

}  // namespace

std::optional<InputValue> next_image(ImageState& state, Context& context) {
  const std::size_t slot = state.slots.next_small(state.rng);
  context.count_value();
  // Each call counts one value and draws a fresh random lowercase text for the URL.
  return part(Part::ImageUrl{msg::ImageUrl{random_lowercase_text(state.rng), kDetails[slot]}});
}

std::optional<InputValue> next_audio(AudioState& state, Context& context) {
  const std::size_t slot = state.slots.next_small(state.rng);
  context.count_value();
  std::string data = random_lowercase_text(state.rng);
  // There are two slots: 0 gives wav, 1 gives mp3.
  return part(Part::InputAudio{msg::InputAudio{std::move(data), slot == 0 ? "wav" : "mp3"}});
}

std::optional<InputValue> next_video(VideoState& state, Context& context) {
  const std::size_t slot = state.slots.next_small(state.rng);
  context.count_value();
  msg::VideoUrl url{random_lowercase_text(state.rng)};
  // Slot 0 gives a video URL part, and the other slot gives an input-video part built from the
  // same URL.
  if (slot == 0) return part(Part::VideoUrl{std::move(url)});
  return part(Part::InputVideo{std::move(url)});
}

// Slot v holds the fields whose bits are set: 1 `file_data`, 2 `file_id`, 4 `filename`,
// 8 `file_url`, each a random text drawn in that order.
std::optional<InputValue> next_file(FileState& state, Context& context) {
  const std::size_t slot = state.slots.next_small(state.rng);
  context.count_value();
  msg::File file;
  std::optional<std::string>* const fields[] = {&file.file_data, &file.file_id, &file.filename, &file.file_url};
  for (std::size_t bit = 0; bit < 4; ++bit) {
    // For example, slot 5 (binary 0101) sets file_data and filename, and slot 0 gives a file with
    // no field. The 16 slots cover every subset.
    if (slot >> bit & 1) *fields[bit] = random_lowercase_text(state.rng);
  }
  return part(Part::File{std::move(file)});
}

}  // namespace velmora::functions::check::examples
