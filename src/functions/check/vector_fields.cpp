// The vector field check: a vector function's `output_length`, `input_split` and
// `input_merge` run over each example input and must agree with each other.
#include <algorithm>

#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/check/expression_failure.hpp"
#include "functions/check/field_checks.hpp"
#include "functions/check/example_loop.hpp"
#include "functions/compile.hpp"

namespace velmora::functions::check {

namespace {


// Builds the sub-list of `parts` at the given indices, in the order the subset lists them. Each
// index must be below `parts.size()`; `run` prepends {0, 1} only when there are at least 3 parts.
std::vector<InputValue> select(const std::vector<InputValue>& parts, const std::vector<std::uint64_t>& subset) {
  std::vector<InputValue> out;
  out.reserve(subset.size());
  for (const std::uint64_t i : subset) out.push_back(parts[static_cast<std::size_t>(i)]);
  return out;
}

// Runs the whole chain of checks for one example input and stops at the first failure, which is
// tagged with a code from VF01 to VF21. It holds references to the function and the input, so it
// must not outlive them; `check_input` builds it and runs it in one expression.
class InputChecks {
 public:
  InputChecks(const Function& function, const std::string& text, const InputValue& input)
      : function_(function), input_(input), prefix_("Input " + text + ": ") {}

  // Returns `std::nullopt` when every step passes. The steps depend on each other: `k` from step 1
  // bounds the split and merge checks, and `parts` from step 2 feeds steps 3 to 5.
  CheckResult run(random::ChaCha12Rng& rng) {
    // 1. Output length.
    auto length = compile_output_length(function_, input_);
    if (!length) return failed("VF01", "output_length compilation failed: ", std::move(length.error()));
    if (!length.value()) return coded("VF02", "output_length returned None (not a vector function?)");
    const std::uint64_t k = *length.value();
    // A length of 1 (or 0) fails here, because a vector function needs at least two items to
    // split.
    if (k < 2) {
      return coded("VF03", "output_length must be > 1 for vector functions, got " + std::to_string(k) +
                               ". Try setting `minItems` to 2 in the `input_schema`.");
    }
    // 2. Split.
    auto split = compile_input_split(function_, input_);
    if (!split) return failed("VF04", "input_split compilation failed: ", std::move(split.error()));
    if (!split.value()) return coded("VF05", "input_split returned None");
    const std::vector<InputValue>& parts = *split.value();
    // For example, a `k` of 3 with a split of 2 elements fails with VF06.
    if (parts.size() != k) {
      return coded("VF06", "input_split produced " + std::to_string(parts.size()) + " elements but output_length is " +
                               std::to_string(k));
    }
    // 3. Each part has length 1.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string index = "[" + std::to_string(i) + "]";
      auto c = compile_output_length(function_, parts[i]);
      if (!c) return failed("VF07", "output_length failed for split " + index + ": ", std::move(c.error()));
      if (!c.value()) return coded("VF08", "output_length returned None for split " + index);
      // Each split part must itself read as a vector input with exactly one item.
      if (*c.value() != 1) {
        return coded("VF09", "split " + index + " output_length must be 1, got " + std::to_string(*c.value()) +
                                 ".\n\nSplit: " + input_json(parts[i]));
      }
    }
    // 4. All parts merged give the input back.
    auto merged = compile_input_merge(function_, parts);
    if (!merged) return failed("VF10", "input_merge compilation failed: ", std::move(merged.error()));
    if (!merged.value()) return coded("VF11", "input_merge returned None");
    // Merging every part, in split order, must rebuild the original input exactly.
    if (!input_values_equal(*merged.value(), input_)) {
      return coded("VF12", "merged input does not match original.\n\nOriginal: " + input_json(input_) +
                               "\n\nMerged: " + input_json(*merged.value()));
    }
    // The length is evaluated again on the merged value rather than reusing `k`.
    auto merged_length = compile_output_length(function_, *merged.value());
    if (!merged_length) {
      return failed("VF13", "output_length failed for merged input: ", std::move(merged_length.error()));
    }
    if (!merged_length.value()) return coded("VF14", "output_length returned None for merged input");
    if (*merged_length.value() != k) {
      return coded("VF15", "merged output_length (" + std::to_string(*merged_length.value()) +
                               ") != original output_length (" + std::to_string(k) + ")");
    }
    // 5. Subsets: [0, 1] first when there are at least 3 parts, then 5 drawn ones.
    auto subsets = random_index_subsets(parts.size(), 5, rng);
    // With 4 parts, the subsets checked are {0, 1} and then the five drawn ones. With exactly 2
    // parts, {0, 1} would be the whole input, which step 4 already covered.
    if (parts.size() >= 3) subsets.insert(subsets.begin(), {0, 1});
    for (const auto& subset : subsets) {
      const std::string s = subset_text(subset);
      auto part_merge = compile_input_merge(function_, select(parts, subset));
      if (!part_merge) return failed("VF16", "input_merge failed for subset " + s + ": ", std::move(part_merge.error()));
      if (!part_merge.value()) return coded("VF17", "input_merge returned None for subset " + s);
      auto c = compile_output_length(function_, *part_merge.value());
      if (!c) return failed("VF18", "output_length failed for merged subset " + s + ": ", std::move(c.error()));
      if (!c.value()) return coded("VF19", "output_length returned None for merged subset " + s);
      // A merge of 3 chosen parts must report an output length of 3.
      if (*c.value() != subset.size()) {
        return coded("VF20", "merged subset " + s + " output_length is " + std::to_string(*c.value()) + ", expected " +
                                 std::to_string(subset.size()));
      }
      // The merged subset is also checked against the function's input schema from the root path.
      // A failure is wrapped with VF21 and this input's prefix.
      if (CheckResult bounds = check_array_bounds(*part_merge.value(), *function_.input_schema(), "root")) {
        return std::move(*bounds).quoted("VF21: " + prefix_ + "merged subset " + s + " violates input_schema: ");
      }
    }
    return std::nullopt;
  }

