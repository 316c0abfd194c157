/*
 * Implements the input-side field checks and the pieces vector checks build on: an example-input
 * count gate, a generator from an optional seed, random index subsets, a walk of a value against
 * its schema's array bounds, structural equality and JSON text. `check_scalar_fields` rejects a
 * schema with fewer than 2 example inputs before any generator is made, then draws through
 * `draw_example_inputs` with a step that always passes, so only a failed draw or an interrupt can
 * fail it. The bounds walk shares one path string across its recursion, growing and truncating it
 * around each child.
 */
#include "functions/check/field_checks.hpp"

#include <algorithm>
#include <numeric>

#include <velmora/random/draws.hpp>

#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/check/example_loop.hpp"

namespace velmora::functions::check {

CheckResult check_example_input_count(std::uint64_t count) {
  // Counts 0 and 1 fail, so "got 1" is reported for a single-input schema.
  if (count >= 2) return std::nullopt;
  return "QI01: input_schema must produce at least 2 distinct example inputs, got " + std::to_string(count);
}

random::ChaCha12Rng check_generator(std::optional<std::uint64_t> seed) {
  // The same seed yields the same sequence of draws.
  return seed ? random::ChaCha12Rng::seed_from_u64(*seed) : random::ChaCha12Rng::from_os_rng();
}

CheckResult check_scalar_fields(const ScalarFieldsValidation& fields, std::optional<std::uint64_t> seed) {
  const std::uint64_t count = example_input_count(fields.input_schema);
  if (CheckResult failure = check_example_input_count(count)) return failure;
  // The count is checked first, so a too-small schema never reaches entropy seeding.
  ExampleInputs inputs(fields.input_schema, check_generator(seed));
  // Only drawing is checked here: an input weighs its values and one unit.
  return draw_example_inputs(inputs, "SF01", 1, [](const InputValue&) -> CheckResult { return std::nullopt; });
}

std::vector<std::vector<std::uint64_t>> random_index_subsets(std::uint64_t n, std::uint64_t count,
                                                             random::ChaCha12Rng& rng) {
  std::vector<std::vector<std::uint64_t>> out;
  // With n <= 1 the size range [2, n] would be empty, so no subset is drawn.
  if (n <= 1) return out;
  std::vector<std::uint64_t> indexes(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto size = random::uniform_int<std::uint64_t>(rng, 2, n);
    // The buffer is reused, so it is reset to 0 .. n-1 before every shuffle.
    std::iota(indexes.begin(), indexes.end(), std::uint64_t{0});
    random::shuffle(rng, indexes);
    // The size never exceeds n, so the slice fits: n = 4, size 3, shuffled [2, 0, 3, 1] gives [2,
    // 0, 3], sorted to [0, 2, 3].
    std::vector<std::uint64_t> subset(indexes.begin(), indexes.begin() + static_cast<std::ptrdiff_t>(size));
    std::ranges::sort(subset);
    subset.erase(std::unique(subset.begin(), subset.end()), subset.end());
    if (subset.size() >= 2) out.push_back(std::move(subset));
  }
  return out;
}

std::string subset_text(const std::vector<std::uint64_t>& subset) {
  std::string out = "[";
  for (std::size_t i = 0; i < subset.size(); ++i) {
    // The separator goes before every element but the first; an empty subset gives "[]".
    if (i) out += ", ";
    out += std::to_string(subset[i]);
  }
  return out + "]";
}

namespace {

// `path` grows and shrinks with the walk; a failure names it as it stands.
CheckResult array_bounds(const InputValue& value, const InputSchema& schema, std::string& path) {
  if (const auto* object_schema = std::get_if<ObjectInputSchema>(&schema)) {
    const InputValue::Object* object = value.object();
    // A value whose kind does not match its schema passes here.
    if (!object) return std::nullopt;
    for (const auto& property : object_schema->properties) {
      const InputValue* entry = object->find(property.key);
      // Absent properties are skipped, so optional fields need not be present.
      if (!entry) continue;
      const std::size_t mark = path.size();
      path.append(".").append(property.key);
      if (CheckResult failure = array_bounds(*entry, property.value, path)) return failure;
      // Restoring the mark gives the next sibling a clean path; a failure returns before this,
      // leaving the failing path in the message.
      path.resize(mark);
    }
    return std::nullopt;
  }
  if (const auto* array_schema = std::get_if<ArrayInputSchema>(&schema)) {
    const InputValue::Array* array = value.array();
    if (!array) return std::nullopt;
    const std::uint64_t length = array->size();
    // Each bound is checked only when set: length 1 with min_items 2 gives "VF23: root.items:
    // array has 1 items but min_items is 2".
    if (array_schema->min_items && length < *array_schema->min_items) {
      return "VF23: " + path + ": array has " + std::to_string(length) + " items but min_items is " +
             std::to_string(*array_schema->min_items);
    }
    if (array_schema->max_items && length > *array_schema->max_items) {
      return "VF24: " + path + ": array has " + std::to_string(length) + " items but max_items is " +
             std::to_string(*array_schema->max_items);
    }
    // Elements are walked only after the array's own length passes, and the first failing element
    // ends the walk.
    for (std::size_t i = 0; i < array->size(); ++i) {
      const std::size_t mark = path.size();
      path.append("[").append(std::to_string(i)).append("]");
      if (CheckResult failure = array_bounds((*array)[i], *array_schema->items, path)) return failure;
      path.resize(mark);
    }
  }
  return std::nullopt;
}

}  // namespace

// The path is taken by value, so the walk's appends never touch the caller's string.
CheckResult check_array_bounds(const InputValue& value, const InputSchema& schema, std::string path) {
  return array_bounds(value, schema, path);
}

bool input_values_equal(const InputValue& a, const InputValue& b) {
  // Differing kinds are unequal, so integer 1 and number 1.0 differ.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case InputValue::Kind::content_part: return *a.content_part() == *b.content_part();
    case InputValue::Kind::object: {
      const InputValue::Object& x = *a.object();
      const InputValue::Object& y = *b.object();
      // Equal sizes plus every key of x found with an equal value in y.
      if (x.size() != y.size()) return false;
      for (const auto& entry : x) {
        const InputValue* other = y.find(entry.key);
        if (!other || !input_values_equal(entry.value, *other)) return false;
      }
      return true;
    }
    case InputValue::Kind::array: {
      const InputValue::Array& x = *a.array();
      const InputValue::Array& y = *b.array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!input_values_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case InputValue::Kind::string: return *a.string() == *b.string();
    case InputValue::Kind::integer: return std::get<std::int64_t>(a) == std::get<std::int64_t>(b);
    // Plain double comparison: NaN never equals itself, and 0.0 equals -0.0.
    case InputValue::Kind::number: return std::get<double>(a) == std::get<double>(b);
    case InputValue::Kind::boolean: return std::get<bool>(a) == std::get<bool>(b);
  }
  return false;
}

std::string input_json(const InputValue& value) {
  std::string out;
  // The JSON text is appended to the empty string.
  value.write_json(out);
  return out;
}

}  // namespace velmora::functions::check
