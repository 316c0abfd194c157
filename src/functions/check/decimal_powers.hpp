#pragma once

#include <array>
#include <cstddef>

namespace velmora::functions::check::powers {

using u128 = unsigned __int128;

inline constexpr u128 kMantissaLimit = u128{1} << 96;

// 10^0 to 10^28, and the largest mantissa that stays below 2^96 once raised by each.
inline constexpr std::array<u128, 29> kPowers = [] {
  std::array<u128, 29> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();
inline constexpr std::array<u128, 29> kRaisable = [] {
  std::array<u128, 29> r{};
  for (std::size_t k = 0; k < r.size(); ++k) r[k] = (kMantissaLimit - 1) / kPowers[k];
  return r;
}();

}  // namespace velmora::functions::check::powers