 private:
  // Failure text is the code, then "Input <json>: ", then the message.
  CheckFailure coded(const char* code, const std::string& text) const { return std::string(code) + ": " + prefix_ + text; }
  // Wraps an expression error, quoting it under the code, the input prefix and the text.
  CheckFailure failed(const char* code, const std::string& text, ExpressionError error) const {
    return expression_failure(std::move(error)).quoted(std::string(code) + ": " + prefix_ + text);
  }

  const Function& function_;
  const InputValue& input_;
  // Built once per input, so every failure message names the input it came from.
  const std::string prefix_;
};

}  // namespace

// Defined here, where it is complete. This is why the destructor at 119 is defaulted in this file
// rather than where the `unique_ptr` member is declared.
struct VectorFieldChecks::Function : functions::Function {
  using functions::Function::Function;
};

// Wraps the fields in a remote vector function. It carries only the input schema, output length,
// split and merge, and leaves the other members empty.
VectorFieldChecks::VectorFieldChecks(const VectorFieldsValidation& fields)
    : function_(std::make_unique<const Function>(RemoteFunction(RemoteVectorFunction{
          {}, fields.input_schema, {}, fields.output_length, fields.input_split, fields.input_merge}))) {}

VectorFieldChecks::~VectorFieldChecks() = default;

// Const, so one `VectorFieldChecks` can check many inputs. The shared `rng` advances with each
// call.
CheckResult VectorFieldChecks::check_input(const std::string& input_text, const InputValue& input,
                                           random::ChaCha12Rng& rng) const {
  return InputChecks(*function_, input_text, input).run(rng);
}

CheckResult check_vector_fields(const VectorFieldsValidation& fields, std::optional<std::uint64_t> seed) {
  const std::uint64_t count = example_input_count(fields.input_schema);
  // The example-input count is checked before any function is built or any input is drawn.
  if (CheckResult failure = check_example_input_count(count)) return failure;
  const VectorFieldChecks checks(fields);
  // Example inputs draw from a child of this generator, while the subset draws in `run` use the
  // generator itself.
  random::ChaCha12Rng subsets = check_generator(seed);
  ExampleInputs inputs(fields.input_schema, subsets.child());
  // Each drawn input is checked with its JSON text as the message prefix. VF22 and
  // `kExampleCheckUnits` are handed to the loop.
  return draw_example_inputs(inputs, "VF22", kExampleCheckUnits, [&](const InputValue& input) {
    return checks.check_input(input_json(input), input, subsets);
  });
}

}  // namespace velmora::functions::check
