// The stream operations over one response kind, given its chunk reader: read each
// chunk argument straight from Python (`a` before `b`, so a failure of `a` is the one
// reported), run the operation on owned values and write the result back as new objects.
// The Python arguments are never modified.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "bindings/call.hpp"
#include "serialization/plain_sharing.hpp"
#include "stream/merge.hpp"
#include "stream/normalize.hpp"
#include "stream/unary.hpp"

namespace velmora::bindings::stream_steps {

// The merge of two plain chunks, read on the plain road with `a`'s texts shared with the
// result rather than copied (serialization/plain_sharing.hpp): nothing when either chunk is
// not read there, and the merge starts over on the straight road, which gives the value or
// the error.
template <class T>
std::optional<Outcome> merged_sharing(const BoundArgs& args) {
  serialization::PlainSharing sharing;
  T a{};
  sharing.share_texts(true);
  if (!serialization::Codec<T>::read_plain(args[0], a)) return std::nullopt;
  sharing.share_texts(false);
  T b{};
  if (!serialization::Codec<T>::read_plain(args[1], b)) return std::nullopt;
  stream::push(a, b);
  // Whatever the merge left as it was is taken from `a`'s objects (new containers, its
  // immutable values shared).
  return outcome_of(to_python_like(a, args[0]));
}

// `shares`: the chunk type is one whose merge only joins, keeps, moves and tests for
// emptiness the texts of `a` (see merged_sharing).
template <auto read, bool shares = false>
Outcome merged(const BoundArgs& args) {
  if constexpr (shares) {
    using T = std::remove_cvref_t<decltype(read(args[0]).value())>;
    if (std::optional<Outcome> out = merged_sharing<T>(args)) return std::move(*out);
  }
  auto a = read(args[0]);
  if (!a) return to_value_error(a.error());
  auto b = read(args[1]);
  if (!b) return to_value_error(b.error());
  stream::push(a.value(), b.value());
  return outcome_of(to_python(a.value()));
}

template <auto read>
Outcome normalized(const BoundArgs& args) {
  auto a = read(args[0]);
  if (!a) return to_value_error(a.error());
  return outcome_of(to_python(a.value()));
}

template <auto read>
Outcome to_unary(const BoundArgs& args) {
  auto a = read(args[0]);
  if (!a) return to_value_error(a.error());
  return outcome_of(to_python(stream::to_unary(std::move(a).value())));
}

// A unary record read, normalised for test snapshots, and written back.
template <auto read>
Outcome normalized_for_tests(const BoundArgs& args) {
  auto a = read(args[0]);
  if (!a) return to_value_error(a.error());
  stream::normalize_for_tests(a.value());
  return outcome_of(to_python(a.value()));
}

}  // namespace velmora::bindings::stream_steps
