// Task outputs: the output of one task of a function execution and the `output` that
// function expressions see. An untagged union of four forms, tried in this order:
// a number, a list of numbers, a list of lists of numbers, and the error form
// {"error": any JSON value}. Numbers are fixed-point decimals.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <velmora/jmespath/value.hpp>

#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/json_value.hpp"

namespace velmora::serialization {

// The error form: one field `error` holding any JSON value, read from maps only.
struct TaskOutputError {
  json::Value error;
  friend bool operator==(const TaskOutputError&, const TaskOutputError&) = default;
};

struct TaskOutputOwned : std::variant<Decimal, std::vector<Decimal>, std::vector<std::vector<Decimal>>, TaskOutputError> {
  using variant::variant;
  enum class Form { number, list, lists, error };
  Form form() const { return static_cast<Form>(index()); }
};

template <>
struct Model<TaskOutputError> {
  static constexpr auto description =
      struct_variant<TaskOutputError>("TaskOutputOwned::Err", field("error", &TaskOutputError::error))
          .without_sequence_form();
};

// The list members name what they expect: a value that is no sequence is "an array of
// numbers" for the first, "an array of arrays of numbers" for the second, whose items are read
// as the first.
struct DecimalsExpected {
  static constexpr std::string_view text = "an array of numbers";
};
struct DecimalListsExpected {
  static constexpr std::string_view text = "an array of arrays of numbers";
};
using DecimalListCodec = ListCodec<Decimal, DecimalsExpected>;
using DecimalListsCodec = ListCodec<std::vector<Decimal>, DecimalListsExpected, DecimalListCodec>;

template <>
struct Model<TaskOutputOwned> {
  static constexpr auto description = untagged_union<TaskOutputOwned>("TaskOutputOwned");
  template <std::size_t I>
  using member_codec = std::tuple_element_t<
      I, std::tuple<Codec<Decimal>, DecimalListCodec, DecimalListsCodec, Codec<TaskOutputError>>>;
};

// Appends the canonical JSON of a task output: numbers as floats from the decimal's float
// conversion ("3.0", "1e+16"), lists compact, the error form as {"error":value}.
void write_json(std::string& out, const TaskOutputOwned& output);

// The task output as a JMESPath value: numbers as floats, lists as arrays, the error form as
// the object {"error": value}.
jmespath::Value to_jmespath_value(const TaskOutputOwned& output);
jmespath::Value to_jmespath_value(const json::Value& value);

}  // namespace velmora::serialization
