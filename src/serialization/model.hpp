// The data model's reading and writing engine: how a type is described once and read and
// written on every road from that description.
//
// Every type of the model has a Codec. Plain values (texts, integers, floats, booleans,
// optionals, lists) have theirs here; records, unions and enumerations get theirs from a
// description given once as `Model<T>::description` (record.hpp, enumeration.hpp,
// tagged_union.hpp, untagged_union.hpp). A Codec offers:
//
//   template <class C> static ReadResult<C, T> read(const BufferedValue&);  // by reference
//   template <class C> static ReadResult<C, T> take(BufferedValue&);        // by taking
//   static PyResult<T> from_python(PyObject*);      // straight from a Python object
//   static PyResult<PyRef> to_python(const T&);     // a new Python object
//
// `C` is the error carrier (PyCarrier or JsonCarrier, read_error.hpp): the same reader
// reports with the Python conversion error on the Python road and with the JSON reader's
// error on the JSON road. Reading by reference leaves the value intact (an untagged union
// reads it again); reading by taking consumes it. Both accept and reject the same inputs
// with the same texts except where a type says otherwise (unit enumerations).
// Records, unions and enumerations also offer `write_into` (their items into a dict under
// construction) and `read_flattened` (from the entries a record kept for its flattened
// member).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "serialization/buffered_value.hpp"
#include "serialization/plain_sharing.hpp"
#include "serialization/python_access.hpp"
#include "serialization/python_writer.hpp"
#include "serialization/read_error.hpp"
#include "serialization/scalar_readers.hpp"

