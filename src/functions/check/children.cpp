/*
 * Turns a branch function's children into their regular remote form. to_remote_function returns a
 * regular child as a copy and hands an alpha child, scalar or vector, to the matching alpha
 * converter. convert_children applies it to every entry and keeps each key.
 */
#include "functions/check/children.hpp"

#include "functions/alpha_scalar/convert.hpp"
#include "functions/alpha_vector/convert.hpp"

namespace velmora::functions::check {

RemoteFunction to_remote_function(const FullRemoteFunction& child) {
  if (const auto* regular = std::get_if<RemoteFunction>(&child)) return *regular;
  const auto& alpha = std::get<AlphaRemoteFunction>(child);
  if (const auto* scalar = std::get_if<alpha_scalar::RemoteFunction>(&alpha)) {
    return alpha_scalar::to_remote_function(*scalar);
  }
  return alpha_vector::to_remote_function(std::get<alpha_vector::RemoteFunction>(alpha));
}

ChildrenMap convert_children(const std::unordered_map<std::string, FullRemoteFunction>& children) {
  ChildrenMap out;
  out.reserve(children.size());
  for (const auto& [key, child] : children) out.emplace(key, to_remote_function(child));
  return out;
}

}  // namespace velmora::functions::check
