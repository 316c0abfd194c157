// Untagged unions: an ordered list of members with no key that says which; the members are
// tried in order on one and the same buffered value and the first that reads wins.
//
//   struct TaskOutputOwned : std::variant<Decimal, std::vector<Decimal>, ...> { using variant::variant; };
//   template <> struct Model<TaskOutputOwned> {
//     static constexpr auto description = untagged_union<TaskOutputOwned>("TaskOutputOwned");
//   };
//
// A failed member's error is dropped; when every member fails the error is "data did not
// match any variant of untagged enum {Name}" and nothing else. From Python the object is
// buffered first (a failure of that copy is the result, before any member is tried).
// Members are read by reference, so no try consumes what a later one needs; the value is
// never changed by a try, so a borrowed value is tried on directly instead of on a copy; an
// owned value is taken by the members whose failed take leaves it unchanged, and by a member
// whose take reads like its read once no later member may read the value.
// Written in the member's own form, with nothing that marks the member.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "serialization/tagged_union.hpp"

namespace velmora::serialization {

template <class T>
struct UntaggedDescription {
  std::string_view name;
};

template <class T>
constexpr auto untagged_union(std::string_view name) {
  return UntaggedDescription<T>{name};
}

// A union may say which of its members certainly cannot read a value, with
// `static bool may_read(std::size_t member, const BufferedValue&)` in its Model: those members
// are passed over untried. A shortcut only: a member passed over would have failed.
template <class T>
bool member_may_read(std::size_t member, const BufferedValue& value) {
  if constexpr (requires { Model<T>::may_read(member, value); }) {
    return Model<T>::may_read(member, value);
  } else {
    return true;
  }
}

// A member type may declare `static constexpr bool take_matches_read = true` in its Model when
// its take accepts and refuses exactly what its read does (no unit enumeration read by taking
// on its way, for one): such a member is taken when no later member may read the value, since
// nothing needs the value after it.
template <class A>
constexpr bool take_matches_read() {
  if constexpr (requires { Model<A>::take_matches_read; }) {
    return Model<A>::take_matches_read;
  } else {
    return false;
  }
}

// The codec that reads member I: the member type's own, or the one the union's Model names
// with `template <std::size_t I> using member_codec = ...` (a list that says what it expects
// in the union's own words). Members are written by their type's codec either way.
template <class T, std::size_t I>
struct UntaggedMemberCodec {
  using type = Codec<std::variant_alternative_t<I, variant_of<T>>>;
};
template <class T, std::size_t I>
  requires requires { typename Model<T>::template member_codec<I>; }
struct UntaggedMemberCodec<T, I> {
  using type = typename Model<T>::template member_codec<I>;
};
template <class T, std::size_t I>
using untagged_member_codec = typename UntaggedMemberCodec<T, I>::type;

template <class T>
struct DescribedCodec<T, UntaggedDescription<T>> {
  using V = variant_of<T>;
  static constexpr std::size_t N = std::variant_size_v<V>;

  static const UntaggedDescription<T>& description() { return Model<T>::description; }

  template <class C>
  static ReadResult<C, T> read(const BufferedValue& value) {
    std::optional<T> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)(try_member<C, I>(value, out) || ...);
    }(std::make_index_sequence<N>{});
    if (!out) return fail<C>(no_variant_matched(description().name));
    return std::move(*out);
  }
  // Members whose failed take leaves the value as it was are tried by taking (a text member
  // moves the text out instead of copying it); the others by reference.
  template <class C>
  static ReadResult<C, T> take(BufferedValue& value) {
    std::optional<T> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)(take_member<C, I>(value, out) || ...);
    }(std::make_index_sequence<N>{});
    if (!out) return fail<C>(no_variant_matched(description().name));
    return std::move(*out);
  }
  template <class C>
  static ReadResult<C, T> read_flattened(KeptEntries& kept) {
    BufferedValue map = untaken_as_map(kept);
    return take<C>(map);
  }

  static PyResult<T> from_python(PyObject* object) {
    if constexpr (std::is_default_constructible_v<T>) {
      T plain{};
      if (read_plain(object, plain)) return plain;
    }
    auto buffered = BufferedValue::from_python(object);
    if (!buffered) return buffered.take_error();
    return take<PyCarrier>(buffered.value());
  }

  // The first member not sure to refuse the plain object reads it; its failure (which may
  // be the member's refusal) is left to the buffered road.
  static bool read_plain(PyObject* object, T& out) {
    PlainSharing::BufferedRules rules;
    bool read = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)(plain_member<I>(object, out, read) || ...);
    }(std::make_index_sequence<N>{});
    return read;
  }

  static PyResult<PyRef> to_python(const T& value) {
    return std::visit(
        [](const auto& member) -> PyResult<PyRef> {
          using A = std::remove_cvref_t<decltype(member)>;
          return Codec<A>::to_python(member);
        },
        as_variant(value));
  }

  static PyResult<PyRef> to_python_like(const T& value, PyObject* like) {
    return std::visit(
        [&](const auto& member) -> PyResult<PyRef> {
          using A = std::remove_cvref_t<decltype(member)>;
          return write_like<Codec<A>>(member, like);
        },
        as_variant(value));
  }

  // A flattened untagged member writes the items of whichever member it holds.
  static PyStatus write_into(PyObject* dict, const T& value) {
    return std::visit(
        [&](const auto& member) -> PyStatus {
          using A = std::remove_cvref_t<decltype(member)>;
          return Codec<A>::write_into(dict, member);
        },
        as_variant(value));
  }

 private:
  // True once the union's answer is settled: member I read the object, or failed.
  template <std::size_t I>
  static bool plain_member(PyObject* object, T& out, bool& read) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (requires { Model<T>::plain_may_read(I, object); }) {
      if (!Model<T>::plain_may_read(I, object)) return false;
    }
    using K = untagged_member_codec<T, I>;
    if (plain_rejected_by<K>(object)) return false;
    if constexpr (std::is_default_constructible_v<A>) {
      read = read_plain_with<K>(object, alternative_to_read<I>(out));
    }
    return true;
  }

  template <class C, std::size_t I>
  static bool take_member(BufferedValue& value, std::optional<T>& out) {
    using A = std::variant_alternative_t<I, V>;
    if (!member_may_read<T>(I, value)) return false;
    if constexpr (take_leaves_value_on_failure<untagged_member_codec<T, I>>()) {
      return take_into<C, I>(value, out);
    } else if constexpr (take_matches_read<A>()) {
      if (!may_read_after<I + 1>(value)) return take_into<C, I>(value, out);
      return try_member<C, I>(value, out);
    } else {
      return try_member<C, I>(value, out);
    }
  }

  template <class C, std::size_t I>
  static bool take_into(BufferedValue& value, std::optional<T>& out) {
    auto r = untagged_member_codec<T, I>::template take<C>(value);
    if (!r) return false;
    out.emplace(make_alternative<T, I>(std::move(r).value()));
    return true;
  }

  // Whether a member from J on may read the value.
  template <std::size_t J>
  static bool may_read_after(const BufferedValue& value) {
    if constexpr (J >= N) {
      return false;
    } else {
      return member_may_read<T>(J, value) || may_read_after<J + 1>(value);
    }
  }

  template <class C, std::size_t I>
  static bool try_member(const BufferedValue& value, std::optional<T>& out) {
    if (!member_may_read<T>(I, value)) return false;
    auto r = untagged_member_codec<T, I>::template read<C>(value);
    if (!r) return false;
    out.emplace(make_alternative<T, I>(std::move(r).value()));
    return true;
  }
};

}  // namespace velmora::serialization
