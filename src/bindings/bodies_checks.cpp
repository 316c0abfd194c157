// The check bodies: read the fields or the function, run the check with no seed (its
// generators are keyed from operating-system entropy) and return None, or raise the check's
// coded text as ValueError.
#include "bindings/bodies.hpp"
#include "functions/check/field_checks.hpp"
#include "serialization/conversion.hpp"

namespace velmora::bindings::bodies {

namespace check = velmora::functions::check;
using serialization::read_argument;

namespace {

Outcome verdict(check::CheckResult failure) {
  if (failure) return std::move(*failure).to_pending_error();
  return serialization::write_none();
}

}  // namespace

Outcome check_scalar_fields(const BoundArgs& args) {
  auto fields = read_argument<check::ScalarFieldsValidation>(args[0]);
  if (!fields) return std::move(fields.error());
  return verdict(check::check_scalar_fields(fields.value(), std::nullopt));
}

Outcome check_vector_fields(const BoundArgs& args) {
  auto fields = read_argument<check::VectorFieldsValidation>(args[0]);
  if (!fields) return std::move(fields.error());
  return verdict(check::check_vector_fields(fields.value(), std::nullopt));
}

}  // namespace velmora::bindings::bodies