namespace velmora::serialization {

// The one description of a described type: `static constexpr auto description = ...;`.
template <class T>
struct Model;

template <class T>
struct Codec;

// The implementation of Codec<T> for a described type, chosen by the kind of description.
template <class T, class Description>
struct DescribedCodec;

template <class T>
concept Described = requires { Model<T>::description; };

template <Described T>
struct Codec<T> : DescribedCodec<T, std::remove_cvref_t<decltype(Model<T>::description)>> {};

template <class T, std::size_t N>
struct TaggedDescription;
template <class T>
struct UntaggedDescription;

// Whether the readers of a kind of description read an exact dict by the plain road first, so
// that their answer on a dict the plain road reads is the plain road's (unions do): a list of
// them then reads such dicts straight into their places.
template <class D>
struct ReadsPlainDictsFirst : std::false_type {};
template <class T, std::size_t N>
struct ReadsPlainDictsFirst<TaggedDescription<T, N>> : std::true_type {};
template <class T>
struct ReadsPlainDictsFirst<UntaggedDescription<T>> : std::true_type {};

template <class T>
constexpr bool reads_plain_dicts_first() {
  if constexpr (requires { Model<T>::description; }) {
    return ReadsPlainDictsFirst<std::remove_cvref_t<decltype(Model<T>::description)>>::value;
  } else {
    return false;
  }
}

// A buffered value as a reader sees it: borrowed, or owned and free to be consumed.
template <bool Owned>
using Source = std::conditional_t<Owned, BufferedValue&, const BufferedValue&>;

// Whether a failed take by codec `K` leaves the value unchanged, so that it can be tried by
// taking where a failure must leave the value for the next try.
template <class K>
constexpr bool take_leaves_value_on_failure() {
  if constexpr (requires { K::take_leaves_value_on_failure; }) {
    return K::take_leaves_value_on_failure;
  } else {
    return false;
  }
}

// Reads with codec `K` by taking (when the codec has a taking form and the value is owned)
// or by reference.
template <class K, class C, bool Owned>
auto read_with(Source<Owned> value) {
  if constexpr (Owned && requires(BufferedValue& v) { K::template take<C>(v); }) {
    return K::template take<C>(value);
  } else {
    return K::template read<C>(std::as_const(value));
  }
}

// ---- the buffered road straight from plain Python objects ----
//
// Unions and the records inside them are read on the buffered road: the object is copied
// into a buffered value, which the type's reader then takes. For a plain object (built only
// of exact dicts, lists, tuples, str, bytes, int, float, bool and None, see
// BufferedValue::from_plain_python) the same answer is read straight from the object: no
// Python code can run during such a read, so a dict is walked in place and a text is
// copied once, from its str into the value read. A codec may offer
//
//   static bool read_plain(PyObject*, T& out);  // the buffered road's value into `out`
//   static bool plain_rejects(PyObject*);       // its buffered reader surely fails
//
// The value is read in place, into `out`, overwriting whatever it held (a union's alternative
// or an optional's value already there is read into rather than made anew); `out` is left in
// some valid state on failure.
// False means "not answered here": the object is not plain, or the read failed. The
// caller then takes the buffered road from the start, which gives the same value or the
// error; since nothing ran, nothing is done twice. Codecs without read_plain are read
// through the plain copy.

// The plain objects that are no container.
inline bool plain_scalar(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  return type == &PyUnicode_Type || o == Py_None || type == &PyBool_Type || type == &PyLong_Type ||
         type == &PyFloat_Type || type == &PyBytes_Type;
}

template <class K, class T>
bool read_plain_buffered(PyObject* object, T& out) {
  // Read for sharing: only what the straight road reads alike (see plain_sharing.hpp).
  if (const PlainSharing* sharing = PlainSharing::current();
      sharing && sharing->refuses_copies() && (PyBytes_CheckExact(object) || !plain_scalar(object))) {
    return false;
  }
  std::optional<BufferedValue> buffered = BufferedValue::from_plain_python(object);
  if (!buffered) return false;
  auto r = read_with<K, PyCarrier, true>(*buffered);
  if (!r) return false;
  out = std::move(r).value();
  return true;
}

template <class K, class T>
bool read_plain_with(PyObject* object, T& out) {
  if constexpr (requires { { K::read_plain(object, out) } -> std::same_as<bool>; }) {
    return K::read_plain(object, out);
  } else {
    return read_plain_buffered<K, T>(object, out);
  }
}

template <class K>
bool plain_rejected_by(PyObject* object) {
  if constexpr (requires { K::plain_rejects(object); }) {
    return K::plain_rejects(object);
  } else {
    return false;
  }
}

// A Python object read through the buffered value: copied first, then taken by the type's
// buffered reader with the Python carrier. The road of unions and of the records inside them.
template <class T, class K = Codec<T>>
PyResult<T> read_buffered_from_python(PyObject* object) {
  if constexpr (std::is_default_constructible_v<T>) {
    T plain{};
    if (read_plain_with<K, T>(object, plain)) return plain;
  }
  auto buffered = BufferedValue::from_python(object);
  if (!buffered) return buffered.take_error();
  return read_with<K, PyCarrier, true>(buffered.value());
}

// The entries a record with a flattened member kept for that member, in input order. A
// member that is a record takes (claims) the entries named by its fields; other members
// read the entries not taken.
struct KeptEntry {
  BufferedValue key;
  BufferedValue value;
  bool taken = false;
};
using KeptEntries = std::vector<KeptEntry>;

// The entries not yet taken, moved into one buffered map (and marked taken). A record has at
// most one flattened member, so nothing reads the kept entries after that member.
BufferedValue untaken_as_map(KeptEntries& kept);

// ---- absent and empty: the tests of the write rules ----
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
bool value_is_absent(const T& value) {
  if constexpr (IsOptional<T>::value) return !value.has_value();
  return false;
}

template <class T>
bool value_is_empty(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return value.has_value() && value_is_empty(*value);
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return false;
  }
}

