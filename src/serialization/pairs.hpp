// Fixed-length sequences: pairs (the (agent, remote path) entries of `remote_agents`) and
// arrays of N values (a laboratory `env` entry, [name, value]). Written as tuples.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "serialization/model.hpp"

namespace velmora::serialization {

namespace detail {

// Reads the N elements of a buffered sequence with `element(i, item)`; `expecting` names the
// form in the texts of a short sequence or another kind.
template <class C, bool Owned, class F>
ReadStatus<C> read_fixed(Source<Owned> value, std::size_t n, std::string_view expecting, F&& element) {
  if (!value.is_sequence()) return fail_invalid_type<C>(value, expecting);
  auto& items = value.items();
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= items.size()) return fail<C>(invalid_length(i, expecting));
    ReadStatus<C> status = element(i, items[i]);
    if (!status) return status;
  }
  if (items.size() > n) return fail<C>(invalid_length(items.size(), elements_in_sequence(n)));
  return {};
}

// A list, tuple or other `Sequence` of exactly n items, each handed to `element(i, item)`.
template <class F>
PyStatus read_fixed_from_python(PyObject* object, std::size_t n, std::string_view expecting, F&& element) {
  if (!(PyList_Check(object) || PyTuple_Check(object))) {
    auto sequence = abc_instance(object, abc_sequence());
    if (!sequence) return sequence.take_error();
    if (!sequence.value()) return Err{ConversionError::unexpected_type(object, "Sequence")};
  }
  const Py_ssize_t size = PyObject_Size(object);
  if (size < 0) return python_error();
  if (static_cast<std::size_t>(size) != n) return Err{ConversionError::wrong_sequence_length(n, static_cast<std::size_t>(size))};
  DepthGuard depth;
  if (!depth.ok()) return Err{ConversionError::message(std::string(kRecursionLimit))};
  for (std::size_t i = 0; i < n; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(object, static_cast<Py_ssize_t>(i)));
    if (!item) {
      // A sequence that shrank while it was read ends like a short one.
      if (PyErr_ExceptionMatches(PyExc_IndexError)) {
        PyErr_Clear();
        return Err{ConversionError::message(invalid_length(i, expecting))};
      }
      return python_error();
    }
    PyStatus status = element(i, item.get());
    if (!status) return status;
  }
  return {};
}

PyRef new_tuple(std::size_t n);
void tuple_set(PyObject* tuple, std::size_t i, PyRef item);

}  // namespace detail

// [a, b]: "an array of length 2" (any N).
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static std::string expecting() { return "an array of length " + std::to_string(N); }

  template <class C, bool Owned>
  static ReadResult<C, std::array<T, N>> read_items(Source<Owned> value) {
    std::array<T, N> out{};
    ReadStatus<C> status =
        detail::read_fixed<C, Owned>(value, N, expecting(), [&](std::size_t i, Source<Owned> item) -> ReadStatus<C> {
          auto r = read_with<Codec<T>, C, Owned>(item);
          if (!r) return r.take_error();
          out[i] = std::move(r).value();
          return {};
        });
    if (!status) return status.take_error();
    return out;
  }
  template <class C>
  static ReadResult<C, std::array<T, N>> read(const BufferedValue& value) {
    return read_items<C, false>(value);
  }
  template <class C>
  static ReadResult<C, std::array<T, N>> take(BufferedValue& value) {
    return read_items<C, true>(value);
  }
  static PyResult<std::array<T, N>> from_python(PyObject* object) {
    std::array<T, N> out{};
    PyStatus status = detail::read_fixed_from_python(object, N, expecting(), [&](std::size_t i, PyObject* item) -> PyStatus {
      auto r = Codec<T>::from_python(item);
      if (!r) return r.take_error();
      out[i] = std::move(r).value();
      return {};
    });
    if (!status) return status.take_error();
    return out;
  }
  static PyResult<PyRef> to_python(const std::array<T, N>& value) {
    std::array<PyRef, N> made;
    for (std::size_t i = 0; i < N; ++i) {
      auto item = Codec<T>::to_python(value[i]);
      if (!item) return item.take_error();
      made[i] = std::move(item).value();
    }
    PyRef tuple = detail::new_tuple(N);
    for (std::size_t i = 0; i < N; ++i) detail::tuple_set(tuple.get(), i, std::move(made[i]));
    return tuple;
  }
};

// (a, b): "a tuple of size 2". From Python: a list, tuple or other `Sequence` of exactly two
// items ("expected sequence of length 2, got {n}" otherwise), the first read before the second.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static constexpr std::string_view kExpecting = "a tuple of size 2";

  template <class C, bool Owned>
  static ReadResult<C, std::pair<A, B>> read_items(Source<Owned> value) {
    std::pair<A, B> out{};
    ReadStatus<C> status =
        detail::read_fixed<C, Owned>(value, 2, kExpecting, [&](std::size_t i, Source<Owned> item) -> ReadStatus<C> {
          return i == 0 ? assign<C, Owned, A>(out.first, item) : assign<C, Owned, B>(out.second, item);
        });
    if (!status) return status.take_error();
    return out;
  }
  template <class C>
  static ReadResult<C, std::pair<A, B>> read(const BufferedValue& value) {
    return read_items<C, false>(value);
  }
  template <class C>
  static ReadResult<C, std::pair<A, B>> take(BufferedValue& value) {
    return read_items<C, true>(value);
  }
  static PyResult<std::pair<A, B>> from_python(PyObject* object) {
    std::pair<A, B> out{};
    PyStatus status = detail::read_fixed_from_python(object, 2, kExpecting, [&](std::size_t i, PyObject* item) -> PyStatus {
      return i == 0 ? assign_python<A>(out.first, item) : assign_python<B>(out.second, item);
    });
    if (!status) return status.take_error();
    return out;
  }
  static PyResult<PyRef> to_python(const std::pair<A, B>& value) {
    auto first = Codec<A>::to_python(value.first);
    if (!first) return first.take_error();
    auto second = Codec<B>::to_python(value.second);
    if (!second) return second.take_error();
    PyRef tuple = detail::new_tuple(2);
    detail::tuple_set(tuple.get(), 0, std::move(first).value());
    detail::tuple_set(tuple.get(), 1, std::move(second).value());
    return tuple;
  }

 private:
  template <class C, bool Owned, class X>
  static ReadStatus<C> assign(X& slot, Source<Owned> item) {
    auto r = read_with<Codec<X>, C, Owned>(item);
    if (!r) return r.take_error();
    slot = std::move(r).value();
    return {};
  }
  template <class X>
  static PyStatus assign_python(X& slot, PyObject* item) {
    auto r = Codec<X>::from_python(item);
    if (!r) return r.take_error();
    slot = std::move(r).value();
    return {};
  }
};

}  // namespace velmora::serialization
