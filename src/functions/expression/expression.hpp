// Compiling expressions: evaluating one `$jmespath`, `$starlark` or `$special` expression
// against the parameters of a compilation (`input`, `output`, `map`) and reading what it yields
// as values of a target type.
//
//   ExpressionParams params{input, /*output=*/nullptr, /*map=*/std::nullopt};
//   ExprResult<bool> skip = compile_one<bool>(expression, params);
//   ExprResult<OneOrMany<MessageExpression>> items = compile_one_or_many(std::move(item), params);
//
// Every target type T has a `Target<T>` (targets.hpp) that says how one value is read from a
// JMESPath result (by default the engine's JSON-road reader of an optional T), how a Starlark
// value converts into a T, and which specials it computes. The rules shared by all targets:
// - JMESPath: a null result yields no value; otherwise the result is read as one value of T,
//   else as a list whose null entries are dropped, else the operation fails with
//   "data did not match any variant of untagged enum OneOrMany" (the readers' texts are
//   never shown).
// - Starlark: None yields no value; a value that converts whole is one value; otherwise a list
//   yields its entries (None skipped, the first refused entry's text is the error); any other
//   value fails with the converter's text for the whole value.
// - Special: one value, or "unsupported special expression".
// `compile_one` then wants exactly one value ("expected one value, found many" otherwise, also
// for none); `compile_one_or_many` takes any number.
//
// Parsed programs are kept in bounded caches keyed by their source text (runtime.hpp,
// starlark.hpp), so repeated evaluations of one expression parse it once; results and error
// texts are those of a fresh parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <velmora/jmespath/value.hpp>
#include <velmora/starlark/value.hpp>

#include "python/errors.hpp"
#include "functions/expression/timing.hpp"
#include "serialization/engine.hpp"
#include "serialization/expression.hpp"
#include "serialization/task_output.hpp"
#include "serialization/with_expression.hpp"

namespace velmora::functions {

struct InputValue;
class PlainInput;

using serialization::BufferedValue;
using serialization::Decimal;
using serialization::Expression;
using serialization::JsonCarrier;
using serialization::Special;
using serialization::TaskOutputOwned;
using serialization::WithExpression;

// The error of every expression operation. Its text is what callers show.
class ExpressionError {
 public:
  enum class Kind : std::uint8_t {
    jmespath,             // the JMESPath error's own text
    starlark_parse,       // "starlark parse error: {}"
    starlark_evaluation,  // "starlark evaluation error: {}"
    starlark_conversion,  // "starlark conversion error: {}"
    json,                 // a reading error's message
    one_value_expected,   // "expected one value, found many"
    special_unsupported,  // "unsupported special expression"
    too_deep,             // "expressions nest too deeply": results that hold expressions, without end
    interrupted,          // a Python exception (KeyboardInterrupt ...) raised while evaluating
    limit_exceeded,       // a result too large to be held (a `map` count beyond the largest)
  };

  static ExpressionError jmespath(std::string text) { return {Kind::jmespath, std::move(text)}; }
  static ExpressionError starlark_parse(std::string_view message);
  static ExpressionError starlark_evaluation(std::string_view message);
  static ExpressionError starlark_conversion(std::string_view message);
  static ExpressionError json(std::string message) { return {Kind::json, std::move(message)}; }
  static ExpressionError one_value_expected();
  static ExpressionError special_unsupported();
  static ExpressionError too_deep();
  static ExpressionError limit_exceeded(std::string text) { return {Kind::limit_exceeded, std::move(text)}; }
  // The exception the interpreter's signal check left pending, taken out of the interpreter.
  static ExpressionError interrupted(python::PendingError pending);

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  // An interrupt must reach the caller as its own exception: code that quotes an expression
  // error inside a text of its own (the checks) passes an interrupt on unchanged instead.
  bool is_interrupt() const noexcept { return kind_ == Kind::interrupted; }
  // The exception to raise: the pending interrupt, or a ValueError carrying the text.
  python::PendingError to_pending_error() &&;

 private:
  ExpressionError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::shared_ptr<python::PendingError> pending_;
};

template <class T>
using ExprResult = Result<T, ExpressionError>;

// The host's side of an engine's interrupt hook (Starlark evaluation, JMESPath search): the
// interpreter's signal check, asked between the engine's steps. The exception a handler raises
// is taken out of the interpreter at once and kept while the engine unwinds; it then travels as
// the expression's error.
class SignalCheck {
 public:
  // The hook to hand the engine: true when a handler raised.
  std::function<bool()> hook() {
    return [this] { return ask(); };
  }
  // The error of an evaluation the hook stopped.
  ExpressionError interrupted() &&;