// ---- writing beside the object a value was read from ----
//
// `write_like<K>(value, like)` gives what `K::to_python(value)` gives, made with the help of
// `like` (borrowed, or null): the object the value was read from before it was changed, as a
// merge reads `a`, changes it and writes it back. An immutable object of `like` that is exactly
// what would be written (the same type and value: int, float, str, bool, None) is used itself;
// a dict or list of `like` in the writer's form (the same keys in the writer's order, by
// identity with its interned names) is copied whole and only its differing values replaced.
// Containers are always new, so the result shares nothing mutable with `like`, and since
// every shared object was compared, the result does not depend on what `like` holds. A codec
// takes part with `static PyResult<PyRef> to_python_like(const T&, PyObject* like)` (`like`
// never null); the others write as usual.
template <class K, class T>
PyResult<PyRef> write_like(const T& value, PyObject* like) {
  if constexpr (requires { K::to_python_like(value, like); }) {
    if (like) return K::to_python_like(value, like);
  }
  return K::to_python(value);
}

// ---- plain values ----

template <>
struct Codec<bool> {
  template <class C>
  static ReadResult<C, bool> read(const BufferedValue& v) {
    return read_bool<C>(v);
  }
  static PyResult<bool> from_python(PyObject* o) { return read_bool_from_python(o); }
  static bool read_plain(PyObject* o, bool& out) {
    if (o != Py_True && o != Py_False) return read_plain_buffered<Codec>(o, out);
    out = o == Py_True;
    return true;
  }
  static PyResult<PyRef> to_python(bool v) { return write_bool(v); }
  static PyResult<PyRef> to_python_like(bool v, PyObject*) { return write_bool(v); }
};

template <>
struct Codec<std::uint8_t> {
  template <class C>
  static ReadResult<C, std::uint8_t> read(const BufferedValue& v) {
    return read_u8<C>(v);
  }
  static PyResult<std::uint8_t> from_python(PyObject* o) { return read_u8_from_python(o); }
  static PyResult<PyRef> to_python(std::uint8_t v) { return write_unsigned(v); }
  static PyResult<PyRef> to_python_like(std::uint8_t v, PyObject* like) {
    return shared_or(is_unsigned_of(like, v), like, [&] { return write_unsigned(v); });
  }
};

template <>
struct Codec<std::uint16_t> {
  template <class C>
  static ReadResult<C, std::uint16_t> read(const BufferedValue& v) {
    return read_u16<C>(v);
  }
  static PyResult<std::uint16_t> from_python(PyObject* o) { return read_u16_from_python(o); }
  static PyResult<PyRef> to_python(std::uint16_t v) { return write_unsigned(v); }
  static PyResult<PyRef> to_python_like(std::uint16_t v, PyObject* like) {
    return shared_or(is_unsigned_of(like, v), like, [&] { return write_unsigned(v); });
  }
};

template <>
struct Codec<std::uint64_t> {
  template <class C>
  static ReadResult<C, std::uint64_t> read(const BufferedValue& v) {
    return read_u64<C>(v);
  }
  static PyResult<std::uint64_t> from_python(PyObject* o) { return read_u64_from_python(o); }
  // An exact int in range as its copy reads; out of range, the copy's reader fails too.
  static bool read_plain(PyObject* o, std::uint64_t& out) {
    if (!PyLong_CheckExact(o)) return read_plain_buffered<Codec>(o, out);
    const std::optional<std::uint64_t> v = u64_value(o);
    if (!v) return false;
    out = *v;
    return true;
  }
  static PyResult<PyRef> to_python(std::uint64_t v) { return write_unsigned(v); }
  static PyResult<PyRef> to_python_like(std::uint64_t v, PyObject* like) {
    return shared_or(is_unsigned_of(like, v), like, [&] { return write_unsigned(v); });
  }
};

