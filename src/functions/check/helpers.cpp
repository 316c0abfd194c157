/*
 * Builds the object schema for a vector function's input from its optional context schema and its
 * item schema.
 */
#include "functions/check/helpers.hpp"

namespace velmora::functions::check {

InputSchema vector_input_object_schema(const VectorFunctionInputSchema& schema) {
  ObjectInputSchema object;
  std::vector<std::string> required;
  if (schema.context) {
    object.properties.set("context", InputSchema(*schema.context));
    required.emplace_back("context");
  }
  ArrayInputSchema items;
  items.min_items = 2;
  items.items = sz::Boxed<InputSchema>(schema.items);
  object.properties.set("items", InputSchema(std::move(items)));
  required.emplace_back("items");
  // Names are listed in insertion order, context first.
  object.required = std::move(required);
  return InputSchema(std::move(object));
}

}  // namespace velmora::functions::check