 private:
  bool ask();
  std::optional<python::PendingError> raised_;
};

// The parameters of one evaluation, borrowed from the caller for its duration. The input is an
// input value, or a plain input held as its JMESPath value (PlainInput).
struct ExpressionParams {
  ExpressionParams(const InputValue& input, const TaskOutputOwned* output = nullptr,
                   std::optional<std::uint64_t> map = std::nullopt)
      : output(output), map(map), input_(&input) {}
  ExpressionParams(const PlainInput& input, const TaskOutputOwned* output = nullptr,
                   std::optional<std::uint64_t> map = std::nullopt)
      : output(output), map(map), plain_(&input) {}

  const InputValue& input() const;
  // The input as the JMESPath evaluator sees it: made by the first `$jmespath` evaluation and
  // shared by the later ones with these parameters (the input does not change while they live).
  const jmespath::Value& input_variable() const;

  const TaskOutputOwned* output = nullptr;  // present only while an output expression compiles
  std::optional<std::uint64_t> map;         // the instance index of a mapped task

 private:
  const InputValue* input_ = nullptr;
  const PlainInput* plain_ = nullptr;
  mutable std::optional<jmespath::Value> input_variable_;
};

// The result of an expression that may yield several values: one value, or a list (possibly
// empty). Written untagged.
template <class T>
struct OneOrMany : std::variant<T, std::vector<T>> {
  using std::variant<T, std::vector<T>>::variant;
  bool is_one() const noexcept { return this->index() == 0; }
  // The values found, in order: one, or the list.
  std::vector<T> into_values() && {
    if (is_one()) {
      std::vector<T> out;
      out.push_back(std::move(std::get<0>(*this)));
      return out;
    }
    return std::move(std::get<1>(*this));
  }
};

// The conversion of a Starlark value into a target value, or the converter's own text.
template <class T>
using Converted = Result<T, std::string>;

template <class T>
struct Target;

namespace detail {

// The JMESPath branch: the source searched against the parameter object (parsed once per
// source text, runtime.hpp); then, unless the target reads the result straight from the
// evaluator's value, the result buffered for the target's reader.
ExprResult<jmespath::Value> search_jmespath(const std::string& source, const ExpressionParams& params);
ExprResult<BufferedValue> buffer_jmespath_result(const jmespath::Value& result);

// The Starlark branch: the source evaluated in a fresh module holding `input`, `output` and
// `map`; `use` receives the result while the module's heap lives and returns the error, if any,
// of what it did with it.
class StarlarkSink {
 public:
  virtual ~StarlarkSink() = default;
  virtual std::optional<ExpressionError> take(const starlark::Value& result) = 0;
};
std::optional<ExpressionError> evaluate_starlark(const std::string& source, const ExpressionParams& params,
                                                 StarlarkSink& use);

ExpressionError one_or_many_mismatch();

// The values a Starlark result gives for T by the result rule.
template <class T>
class StarlarkValues final : public StarlarkSink {
 public:
  std::vector<T> values;
  std::optional<ExpressionError> take(const starlark::Value& result) override {
    if (result.is_none()) return std::nullopt;
    Converted<T> whole = Target<T>::from_starlark(result);
    if (whole) {
      values.push_back(std::move(whole).value());
      return std::nullopt;
    }
    if (!result.is_list()) return ExpressionError::starlark_conversion(whole.error());
    const auto items = result.items();
    values.reserve(items.size());
    for (const starlark::Value& item : items) {
      if (item.is_none()) continue;
      Converted<T> one = Target<T>::from_starlark(item);
      if (!one) {
        values.clear();
        return ExpressionError::starlark_conversion(one.error());
      }
      values.push_back(std::move(one).value());
    }
    return std::nullopt;
  }
};

template <class T>
ExprResult<std::vector<T>> jmespath_buffered_values(const jmespath::Value& result);

// The values a JMESPath result yields for T, in order (none for null).
template <class T>
ExprResult<std::vector<T>> jmespath_result_values(const jmespath::Value& result) {
  std::vector<T> values;
  if (result.is_null()) return values;
  // A target may take a result that plainly reads as one value without buffering it
  // (`read_plain_jmespath`: the value its reader would give, or nothing).
  if constexpr (requires { Target<T>::read_plain_jmespath(result); }) {
    if (auto plain = Target<T>::read_plain_jmespath(result)) {
      values.push_back(std::move(*plain));
      return values;
    }
  }
  return jmespath_buffered_values<T>(result);
}

// The values of a JMESPath result other than null, read from its buffered form.
template <class T>
ExprResult<std::vector<T>> jmespath_buffered_values(const jmespath::Value& result) {
  std::vector<T> values;
  auto buffered = buffer_jmespath_result(result);
  if (!buffered) return buffered.take_error();
  const BufferedValue& found = buffered.value();
  if (auto one = Target<T>::read_one(found)) {
    if (one.value()) values.push_back(std::move(*one.value()));
    return values;
  }
  if (!found.is_sequence()) return Err{one_or_many_mismatch()};
  values.reserve(serialization::capped_reservation<T>(found.items().size()));
  for (const BufferedValue& item : found.items()) {
    auto entry = Target<T>::read_one(item);
    if (!entry) return Err{one_or_many_mismatch()};
    if (entry.value()) values.push_back(std::move(*entry.value()));
  }
  return values;
}

// The values one expression yields for T, in order.
template <class T>
ExprResult<std::vector<T>> compile_values(const Expression& expression, const ExpressionParams& params) {
  const ExpressionTiming timing;
  std::vector<T> values;
  switch (expression.kind) {
    case Expression::Kind::jmespath: {
      auto result = search_jmespath(expression.source, params);
      if (!result) return result.take_error();
      return jmespath_result_values<T>(result.value());
    }
    case Expression::Kind::starlark: {
      StarlarkValues<T> sink;
      if (auto error = evaluate_starlark(expression.source, params, sink)) return Err{std::move(*error)};
      return std::move(sink.values);
    }
    case Expression::Kind::special: {
      auto one = Target<T>::special(expression.special, params);
      if (!one) return one.take_error();
      values.push_back(std::move(one).value());
      return values;
    }
  }
  return values;
}

}  // namespace detail

// One value of T from an expression; none or several fail with "expected one value, found many".
template <class T>
ExprResult<T> compile_one(const Expression& expression, const ExpressionParams& params) {
  // A special yields exactly one value, and a JMESPath result the target reads plainly is one
  // value: either is taken as it comes, without a list around it.
  if (expression.kind == Expression::Kind::special) {
    const ExpressionTiming timing;
    return Target<T>::special(expression.special, params);
  }
  if constexpr (requires(const jmespath::Value& v) { Target<T>::read_plain_jmespath(v); }) {
    if (expression.kind == Expression::Kind::jmespath) {
      ExprResult<std::vector<T>> values{std::vector<T>{}};  // freed after the run, as below
      {
        const ExpressionTiming timing;
        auto result = detail::search_jmespath(expression.source, params);
        if (!result) return result.take_error();
        if (result.value().is_null()) return Err{ExpressionError::one_value_expected()};
        if (auto plain = Target<T>::read_plain_jmespath(result.value())) return ExprResult<T>(std::move(*plain));
        values = detail::jmespath_buffered_values<T>(result.value());
      }
      if (!values) return values.take_error();
      if (values.value().size() != 1) return Err{ExpressionError::one_value_expected()};
      return ExprResult<T>(std::move(values.value().front()));
    }
  }
  auto values = detail::compile_values<T>(expression, params);
  if (!values) return values.take_error();
  if (values.value().size() != 1) return Err{ExpressionError::one_value_expected()};
  // Moved straight into the result (std::vector<bool> hands out a proxy, converted on the way).
  return ExprResult<T>(std::move(values.value().front()));
}

// Every value of T an expression yields: one, or a list (possibly empty).
template <class T>
ExprResult<OneOrMany<T>> compile_one_or_many(const Expression& expression, const ExpressionParams& params) {
  auto values = detail::compile_values<T>(expression, params);
  if (!values) return values.take_error();
  if (values.value().size() == 1) return OneOrMany<T>(std::in_place_index<0>, T(std::move(values.value().front())));
  return OneOrMany<T>(std::in_place_index<1>, std::move(values).value());
}

// A plain value as it stands (nothing evaluated, also when it holds expressions deeper inside);
// an expression compiled to exactly one value.
template <class T>
ExprResult<T> compile_one(WithExpression<T> value, const ExpressionParams& params) {
  if (T* plain = value.plain()) return std::move(*plain);
  return compile_one<T>(*value.expression(), params);
}

// A plain value as one value; an expression compiled to any number of values.
template <class T>
ExprResult<OneOrMany<T>> compile_one_or_many(WithExpression<T> value, const ExpressionParams& params) {
  if (T* plain = value.plain()) return OneOrMany<T>(std::in_place_index<0>, std::move(*plain));
  return compile_one_or_many<T>(*value.expression(), params);
}

// What every target shares: one value read from a JMESPath result by the engine's JSON-road
// reader of an optional T (null absent, a some read through), and no special.
template <class T>
struct DefaultTarget {
  static serialization::ReadResult<JsonCarrier, std::optional<T>> read_one(const BufferedValue& value) {
    return serialization::Codec<std::optional<T>>::template read<JsonCarrier>(value);
  }
  static ExprResult<T> special(Special, const ExpressionParams&) { return Err{ExpressionError::special_unsupported()}; }
};

}  // namespace velmora::functions

namespace velmora::serialization {

template <class T>
struct Model<functions::OneOrMany<T>> {
  static constexpr auto description = untagged_union<functions::OneOrMany<T>>("OneOrMany");
};

}  // namespace velmora::serialization
