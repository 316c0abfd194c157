// A value or an error. Errors a user can cause travel as values; only internal faults unwind.
#pragma once

#include <cassert>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

// Reading the absent side of a Result or Status is an internal fault: it unwinds, as
// std::get does.
[[noreturn, gnu::cold]] inline void bad_result_access() { throw std::bad_variant_access(); }

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

// A tagged union rather than std::variant: Result is instantiated for hundreds of types, and
// each std::variant brings a tower of base classes and visitation tables to compile.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  // A value is taken by reference, copied or moved once into place: results of large variants
  // travel through several layers, and each extra move is a visit of the variant.
  Result(const T& value) : value_(value), ok_(true) {}
  Result(T&& value) : value_(std::move(value)), ok_(true) {}
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : error_(std::move(err.error)), ok_(false) {}

  Result(const Result& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(other.value_);
    } else {
      ::new (static_cast<void*>(&error_)) E(other.error_);
    }
  }
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                  std::is_nothrow_move_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    } else {
      ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
    }
  }
  Result& operator=(const Result& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>)
  {
    if (this != &other) {
      Result copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                             std::is_nothrow_move_constructible_v<E>) {
    if (this == &other) return *this;
    if (ok_ && other.ok_) {
      value_ = std::move(other.value_);
    } else if (!ok_ && !other.ok_) {
      error_ = std::move(other.error_);
    } else {
      destroy();
      ok_ = other.ok_;
      if (ok_) {
        ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
      } else {
        ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
      }
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }

  T& value() & {
    if (!ok_) [[unlikely]] bad_result_access();
    return value_;
  }
  const T& value() const& {
    if (!ok_) [[unlikely]] bad_result_access();
    return value_;
  }
  T&& value() && {
    if (!ok_) [[unlikely]] bad_result_access();
    return std::move(value_);
  }
  T* operator->() {
    if (!ok_) [[unlikely]] bad_result_access();
    return &value_;
  }
  T& operator*() & {
    if (!ok_) [[unlikely]] bad_result_access();
    return value_;
  }

  E& error() & {
    if (ok_) [[unlikely]] bad_result_access();
    return error_;
  }
  E&& error() && {
    if (ok_) [[unlikely]] bad_result_access();
    return std::move(error_);
  }
  Err<E> take_error() {
    if (ok_) [[unlikely]] bad_result_access();
    return Err<E>{std::move(error_)};
  }

 private:
  void destroy() noexcept {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

// Result of an operation without a value.
template <class E>
class [[nodiscard]] Status {
 public:
  Status() noexcept : ok_(true) {}
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Status(Err<F> err) : error_(std::move(err.error)), ok_(false) {}

  Status(const Status& other)
    requires std::is_copy_constructible_v<E>
      : ok_(other.ok_) {
    if (!ok_) ::new (static_cast<void*>(&error_)) E(other.error_);
  }
  Status(Status&& other) noexcept(std::is_nothrow_move_constructible_v<E>) : ok_(other.ok_) {
    if (!ok_) ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
  }
  Status& operator=(const Status& other)
    requires std::is_copy_constructible_v<E>
  {
    if (this != &other) {
      Status copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Status& operator=(Status&& other) noexcept(std::is_nothrow_move_constructible_v<E>) {
    if (this == &other) return *this;
    if (!ok_ && !other.ok_) {
      error_ = std::move(other.error_);
    } else {
      if (!ok_) error_.~E();
      ok_ = other.ok_;
      if (!ok_) ::new (static_cast<void*>(&error_)) E(std::move(other.error_));
    }
    return *this;
  }
  ~Status() {
    if (!ok_) error_.~E();
  }

  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  E& error() & {
    if (ok_) [[unlikely]] bad_result_access();
    return error_;
  }
  Err<E> take_error() {
    if (ok_) [[unlikely]] bad_result_access();
    return Err<E>{std::move(error_)};
  }

 private:
  union {
    E error_;
  };
  bool ok_;
};

}  // namespace velmora

// Propagates the error of an expression yielding a Result or Status.
#define VELMORA_TRY(expr)                            \
  do {                                               \
    auto velmora_try_ = (expr);                      \
    if (!velmora_try_) return velmora_try_.take_error(); \
  } while (0)
