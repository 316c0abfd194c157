// Helpers that the checks and the conversions of alpha functions share.
#pragma once

#include "functions/input_schema.hpp"
#include "functions/input_value.hpp"

namespace velmora::functions::check {

// The object schema of a vector function's input: "context" (when the function has one) and
// "items", an array of at least 2 of the item schema, both required, no descriptions.
InputSchema vector_input_object_schema(const VectorFunctionInputSchema& schema);

}  // namespace velmora::functions::check
