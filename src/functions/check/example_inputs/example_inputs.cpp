#include "functions/check/example_inputs/example_inputs.hpp"

#include "functions/check/example_inputs/state.hpp"

namespace velmora::functions::check {

namespace examples {

State build_state(const InputSchema& schema, ChaCha12Rng rng, Context& context) {
  if (!context.budget.spend_state(sizeof(State))) return ObjectState{};
  switch (schema.kind()) {
    case InputSchema::Kind::any_of: return build_any_of(std::get<AnyOfInputSchema>(schema), rng, context);
    case InputSchema::Kind::object: return build_object(std::get<ObjectInputSchema>(schema), rng, context);
    case InputSchema::Kind::array: return build_array(std::get<ArrayInputSchema>(schema), rng, context);
    case InputSchema::Kind::string: return build_string(std::get<StringInputSchema>(schema), rng, context);
    case InputSchema::Kind::integer: return build_integer(std::get<IntegerInputSchema>(schema), rng, context);
    case InputSchema::Kind::number: return build_number(std::get<NumberInputSchema>(schema), rng, context);
    case InputSchema::Kind::boolean: return make_drawing<BooleanState>(2, rng, context);
    case InputSchema::Kind::image: return make_drawing<ImageState>(4, rng, context);
    case InputSchema::Kind::audio: return make_drawing<AudioState>(2, rng, context);
    case InputSchema::Kind::video: return make_drawing<VideoState>(2, rng, context);
    case InputSchema::Kind::file: return make_drawing<FileState>(16, rng, context);
  }
  return ObjectState{};
}

std::optional<InputValue> next_value(State& state, Context& context) {
  // A state built after the budget ran out may be incomplete: nothing is drawn from then on.
  if (context.budget.spent()) return std::nullopt;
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

ExampleInputs::ExampleInputs(InputSchema schema, random::ChaCha12Rng rng, ExampleLimits limits)
    : schema_(std::make_unique<const InputSchema>(std::move(schema))),
      context_(std::make_unique<examples::Context>(examples::Context{examples::Budget(limits), {}})),
      state_(std::make_unique<examples::State>(examples::build_state(*schema_, rng, *context_))) {}

ExampleInputs::ExampleInputs(ExampleInputs&&) noexcept = default;
ExampleInputs& ExampleInputs::operator=(ExampleInputs&&) noexcept = default;
ExampleInputs::~ExampleInputs() = default;

std::optional<InputValue> ExampleInputs::next() {
  context_->budget.start_input();
  std::optional<InputValue> value = examples::next_value(*state_, *context_);
  // A limit reached part way leaves no whole input (an optional property the budget ran out
  // on would be left out of it).
  if (context_->budget.spent()) return std::nullopt;
  return value;
}

std::uint64_t ExampleInputs::last_input_values() const noexcept { return context_->budget.input_values_taken(); }

}  // namespace velmora::functions::check
