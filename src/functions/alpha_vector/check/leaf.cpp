/*
 * Checks an alpha vector leaf function. After the structural checks, it converts the function to a
 * regular vector function. Each drawn example input then goes through field checks, compilation, a
 * one-off output-expression probe per task shape and merged-input validation. Along the way it
 * records each task's responses position by position and notes whether any input gave a task two
 * different responses. These records decide AV16 and AV17 once at least two inputs have passed,
 * and the media check AV18 runs last.
 */
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/completions/message/rich_content.hpp"
#include "functions/alpha_vector/check/check.hpp"
#include "functions/alpha_vector/convert.hpp"
#include "functions/check/alpha_frame.hpp"
#include "functions/check/compile_and_validate.hpp"
#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/check/task_checks.hpp"
#include "functions/compile.hpp"
#include "functions/compile_tasks.hpp"

namespace velmora::functions::alpha_vector {

namespace {

namespace ft = function_task;
using check::CheckResult;

// Serialised JSON is the comparison key: two responses count as the same only when their texts
// match exactly.
std::string response_text(const msg::RichContent& response) {
  std::string out;
  msg::write_json(out, response);
  return out;
}

// What one response position of a task showed over the example inputs.
struct ResponseRecord {
  // Number of passed example inputs whose compiled task had a response at this position.
  std::uint64_t occurrences = 0;
  std::unordered_set<std::string> texts;
};

// In the field order of MergedInputCodes: split failed, split returned none, merge failed, merge
// returned none.
constexpr check::MergedInputCodes kMergedInputCodes{"AV09", "AV10", "AV11", "AV12"};

}  // namespace

CheckResult check_leaf(const RemoteFunction& function, std::optional<std::uint64_t> seed) {
  const auto* leaf = std::get_if<LeafFunction>(&function);
  if (!leaf) return "AV01: Expected alpha.vector.leaf.function, got alpha.vector.branch.function";
  if (CheckResult failure = check::check_description(leaf->description)) return failure;
  const std::uint64_t count = check::example_input_count(to_input_schema(leaf->input_schema));
  if (CheckResult failure = check::check_example_input_count(count)) return failure;
  if (leaf->tasks.empty()) return "AV03: Functions must have at least one task";

  const Function converted(to_remote_function(function));
  const std::size_t tasks = leaf->tasks.size();
  // Ordered, so that of several fixed positions the first is named.
  std::vector<std::map<std::size_t, ResponseRecord>> records(tasks);
  std::vector<bool> differ(tasks, false);
  std::vector<bool> skipped(tasks, false);
  // Pairs of task index and response count already probed, so each shape of a task's completion is
  // probed once.
  std::set<std::pair<std::size_t, std::size_t>> probed;
  check::Modalities declared, used;
  check::collect_modalities(*converted.input_schema(), declared);
  const check::VectorFieldChecks fields(check::VectorFieldsValidation{
      *converted.input_schema(), *converted.output_length(), *converted.input_split(), *converted.input_merge()});
  // A feeds the field checks and the merged-input subsets; B is moved into the example-input loop,
  // so the two streams stay separate.
  check::AlphaGenerators generators = check::alpha_generators(seed);
  std::uint64_t passed = 0;

  CheckResult failure = check::for_each_example_input(
      *converted.input_schema(), "AV15", std::move(generators.b),
      [&](const InputValue& input, const std::string& text) -> CheckResult {
        if (CheckResult field_failure = fields.check_input(text, input, generators.a)) return field_failure;
        auto compiled = check::compile_and_validate(converted, input, text, nullptr);
        if (!compiled) return std::move(compiled.error());
        ++passed;
        const check::CompiledTasks& entries = compiled.value();
        for (std::size_t j = 0; j < entries.size(); ++j) {
          const auto* task = std::get_if<FunctionTask>(&entries[j]);
          const auto* completion = task ? std::get_if<ft::VectorCompletion>(task) : nullptr;
          if (!completion) continue;
          const std::size_t n = completion->responses.size();
          // emplace reports false for a pair already seen: task 1 with 3 responses is probed on
          // the first input giving it 3 responses and not again.
          if (!probed.emplace(j, n).second) continue;
          auto length = compile_output_length(converted, input);
          // 0 when the length fails to compile or gives none; the probe then has no element to
          // judge and reports nothing.
          const std::uint64_t l = length && length.value() ? *length.value() : 0;
          if (CheckResult probe = check::check_vector_output_expression(
                  j, {check::RawForm::Kind::vector, n}, l, check::output_evaluation(*task, input))) {
            return probe;
          }
        }
        for (std::size_t j = 0; j < entries.size(); ++j) {
          // An entry holding the variant's first alternative marks the task as skipped. Its skip
          // then adds one to both counts in AV16, which can never fail, and it exempts the task
          // from AV17.
          if (entries[j].index() == 0) {
            skipped[j] = true;
            continue;
          }
          const auto* task = std::get_if<FunctionTask>(&entries[j]);
          const auto* completion = task ? std::get_if<ft::VectorCompletion>(task) : nullptr;
          if (!completion) continue;
          check::collect_task_modalities(*task, used);
          std::vector<std::string> texts;
          texts.reserve(completion->responses.size());
          for (std::size_t k = 0; k < completion->responses.size(); ++k) {
            texts.push_back(response_text(completion->responses[k]));
            ResponseRecord& record = records[j][k];
            ++record.occurrences;
            record.texts.insert(texts.back());
          }
          // differ[j] latches: once any input gives a task a response unlike its first, later
          // inputs are not compared. A task with fewer than two responses never sets it.
          if (!differ[j] && texts.size() >= 2) {
            for (std::size_t k = 1; k < texts.size() && !differ[j]; ++k) differ[j] = texts[k] != texts[0];
          }
        }
        return check::validate_merged_inputs(converted, input, text, nullptr, generators.a, kMergedInputCodes);
      });
  if (failure) return failure;

  // With fewer than two passed inputs, nothing can be shown to stay fixed, so AV16 and AV17 are
  // not judged.
  if (passed >= 2) {
    for (std::size_t j = 0; j < tasks; ++j) {
      const std::uint64_t s = skipped[j] ? 1 : 0;
      for (const auto& [k, record] : records[j]) {
        // Example: position 2 seen on 5 inputs with one distinct text fails; with two distinct
        // texts, or seen only once, it passes.
        if (record.occurrences + s >= 2 && record.texts.size() + s < 2) {
          return "AV16: Task [" + std::to_string(j) + "]: response at index " + std::to_string(k) +
                 " is a fixed value — responses must be derived from an array in the input";
        }
      }
    }
    for (std::size_t j = 0; j < tasks; ++j) {
      // Also fails a task that never compiled to a vector completion, since its flag was never
      // set.
      if (!differ[j] && !skipped[j]) {
        return "AV17: Task [" + std::to_string(j) +
               "]: all responses are equal to each other for every example input — rankings are useless if every "
               "item is the same";
      }
    }
  }
  // Reached only when every example input passed; the kinds declared by the converted schema must
  // have been gathered from the compiled tasks.
  return check::check_modalities(declared, used, "AV18");
}

}  // namespace velmora::functions::alpha_vector
