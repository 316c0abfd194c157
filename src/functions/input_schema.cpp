/*
 * Validates InputValue trees against InputSchema and writes schemas back out as compact JSON
 * Schema text. Both validate and write_json visit the schema variant with an Overloaded set of
 * lambdas and recurse through any-of members, object properties and array items. The checks for
 * enum and bounds live in the accepts methods of the string, integer and number schemas, and
 * validation stops at the first rule that fails.
 */
#include "functions/input_schema.hpp"

#include <cmath>
#include <limits>

#include "functions/input_value.hpp"
#include "serialization/canonical_json.hpp"

namespace velmora::functions {

namespace {

using Part = msg::RichContentPart;

// Merges several lambdas into one visitor, so std::visit picks the matching overload for each
// alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A linear scan with exact byte comparison; an empty list contains nothing.
bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// Only declared properties are checked. Keys the value has beyond them pass unchecked, and a
// required name with no matching property is never looked up, so it has no effect. A declared
// property that is absent fails only when required lists it.
bool validate_object(const ObjectInputSchema& schema, const InputValue& value) {
  const InputValue::Object* object = value.object();
  if (!object) return false;
  for (const auto& property : schema.properties) {
    if (const InputValue* member = object->find(property.key)) {
      if (!property.value.validate(*member)) return false;
    } else if (schema.required && contains(*schema.required, property.key)) {
      return false;
    }
  }
  return true;
}

// Bounds are checked before any element. With minItems 3 and maxItems 1, a length of 2 fails the
// minimum and a length of 5 fails the maximum, so such a schema accepts no array at all.
bool validate_array(const ArrayInputSchema& schema, const InputValue& value) {
  const InputValue::Array* array = value.array();
  if (!array) return false;
  const std::uint64_t n = array->size();
  if (schema.min_items && n < *schema.min_items) return false;
  if (schema.max_items && n > *schema.max_items) return false;
  for (const InputValue& element : *array) {
    if (!schema.items->validate(element)) return false;
  }
  return true;
}

bool validate_string(const StringInputSchema& schema, const InputValue& value) {
  const std::string* text = value.string();
  return text && schema.accepts(*text);
}

// A whole double such as 3.0 is accepted as an integer, but 3.5 is not.
bool validate_integer(const IntegerInputSchema& schema, const InputValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return schema.accepts(*i);
  if (const auto* x = std::get_if<double>(&value)) return schema.accepts_number(*x);
  return false;
}

// For example, INT64_MAX is compared against the bounds as 9223372036854775808.0.
bool validate_number(const NumberInputSchema& schema, const InputValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return schema.accepts(static_cast<double>(*i));
  if (const auto* x = std::get_if<double>(&value)) return schema.accepts(*x);
  return false;
}

// False both for values that are not content parts and for parts of another kind.
bool is_part(const InputValue& value, Part::Kind kind) {
  const Part* part = value.content_part();
  return part && part->kind() == kind;
}

void write_optional_description(sz::JsonObjectWriter& w, const std::optional<std::string>& description) {
  if (description) w.field_text("description", *description);
}

void write_texts(std::string& out, const std::vector<std::string>& texts) {
  sz::append_json_array(out, texts, [](std::string& o, const std::string& t) { sz::append_json_text(o, t); });
}

// The type field is the first name that the model of the one-value Type lists; only type and an
// optional description are written.
template <class Type>
void write_plain(std::string& out, const PlainInputSchema<Type>& schema) {
  sz::JsonObjectWriter w(out);
  w.field_text("type", sz::Model<Type>::description.names[0]);
  write_optional_description(w, schema.description);
}

}  // namespace

// No enum accepts every string, while a present but empty enum accepts none.
bool StringInputSchema::accepts(std::string_view text) const {
  return !enum_values || contains(*enum_values, text);
}

// Bounds are inclusive: with minimum 1 and maximum 5, both 1 and 5 pass.
bool IntegerInputSchema::accepts(std::int64_t value) const {
  if (minimum && value < *minimum) return false;
  if (maximum && value > *maximum) return false;
  return true;
}

bool IntegerInputSchema::accepts_number(double value) const {
  // The range guards come before the cast because converting a double outside the int64 range is
  // undefined. 2^63 itself is just outside, while -2^63 converts exactly. For example, 1e19 is
  // compared as INT64_MAX, so it fails a maximum of 100 but passes any minimum.
  constexpr double two63 = 9223372036854775808.0;
  if (!std::isfinite(value) || std::trunc(value) != value) return false;
  if (value >= two63) return accepts(std::numeric_limits<std::int64_t>::max());
  if (value < -two63) return accepts(std::numeric_limits<std::int64_t>::min());
  return accepts(static_cast<std::int64_t>(value));
}

// A value equal to minimum or maximum passes.
bool NumberInputSchema::accepts(double value) const {
  if (minimum && *minimum > value) return false;
  if (maximum && value > *maximum) return false;
  return true;
}

// The cast to the variant base lets std::visit treat the schema as a plain std::variant.
bool InputSchema::validate(const InputValue& value) const {
  return std::visit(
      Overloaded{
          [&](const AnyOfInputSchema& s) {
            // Members are tried in order and the first match wins; an empty anyOf accepts nothing.
            for (const InputSchema& member : s.any_of) {
              if (member.validate(value)) return true;
            }
            return false;
          },
          [&](const ObjectInputSchema& s) { return validate_object(s, value); },
          [&](const ArrayInputSchema& s) { return validate_array(s, value); },
          [&](const StringInputSchema& s) { return validate_string(s, value); },
          [&](const IntegerInputSchema& s) { return validate_integer(s, value); },
          [&](const NumberInputSchema& s) { return validate_number(s, value); },
          [&](const BooleanInputSchema&) { return std::holds_alternative<bool>(value); },
          [&](const ImageInputSchema&) { return is_part(value, Part::Kind::ImageUrl); },
          [&](const AudioInputSchema&) { return is_part(value, Part::Kind::InputAudio); },
          [&](const VideoInputSchema&) {
            // A video schema accepts either of the two video part kinds.
            return is_part(value, Part::Kind::InputVideo) || is_part(value, Part::Kind::VideoUrl);
          },
          [&](const FileInputSchema&) { return is_part(value, Part::Kind::File); },
      },
      static_cast<const variant&>(*this));
}

void InputSchema::write_json(std::string& out) const {
  std::visit(Overloaded{
                 [&](const AnyOfInputSchema& s) {
                   sz::JsonObjectWriter w(out);
                   sz::append_json_array(w.key("anyOf"), s.any_of,
                                         [](std::string& o, const InputSchema& m) { m.write_json(o); });
                 },
                 [&](const ObjectInputSchema& s) {
                   sz::JsonObjectWriter w(out);
                   w.field_text("type", "object");
                   write_optional_description(w, s.description);
                   {
                     // The properties object is written even when empty, and this block finishes
                     // its writer before required is added to the outer object.
                     sz::JsonObjectWriter properties(w.key("properties"));
                     for (const auto& property : s.properties) property.value.write_json(properties.key(property.key));
                   }
                   if (s.required) write_texts(w.key("required"), *s.required);
                 },
                 [&](const ArrayInputSchema& s) {
                   sz::JsonObjectWriter w(out);
                   w.field_text("type", "array");
                   write_optional_description(w, s.description);
                   if (s.min_items) w.field_unsigned("minItems", *s.min_items);
                   if (s.max_items) w.field_unsigned("maxItems", *s.max_items);
                   // items is always written, after the optional bounds.
                   s.items->write_json(w.key("items"));
                 },
                 [&](const StringInputSchema& s) {
                   sz::JsonObjectWriter w(out);
                   w.field_text("type", "string");
                   write_optional_description(w, s.description);
                   if (s.enum_values) write_texts(w.key("enum"), *s.enum_values);
                 },
                 [&](const IntegerInputSchema& s) {
                   sz::JsonObjectWriter w(out);
                   w.field_text("type", "integer");
                   write_optional_description(w, s.description);
                   if (s.minimum) w.field_signed("minimum", *s.minimum);
                   if (s.maximum) w.field_signed("maximum", *s.maximum);
                 },
                 [&](const NumberInputSchema& s) {
                   sz::JsonObjectWriter w(out);
                   w.field_text("type", "number");
                   write_optional_description(w, s.description);
                   if (s.minimum) w.field_float("minimum", *s.minimum);
                   if (s.maximum) w.field_float("maximum", *s.maximum);
                 },
                 [&](const auto& s) { write_plain(out, s); },
             },
             static_cast<const variant&>(*this));
}

}  // namespace velmora::functions

namespace velmora::serialization {
// Out-of-line definitions of the codec and writer that the header declares for InputSchema.
VELMORA_DEFINE_OUT_OF_LINE_CODEC(fn::InputSchema);
VELMORA_DEFINE_OUT_OF_LINE_WRITER(fn::InputSchema)
}  // namespace velmora::serialization
