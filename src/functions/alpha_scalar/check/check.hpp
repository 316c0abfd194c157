// The alpha checks of scalar functions: whether an alpha scalar function is fit to be used.
// Each looks at the description, the input schema's supply of example inputs and the tasks,
// converts the function into the regular one it stands for, runs that over example inputs
// (compile-and-validate, the fairness of each task's output expression) and reports the first
// problem as a coded text. No seed keys the generators from operating-system entropy.
#pragma once

#include <cstdint>
#include <optional>

#include "functions/alpha.hpp"
#include "functions/check/check_result.hpp"
#include "functions/check/children.hpp"

namespace velmora::functions::alpha_scalar {

// A leaf: vector completions, each with at least 2 responses, whose messages or responses
// follow the input, and that carry every media kind the schema declares.
check::CheckResult check_leaf(const RemoteFunction& function, std::optional<std::uint64_t> seed);

// A branch: calls of children (resolved in `children` when given) and placeholders, whose
// inputs follow the parent's input; each placeholder's schema passes the scalar field check.
check::CheckResult check_branch(const RemoteFunction& function, const check::ChildrenMap* children,
                                std::optional<std::uint64_t> seed);

}  // namespace velmora::functions::alpha_scalar
