// Expressions as the model holds them: a one-key object whose key is "$jmespath" or
// "$starlark" with the expression's source text, or "$special" with the name of a special
// expression. Compiling and running them is the expression engine's business; this is how
// they are read and written.
#pragma once

#include <cstdint>
#include <string>

#include "serialization/enumeration.hpp"

namespace velmora::serialization {

enum class Special : std::uint8_t {
  input,
  output,
  task_output_l1_normalized,
  task_output_weighted_sum,
  input_items_output_length,
  input_items_optional_context_split,
  input_items_optional_context_merge,
};

template <>
struct Model<Special> {
  static constexpr auto description =
      enumeration<Special>("Special", "input", "output", "task_output_l1_normalized", "task_output_weighted_sum",
                           "input_items_output_length", "input_items_optional_context_split",
                           "input_items_optional_context_merge");
};

struct Expression {
  enum class Kind : std::uint8_t { jmespath, starlark, special };
  static constexpr std::string_view kKeys[] = {"$jmespath", "$starlark", "$special"};

  Kind kind = Kind::jmespath;
  std::string source;          // the JMESPath or Starlark source
  Special special = Special::input;

  static Expression jmespath(std::string source) { return {Kind::jmespath, std::move(source), Special::input}; }
  static Expression starlark(std::string source) { return {Kind::starlark, std::move(source), Special::input}; }
  static Expression of_special(Special special) { return {Kind::special, {}, special}; }
  friend bool operator==(const Expression&, const Expression&) = default;
};

// Writes the expression's compact JSON object: {"$jmespath":"..."}, {"$starlark":"..."} or
// {"$special":"name"}.
void write_json(std::string& out, const Expression& expression);

// Read from a buffered value: a text names a variant without its payload and so fails
// ("invalid type: unit variant, expected newtype variant"); a one-key map gives the variant
// and its payload: a text for "$jmespath" and "$starlark", a `Special` (name or one-key map)
// for "$special". From Python: a one-key mapping with a str key; the payload a str or a
// `Special`. Written as a one-key dict.
template <>
struct Codec<Expression> {
  template <class C>
  static ReadResult<C, Expression> read(const BufferedValue& value) {
    return read_value<C, false>(value);
  }
  template <class C>
  static ReadResult<C, Expression> take(BufferedValue& value) {
    return read_value<C, true>(value);
  }

  static PyResult<Expression> from_python(PyObject* object) {
    auto member = read_named_member_from_python(object, Expression::kKeys);
    if (!member) return member.take_error();
    if (!member->value) return Err{ConversionError::message(std::string(kUnitVariant))};
    const auto kind = static_cast<Expression::Kind>(member->index);
    if (kind == Expression::Kind::special) {
      auto special = Codec<Special>::from_python(member->value.get());
      if (!special) return special.take_error();
      return Expression::of_special(special.value());
    }
    auto source = read_string_from_python(member->value.get());
    if (!source) return source.take_error();
    return Expression{kind, std::move(source).value(), Special::input};
  }

  static PyResult<PyRef> to_python(const Expression& expression) {
    PyRef dict = new_dict();
    PyRef payload = expression.kind == Expression::Kind::special ? Codec<Special>::to_python(expression.special).value()
                                                                 : write_text(expression.source);
    PyStatus status = set_item(dict.get(), Expression::kKeys[static_cast<std::size_t>(expression.kind)],
                               std::move(payload));
    if (!status) return status.take_error();
    return dict;
  }

 private:
  static constexpr std::string_view kUnitVariant = "invalid type: unit variant, expected newtype variant";

  template <class C, bool Owned>
  static ReadResult<C, Expression> read_value(Source<Owned> value) {
    auto named = read_variant_name<C, Owned>(value, Expression::kKeys);
    if (!named) return named.take_error();
    if (!named->payload) return fail<C>(std::string(kUnitVariant));
    const auto kind = static_cast<Expression::Kind>(named->index);
    if (kind == Expression::Kind::special) {
      auto special = read_with<Codec<Special>, C, Owned>(*named->payload);
      if (!special) return special.take_error();
      return Expression::of_special(special.value());
    }
    auto source = read_with<Codec<std::string>, C, Owned>(*named->payload);
    if (!source) return source.take_error();
    return Expression{kind, std::move(source).value(), Special::input};
  }
};

}  // namespace velmora::serialization
