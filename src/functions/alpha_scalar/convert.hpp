// An alpha scalar function as the regular remote function it stands for, so that the checks
// can compile it like any other: a leaf's vector completions reduce their votes with
// `task_output_weighted_sum`, a branch's calls and placeholders pass their child's output on
// with `output`. Task counts and order are kept, so a task position names the same task in
// both forms.
#pragma once

#include <vector>

#include "functions/alpha.hpp"
#include "functions/function.hpp"

namespace velmora::functions::alpha_scalar {

functions::RemoteFunction to_remote_function(const alpha_scalar::RemoteFunction& function);

// The plain expression form of response contents: texts stay texts, parts keep their kind and
// every value, nothing evaluated.
std::vector<WithExpression<msg::RichContentExpression>> responses_expression(const std::vector<msg::RichContent>& responses);

}  // namespace velmora::functions::alpha_scalar
