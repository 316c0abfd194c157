// Plugins an agent loads: a repository (owner and name), the git tag of its version, and
// optional free-form arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serialization/engine.hpp"
#include "serialization/json_value.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::agent {

struct Plugin {
  std::string owner, name, version;
  std::optional<json::Object> arguments;
  friend bool operator==(const Plugin&, const Plugin&) = default;

  // owner, NUL, name, NUL, version, NUL, then the compact JSON of the arguments (nothing
  // when absent): the order in which a normalised plugin list stands.
  std::string sort_key() const;
};

// Owners and names lowercased, arguments normalised (empty top-level texts become null,
// objects sorted by key at every depth, an empty map absent), then a stable sort by sort key.
void normalize_plugins(std::vector<Plugin>& plugins);
// Objects anywhere in the value get their members sorted by key (bytewise, stable).
void normalize_json_value(json::Value& value);

std::optional<std::string> validate_plugin(const Plugin& plugin);
// Every plugin checked, then the first pair with equal owner, name and version.
std::optional<std::string> validate_plugins(const std::vector<Plugin>& plugins);

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::Plugin> {
  using T = agent::Plugin;
  static constexpr auto description =
      record<T>("Plugin", field("owner", &T::owner), field("name", &T::name), field("version", &T::version),
                field("arguments", &T::arguments).defaulted().omitted_when_absent());
};
VELMORA_OUT_OF_LINE_CODEC(agent::Plugin);

}  // namespace velmora::serialization
