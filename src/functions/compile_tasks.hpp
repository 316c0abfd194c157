// Task compilation: the task expressions of a function compiled for one input. A task whose
// `skip` yields true gives nothing; a task with `map` gives one compiled task per index 0 to
// n-1 of the count `map` yields, each compiled with `map` set to its index; any other task one
// compiled task. Every expression shaping a task's request (its input, or its messages and
// responses) is evaluated; `output` and a vector placeholder's `output_length`, `input_split`
// and `input_merge` are carried over as written. The first error ends the compilation.
#pragma once

#include <cstdint>
#include <vector>

#include "functions/alpha.hpp"
#include "functions/expression/expression.hpp"
#include "functions/function.hpp"
#include "functions/function_task.hpp"
#include "serialization/conversion.hpp"

namespace velmora::functions {

// One entry per task expression: nothing (skipped), one task, or the tasks of a mapped one.
using CompiledTask = serialization::CompiledEntry<FunctionTask>;

// The largest count a `map` expression may yield: the instances of a mapped task are held
// together, and a count beyond this is refused before any instance is compiled.
inline constexpr std::uint64_t kMaxMapCount = std::uint64_t{1} << 20;
// "map count {count} exceeds the largest supported count 1048576".
ExpressionError map_count_too_large(std::uint64_t count);

ExprResult<std::vector<CompiledTask>> compile_tasks(const std::vector<TaskExpression>& tasks, const InputValue& input);
// The same for a plain input held as its JMESPath value.
ExprResult<std::vector<CompiledTask>> compile_tasks(const std::vector<TaskExpression>& tasks, const PlainInput& input);

// One instance of a task expression (its `skip` and `map` are not looked at).
ExprResult<FunctionTask> compile_task(const TaskExpression& task, const ExpressionParams& params);

// The task's `output` expression compiled with `input`, the task's raw `output` and no `map`.
ExprResult<TaskOutputOwned> compile_output(const FunctionTask& task, const InputValue& input,
                                           const TaskOutputOwned& output);

// An alpha vector branch task as the task expression it stands for.
TaskExpression task_expression_from_branch_task(alpha_vector::BranchTaskExpression task);

// The schema of an alpha vector function's input as a plain object schema: `context` (when
// present) and `items` (an array of at least 2 items), both required.
InputSchema to_input_schema(VectorFunctionInputSchema schema);

}  // namespace velmora::functions
