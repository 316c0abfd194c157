// A value or an error. Errors a user can cause travel as values; only internal faults unwind.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : v_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }

  E& error() & { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  Err<E> take_error() { return Err<E>{std::move(std::get<1>(v_))}; }

 private:
  std::variant<T, E> v_;
};

// Result of an operation without a value.
template <class E>
class [[nodiscard]] Status {
 public:
  Status() = default;
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Status(Err<F> err) : v_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  E& error() & { return std::get<1>(v_); }
  Err<E> take_error() { return Err<E>{std::move(std::get<1>(v_))}; }

 private:
  std::variant<std::monostate, E> v_;
};

}  // namespace velmora

// Propagates the error of an expression yielding a Result or Status.
#define VELMORA_TRY(expr)                            \
  do {                                               \
    auto velmora_try_ = (expr);                      \
    if (!velmora_try_) return velmora_try_.take_error(); \
  } while (0)