template <>
struct Codec<std::int64_t> {
  template <class C>
  static ReadResult<C, std::int64_t> read(const BufferedValue& v) {
    return read_i64<C>(v);
  }
  static PyResult<std::int64_t> from_python(PyObject* o) { return read_i64_from_python(o); }
  static bool read_plain(PyObject* o, std::int64_t& out) {
    if (!PyLong_CheckExact(o)) return read_plain_buffered<Codec>(o, out);
    const std::optional<std::int64_t> v = i64_value(o);
    if (!v) return false;
    out = *v;
    return true;
  }
  static PyResult<PyRef> to_python(std::int64_t v) { return write_signed(v); }
  static PyResult<PyRef> to_python_like(std::int64_t v, PyObject* like) {
    return shared_or(is_signed_of(like, v), like, [&] { return write_signed(v); });
  }
};

template <>
struct Codec<double> {
  template <class C>
  static ReadResult<C, double> read(const BufferedValue& v) {
    return read_f64<C>(v);
  }
  static PyResult<double> from_python(PyObject* o) { return read_f64_from_python(o); }
  static PyResult<PyRef> to_python(double v) { return write_float(v); }
  static PyResult<PyRef> to_python_like(double v, PyObject* like) {
    return shared_or(is_float_of(like, v), like, [&] { return write_float(v); });
  }
};

template <>
struct Codec<std::string> {
  template <class C>
  static ReadResult<C, std::string> read(const BufferedValue& v) {
    return read_text<C>(v);
  }
  template <class C>
  static ReadResult<C, std::string> take(BufferedValue& v) {
    return take_text<C>(v);
  }
  // A failed take leaves the value as it was (see untagged unions).
  static constexpr bool take_leaves_value_on_failure = true;
  static PyResult<std::string> from_python(PyObject* o) { return read_string_from_python(o); }
  static bool read_plain(PyObject* o, std::string& out) {
    if (!PyUnicode_CheckExact(o)) return read_plain_buffered<Codec>(o, out);
    if (PlainSharing* sharing = PlainSharing::current(); sharing && sharing->shares_texts()) {
      return sharing->read_text(o, out);
    }
    const auto text = plain_text_view(o);
    if (!text) return false;
    copy_text(out, *text);
    return true;
  }
  static bool plain_rejects(PyObject* o) {
    return PyList_CheckExact(o) || PyTuple_CheckExact(o) || PyDict_CheckExact(o) || o == Py_None || PyBool_Check(o) ||
           PyLong_CheckExact(o) || PyFloat_CheckExact(o);
  }
  static PyResult<PyRef> to_python(const std::string& v) { return write_text(v); }
  // A text shared for the merge is its str already (or the str joined with what was appended).
  static PyResult<PyRef> to_python_like(const std::string& v, PyObject* like) {
    return shared_or(!PlainSharing::is_marked(v) && is_text_of(like, v), like, [&] { return write_text(v); });
  }
};

// The buffered value itself, kept as it is (a copy when read by reference).
template <>
struct Codec<BufferedValue> {
  template <class C>
  static ReadResult<C, BufferedValue> read(const BufferedValue& v) {
    return v.deep_copy();
  }
  template <class C>
  static ReadResult<C, BufferedValue> take(BufferedValue& v) {
    return std::move(v);
  }
  static PyResult<BufferedValue> from_python(PyObject* o) { return BufferedValue::from_python(o); }
};

