// Variant identifiers and unit enumerations.
//
// A unit enumeration is a closed, ordered list of names carrying no value; a read value is
// stored as the index of its name. A one-value enumeration is the type of a field whose
// value is fixed (an agent base's `upstream`, an input schema's `type`), and is what steers
// an untagged union to its member. Described once:
//
//   enum class Verbosity : std::uint8_t { low, medium, high, max };
//   template <> struct Model<Verbosity> {
//     static constexpr auto description =
//         enumeration<Verbosity>("Verbosity", "low", "medium", "high", "max");
//   };
//
// Buffered road: the name as text, or a one-key map whose key names the variant (text,
// bytes or position) and whose value is unit (a reader that owns the value also accepts an
// empty map there). Python road: a str, or a one-key mapping with a str key (its value is not
// looked at). Written as the name.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "serialization/model.hpp"

namespace velmora::serialization {

template <class E, std::size_t N>
struct EnumDescription {
  std::string_view name;
  std::array<std::string_view, N> names;

  std::string_view name_of(E value) const { return names[static_cast<std::size_t>(value)]; }
};

template <class E, class... Names>
constexpr auto enumeration(std::string_view name, Names... names) {
  return EnumDescription<E, sizeof...(Names)>{name, {std::string_view(names)...}};
}

// `identify_variant`: a u8 or u64 key is the index ("invalid value: integer `{}`, expected
// variant index 0 <= i < {N}" when too large); a text or byte string is matched with the
// names (the unknown-variant text otherwise, bytes shown with U+FFFD for invalid UTF-8); any
// other key fails with "invalid type: {}, expected variant identifier".
template <class C>
ReadResult<C, std::size_t> identify_variant(const BufferedValue& key, std::span<const std::string_view> names) {
  if (key.is_index()) {
    if (key.as_unsigned() < names.size()) return static_cast<std::size_t>(key.as_unsigned());
    std::string expected = "variant index 0 <= i < ";
    expected.append(std::to_string(names.size()));
    return fail<C>(invalid_value(describe_unsigned(key.as_unsigned()), expected));
  }
  if (key.is_text() || key.is_bytes()) {
    const std::string_view text = key.as_view();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].size() == text.size() && names[i] == text) return i;
    }
    if (key.is_text()) return fail<C>(unknown_variant(text, names));
    return fail<C>(unknown_variant_bytes(text, names));
  }
  return fail<C>(invalid_type(describe(key, C::wording), "variant identifier"));
}

// The outer form of an enumeration value: its name and, in the one-key map form, the payload.
template <bool Owned>
struct NamedPayload {
  std::size_t index;
  std::conditional_t<Owned, BufferedValue*, const BufferedValue*> payload;  // null for a bare name
};

template <class C, bool Owned>
ReadResult<C, NamedPayload<Owned>> read_variant_name(Source<Owned> value, std::span<const std::string_view> names) {
  if (value.is_text()) {
    auto index = identify_variant<C>(value, names);
    if (!index) return index.take_error();
    return NamedPayload<Owned>{index.value(), nullptr};
  }
  if (value.is_map()) {
    auto& entries = value.entries();
    if (entries.size() != 1) return fail<C>(invalid_value("map", "map with a single key"));
    auto index = identify_variant<C>(entries[0].key, names);
    if (!index) return index.take_error();
    return NamedPayload<Owned>{index.value(), &entries[0].value};
  }
  return fail_invalid_type<C>(value, "string or map");
}

// `read_unit_enumeration` (Owned = false) and `take_unit_enumeration` (Owned = true).
template <class C, bool Owned>
ReadResult<C, std::size_t> read_unit_enumeration(Source<Owned> value, std::span<const std::string_view> names) {
  auto named = read_variant_name<C, Owned>(value, names);
  if (!named) return named.take_error();
  const BufferedValue* payload = named->payload;
  if (payload && payload->kind() != BufferedValue::Kind::unit &&
      !(Owned && payload->is_map() && payload->entries().empty())) {
    return fail_invalid_type<C>(*payload, "unit");
  }
  return named->index;
}

template <class E, std::size_t N>
struct DescribedCodec<E, EnumDescription<E, N>> {
  static const EnumDescription<E, N>& description() { return Model<E>::description; }

  template <class C>
  static ReadResult<C, E> read(const BufferedValue& value) {
    auto index = read_unit_enumeration<C, false>(value, description().names);
    if (!index) return index.take_error();
    return static_cast<E>(index.value());
  }
  template <class C>
  static ReadResult<C, E> take(BufferedValue& value) {
    auto index = read_unit_enumeration<C, true>(value, description().names);
    if (!index) return index.take_error();
    return static_cast<E>(index.value());
  }
  // The member named by a buffered key or tag value (no payload involved).
  template <class C>
  static ReadResult<C, E> identify(const BufferedValue& key) {
    auto index = identify_variant<C>(key, description().names);
    if (!index) return index.take_error();
    return static_cast<E>(index.value());
  }
  static PyResult<E> from_python(PyObject* object) {
    auto index = read_unit_variant_from_python(object, description().names);
    if (!index) return index.take_error();
    return static_cast<E>(index.value());
  }
  // A str naming a variant, as its copy reads.
  static bool read_plain(PyObject* object, E& out) {
    if (!PyUnicode_CheckExact(object)) return read_plain_buffered<DescribedCodec>(object, out);
    const auto text = plain_text_view(object);
    if (!text) return false;
    const auto& names = description().names;
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i].size() == text->size() && names[i] == *text) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return false;
  }
  static PyResult<PyRef> to_python(E value) { return write_text(description().name_of(value)); }
  static PyResult<PyRef> to_python_like(E value, PyObject* like) {
    const std::string_view name = description().name_of(value);
    return shared_or(is_text_of(like, name), like, [&] { return write_text(name); });
  }
};

}  // namespace velmora::serialization
