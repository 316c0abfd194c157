/*
 * Implements the decimal helpers shared by the probes and trials. checked unwraps an arithmetic
 * result or raises the panic with its fault text. decimal_or converts a float with a fallback, and
 * collect_indicator_decimals builds a slice of a one-hot list.
 */
#include "functions/check/decimal_vectors.hpp"

#include <string>

#include "python/fault.hpp"

namespace velmora::functions::check {

Decimal checked(decimal::Checked result) {
  if (!result) raise_fault(std::string(result.fault_text()));
  return result.value();
}

Decimal decimal_or(double value, Decimal fallback) { return Decimal::from_f64_or(value, fallback); }

std::vector<Decimal> collect_indicator_decimals(std::uint64_t k, double hot, double other, std::uint64_t start,
                                                std::uint64_t end) {
  std::vector<Decimal> out;
  if (end <= start) return out;
  // Both values are converted once, before the loop. A float with no decimal form becomes the
  // default Decimal, which is 0.
  const Decimal hot_value = decimal_or(hot, Decimal());
  const Decimal other_value = decimal_or(other, Decimal());
  out.reserve(static_cast<std::size_t>(end - start));
  // For example, k = 3, hot = 1, other = 0, start = 2 and end = 5 give [0, 1, 0]. A k outside
  // start..end-1 gives all `other`.
  for (std::uint64_t i = start; i < end; ++i) out.push_back(i == k ? hot_value : other_value);
  return out;
}

}  // namespace velmora::functions::check
