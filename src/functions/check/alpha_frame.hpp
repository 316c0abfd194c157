// What the four alpha checks share: the description checks, the two generators, and the
// multimodal coverage rule (the media kinds a schema declares must reach the compiled tasks
// as content parts, not as text).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/random/chacha.hpp>

#include "agent/completions/message/mod.hpp"
#include "functions/check/children.hpp"
#include "functions/check/field_checks.hpp"
#include "functions/function.hpp"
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

// The example-input loop: `example_draws` of the count of `schema` (every input of a count up
// to 2^20, else 10,000), drawn with `rng`; `step` runs on each input with its compact JSON text,
// in the order drawn, until one fails, the stream yields none, or a signal handler raises. With
// no input to look at (a bound passed, or nothing drawn) the check fails with its code
// `no_input_code` (example_loop.hpp).
using ExampleInputStep = std::function<CheckResult(const InputValue& input, const std::string& text)>;
CheckResult for_each_example_input(const InputSchema& schema, std::string_view no_input_code, random::ChaCha12Rng rng,
                                   const ExampleInputStep& step);

// The texts of the merged-input validation's four failures, each followed by ": ..." as
// "{code}: Merged input validation, input {text}...".
struct MergedInputCodes {
  const char* split_failed;
  const char* split_none;
  const char* merge_failed;
  const char* merge_none;
};

// A vector function must take apart an input with `input_split` and put any subset of the
// parts back together with `input_merge` into an input it still compiles: 3 subsets of at
// least 2 parts, drawn with `rng`, are merged and compiled and validated like an example input
// (none when the split has fewer than 2 parts).
CheckResult validate_merged_inputs(const Function& function, const InputValue& input, const std::string& text,
                                   const ChildrenMap* children, random::ChaCha12Rng& rng, const MergedInputCodes& codes);

// The field checks of a converted function's placeholder tasks, in task order: a scalar
// placeholder's schema by the scalar field check, a vector placeholder's fields by the vector
// one. A failure is quoted as "{code}: Task [i]: placeholder scalar field validation failed: "
// (or "... vector ..."); without a vector code, vector placeholders are passed over.
CheckResult check_placeholder_fields(const std::vector<TaskExpression>& tasks, std::optional<std::uint64_t> seed,
                                     const char* scalar_code, const char* vector_code);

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
