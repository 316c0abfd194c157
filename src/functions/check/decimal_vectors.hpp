// Decimal lists fabricated for the output probes and trials of the checks, and the checked
// decimal arithmetic they share: an overflow is an internal fault (the panic exception).
#pragma once

#include <cstdint>
#include <vector>

#include <velmora/decimal/decimal.hpp>

namespace velmora::functions::check {

using decimal::Decimal;

// The value of a checked operation; its fault ("Addition overflowed" ...) raises the panic.
Decimal checked(decimal::Checked result);

// The decimal form of a float, or `fallback` where it has none.
Decimal decimal_or(double value, Decimal fallback);

// The elements start .. end-1 of the list with `hot` at position k and `other` everywhere
// else, each converted from its float (0 where the float has no decimal form); empty when
// end <= start.
std::vector<Decimal> collect_indicator_decimals(std::uint64_t k, double hot, double other, std::uint64_t start,
                                                std::uint64_t end);

}  // namespace velmora::functions::check
