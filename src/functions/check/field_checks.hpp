// The field checks: whether a function's input side holds together before any task is looked
// at. `check_scalar_fields` asks that the input schema yields enough example inputs;
// `check_vector_fields` also runs a vector function's `output_length`, `input_split` and
// `input_merge` over every example input and checks that they agree with each other.
//
// Both draw every example input of a count up to 2^20 and 10,000 of a larger one
// (`example_draws`, example_inputs.hpp), and end with an interrupt when a signal handler
// raises between inputs (example_loop.hpp). A check given no seed keys a fresh generator from
// operating-system entropy, so two calls may try different inputs; a seed makes every draw
// reproducible.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/random/chacha.hpp>

#include "functions/check/check_result.hpp"
#include "functions/input_schema.hpp"
#include "functions/input_value.hpp"

namespace velmora::functions::check {

// The argument of `check_scalar_fields`.
struct ScalarFieldsValidation {
  InputSchema input_schema;
};

// The argument of `check_vector_fields`.
struct VectorFieldsValidation {
  InputSchema input_schema;
  Expression output_length;
  Expression input_split;
  Expression input_merge;
};

// "QI01: ..." when the schema's example-input count is below 2.
CheckResult check_example_input_count(std::uint64_t count);

// A generator from the seed (64-bit seeding), or keyed from operating-system entropy.
random::ChaCha12Rng check_generator(std::optional<std::uint64_t> seed);

CheckResult check_scalar_fields(const ScalarFieldsValidation& fields, std::optional<std::uint64_t> seed);
CheckResult check_vector_fields(const VectorFieldsValidation& fields, std::optional<std::uint64_t> seed);

// The checks of one example input over the function the fields make (no description, no
// tasks), each input named by its JSON text in every message: the output length is at least 2
// and equals the number of split parts, every part has length 1, merging all parts gives the
// input back with its length, and merging subsets of the parts (drawn with `rng`) gives inputs
// of the subset's length within the schema's array bounds.
class VectorFieldChecks {
 public:
  explicit VectorFieldChecks(const VectorFieldsValidation& fields);
  ~VectorFieldChecks();
  CheckResult check_input(const std::string& input_text, const InputValue& input, random::ChaCha12Rng& rng) const;

 private:
  struct Function;
  std::unique_ptr<const Function> function_;
};

// `count` subsets of 0 .. n-1 (none when n <= 1): for each, a size uniform in [2, n], the
// indexes shuffled from the last position down, the first `size` of them sorted.
std::vector<std::vector<std::uint64_t>> random_index_subsets(std::uint64_t n, std::uint64_t count,
                                                             random::ChaCha12Rng& rng);
// "[0, 2, 3]".
std::string subset_text(const std::vector<std::uint64_t>& subset);

// Whether `value` keeps the `minItems` and `maxItems` of the arrays `schema` describes, through
// the object properties and array items present in it: "VF23: ..." or "VF24: ..." naming the
// array by its path below `path` ("root.items[2]"). Other pairings pass.
CheckResult check_array_bounds(const InputValue& value, const InputSchema& schema, std::string path);

// Structural equality: objects in any key order, numbers by IEEE equality (NaN never equal), an
// integer never equal to a number.
bool input_values_equal(const InputValue& a, const InputValue& b);

// The compact JSON text of an input value.
std::string input_json(const InputValue& value);

}  // namespace velmora::functions::check

namespace velmora::serialization {

template <>
struct Model<functions::check::ScalarFieldsValidation> {
  using T = functions::check::ScalarFieldsValidation;
  static constexpr auto description =
      record<T>("ScalarFieldsValidation", field("input_schema", &T::input_schema)).without_sequence_form();
};

template <>
struct Model<functions::check::VectorFieldsValidation> {
  using T = functions::check::VectorFieldsValidation;
  static constexpr auto description =
      record<T>("VectorFieldsValidation", field("input_schema", &T::input_schema),
                field("output_length", &T::output_length), field("input_split", &T::input_split),
                field("input_merge", &T::input_merge))
          .without_sequence_form();
};

}  // namespace velmora::serialization
