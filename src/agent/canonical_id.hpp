// The content-addressed identifier of a model value: XXH3-128 of its canonical JSON text,
// in 22 base-62 characters.
#pragma once

#include <string>

#include <velmora/encoding/identifier.hpp>

#include "serialization/canonical_form.hpp"

namespace velmora::agent {

template <class T>
std::string canonical_identifier(const T& value) {
  std::string text;
  text.reserve(128);
  serialization::write_canonical(text, value);
  return encoding::content_identifier(text);
}

}  // namespace velmora::agent
