// Internally tagged unions: a map that carries, beside the variant's own fields, one entry
// whose key is the union's tag key and whose value names the variant.
//
//   struct RemotePath : std::variant<GithubPath, ClientPath, MockPath> { using variant::variant; };
//   template <> struct Model<RemotePath> {
//     static constexpr auto description =
//         tagged_union<RemotePath>("RemotePath", "remote", "github", "client", "mock");
//   };
//
// The type derives from a std::variant (or holds one as its member `value`) whose
// alternatives are the variants in declaration order, each a described type (usually a
// struct variant record). Reading scans the whole map
// for the tag, wherever it stands, and sets every other entry aside in input order; the
// chosen variant then reads those entries as its own map. A sequence is the tag followed by
// the variant's sequence form. Written as a dict with the tag first.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "serialization/enumeration.hpp"
#include "serialization/record.hpp"

namespace velmora::serialization {

// A union type is either derived from std::variant or holds one in a member named `value`;
// the alternatives are its members in declaration order.
template <class... A>
std::variant<A...>& variant_base(std::variant<A...>& v) {
  return v;
}
template <class... A>
const std::variant<A...>& variant_base(const std::variant<A...>& v) {
  return v;
}
template <class T>
auto& as_variant(T& u) {
  if constexpr (requires { variant_base(u); }) {
    return variant_base(u);
  } else {
    return u.value;
  }
}
template <class T>
using variant_of = std::remove_cvref_t<decltype(as_variant(std::declval<T&>()))>;

// The union holding alternative I.
template <class T, std::size_t I, class A>
T make_alternative(A&& alternative) {
  if constexpr (std::is_constructible_v<T, std::in_place_index_t<I>, A&&>) {
    return T(std::in_place_index<I>, std::forward<A>(alternative));
  } else {
    T out{};
    as_variant(out).template emplace<I>(std::forward<A>(alternative));
    return out;
  }
}

// Alternative I of a union about to be read in place on the plain road: the one it holds when
// it holds I (a plain read overwrites every part of its `out`), else a new one. A union that
// keeps the memory of the alternatives it leaves, to switch back to them without allocating,
// hands it out itself with a member `template <std::size_t I> A& alternative_to_read()`.
template <std::size_t I, class T>
auto& alternative_to_read(T& u) {
  if constexpr (requires { u.template alternative_to_read<I>(); }) {
    return u.template alternative_to_read<I>();
  } else {
    auto& v = as_variant(u);
    if (v.index() == I) return *std::get_if<I>(&v);
    return v.template emplace<I>();
  }
}

template <class T, std::size_t N>
struct TaggedDescription {
  std::string_view name;
  std::string_view tag;
  std::array<std::string_view, N> names;

  std::string expecting() const {
    std::string out = "internally tagged enum ";
    out.append(name);
    return out;
  }
};

template <class T, class... Names>
constexpr auto tagged_union(std::string_view name, std::string_view tag, Names... names) {
  return TaggedDescription<T, sizeof...(Names)>{name, tag, {std::string_view(names)...}};
}

template <class T, std::size_t N>
struct DescribedCodec<T, TaggedDescription<T, N>> {
  using V = variant_of<T>;
  static_assert(std::variant_size_v<V> == N, "one variant name per alternative");

  static const TaggedDescription<T, N>& description() { return Model<T>::description; }

  template <class C>
  static ReadResult<C, T> read(const BufferedValue& value) {
    return read_value<C, false>(value);
  }
  template <class C>
  static ReadResult<C, T> take(BufferedValue& value) {
    return read_value<C, true>(value);
  }

