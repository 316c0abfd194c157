// What the four alpha checks share: the description checks, the two generators, and the
// multimodal coverage rule (the media kinds a schema declares must reach the compiled tasks
// as content parts, not as text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/random/chacha.hpp>

#include "agent/completions/message/mod.hpp"
#include "functions/check/field_checks.hpp"
#include "functions/input_schema.hpp"

namespace velmora::functions::check {

inline constexpr std::size_t kMaxDescriptionBytes = 350;

// "QD01: ..." when nothing but Unicode White_Space is left after trimming; "QD02: ..." when
// the untrimmed text takes more than 350 bytes.
CheckResult check_description(std::string_view description);

// Generator A from the seed or from operating-system entropy; generator B seeded from A's
// next 64-bit draw, before anything else draws from A. Example inputs come from B.
struct AlphaGenerators {
  random::ChaCha12Rng a;
  random::ChaCha12Rng b;
};
AlphaGenerators alpha_generators(std::optional<std::uint64_t> seed);

struct Modalities {
  bool image = false, audio = false, video = false, file = false;
};

// Adds the media kinds a schema declares anywhere inside it (anyOf members, object
// properties, array items).
void collect_modalities(const InputSchema& schema, Modalities& declared);
// Adds the media kinds of the content parts of compiled messages and responses.
void collect_content_modalities(const std::vector<msg::Message>& messages, const std::vector<msg::RichContent>& responses,
                                Modalities& used);
// "{code}: input_schema declares multimodal type(s) [...] but ..." naming the kinds declared
// and never used, in the order image, audio, video, file.
CheckResult check_modalities(const Modalities& declared, const Modalities& used, std::string_view code);

}  // namespace velmora::functions::check
