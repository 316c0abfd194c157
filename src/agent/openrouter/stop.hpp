// Where an openrouter model stops generating: one text, or a list of texts.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "serialization/engine.hpp"

namespace velmora::agent::openrouter {

struct Stop : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
  friend bool operator==(const Stop&, const Stop&) = default;

  // A text stays; an empty list becomes absent, a list of one its text, a longer list sorted
  // bytewise with repeats removed (and still a list).
  static void normalize(std::optional<Stop>& stop);
  // "`stop` string cannot be empty" for an empty text, "`stop` strings cannot be empty" for
  // a list holding one.
  std::optional<std::string> validate() const;
};

}  // namespace velmora::agent::openrouter

namespace velmora::serialization {

template <>
struct Model<agent::openrouter::Stop> {
  static constexpr auto description = untagged_union<agent::openrouter::Stop>("Stop");
};

}  // namespace velmora::serialization