// Optional rule: none and unit (a Python None) are absent, some is unwrapped, every other
// value is read as it is. Written as None when absent; the record decides whether an absent
// value is written at all.
template <class T>
struct Codec<std::optional<T>> {
  template <class C>
  static ReadResult<C, std::optional<T>> read(const BufferedValue& v) {
    if (v.is_absent()) return std::optional<T>();
    auto r = Codec<T>::template read<C>(v.kind() == BufferedValue::Kind::some ? v.inner() : v);
    if (!r) return r.take_error();
    return std::optional<T>(std::move(r).value());
  }
  template <class C>
  static ReadResult<C, std::optional<T>> take(BufferedValue& v) {
    if (v.is_absent()) return std::optional<T>();
    auto r = read_with<Codec<T>, C, true>(v.kind() == BufferedValue::Kind::some ? v.inner() : v);
    if (!r) return r.take_error();
    return std::optional<T>(std::move(r).value());
  }
  static PyResult<std::optional<T>> from_python(PyObject* o) {
    if (o == Py_None) return std::optional<T>();
    auto r = Codec<T>::from_python(o);
    if (!r) return r.take_error();
    return std::optional<T>(std::move(r).value());
  }
  static bool read_plain(PyObject* o, std::optional<T>& out) {
    if (o == Py_None) {
      out.reset();
      return true;
    }
    if constexpr (std::is_default_constructible_v<T>) {
      return read_plain_with<Codec<T>>(o, out ? *out : out.emplace());
    } else {
      return read_plain_buffered<Codec>(o, out);
    }
  }
  static bool plain_rejects(PyObject* o) { return o != Py_None && plain_rejected_by<Codec<T>>(o); }
  static PyResult<PyRef> to_python(const std::optional<T>& v) {
    if (!v) return write_none();
    return Codec<T>::to_python(*v);
  }
  static PyResult<PyRef> to_python_like(const std::optional<T>& v, PyObject* like) {
    if (!v) return write_none();
    return write_like<Codec<T>>(*v, like == Py_None ? nullptr : like);
  }
};

// What a list expects when the value is no sequence: "a sequence", unless a description names
// it otherwise (a `ListCodec` given another struct with a `text`).
struct SequenceExpected {
  static constexpr std::string_view text = "a sequence";
};

