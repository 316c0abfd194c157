// Input schemas: the small schema language that says which inputs a function accepts. It
// borrows the keywords of JSON Schema (`anyOf`, `properties`, `required`, `items`, `minItems`,
// `maxItems`, `enum`, `minimum`, `maximum`) and adds four kinds for multimodal content.
//
// A schema is a tree that owns all of its parts; copies are deep. Reading enforces no relation
// between fields (`minItems` may exceed `maxItems`, `required` may name undeclared keys, `enum`
// and `anyOf` may be empty); what such a schema accepts follows from `validate`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "serialization/boxed.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/ordered_map.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::functions {

namespace sz = velmora::serialization;

struct InputSchema;
struct InputValue;

struct AnyOfInputSchema {
  std::vector<InputSchema> any_of;
  friend bool operator==(const AnyOfInputSchema&, const AnyOfInputSchema&) = default;
};

struct ObjectInputSchema {
  sz::ObjectSchemaType type{};
  std::optional<std::string> description;
  sz::OrderedMap<InputSchema> properties;
  std::optional<std::vector<std::string>> required;
  friend bool operator==(const ObjectInputSchema&, const ObjectInputSchema&) = default;
};

struct ArrayInputSchema {
  sz::ArraySchemaType type{};
  std::optional<std::string> description;
  std::optional<std::uint64_t> min_items;
  std::optional<std::uint64_t> max_items;
  sz::Boxed<InputSchema> items;
  friend bool operator==(const ArrayInputSchema&, const ArrayInputSchema&) = default;
};

struct StringInputSchema {
  sz::StringSchemaType type{};
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> enum_values;
  friend bool operator==(const StringInputSchema&, const StringInputSchema&) = default;

  bool accepts(std::string_view text) const;
};

struct IntegerInputSchema {
  sz::IntegerSchemaType type{};
  std::optional<std::string> description;
  std::optional<std::int64_t> minimum;
  std::optional<std::int64_t> maximum;
  friend bool operator==(const IntegerInputSchema&, const IntegerInputSchema&) = default;

  bool accepts(std::int64_t value) const;
  // A number must be finite and whole; it is compared saturated to the signed 64-bit range.
  bool accepts_number(double value) const;
};

struct NumberInputSchema {
  sz::NumberSchemaType type{};
  std::optional<std::string> description;
  std::optional<double> minimum;
  std::optional<double> maximum;
  friend bool operator==(const NumberInputSchema&, const NumberInputSchema&) = default;

  // Ordered comparisons: a NaN value or bound never fails a bound. Integers are compared in
  // their nearest float.
  bool accepts(double value) const;
};

// The kinds that carry nothing but their `type` and a description.
template <class Type>
struct PlainInputSchema {
  Type type{};
  std::optional<std::string> description;
  friend bool operator==(const PlainInputSchema&, const PlainInputSchema&) = default;
};
using BooleanInputSchema = PlainInputSchema<sz::BooleanSchemaType>;
using ImageInputSchema = PlainInputSchema<sz::ImageSchemaType>;
using AudioInputSchema = PlainInputSchema<sz::AudioSchemaType>;
using VideoInputSchema = PlainInputSchema<sz::VideoSchemaType>;
using FileInputSchema = PlainInputSchema<sz::FileSchemaType>;

// Untagged: the kinds are tried in this order and the first that reads wins; every kind but
// any-of is pinned by its one-value `type`.
struct InputSchema
    : std::variant<AnyOfInputSchema, ObjectInputSchema, ArrayInputSchema, StringInputSchema, IntegerInputSchema,
                   NumberInputSchema, BooleanInputSchema, ImageInputSchema, AudioInputSchema, VideoInputSchema,
                   FileInputSchema> {
  using variant::variant;
  enum class Kind { any_of, object, array, string, integer, number, boolean, image, audio, video, file };
  Kind kind() const { return static_cast<Kind>(index()); }

  // Whether `value` conforms. Pure: allocates nothing, stops at the first failing rule.
  bool validate(const InputValue& value) const;
  // Appends the schema as compact JSON Schema text.
  void write_json(std::string& out) const;
};

}  // namespace velmora::functions

namespace velmora::serialization {

namespace fn = velmora::functions;

template <>
struct Model<fn::AnyOfInputSchema> {
  using T = fn::AnyOfInputSchema;
  static constexpr auto description = record<T>("AnyOfInputSchema", field("anyOf", &T::any_of));
};

template <>
struct Model<fn::ObjectInputSchema> {
  using T = fn::ObjectInputSchema;
  static constexpr auto description =
      record<T>("ObjectInputSchema", field("type", &T::type), field("description", &T::description).omitted_when_absent(),
                field("properties", &T::properties), field("required", &T::required).omitted_when_absent());
};

template <>
struct Model<fn::ArrayInputSchema> {
  using T = fn::ArrayInputSchema;
  static constexpr auto description =
      record<T>("ArrayInputSchema", field("type", &T::type), field("description", &T::description).omitted_when_absent(),
                field("minItems", &T::min_items).omitted_when_absent(),
                field("maxItems", &T::max_items).omitted_when_absent(), field("items", &T::items));
};

template <>
struct Model<fn::StringInputSchema> {
  using T = fn::StringInputSchema;
  static constexpr auto description =
      record<T>("StringInputSchema", field("type", &T::type), field("description", &T::description).omitted_when_absent(),
                field("enum", &T::enum_values).omitted_when_absent());
};

template <>
struct Model<fn::IntegerInputSchema> {
  using T = fn::IntegerInputSchema;
  static constexpr auto description =
      record<T>("IntegerInputSchema", field("type", &T::type), field("description", &T::description).omitted_when_absent(),
                field("minimum", &T::minimum).omitted_when_absent(), field("maximum", &T::maximum).omitted_when_absent());
};

template <>
struct Model<fn::NumberInputSchema> {
  using T = fn::NumberInputSchema;
  static constexpr auto description =
      record<T>("NumberInputSchema", field("type", &T::type), field("description", &T::description).omitted_when_absent(),
                field("minimum", &T::minimum).omitted_when_absent(), field("maximum", &T::maximum).omitted_when_absent());
};

#define VELMORA_PLAIN_SCHEMA(Name)                                                                   \
  template <>                                                                                        \
  struct Model<fn::Name> {                                                                           \
    using T = fn::Name;                                                                              \
    static constexpr auto description = record<T>(#Name, field("type", &T::type),                    \
                                                  field("description", &T::description).omitted_when_absent()); \
  };

VELMORA_PLAIN_SCHEMA(BooleanInputSchema)
VELMORA_PLAIN_SCHEMA(ImageInputSchema)
VELMORA_PLAIN_SCHEMA(AudioInputSchema)
VELMORA_PLAIN_SCHEMA(VideoInputSchema)
VELMORA_PLAIN_SCHEMA(FileInputSchema)

#undef VELMORA_PLAIN_SCHEMA

template <>
struct Model<fn::InputSchema> {
  static constexpr auto description = untagged_union<fn::InputSchema>("InputSchema");
};
VELMORA_OUT_OF_LINE_CODEC(fn::InputSchema);

}  // namespace velmora::serialization
