// A value held in its own allocation: the one way a record holds a member of its own type
// (an array schema's `items`). Copies are deep; reading, writing and comparing go to the
// value inside, so a boxed field reads and writes exactly as the plain one would.
#pragma once

#include <memory>
#include <utility>

#include "serialization/model.hpp"

namespace velmora::serialization {

template <class T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : value_(std::make_unique<T>(*other.value_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = std::make_unique<T>(*other.value_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const Boxed& a, const Boxed& b) { return *a.value_ == *b.value_; }

 private:
  std::unique_ptr<T> value_;
};

template <class T>
struct Codec<Boxed<T>> {
  template <class C>
  static ReadResult<C, Boxed<T>> read(const BufferedValue& value) {
    auto r = Codec<T>::template read<C>(value);
    if (!r) return r.take_error();
    return Boxed<T>(std::move(r).value());
  }
  template <class C>
  static ReadResult<C, Boxed<T>> take(BufferedValue& value) {
    auto r = read_with<Codec<T>, C, true>(value);
    if (!r) return r.take_error();
    return Boxed<T>(std::move(r).value());
  }
  static PyResult<Boxed<T>> from_python(PyObject* object) {
    auto r = Codec<T>::from_python(object);
    if (!r) return r.take_error();
    return Boxed<T>(std::move(r).value());
  }
  static PyResult<PyRef> to_python(const Boxed<T>& value) { return Codec<T>::to_python(*value); }
};

}  // namespace velmora::serialization
