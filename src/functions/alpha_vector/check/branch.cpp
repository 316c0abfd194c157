/*
 * Checks whether an alpha vector branch function is fit for use. After the shared frame checks, it
 * limits scalar-like tasks: a single task must not be one, and they may make up at most half of
 * all tasks. The converted function is then run over every example input through vector field
 * checks and compile-and-validate. Each plain or mapped task's output expression is probed once
 * per length. Inputs are recorded per task and per mapped instance position, and merged inputs are
 * validated. Finally, fixed task inputs, fixed mapped positions and identical mapped instances are
 * reported before the placeholder fields check.
 */
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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

// The four codes `validate_merged_inputs` reports its failures with.
constexpr check::MergedInputCodes kMergedInputCodes{"AW13", "AW14", "AW15", "AW16"};

// The inputs one task received over the example inputs.
struct InputRecords {
  // Plain tasks add their input text here. A mapped task adds one bracketed list of all its
  // instances' inputs per example input.
  std::unordered_set<std::string> distinct;
  // Per instance position of a mapped task: the example inputs it existed in, its inputs
  // (ordered, so that of several fixed positions the first is named).
  std::map<std::size_t, std::pair<std::uint64_t, std::unordered_set<std::string>>> positions;
  // Set if this task was skipped on any example input; a skip counts as one variant.
  bool skipped = false;
  // Set once the task has compiled as a list of instances.
  bool mapped = false;
  // Becomes true once any example input yields instances that are not all alike, and it stays true
  // afterwards.
  bool instances_differ = false;
};

// Vector completions carry no input text, so they are left out of input comparisons.
bool has_input(const FunctionTask& task) { return task.kind() != FunctionTask::Kind::vector_completion; }

// Instances without input get an empty text and are left out of the joined list and the position
// records. For example, inputs "a", "b" with a completion between them give "[a,b]".
void record_mapped(const std::vector<FunctionTask>& instances, InputRecords& records) {
  std::vector<std::string> texts;
  texts.reserve(instances.size());
  std::string all = "[";
  bool first = true;
  for (const FunctionTask& instance : instances) {
    texts.push_back(has_input(instance) ? check::task_input_text(instance) : std::string());
    if (!has_input(instance)) continue;
    if (!first) all += ',';
    first = false;
    all += texts.back();
  }
  all += ']';
  records.distinct.insert(std::move(all));
  records.mapped = true;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    if (!has_input(instances[i])) continue;
    auto& [occurrences, inputs] = records.positions[i];
    ++occurrences;
    inputs.insert(texts[i]);
  }
  // Once a difference is found, or with fewer than two instances to compare, nothing more is
  // checked.
  if (records.instances_differ || instances.size() < 2) return;
  const bool first_has_input = has_input(instances[0]);
  for (std::size_t i = 1; i < instances.size(); ++i) {
    // An instance differs if it has input while the first does not, or the reverse, or if its text
    // differs from the first's.
    const bool differs = has_input(instances[i]) != first_has_input || texts[i] != texts[0];
    if (differs) {
      records.instances_differ = true;
      return;
    }
  }
}

// The share of scalar-like tasks as a whole percentage, rounded to nearest with ties to even.
std::string percentage(std::size_t scalar_like, std::size_t total) {
  // The caller reaches this only when total >= 2. With the default rounding mode, nearbyint rounds
  // ties to even: 2/3 gives 67 and 5/8 = 62.5 gives 62.
  const double share = static_cast<double>(scalar_like) / static_cast<double>(total) * 100.0;
  return std::to_string(static_cast<long long>(std::nearbyint(share)));
}

}  // namespace