// Lists: a buffered sequence ("invalid type: {}, expected a sequence" otherwise), with room
// reserved for at most 1 MiB of elements up front; from Python, any sequence or set. The list
// codec of `std::vector<T>` is `ListCodec<T>`; a description that names its lists otherwise
// uses `ListCodec<T, Expected, ElementCodec>` (the task output members).
template <class T, class Expected = SequenceExpected, class ElementCodec = Codec<T>>
struct ListCodec {
  template <class C, bool Owned>
  static ReadResult<C, std::vector<T>> read_items(Source<Owned> v) {
    if (!v.is_sequence()) return fail_invalid_type<C>(v, Expected::text);
    auto& items = v.items();
    std::vector<T> out;
    out.reserve(capped_reservation<T>(items.size()));
    for (auto& item : items) {
      auto element = read_with<ElementCodec, C, Owned>(item);
      if (!element) return element.take_error();
      out.push_back(std::move(element).value());
    }
    return out;
  }
  template <class C>
  static ReadResult<C, std::vector<T>> read(const BufferedValue& v) {
    return read_items<C, false>(v);
  }
  template <class C>
  static ReadResult<C, std::vector<T>> take(BufferedValue& v) {
    return read_items<C, true>(v);
  }
  static PyResult<std::vector<T>> from_python(PyObject* o) {
    std::vector<T> out;
    PyStatus status = from_python_into(o, out);
    if (!status) return status.take_error();
    return out;
  }
  // The same read into `out`, so that a caller may hand in storage it keeps: the elements it
  // holds are overwritten in order (a plain read reuses their memory), and those left over
  // are dropped at the end.
  static PyStatus from_python_into(PyObject* o, std::vector<T>& out) {
    if (PyList_CheckExact(o)) out.reserve(capped_reservation<T>(static_cast<std::size_t>(PyList_Size(o))));
    std::size_t used = 0;
    if (read_plain_prefix(o, out, used)) {
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(used), out.end());
      return {};
    }
    PyStatus status = for_each_python_item(o, [&](PyObject* item) -> PyStatus {
      if constexpr (std::is_default_constructible_v<T> && reads_plain_dicts_first<T>()) {
        // What the element's reader would answer, read in place.
        if (PyDict_CheckExact(item)) {
          if (read_plain_with<ElementCodec>(item, used < out.size() ? out[used] : out.emplace_back())) {
            ++used;
            return {};
          }
        }
      }
      auto element = ElementCodec::from_python(item);
      if (!element) return element.take_error();
      if (used < out.size()) {
        out[used] = std::move(element).value();
      } else {
        out.push_back(std::move(element).value());
      }
      ++used;
      return {};
    }, used);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(std::min(used, out.size())), out.end());
    return status;
  }
  // The leading items of an exact list that read plainly, read by index into `out` (`used`
  // counts them): no Python code runs while they are read, so the list holds still. True when
  // that was every item; else the general walk takes over from item `used` (at once when no
  // level of the nesting budget is left, so that it fails as it would have).
  static bool read_plain_prefix(PyObject* o, std::vector<T>& out, std::size_t& used) {
    if constexpr (std::is_default_constructible_v<T> && reads_plain_dicts_first<T>()) {
      if (!PyList_CheckExact(o)) return false;
      DepthGuard depth;
      if (!depth.ok()) return false;
      const Py_ssize_t n = PyList_Size(o);
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GetItem(o, i);
        if (python::plain_road_must_stop() || !PyDict_CheckExact(item) ||
            !read_plain_with<ElementCodec>(item, used < out.size() ? out[used] : out.emplace_back())) {
          return false;
        }
        ++used;
      }
      return true;
    } else {
      return false;
    }
  }
  static bool read_plain(PyObject* o, std::vector<T>& out) {
    if (!PyList_CheckExact(o) && !PyTuple_CheckExact(o)) return read_plain_buffered<ListCodec>(o, out);
    if constexpr (std::is_default_constructible_v<T>) {
      DepthGuard depth;
      if (!depth.ok()) return false;
      const Py_ssize_t n = plain_sequence_size(o);
      if (n < 0) return false;
      // Elements already held are read into (reusing their memory), the rest added.
      const auto count = static_cast<std::size_t>(n);
      if (out.size() > count) out.erase(out.begin() + n, out.end());
      if (out.capacity() < count) out.reserve(capped_reservation<T>(count));
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (python::plain_road_must_stop()) return false;
        const auto at = static_cast<std::size_t>(i);
        T& element = at < out.size() ? out[at] : out.emplace_back();
        if (!read_plain_with<ElementCodec>(plain_sequence_item(o, i), element)) return false;
      }
      return true;
    } else {
      return read_plain_buffered<ListCodec>(o, out);
    }
  }
  static bool plain_rejects(PyObject* o) { return plain_scalar(o) || PyDict_CheckExact(o); }
  static PyResult<PyRef> to_python(const std::vector<T>& v) {
    return write_list(v, [](const T& element) { return Codec<T>::to_python(element); });
  }
  // Element i beside element i of `like`: a copy of `like` of the same length keeps the
  // elements that are already what would be written.
  static PyResult<PyRef> to_python_like(const std::vector<T>& v, PyObject* like) {
    if (!PyList_CheckExact(like)) return to_python(v);
    const Py_ssize_t n = PyList_Size(like);
    PyObject* copied = PyList_GetSlice(like, 0, n);
    if (!copied) creation_fault("a list");
    PyRef copy = PyRef::steal(copied);
    if (static_cast<std::size_t>(n) != v.size()) {
      std::size_t i = 0;
      return write_list(v, [&](const T& element) {
        const Py_ssize_t at = static_cast<Py_ssize_t>(i++);
        return write_like<Codec<T>>(element, at < n ? PyList_GetItem(copied, at) : nullptr);
      });
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* held = PyList_GetItem(copied, i);
      auto object = write_like<Codec<T>>(v[static_cast<std::size_t>(i)], held);
      if (!object) return object.take_error();
      if (object.value().get() != held) PyList_SetItem(copied, i, std::move(object).value().release());
    }
    return copy;
  }
};

template <class T>
struct Codec<std::vector<T>> : ListCodec<T> {};

}  // namespace velmora::serialization
