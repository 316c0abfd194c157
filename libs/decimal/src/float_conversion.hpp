// The float conversions by their steps alone, without the direct computation that serves most
// values: what the direct computation is held to in the tests.
#pragma once

#include <optional>

#include "velmora/decimal/decimal.hpp"

namespace velmora::decimal::detail {

std::optional<Decimal> from_f64_by_steps(double value) noexcept;
std::optional<Decimal> from_f32_by_steps(float value) noexcept;

}  // namespace velmora::decimal::detail
