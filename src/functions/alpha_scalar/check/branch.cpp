/*
 * Checks whether an alpha scalar branch function is fit for use, returning the first problem as a
 * coded text or nothing. It first checks the description, the number of example inputs the schema
 * supplies, and that there is at least one task. It then converts the function to its regular form
 * and compiles it over each generated example input. For each input, every task's output
 * expression is probed once, and each task's input text, or the fact that it was skipped, is
 * recorded. Tasks whose input never varied are reported next, and placeholder fields are checked
 * last.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include "functions/alpha_scalar/check/check.hpp"
#include "functions/alpha_scalar/convert.hpp"
#include "functions/check/alpha_frame.hpp"
#include "functions/check/compile_and_validate.hpp"
#include "functions/check/example_inputs/example_inputs.hpp"
#include "functions/check/task_checks.hpp"

namespace velmora::functions::alpha_scalar {

using check::CheckResult;

CheckResult check_branch(const RemoteFunction& function, const check::ChildrenMap* children,
                         std::optional<std::uint64_t> seed) {
  // get_if yields null when the variant holds a leaf, which is the only case that reaches AB01.
  const auto* branch = std::get_if<BranchFunction>(&function);
  if (!branch) return "AB01: Expected alpha.scalar.branch.function, got alpha.scalar.leaf.function";
  if (CheckResult failure = check::check_description(branch->description)) return failure;
  const std::uint64_t count = check::example_input_count(InputSchema(branch->input_schema));
  if (CheckResult failure = check::check_example_input_count(count)) return failure;
  if (branch->tasks.empty()) return "AB03: Functions must have at least one task";

  const Function converted(to_remote_function(function));
  const std::size_t tasks = branch->tasks.size();
  // Per-task state indexed by task position: the distinct input texts seen, whether the task was
  // ever skipped, and whether its output expression was already probed.
  std::vector<std::unordered_set<std::string>> inputs(tasks);
  std::vector<bool> skipped(tasks, false);
  std::vector<bool> probed(tasks, false);
  // Only the `b` generator is used here, to drive the example inputs.
  check::AlphaGenerators generators = check::alpha_generators(seed);
  std::uint64_t passed = 0;

  CheckResult failure = check::for_each_example_input(
      *converted.input_schema(), "AB09", std::move(generators.b),
      [&](const InputValue& input, const std::string& text) -> CheckResult {
        auto compiled = check::compile_and_validate(converted, input, text, children);
        if (!compiled) return std::move(compiled.error());
        ++passed;
        const check::CompiledTasks& entries = compiled.value();
        for (std::size_t j = 0; j < entries.size(); ++j) {
          const auto* task = std::get_if<FunctionTask>(&entries[j]);
          // Each task is probed at the first example input where it compiles to a plain task. A
          // task skipped on input 1 and compiled on input 2 is probed on input 2 only.
          if (!task || probed[j]) continue;
          probed[j] = true;
          // A scalar task must reduce to a single number, so the expected raw form is a number
          // with size 0.
          if (CheckResult probe = check::check_scalar_output_expression(j, {check::RawForm::Kind::number, 0},
                                                                        check::output_evaluation(*task, input))) {
            return probe;
          }
        }
        for (std::size_t j = 0; j < entries.size(); ++j) {
          // The first alternative of a compiled entry is recorded as a skip, which later counts as
          // one extra variant.
          if (entries[j].index() == 0) {
            skipped[j] = true;
          } else if (const auto* task = std::get_if<FunctionTask>(&entries[j])) {
            std::string text_of_input = check::task_input_text(*task);
            // An empty input text is never counted, so it cannot make a task look varied.
            if (!text_of_input.empty()) inputs[j].insert(std::move(text_of_input));
          }
        }
        return std::nullopt;
      });
  if (failure) return failure;

  // With fewer than two compiled example inputs, variety cannot be judged, so AB10 is not checked.
  if (passed >= 2) {
    for (std::size_t j = 0; j < tasks; ++j) {
      // A task given the same input every time passes only if it was skipped at least once: 1 text
      // + 1 skip = 2. A task never skipped with one text gives 1 < 2, which is AB10.
      if (inputs[j].size() + (skipped[j] ? 1 : 0) < 2) {
        return "AB10: Task [" + std::to_string(j) +
               "]: task input is a fixed value — task inputs must be derived from the parent input, otherwise the "
               "score is useless";
      }
    }
  }
  // Placeholder schemas are checked with AB11, and no second code is given.
  return check::check_placeholder_fields(converted.tasks(), seed, "AB11", nullptr);
}

}  // namespace velmora::functions::alpha_scalar
