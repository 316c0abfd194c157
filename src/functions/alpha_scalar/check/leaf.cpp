/*
 * Checks whether an alpha scalar leaf function is fit for use. Beyond the description,
 * example-input and task-count checks, every task needs at least two responses before anything is
 * compiled. The converted function is compiled over each example input. Each vector completion's
 * output expression is probed once per distinct response count, and the canonical text and media
 * kinds of every compiled completion are recorded. Afterwards, tasks whose compiled form never
 * varied give AS19, and declared media kinds are compared with those used.
 */
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "functions/alpha_scalar/check/check.hpp"
#include "functions/alpha_scalar/convert.hpp"
#include "functions/check/alpha_frame.hpp"
#include "functions/check/compile_and_validate.hpp"
#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/check/task_checks.hpp"
#include "serialization/canonical_form.hpp"

namespace velmora::functions::alpha_scalar {

namespace {

namespace ft = function_task;
using check::CheckResult;

// One variant of a compiled completion: its messages, responses and output expression as
// canonical JSON. Two inputs that compile a task alike give the same text.
std::string task_text(const ft::VectorCompletion& task) {
  std::string out;
  serialization::write_canonical(out, task);
  return out;
}

}  // namespace

CheckResult check_leaf(const RemoteFunction& function, std::optional<std::uint64_t> seed) {
  const auto* leaf = std::get_if<LeafFunction>(&function);
  if (!leaf) return "AS01: Expected alpha.scalar.leaf.function, got alpha.scalar.branch.function";
  if (CheckResult failure = check::check_description(leaf->description)) return failure;
  const std::uint64_t count = check::example_input_count(InputSchema(leaf->input_schema));
  if (CheckResult failure = check::check_example_input_count(count)) return failure;
  if (leaf->tasks.empty()) return "AS03: Functions must have at least one task";
  for (std::size_t j = 0; j < leaf->tasks.size(); ++j) {
    // Reads each task as a vector completion; std::get throws if a task holds any other
    // alternative.
    const std::size_t responses = std::get<VectorCompletionTaskExpression>(leaf->tasks[j]).responses.size();
    if (responses < 2) {
      return "AS10: Task [" + std::to_string(j) + "]: responses must have at least 2 responses, found " +
             std::to_string(responses);
    }
  }

  // Response counts are checked on the alpha form, so a short response list is reported before any
  // compilation.
  const Function converted(to_remote_function(function));
  const std::size_t tasks = leaf->tasks.size();
  std::vector<std::unordered_set<std::string>> variants(tasks);
  std::vector<bool> skipped(tasks, false);
  // Keyed by task and response count, so a task is probed again whenever it compiles to a new
  // count. For example, 2 responses on one input and 3 on another give two probes.
  std::set<std::pair<std::size_t, std::size_t>> probed;
  check::Modalities declared, used;
  // Declared media kinds come from the schema once, while `used` grows over every compiled
  // completion.
  check::collect_modalities(*converted.input_schema(), declared);
  check::AlphaGenerators generators = check::alpha_generators(seed);
  std::uint64_t passed = 0;

  CheckResult failure = check::for_each_example_input(
      *converted.input_schema(), "AS18", std::move(generators.b),
      [&](const InputValue& input, const std::string& text) -> CheckResult {
        // Leaf tasks call no children, so no children map is passed.
        auto compiled = check::compile_and_validate(converted, input, text, nullptr);
        if (!compiled) return std::move(compiled.error());
        ++passed;
        const check::CompiledTasks& entries = compiled.value();
        for (std::size_t j = 0; j < entries.size(); ++j) {
          const auto* task = std::get_if<FunctionTask>(&entries[j]);
          // Entries that were skipped or are not vector completions are not probed.
          const auto* completion = task ? std::get_if<ft::VectorCompletion>(task) : nullptr;
          if (!completion) continue;
          const std::size_t n = completion->responses.size();
          // emplace reports false for an already-seen (task, count) pair, so that pair is skipped.
          if (!probed.emplace(j, n).second) continue;
          if (CheckResult probe = check::check_scalar_output_expression(
                  j, {check::RawForm::Kind::vector, n}, check::output_evaluation(*task, input))) {
            return probe;
          }
        }
        for (std::size_t j = 0; j < entries.size(); ++j) {
          if (entries[j].index() == 0) {
            skipped[j] = true;
          } else if (const auto* task = std::get_if<FunctionTask>(&entries[j])) {
            if (const auto* completion = std::get_if<ft::VectorCompletion>(task)) {
              // Equal canonical texts collapse, so the set counts distinct compiled forms of task
              // j.
              variants[j].insert(task_text(*completion));
              // Only completions that actually compiled contribute to the media kinds seen as
              // used.
              check::collect_task_modalities(*task, used);
            }
          }
        }
        return std::nullopt;
      });
  if (failure) return failure;

  // With fewer than two compiled inputs, fixed parameters cannot be told apart, so AS19 is not
  // checked.
  if (passed >= 2) {
    for (std::size_t j = 0; j < tasks; ++j) {
      // For example, a completion that compiles to the same text on every input and is never
      // skipped has 1 variant, and 1 < 2 gives AS19.
      if (variants[j].size() + (skipped[j] ? 1 : 0) < 2) {
        return "AS19: Task [" + std::to_string(j) +
               "]: task has fixed parameters — messages, tools, and/or responses must be derived from the parent "
               "input, otherwise the score is useless";
      }
    }
  }
  // Runs last, after every example input has added its media kinds to `used`.
  return check::check_modalities(declared, used, "AS20");
}

}  // namespace velmora::functions::alpha_scalar