CheckResult check_branch(const RemoteFunction& function, const check::ChildrenMap* children,
                         std::optional<std::uint64_t> seed) {
  const auto* branch = std::get_if<BranchFunction>(&function);
  if (!branch) return "AW01: Expected alpha.vector.branch.function, got alpha.vector.leaf.function";
  if (CheckResult failure = check::check_description(branch->description)) return failure;
  const std::uint64_t count = check::example_input_count(to_input_schema(branch->input_schema));
  if (CheckResult failure = check::check_example_input_count(count)) return failure;
  if (branch->tasks.empty()) return "AW02: Functions must have at least one task";
  const std::size_t tasks = branch->tasks.size();
  std::size_t scalar_like = 0;
  for (const BranchTaskExpression& task : branch->tasks) {
    if (std::holds_alternative<ScalarFunctionTaskExpression>(task) ||
        std::holds_alternative<PlaceholderScalarFunctionTaskExpression>(task)) {
      ++scalar_like;
    }
  }
  // A lone task must be vector-like, since the scalar-like kinds run once per item.
  if (tasks == 1 && scalar_like == 1) {
    return "AW08: A branch vector function with a single task must use a vector-like task (vector.function or "
           "placeholder.vector.function)";
  }
  // Fails when strictly more than half the tasks are scalar-like. For example, 2 of 3 gives 4 > 3,
  // reported as "2/3 (67%)"; 1 of 2 gives 2 > 2, which passes.
  if (tasks >= 2 && 2 * scalar_like > tasks) {
    return "AW09: At most 50% of tasks in a branch vector function may be scalar-like, found " +
           std::to_string(scalar_like) + "/" + std::to_string(tasks) + " (" + percentage(scalar_like, tasks) + "%)";
  }

  const Function converted(to_remote_function(function));
  // Built once from the converted schema, output length, split and merge, then reused for every
  // example input.
  const check::VectorFieldChecks fields(check::VectorFieldsValidation{
      *converted.input_schema(), *converted.output_length(), *converted.input_split(), *converted.input_merge()});
  std::vector<InputRecords> records(tasks);
  std::set<std::pair<std::size_t, std::uint64_t>> probed;
  check::AlphaGenerators generators = check::alpha_generators(seed);
  std::uint64_t passed = 0;

  CheckResult failure = check::for_each_example_input(
      *converted.input_schema(), "AW17", std::move(generators.b),
      [&](const InputValue& input, const std::string& text) -> CheckResult {
        // Field checks run before compilation and use generator `a`, while `b` was moved into the
        // example-input loop.
        if (CheckResult field_failure = fields.check_input(text, input, generators.a)) return field_failure;
        auto compiled = check::compile_and_validate(converted, input, text, children);
        if (!compiled) return std::move(compiled.error());
        ++passed;
        auto length = compile_output_length(converted, input);
        // The output length falls back to 0 when it fails to compile or yields no value.
        const std::uint64_t l = length && length.value() ? *length.value() : 0;
        const check::CompiledTasks& entries = compiled.value();
        for (std::size_t p = 0; p < entries.size(); ++p) {
          if (const auto* task = std::get_if<FunctionTask>(&entries[p])) {
            // A plain task is probed once per (position, length) pair, expecting a vector of the
            // output length.
            if (!probed.emplace(p, l).second) continue;
            if (CheckResult probe = check::check_vector_output_expression(
                    p, {check::RawForm::Kind::vector, l}, l, check::output_evaluation(*task, input))) {
              return probe;
            }
          } else if (const auto* instances = std::get_if<std::vector<FunctionTask>>(&entries[p])) {
            const std::uint64_t m = instances->size();
            // A mapped task is probed once per (position, instance count) pair, using only the
            // first instance's evaluation. An empty mapping is never probed.
            if (m == 0 || !probed.emplace(p, m).second) continue;
            if (CheckResult probe = check::check_vector_output_expression(
                    p, {check::RawForm::Kind::mapped, m}, l, check::output_evaluation(instances->front(), input))) {
              return probe;
            }
          }
        }
        for (std::size_t p = 0; p < entries.size(); ++p) {
          if (entries[p].index() == 0) {
            records[p].skipped = true;
          } else if (const auto* task = std::get_if<FunctionTask>(&entries[p])) {
            std::string u = check::task_input_text(*task);
            if (!u.empty()) records[p].distinct.insert(std::move(u));
          } else {
            // Any entry that is neither a skip nor a plain task is read as a list of instances.
            record_mapped(std::get<std::vector<FunctionTask>>(entries[p]), records[p]);
          }
        }
        // Runs only after this input's records are updated, and its failure ends the loop like any
        // other.
        return check::validate_merged_inputs(converted, input, text, children, generators.a, kMergedInputCodes);
      });
  if (failure) return failure;

  if (passed >= 2) {
    for (std::size_t p = 0; p < tasks; ++p) {
      // For example, a task given input "x" on every compiled input and never skipped has 1
      // distinct text, and 1 < 2 gives AW18.
      if (records[p].distinct.size() + (records[p].skipped ? 1 : 0) < 2) {
        return "AW18: Task [" + std::to_string(p) +
               "]: task input is a fixed value — task inputs must be derived from the parent input, otherwise the "
               "score is useless";
      }
    }
    for (std::size_t p = 0; p < tasks; ++p) {
      const std::uint64_t b = records[p].skipped ? 1 : 0;
      for (const auto& [i, position] : records[p].positions) {
        // A position is judged only if it occurred, counting a skip, at least twice. For example,
        // position 1 seen on 3 inputs, always "y" and never skipped, gives 3 >= 2 and 1 < 2, which
        // is AW19.
        if (b + position.first >= 2 && b + position.second.size() < 2) {
          return "AW19: Task [" + std::to_string(p) + "]: mapped input at index " + std::to_string(i) +
                 " is a fixed value — mapped inputs must be derived from the parent input";
        }
      }
    }
    for (std::size_t p = 0; p < tasks; ++p) {
      // Any skip exempts a task. Otherwise, a mapped task whose instances were alike on every
      // example input gives AW20.
      if (records[p].mapped && !records[p].instances_differ && !records[p].skipped) {
        return "AW20: Task [" + std::to_string(p) +
               "]: all mapped inputs are equal to each other for every example input — rankings are useless if every "
               "item is the same";
      }
    }
  }
  // Placeholder fields are checked last, with separate codes AW21 and AW22.
  return check::check_placeholder_fields(converted.tasks(), seed, "AW21", "AW22");
}

}  // namespace velmora::functions::alpha_vector
