// Compile and validate: whether a function works for one example input. Its tasks are compiled
// for the input, every compiled task is checked against what it refers to, and each task's
// output expression runs 100 times on fabricated raw results; every output must be valid for
// the parent function and differ from the ones before. The first problem is a text coded
// "CV02" to "CV42"; otherwise the compiled task list is the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/check/check_output_expression.hpp"
#include "functions/check/check_result.hpp"
#include "functions/check/children.hpp"
#include "functions/function.hpp"
#include "functions/function_task.hpp"
#include "serialization/conversion.hpp"

namespace velmora::functions::check {

using CompiledEntry = serialization::CompiledEntry<FunctionTask>;
using CompiledTasks = std::vector<CompiledEntry>;

// The longest vector a trial fabricates as a task's raw result: a child's or a placeholder's
// output length comes from an expression, and a longer one is reported as its compilation's
// failure rather than allocated.
inline constexpr std::uint64_t kMaxTrialVectorLength = std::uint64_t{1} << 20;

// The function's tasks compiled for `input` (named by `input_text` in every message), checked
// and tried; `function` is a remote function, `children` the table of a branch function's
// children (none for a leaf).
Result<CompiledTasks, CheckFailure> compile_and_validate(const Function& function, const InputValue& input,
                                                         const std::string& input_text, const ChildrenMap* children);

// The task's output expression as an evaluation over raw results, with `input` the function's
// input: the output, or the failure (an expression error's text, or an interrupt).
OutputEvaluation output_evaluation(const FunctionTask& task, const InputValue& input);

// The checks and trials of compiled entries, in task order: the output length `length` of a
// vector parent (none for a scalar one), the children table of a branch function (none for a
// leaf). Fails with CV42 when no entry runs.
CheckResult validate_compiled_tasks(const CompiledTasks& entries, const InputValue& input,
                                    const std::string& input_text, std::optional<std::uint64_t> length,
                                    const ChildrenMap* children);

}  // namespace velmora::functions::check
