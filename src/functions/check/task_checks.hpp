// What compile-and-validate asks of each compiled task: a call's input conforms to the called
// child's schema (when the children are known), a placeholder's input to its own schema, and a
// vector completion has messages and at least 2 responses, all given as content parts.
#pragma once

#include <string>

#include "functions/check/check_result.hpp"
#include "functions/check/children.hpp"
#include "functions/function_task.hpp"

namespace velmora::functions::check {

CheckResult check_compiled_task(const FunctionTask& task, const std::string& label, const ChildrenMap* children);

// The compact JSON text of a compiled task's input; empty for a vector completion.
std::string task_input_text(const FunctionTask& task);

// Adds the media kinds of a compiled vector completion's messages and responses.
struct Modalities;
void collect_task_modalities(const FunctionTask& task, Modalities& used);

}  // namespace velmora::functions::check
