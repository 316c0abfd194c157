// The alpha checks of vector functions: whether an alpha vector function, which scores each
// item of its input, is fit to be used. Besides the frame the scalar checks share (description,
// example-input supply, compile-and-validate over example inputs, fair output expressions),
// each runs the vector field checks on every example input and validates merged inputs: any
// subset of an input's split parts, merged again, must still compile. No seed keys the
// generators from operating-system entropy.
#pragma once

#include <cstdint>
#include <optional>

#include "functions/alpha.hpp"
#include "functions/check/check_result.hpp"
#include "functions/check/children.hpp"

namespace velmora::functions::alpha_vector {

// A leaf: vector completions whose responses are the items, derived from the input and not
// all equal, and that carry every media kind the schema declares.
check::CheckResult check_leaf(const RemoteFunction& function, std::optional<std::uint64_t> seed);

// A branch: calls of children and placeholders, at most half of them scalar-like (run once per
// item), whose inputs follow the parent's input; each placeholder's fields pass their check.
check::CheckResult check_branch(const RemoteFunction& function, const check::ChildrenMap* children,
                                std::optional<std::uint64_t> seed);

}  // namespace velmora::functions::alpha_vector
