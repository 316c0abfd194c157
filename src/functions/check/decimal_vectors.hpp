// Decimal lists fabricated for the output probes of the checks.
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/decimal/decimal.hpp>

namespace velmora::functions::check {

// The elements start .. end-1 of the list with `hot` at position k and `other` everywhere
// else, each converted from its float (0 where the float has no decimal form); empty when
// end <= start.
std::vector<decimal::Decimal> collect_indicator_decimals(std::uint64_t k, double hot, double other,
                                                         std::uint64_t start, std::uint64_t end);

}  // namespace velmora::functions::check
