/*
 * Builds the generator states for a schema and draws example inputs from them. `build_state` and
 * `next_value` send each schema kind, and then each state kind, to its own builder or drawer.
 * `ExampleInputs` ties them together. First it measures the schema's draw count and footprint.
 * Then it refuses, with a message, when a limit is passed. Otherwise it builds the state tree once
 * over a schema it owns, and `next` draws from that tree with a per-input value counter.
 */
#include "functions/check/example_inputs/example_inputs.hpp"

#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check {

namespace examples {

State build_state(const InputSchema& schema, ChaCha12Rng rng, Context& context) {
  switch (schema.kind()) {
    case InputSchema::Kind::any_of: return build_any_of(std::get<AnyOfInputSchema>(schema), rng, context);
    case InputSchema::Kind::object: return build_object(std::get<ObjectInputSchema>(schema), rng, context);
    case InputSchema::Kind::array: return build_array(std::get<ArrayInputSchema>(schema), rng, context);
    case InputSchema::Kind::string: return build_string(std::get<StringInputSchema>(schema), rng, context);
    case InputSchema::Kind::integer: return build_integer(std::get<IntegerInputSchema>(schema), rng, context);
    case InputSchema::Kind::number: return build_number(std::get<NumberInputSchema>(schema), rng, context);
    // The kinds without sub-schemas only cycle through a fixed number of slots: two for booleans,
    // four for images, sixteen for files.
    case InputSchema::Kind::boolean: return make_drawing<BooleanState>(2, rng, context);
    case InputSchema::Kind::image: return make_drawing<ImageState>(4, rng, context);
    case InputSchema::Kind::audio: return make_drawing<AudioState>(2, rng, context);
    case InputSchema::Kind::video: return make_drawing<VideoState>(2, rng, context);
    case InputSchema::Kind::file: return make_drawing<FileState>(16, rng, context);
  }
  // Reached only if `kind()` returns a value outside the cases above; the result is an object
  // state with no properties.
  return ObjectState{};
}

std::optional<InputValue> next_value(State& state, Context& context) {
  return std::visit(
      [&](auto& s) -> std::optional<InputValue> {
        using S = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<S, AnyOfState>) return next_any_of(s, context);
        else if constexpr (std::is_same_v<S, ObjectState>) return next_object(s, context);
        else if constexpr (std::is_same_v<S, std::unique_ptr<ArrayState>>) return next_array(*s, context);
        else if constexpr (std::is_same_v<S, StringState>) return next_string(s, context);
        else if constexpr (std::is_same_v<S, IntegerState>) return next_integer(s, context);
        else if constexpr (std::is_same_v<S, NumberState>) return next_number(s, context);
        else if constexpr (std::is_same_v<S, BooleanState>) return next_boolean(s, context);
        else if constexpr (std::is_same_v<S, ImageState>) return next_image(s, context);
        else if constexpr (std::is_same_v<S, AudioState>) return next_audio(s, context);
        else if constexpr (std::is_same_v<S, VideoState>) return next_video(s, context);
        else return next_file(s, context);
      },
      static_cast<State::variant&>(state));
}

}  // namespace examples

namespace {

// The values bound is tested first, so when both are exceeded the text names the values bound.
std::optional<std::string> bound_passed(const ExampleFootprint& footprint, const ExampleLimits& limits) {
  if (footprint.input_values > limits.input_values) return example_bound_text(ExampleBound::input_values, limits);
  if (footprint.state_bytes > limits.state_bytes) return example_bound_text(ExampleBound::state_bytes, limits);
  return std::nullopt;
}

}  // namespace

std::string example_bound_text(ExampleBound bound, const ExampleLimits& limits) {
  std::string limit;
  if (bound == ExampleBound::input_values) {
    limit = std::to_string(limits.input_values) + " values in one input";
  } else if (limits.state_bytes % (std::uint64_t{1} << 20) == 0) {
    limit = std::to_string(limits.state_bytes >> 20) + " MiB of generator state";
  } else {
    limit = std::to_string(limits.state_bytes) + " bytes of generator state";
  }
  return "input_schema's example inputs need more than " + limit;
}

// The count is measured first: the draws it gives decide which slot lists are held, and so
// what the states hold.
ExampleInputs::ExampleInputs(InputSchema schema, random::ChaCha12Rng rng, ExampleLimits limits)
    : draws_(example_draws(example_input_count(schema))),
      over_bound_(bound_passed(example_footprint(schema, draws_), limits)),
      schema_(std::make_unique<const InputSchema>(std::move(schema))),
      context_(std::make_unique<examples::Context>(examples::Context{draws_, 0, {}})) {
  // Over a bound, `state_` stays null, so nothing is built and every `next` yields none. The
  // states are built from `*schema_` and not from the moved-from parameter, because they keep
  // pointers into it. The heap copy keeps its address when the stream is moved.
  if (!over_bound_) state_ = std::make_unique<examples::State>(examples::build_state(*schema_, rng, *context_));
}

// These are defaulted here rather than in the header because `State` and `Context` are complete
// only in this file, and the `unique_ptr` members need complete types to be destroyed.
ExampleInputs::ExampleInputs(ExampleInputs&&) noexcept = default;
ExampleInputs& ExampleInputs::operator=(ExampleInputs&&) noexcept = default;
ExampleInputs::~ExampleInputs() = default;

std::optional<InputValue> ExampleInputs::next() {
  // The counter is reset before every draw, so `last_input_values` reports only this input; it
  // reports 0 over a bound.
  context_->values = 0;
  if (!state_) return std::nullopt;
  return examples::next_value(*state_, *context_);
}

std::uint64_t ExampleInputs::last_input_values() const noexcept { return context_->values; }

}  // namespace velmora::functions::check
