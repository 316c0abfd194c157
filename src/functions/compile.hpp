// Function-level compilations for one input: a vector function's output length, the split of
// its input into sub-inputs and the merge of sub-inputs back into one input. Each evaluates
// only its own expression, with `output` and `map` absent; absent where the function has no
// such expression (a scalar function, an inline vector function without it, and every
// function but a remote vector one for the output length).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "functions/expression/expression.hpp"
#include "functions/function.hpp"

namespace velmora::functions {

ExprResult<std::optional<std::uint64_t>> compile_output_length(const Function& function, const InputValue& input);
ExprResult<std::optional<std::vector<InputValue>>> compile_input_split(const Function& function,
                                                                       const InputValue& input);
// The inputs, in order, are the array bound as `input`.
ExprResult<std::optional<InputValue>> compile_input_merge(const Function& function, std::vector<InputValue> inputs);

}  // namespace velmora::functions