  // Reads variant `index` from the entries (or elements) set aside for it.
  template <class C>
  static ReadResult<C, T> take_variant(std::size_t index, BufferedValue& rest) {
    std::optional<ReadResult<C, T>> out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (out.emplace(take_alternative<C, I>(rest)), true) : false) || ...);
    }(std::make_index_sequence<N>{});
    return std::move(*out);
  }

  template <class C>
  static ReadResult<C, T> read_flattened(KeptEntries& kept) {
    BufferedValue map = untaken_as_map(kept);
    return take<C>(map);
  }

  // Straight from Python: a mapping (or data class) is scanned for the tag key, whose value
  // must be a str naming a variant ("dict keys must have type str" otherwise); every other
  // entry is buffered for the variant. A sequence is the tag and then the variant's elements.
  static PyResult<T> from_python(PyObject* object) {
    if (PyDict_Check(object)) return from_python_map(object);
    if (PyList_Check(object) || PyTuple_Check(object)) return from_python_sequence(object);
    if (!PyUnicode_Check(object) && !PyBytes_Check(object) && !PyByteArray_Check(object)) {
      auto mapping = abc_instance(object, abc_mapping());
      if (!mapping) return mapping.take_error();
      if (mapping.value()) return from_python_map(object);
      if (PyAnySet_Check(object)) return from_python_sequence(object);
      auto sequence = abc_instance(object, abc_sequence());
      if (!sequence) return sequence.take_error();
      if (sequence.value()) return from_python_sequence(object);
      auto data_class = has_attribute(object, "__dataclass_fields__");
      if (!data_class) return data_class.take_error();
      if (data_class.value()) return from_python_map(object);
    }
    // Any other object is described by its buffered form.
    auto buffered = BufferedValue::from_python(object);
    if (!buffered) return buffered.take_error();
    return fail<PyCarrier>(invalid_type(describe(buffered.value(), Wording::python), description().expecting()));
  }

  // ---- the buffered road straight from plain objects (see read_plain_with) ----

  // A map whose tag is a str naming a variant that reads straight from a dict.
  static bool read_plain(PyObject* object, T& out) {
    if (!PyDict_CheckExact(object)) return read_plain_buffered<DescribedCodec>(object, out);
    PlainSkip skip{};
    const std::size_t index = plain_tag(object, skip);
    bool read = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (read = plain_variant<I>(object, skip, out), true) : false) || ...);
    }(std::make_index_sequence<N>{});
    return read;
  }

  // The same read of an exact dict when the value of variant I is held apart from the union
  // (a type whose model is that variant's record): false unless the tag names variant I.
  template <std::size_t I, class A>
  static bool read_plain_variant(PyObject* dict, A& out) {
    static_assert(std::is_same_v<A, std::variant_alternative_t<I, V>>);
    PlainSkip skip{};
    return plain_tag(dict, skip) == I && Codec<A>::read_plain_map(dict, &skip, out);
  }

  static bool plain_rejects(PyObject* object) {
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) return plain_sequence_rejects(object);
    if (PyDict_CheckExact(object)) return plain_map_rejects(object);
    return plain_scalar(object);
  }

  static PyResult<PyRef> to_python(const T& value) {
    PyRef dict = new_dict();
    PyStatus status = write_into(dict.get(), value);
    if (!status) return status.take_error();
    return dict;
  }

  // The tag first, then the variant's items.
  static PyStatus write_into(PyObject* dict, const T& value) {
    const V& v = as_variant(value);
    PyStatus status = set_field(dict, description().tag, write_text(description().names[v.index()]));
    if (!status) return status;
    return std::visit(
        [&](const auto& alternative) -> PyStatus {
          using A = std::remove_cvref_t<decltype(alternative)>;
          return Codec<A>::write_into(dict, alternative);
        },
        v);
  }

 private:
  template <class C, std::size_t I>
  static ReadResult<C, T> take_alternative(BufferedValue& rest) {
    using A = std::variant_alternative_t<I, V>;
    auto r = read_with<Codec<A>, C, true>(rest);
    if (!r) return r.take_error();
    return make_alternative<T, I>(std::move(r).value());
  }

  // The variant an exact dict's tag names (N when there is none to read plainly), and in
  // `skip` the tag entry the variant's walk passes over. The scan for the tag stops at it:
  // the variant's own scan checks every key (see plain_variant).
  // The value of the tag key of an exact dict, scanned as the plain road reads keys (null when
  // no key names the tag), with `skip` set to pass that key over. False when a key met before
  // it is no str or no UTF-8, which only the copy can judge.
  static bool find_plain_tag(PyObject* dict, PlainSkip& skip, PyObject*& tag) {
    static constinit InternedNames<1> interned_tag;
    skip = PlainSkip{description().tag, interned_tag.get(std::span<const std::string_view, 1>(&description().tag, 1))[0]};
    tag = nullptr;
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    bool first = true;
    while (PyDict_Next(dict, &position, &key, &value)) {
      if (key == skip.object) {
        tag = value;
        break;
      }
      if (!PyUnicode_CheckExact(key)) return false;
      const auto text = plain_text_view(key);
      if (!text) return false;
      if (*text == skip.text) {
        tag = value;
        break;
      }
      first = false;
    }
    // A tag standing first is all the variant's walk would pass over before this position.
    if (first) skip.start = position;
    return true;
  }

  static std::size_t plain_tag(PyObject* object, PlainSkip& skip) {
    static constinit InternedNames<N> interned_names;
    PyObject* tag = nullptr;
    if (!find_plain_tag(object, skip, tag) || !tag || !PyUnicode_CheckExact(tag)) return N;
    PyObject* const* names = interned_names.get(description().names);
    std::size_t index = 0;
    while (index < N && tag != names[index]) ++index;
    if (index == N) {
      const auto tag_text = plain_text_view(tag);
      if (!tag_text) return N;
      index = match_key(*tag_text, description().names);
      if (index == kIgnoredKey) return N;
    }
    return index;
  }

  // Whether the sequence form (the tag, then the variant's items) surely fails, judged from
  // the tag and what the variant says of the items after it, without copying the sequence: an
  // empty sequence, a first item that names no variant, or items the variant refuses. A
  // list of numbers that starts with a small integer is thus passed over as cheaply as one
  // that starts with another value.
  static bool plain_sequence_rejects(PyObject* sequence) {
    const Py_ssize_t n = plain_sequence_size(sequence);
    if (n < 0) return false;
    if (n == 0) return true;
    PyObject* tag = plain_sequence_item(sequence, 0);
    std::size_t index = N;
    if (PyLong_CheckExact(tag)) {
      // Only a position below N names a variant; any other integer fails as its copy would.
      const std::optional<std::size_t> position = plain_position(tag, N);
      if (!position) return false;
      if (*position == N) return true;
      index = *position;
    } else if (PyUnicode_CheckExact(tag) || PyBytes_CheckExact(tag)) {
      std::optional<std::string_view> text;
      if (PyBytes_CheckExact(tag)) {
        text = std::string_view(PyBytes_AsString(tag), static_cast<std::size_t>(PyBytes_Size(tag)));
      } else {
        text = plain_text_view(tag);
      }
      if (!text) return false;
      index = match_key(*text, description().names);
      if (index == kIgnoredKey) return true;
    } else {
      // Other plain values are no variant identifier; anything else is left to its copy.
      return plain_scalar(tag) || PyDict_CheckExact(tag) || PyList_CheckExact(tag) || PyTuple_CheckExact(tag);
    }
    bool rejects = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (rejects = variant_rejects_items<I>(sequence), true) : false) || ...);
    }(std::make_index_sequence<N>{});
    return rejects;
  }

  // An exact dict of str keys without the tag key surely fails ("missing field"); a dict
  // with another kind of key is left to its copy.
  static bool plain_map_rejects(PyObject* dict) {
    PlainSkip skip{};
    PyObject* tag = nullptr;
    return find_plain_tag(dict, skip, tag) && !tag;
  }

  template <std::size_t I>
  static bool variant_rejects_items(PyObject* sequence) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (requires { Codec<A>::plain_sequence_rejects(sequence, std::size_t{1}); }) {
      return Codec<A>::plain_sequence_rejects(sequence, 1);
    } else {
      return false;
    }
  }

  // The variant read from the whole dict, the tag passed over; every key is checked there
  // (str, encodable) as the copy into a buffered value would.
  template <std::size_t I>
  static bool plain_variant(PyObject* dict, const PlainSkip& skip, T& out) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (std::is_default_constructible_v<A> &&
                  requires(const PlainSkip* s, A& a) { Codec<A>::read_plain_map(dict, s, a); }) {
      return Codec<A>::read_plain_map(dict, &skip, alternative_to_read<I>(out));
    } else {
      return false;
    }
  }

  template <class C, std::size_t I, class Items>
  static void take_items_in_place(Items& items, std::optional<ReadResult<C, T>>& out) {
    using A = std::variant_alternative_t<I, V>;
    using K = Codec<A>;
    const std::span<BufferedValue> rest(items.data() + 1, items.size() - 1);
    if constexpr (requires { K::description().sequence_form; K::template read_sequence_in_place<C, true>(rest); }) {
      if (!K::description().sequence_form) return;
      auto r = K::template read_sequence_in_place<C, true>(rest);
      if (!r) {
        out.emplace(r.take_error());
      } else {
        out.emplace(make_alternative<T, I>(std::move(r).value()));
      }
    }
  }

  static bool is_tag_key(const BufferedValue& key) {
    return (key.is_text() || key.is_bytes()) && key.as_view() == description().tag;
  }

  template <class C, bool Owned>
  static ReadResult<C, T> read_value(Source<Owned> value) {
    if (value.is_map()) {
      auto& entries = value.entries();
      BufferedValue::Map rest;
      rest.reserve(capped_reservation<BufferedValue::Entry>(entries.size()));
      std::optional<std::size_t> index;
      for (auto& entry : entries) {
        if (is_tag_key(entry.key)) {
          if (index) return fail<C>(duplicate_field(description().tag));
          auto id = identify_variant<C>(entry.value, description().names);
          if (!id) return id.take_error();
          index = id.value();
          continue;
        }
        if constexpr (Owned) {
          rest.push_back(BufferedValue::Entry{std::move(entry.key), std::move(entry.value)});
        } else {
          rest.push_back(BufferedValue::Entry{entry.key.deep_copy(), entry.value.deep_copy()});
        }
      }
      if (!index) return fail<C>(missing_field(description().tag));
      BufferedValue remaining = BufferedValue::map(std::move(rest));
      return take_variant<C>(*index, remaining);
    }
    if (value.is_sequence()) {
      auto& items = value.items();
      if (items.empty()) return fail<C>(missing_field(description().tag));
      auto id = identify_variant<C>(items[0], description().names);
      if (!id) return id.take_error();
      // A record variant takes the items after the tag where they stand, as it would take
      // them moved into a sequence of their own. Read by reference, the variant still reads
      // a copy: a copy is owned, and some readers accept more by taking (a unit variant's
      // empty map).
      if constexpr (Owned) {
        std::optional<ReadResult<C, T>> in_place;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          (void)((id.value() == I ? (take_items_in_place<C, I>(items, in_place), true) : false) || ...);
        }(std::make_index_sequence<N>{});
        if (in_place) return std::move(*in_place);
      }
      BufferedValue::Sequence rest;
      rest.reserve(capped_reservation<BufferedValue>(items.size() - 1));
      for (std::size_t i = 1; i < items.size(); ++i) {
        if constexpr (Owned) {
          rest.push_back(std::move(items[i]));
        } else {
          rest.push_back(items[i].deep_copy());
        }
      }
      BufferedValue remaining = BufferedValue::sequence(std::move(rest));
      return take_variant<C>(id.value(), remaining);
    }
    return fail<C>(invalid_type(describe(value, C::wording), description().expecting()));
  }

  static PyResult<T> from_python_map(PyObject* object) {
    if (PyDict_CheckExact(object)) {
      if constexpr (std::is_default_constructible_v<T>) {
        T plain{};
        if (read_plain(object, plain)) return plain;
      }
    }
    DepthGuard depth;
    if (!depth.ok()) return Err{ConversionError::message(std::string(kRecursionLimit))};
    auto access = PythonRecordAccess::open(object);
    if (!access) return access.take_error();
    BufferedValue::Map rest;
    rest.reserve(capped_reservation<BufferedValue::Entry>(access->size()));
    std::optional<std::size_t> index;
    for (std::size_t k = 0; k < access->size(); ++k) {
      PyObject* key = access->key(k);
      auto value = access->value(k);
      if (!value) return value.take_error();
      bool is_tag = false;
      const bool text_key = PyUnicode_Check(key);
      std::string_view key_text;  // valid while the access holds the key
      if (text_key) {
        auto text = text_view(key);
        if (!text) return text.take_error();
        key_text = text.value();
        is_tag = key_text == description().tag;
      } else if (PyBytes_Check(key)) {
        is_tag = std::string_view(PyBytes_AsString(key), static_cast<std::size_t>(PyBytes_Size(key))) ==
                 description().tag;
      }
      if (is_tag) {
        if (index) return Err{ConversionError::message(duplicate_field(description().tag))};
        auto id = read_tag_from_python(value->get(), description().names);
        if (!id) return id.take_error();
        index = id.value();
        continue;
      }
      // A str key is buffered as its text, as the copy into the buffered value would.
      auto buffered_key = text_key ? PyResult<BufferedValue>(BufferedValue::text(std::string(key_text)))
                                   : BufferedValue::from_python(key);
      if (!buffered_key) return buffered_key.take_error();
      auto buffered_value = BufferedValue::from_python(value->get());
      if (!buffered_value) return buffered_value.take_error();
      rest.push_back(BufferedValue::Entry{std::move(buffered_key).value(), std::move(buffered_value).value()});
    }
    if (!index) return Err{ConversionError::message(missing_field(description().tag))};
    BufferedValue remaining = BufferedValue::map(std::move(rest));
    return take_variant<PyCarrier>(*index, remaining);
  }

  static PyResult<T> from_python_sequence(PyObject* object) {
    std::optional<std::size_t> index;
    BufferedValue::Sequence rest;
    PyStatus status = for_each_python_item(object, [&](PyObject* item) -> PyStatus {
      if (!index) {
        auto id = read_tag_from_python(item, description().names);
        if (!id) return id.take_error();
        index = id.value();
        return {};
      }
      auto buffered = BufferedValue::from_python(item);
      if (!buffered) return buffered.take_error();
      rest.push_back(std::move(buffered).value());
      return {};
    });
    if (!status) return status.take_error();
    if (!index) return Err{ConversionError::message(missing_field(description().tag))};
    BufferedValue remaining = BufferedValue::sequence(std::move(rest));
    return take_variant<PyCarrier>(*index, remaining);
  }
};

}  // namespace velmora::serialization
