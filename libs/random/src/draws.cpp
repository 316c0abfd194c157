/*
 * Throws the library's Fault for empty ranges and for ranges of non-finite width, and wraps
 * std::isfinite for its callers.
 */
#include "velmora/random/draws.hpp"

#include <cmath>

#include "velmora/random/fault.hpp"

namespace velmora::random::detail {

void fault_empty_range() { throw Fault("cannot sample empty range"); }

void fault_non_finite_range() { throw Fault("cannot sample a range whose width is not finite"); }

bool is_finite(double x) noexcept { return std::isfinite(x); }

}  // namespace velmora::random::detail
