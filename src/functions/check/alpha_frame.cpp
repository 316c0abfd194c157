/*
 * Helpers the alpha checks share. The example-input loop pairs each drawn input with its JSON text
 * and hands both to the caller's step, which, as the leaf check does, compiles the input and then
 * calls validate_merged_inputs to rebuild inputs from split parts. Media coverage is gathered in
 * two halves: declared kinds from the schema and used kinds from compiled content parts.
 * check_modalities compares them once all inputs are done.
 */
#include "functions/check/alpha_frame.hpp"

#include <algorithm>

#include <velmora/encoding/unicode.hpp>

#include "functions/check/compile_and_validate.hpp"
#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/check/expression_failure.hpp"
#include "functions/check/example_loop.hpp"
#include "functions/compile.hpp"

namespace velmora::functions::check {

CheckResult check_description(std::string_view description) {
  // Trimming only decides emptiness; the length limit counts untrimmed bytes, so 340 bytes of text
  // plus 20 of padding fails QD02 at 360.
  if (encoding::trim_white_space(description).empty()) return "QD01: Description must not be empty";
  if (description.size() > kMaxDescriptionBytes) {
    return "QD02: Description is " + std::to_string(description.size()) + " bytes, exceeds maximum of " +
           std::to_string(kMaxDescriptionBytes) + " bytes";
  }
  return std::nullopt;
}

AlphaGenerators alpha_generators(std::optional<std::uint64_t> seed) {
  random::ChaCha12Rng a = check_generator(seed);
  // B is taken from A here, before any other draw from A, so a given seed always gives the same
  // pair.
  random::ChaCha12Rng b = a.child();
  return {a, b};
}

CheckResult for_each_example_input(const InputSchema& schema, std::string_view no_input_code, random::ChaCha12Rng rng,
                                   const ExampleInputStep& step) {
  ExampleInputs inputs(schema, std::move(rng));
  // The JSON text is built once per input and passed beside it, so steps can quote it without
  // serialising again.
  return draw_example_inputs(inputs, no_input_code, kExampleCheckUnits,
                             [&](const InputValue& input) { return step(input, input_json(input)); });
}

CheckResult validate_merged_inputs(const Function& function, const InputValue& input, const std::string& text,
                                   const ChildrenMap* children, random::ChaCha12Rng& rng, const MergedInputCodes& codes) {
  // Every failure message carries the original input's text, so the failing case can be
  // reproduced.
  const std::string prefix = ": Merged input validation, input " + text;
  auto split = compile_input_split(function, input);
  if (!split) {
    return expression_failure(std::move(split.error())).quoted(codes.split_failed + prefix + ": input_split failed: ");
  }
  if (!split.value()) return codes.split_none + prefix + ": input_split returned None";
  const std::vector<InputValue>& parts = *split.value();
  // Each subset is a list of indices into parts; the selected copies are moved into input_merge,
  // leaving parts intact for the next subset.
  for (const auto& subset : random_index_subsets(parts.size(), 3, rng)) {
    const std::string subset_prefix = prefix + ", subset " + subset_text(subset);
    std::vector<InputValue> selected;
    selected.reserve(subset.size());
    for (const std::uint64_t i : subset) selected.push_back(parts[static_cast<std::size_t>(i)]);
    auto merged = compile_input_merge(function, std::move(selected));
    if (!merged) {
      return expression_failure(std::move(merged.error()))
          .quoted(codes.merge_failed + subset_prefix + ": input_merge failed: ");
    }
    if (!merged.value()) return codes.merge_none + subset_prefix + ": input_merge returned None";
    // The merged input is validated like an example input and quoted by its own JSON text rather
    // than the original's.
    auto compiled = compile_and_validate(function, *merged.value(), input_json(*merged.value()), children);
    if (!compiled) return std::move(compiled.error());
  }
  return std::nullopt;
}

CheckResult check_placeholder_fields(const std::vector<TaskExpression>& tasks, std::optional<std::uint64_t> seed,
                                     const char* scalar_code, const char* vector_code) {
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const std::string task = ": Task [" + std::to_string(i) + "]: placeholder ";
    if (const auto* scalar = std::get_if<PlaceholderScalarFunctionTaskExpression>(&tasks[i])) {
      if (CheckResult failure = check_scalar_fields({scalar->input_schema}, seed)) {
        return std::move(*failure).quoted(scalar_code + task + "scalar field validation failed: ");
      }
    } else if (const auto* vector = std::get_if<PlaceholderVectorFunctionTaskExpression>(&tasks[i])) {
      // A null vector_code switches off vector placeholder checks; scalar placeholders are checked
      // regardless, and other task kinds are ignored.
      if (!vector_code) continue;
      if (CheckResult failure = check_vector_fields(
              {vector->input_schema, vector->output_length, vector->input_split, vector->input_merge}, seed)) {
        return std::move(*failure).quoted(vector_code + task + "vector field validation failed: ");
      }
    }
  }
  return std::nullopt;
}

void collect_modalities(const InputSchema& schema, Modalities& declared) {
  switch (schema.kind()) {
    case InputSchema::Kind::any_of:
      // Recurses through anyOf members, object property schemas and array item schemas; non-media
      // kinds leave declared untouched, and flags only ever turn on.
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
  // Content held in any form other than Parts contributes nothing.
  if (!parts) return;
  for (const msg::RichContentPart& part : *parts) {
    switch (part.kind()) {
      case msg::RichContentPart::Kind::ImageUrl: used.image = true; break;
      case msg::RichContentPart::Kind::InputAudio: used.audio = true; break;
      case msg::RichContentPart::Kind::InputVideo:
      // Both video part kinds count as video.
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
            // Assistant content is optional and skipped when absent; every other message kind's
            // content is read directly.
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
  // Names a kind only when it is declared and unused: image and video declared with only image
  // used yields [video], and several missing kinds are joined by ", ".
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
