// The canonical JSON text of any model value, derived from the same descriptions that read
// and write it on the Python roads (canonical_json.hpp has the primitives and the rules).
//
//   std::string out;
//   write_canonical(out, base);   // {"upstream":"mock","output_mode":"instruction",...}
//   canonical_identifier_of(base);  // its identifier, hashed as the text is written
//
// - A record is an object of its fields in declaration order; each field's JSON write rule
//   (`.written_in_json(...)`, else its Python rule) decides whether an absent or empty value
//   leaves its member out or writes it (null for an absent optional). A flattened member
//   writes its members at its place.
// - An internally tagged union is an object with the tag member first, then the variant's
//   members; an untagged union is its member's own form; an enumeration is its name.
// - Plain values: texts, integers, floats by the float rule (non-finite as null), decimals by
//   their float, booleans, lists and fixed arrays as arrays, text-keyed maps and free-form
//   JSON values as objects in stored order.
// - A type that has its own canonical writer, `write_json(JsonOut&, const T&)` or
//   `write_json(std::string&, const T&)` found beside the type, is written by it.
// - Keys and tag members are written from texts prepared at compile time from the
//   descriptions (`,"name":`), never escaped per value.
//
// The field's codec plays no part: a field read by a special codec is still written by its
// member type's form. Writing never fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "serialization/canonical_json.hpp"
#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/json_value.hpp"
#include "serialization/ordered_map.hpp"

namespace velmora::serialization {

template <class T>
void write_canonical(JsonOut& out, const T& value);
template <class T>
void write_canonical_members(JsonFields& object, const T& value);

namespace canonical_detail {

// A writer of its own into a JsonOut, or (older) into a std::string.
template <class T>
concept HasOwnJsonOutWriter = requires(JsonOut& out, const T& value) { write_json(out, value); };
template <class T>
concept HasOwnJsonWriter = requires(std::string& out, const T& value) { write_json(out, value); };

template <class T>
using DescriptionOf = std::remove_cvref_t<decltype(Model<T>::description)>;

template <class T>
struct IsOrderedMap : std::false_type {};
template <class V>
struct IsOrderedMap<OrderedMap<V>> : std::true_type {};

template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

// The member texts of a record's own fields (`,"name":`), prepared once from its description.
template <class... Fs>
constexpr std::array<std::size_t, sizeof...(Fs)> own_positions_of(const std::tuple<Fs...>&) {
  constexpr bool flattened[] = {Fs::is_flatten..., false};
  std::array<std::size_t, sizeof...(Fs)> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < sizeof...(Fs); ++i) {
    out[i] = n;
    if (!flattened[i]) ++n;
  }
  return out;
}

template <class T>
struct RecordKeys {
  static constexpr const auto& names = Model<T>::description.names;
  static constexpr auto table = json_keys<json_keys_size(names)>(names);
  // The position among the own fields of each field (a flattened member has no key).
  static constexpr auto own = own_positions_of(Model<T>::description.fields);
};

// The tag member of each variant of an internally tagged union (`,"tag":"name"`).
template <class T>
struct TagMembers {
  static constexpr const auto& description = Model<T>::description;
  static constexpr auto table =
      json_tag_members<json_tag_members_size(description.tag, description.names)>(description.tag, description.names);
};

// Field I of T's description: written at its place, under its prepared key.
template <class T, std::size_t I>
void member(JsonFields& object, const T& value) {
  constexpr const auto& description = Model<T>::description;
  constexpr const auto& f = std::get<I>(description.fields);
  using F = std::remove_cvref_t<decltype(f)>;
  const auto& m = value.*(f.member);
  if constexpr (F::is_flatten) {
    write_canonical_members(object, m);
  } else {
    if (!omitted_by(f.json_rule, m)) write_canonical(object.key(RecordKeys<T>::table[RecordKeys<T>::own[I]]), m);
  }
}

// The members of a described record or union, into an object being written.
template <class T, class... Fs>
void members(JsonFields& object, const T& value, const RecordDescription<T, Fs...>&) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (member<T, I>(object, value), ...);
  }(std::index_sequence_for<Fs...>{});
}

template <class T, std::size_t N>
void members(JsonFields& object, const T& value, const TaggedDescription<T, N>&) {
  const auto& v = as_variant(value);
  object.key(TagMembers<T>::table[v.index()]);
  std::visit([&](const auto& alternative) { write_canonical_members(object, alternative); }, v);
}

template <class T>
void members(JsonFields& object, const T& value, const UntaggedDescription<T>&) {
  std::visit([&](const auto& member) { write_canonical_members(object, member); }, as_variant(value));
}

// A whole described value.
template <class T, class D>
void described(JsonOut& out, const T& value, const D& description) {
  if constexpr (requires { description.names; description.name_of(value); }) {
    append_json_text(out, description.name_of(value));  // an enumeration
  } else if constexpr (std::is_same_v<D, UntaggedDescription<T>>) {
    std::visit([&](const auto& member) { write_canonical(out, member); }, as_variant(value));
  } else {
    JsonFields object(out);
    members(object, value, description);
  }
}

}  // namespace canonical_detail

template <class T>
void write_canonical(JsonOut& out, const T& value) {
  using namespace canonical_detail;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    append_json_text(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    append_json_bool(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    append_json_unsigned(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    append_json_signed(out, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    append_json_float(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, Decimal>) {
    append_json_float(out, value.to_f64());
  } else if constexpr (std::is_same_v<T, json::Value>) {
    write_json_value(out, value);
  } else if constexpr (std::is_same_v<T, json::Object>) {
    write_json_object(out, value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      write_canonical(out, *value);
    } else {
      append_json_null(out);
    }
  } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
    append_json_array(out, value, [](auto& o, const auto& element) { write_canonical(o, element); });
  } else if constexpr (IsPair<T>::value) {
    out.put('[');
    write_canonical(out, value.first);
    out.put(',');
    write_canonical(out, value.second);
    out.put(']');
  } else if constexpr (IsOrderedMap<T>::value) {
    JsonFields object(out);
    for (const auto& entry : value) write_canonical(object.key(std::string_view(entry.key)), entry.value);
  } else if constexpr (HasOwnJsonOutWriter<T>) {
    write_json(out, value);
  } else if constexpr (HasOwnJsonWriter<T>) {
    out.with_string([&value](std::string& text) { write_json(text, value); });
  } else {
    static_assert(Described<T>, "a value written as canonical JSON needs a description or its own writer");
    described(out, value, Model<T>::description);
  }
}

template <class T>
void write_canonical(std::string& out, const T& value) {
  JsonOut sink(out);
  write_canonical(sink, value);
}

// A described value written by its description even when it has a writer of its own (which
// may be this: a type whose writer is defined out of line from its description).
template <class T>
void write_described(JsonOut& out, const T& value) {
  canonical_detail::described(out, value, Model<T>::description);
}

// The members of a record or union written into an object already open (a flattened member,
// or a union's variant after its tag).
template <class T>
void write_canonical_members(JsonFields& object, const T& value) {
  canonical_detail::members(object, value, Model<T>::description);
}

// The content-addressed identifier of a value: the hash of its canonical text.
template <class T>
std::string canonical_identifier_of(const T& value) {
  return canonical_identifier([&value](JsonOut& out) { write_canonical(out, value); });
}

}  // namespace velmora::serialization
