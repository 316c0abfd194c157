// The heap memory a model value holds (text and list capacities, nested values), derived from
// the descriptions: how a caller that keeps values between calls to reuse their memory bounds
// what it keeps. A type with neither a description nor a plain rule here counts as unbounded
// (never kept), unless it offers `heap_bytes_of(const T&)` beside it.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "serialization/model.hpp"
#include "serialization/record.hpp"
#include "serialization/tagged_union.hpp"

namespace velmora::serialization {

inline constexpr std::size_t kUnboundedHeapBytes = std::numeric_limits<std::size_t>::max() / 4;

template <class T>
std::size_t heap_bytes(const T& value);

namespace heap_detail {

template <class D>
struct IsRecord : std::false_type {};
template <class T, class... Fs>
struct IsRecord<RecordDescription<T, Fs...>> : std::true_type {};

template <class T>
constexpr bool described_record() {
  if constexpr (Described<T>) {
    return IsRecord<std::remove_cvref_t<decltype(Model<T>::description)>>::value;
  } else {
    return false;
  }
}

}  // namespace heap_detail

template <class T>
std::size_t heap_bytes(const T& value) {
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return 0;
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Texts in the string itself (the short-text room) hold nothing on the heap.
    return value.capacity() > std::string().capacity() ? value.capacity() + 1 : 0;
  } else if constexpr (IsOptional<T>::value) {
    return value ? heap_bytes(*value) : 0;
  } else if constexpr (IsVector<T>::value) {
    std::size_t total = value.capacity() * sizeof(typename T::value_type);
    for (const auto& element : value) total += heap_bytes(element);
    return total;
  } else if constexpr (requires { heap_bytes_of(value); }) {
    return heap_bytes_of(value);
  } else if constexpr (heap_detail::described_record<T>()) {
    std::size_t total = 0;
    for_each_field(Model<T>::description, [&](const auto& f) { total += heap_bytes(value.*(f.member)); });
    return total;
  } else if constexpr (Described<T> && requires { as_variant(value); }) {
    // A tagged or untagged union: its alternative's.
    return std::visit([](const auto& alternative) { return heap_bytes(alternative); }, as_variant(value));
  } else {
    return kUnboundedHeapBytes;
  }
}

}  // namespace velmora::serialization
