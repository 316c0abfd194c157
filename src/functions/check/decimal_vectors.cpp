#include "functions/check/decimal_vectors.hpp"

namespace velmora::functions::check {

std::vector<decimal::Decimal> collect_indicator_decimals(std::uint64_t k, double hot, double other,
                                                         std::uint64_t start, std::uint64_t end) {
  std::vector<decimal::Decimal> out;
  if (end <= start) return out;
  const decimal::Decimal hot_value = decimal::Decimal::from_f64(hot).value_or(decimal::Decimal());
  const decimal::Decimal other_value = decimal::Decimal::from_f64(other).value_or(decimal::Decimal());
  out.reserve(static_cast<std::size_t>(end - start));
  for (std::uint64_t i = start; i < end; ++i) out.push_back(i == k ? hot_value : other_value);
  return out;
}

}  // namespace velmora::functions::check
