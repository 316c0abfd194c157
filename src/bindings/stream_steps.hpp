// The stream operations over one response kind, given its chunk reader: read each
// chunk argument straight from Python (`a` before `b`, so a failure of `a` is the one
// reported), run the operation on owned values and write the result back as new objects.
// The Python arguments are never modified.
#pragma once

#include <utility>

#include "bindings/call.hpp"
#include "stream/merge.hpp"
#include "stream/normalize.hpp"
#include "stream/unary.hpp"

namespace velmora::bindings::stream_steps {

template <auto read>
Outcome merged(const BoundArgs& args) {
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
