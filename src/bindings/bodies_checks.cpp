// The check bodies: read the fields or the function, run the check with no seed (its
// generators are keyed from operating-system entropy) and return None, or raise the check's
// coded text as ValueError.
#include <optional>
#include <string>
#include <unordered_map>

#include "bindings/bodies.hpp"
#include "functions/alpha_scalar/check/check.hpp"
#include "functions/alpha_vector/check/check.hpp"
#include "functions/check/children.hpp"
#include "functions/check/field_checks.hpp"
#include "serialization/conversion.hpp"

namespace velmora::bindings::bodies {

namespace check = velmora::functions::check;
using serialization::read_argument;

namespace {

// A set CheckResult holds a failure, which is moved out and turned into the pending error.
// Otherwise the body writes None.
Outcome verdict(check::CheckResult failure) {
  if (failure) return std::move(*failure).to_pending_error();
  return serialization::write_none();
}

// The children table of a branch check: none when `children` is None, else every child in its
// regular form. Read only once the function has read.
Result<std::optional<check::ChildrenMap>, PendingError> read_children(const BoundArgs& args) {
  // A None argument gives an empty optional, which the branch checks receive as a null table
  // pointer.
  if (args.is_none(1)) return std::optional<check::ChildrenMap>();
  // Children are read as full remote functions keyed by string, then converted into the check's
  // map form. A read error is returned unchanged.
  auto children =
      read_argument<std::unordered_map<std::string, velmora::functions::FullRemoteFunction>>(args[1]);
  if (!children) return Err{std::move(children.error())};
  return std::optional<check::ChildrenMap>(check::convert_children(children.value()));
}

}  // namespace

Outcome check_scalar_fields(const BoundArgs& args) {
  auto fields = read_argument<check::ScalarFieldsValidation>(args[0]);
  if (!fields) return std::move(fields.error());
  // std::nullopt fills the seed position, so the check runs unseeded.
  return verdict(check::check_scalar_fields(fields.value(), std::nullopt));
}

Outcome check_vector_fields(const BoundArgs& args) {
  auto fields = read_argument<check::VectorFieldsValidation>(args[0]);
  if (!fields) return std::move(fields.error());
  return verdict(check::check_vector_fields(fields.value(), std::nullopt));
}

Outcome alpha_check_leaf_scalar_function(const BoundArgs& args) {
  auto function = read_argument<velmora::functions::alpha_scalar::RemoteFunction>(args[0]);
  if (!function) return std::move(function.error());
  return verdict(velmora::functions::alpha_scalar::check_leaf(function.value(), std::nullopt));
}

Outcome alpha_check_branch_scalar_function(const BoundArgs& args) {
  auto function = read_argument<velmora::functions::alpha_scalar::RemoteFunction>(args[0]);
  if (!function) return std::move(function.error());
  // Children are read after the function, so a bad function reports its own error first even when
  // the children are also bad.
  auto children = read_children(args);
  if (!children) return std::move(children.error());
  // table is the optional held by children; its address is passed only when it holds a value, and
  // nullptr otherwise.
  const auto& table = children.value();
  return verdict(
      velmora::functions::alpha_scalar::check_branch(function.value(), table ? &*table : nullptr, std::nullopt));
}

Outcome alpha_check_leaf_vector_function(const BoundArgs& args) {
  auto function = read_argument<velmora::functions::alpha_vector::RemoteFunction>(args[0]);
  if (!function) return std::move(function.error());
  return verdict(velmora::functions::alpha_vector::check_leaf(function.value(), std::nullopt));
}

// This mirrors the scalar branch check in read order and null handling, over the vector function
// model.
Outcome alpha_check_branch_vector_function(const BoundArgs& args) {
  auto function = read_argument<velmora::functions::alpha_vector::RemoteFunction>(args[0]);
  if (!function) return std::move(function.error());
  auto children = read_children(args);
  if (!children) return std::move(children.error());
  const auto& table = children.value();
  return verdict(
      velmora::functions::alpha_vector::check_branch(function.value(), table ? &*table : nullptr, std::nullopt));
}

}  // namespace velmora::bindings::bodies
