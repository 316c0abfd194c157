// The agent base of the `script` upstream: the agent is a script, for now always Python
// source, carried in the `Script` union tagged by "type" beside the base's own fields.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/laboratory.hpp"
#include "agent/mcp.hpp"
#include "agent/plugin.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::agent::script {

// Carries the script's Python source, which validate requires to be non-empty.
struct PythonScript {
  std::string python;
  friend bool operator==(const PythonScript&, const PythonScript&) = default;
};

// A variant with one alternative: it is read and written tagged by "type" with the single tag
// "python".
struct Script : std::variant<PythonScript> {
  using variant::variant;
  friend bool operator==(const Script&, const Script&) = default;
};

// Call normalize before validate and compute_id. normalize only calls normalize_attachments,
// validate checks python and then the attachments, and compute_id is the canonical identifier of
// the whole base.
struct AgentBase {
  serialization::ScriptUpstream upstream{};
  // A fixed instruction-only output mode type. Its field is written without omit or default marks.
  serialization::InstructionOutputMode output_mode{};
  // Flattened in the written form, so the "type" tag and the python field stand beside upstream
  // and the attachment fields.
  Script script;
  std::optional<std::vector<McpServer>> mcp_servers;
  std::optional<std::vector<Laboratory>> laboratories;
  // A plain vector rather than an optional: an empty list stands for none and is left out when
  // written.
  std::vector<Plugin> plugins;

  void normalize();
  std::optional<std::string> validate() const;
  std::string compute_id() const;
};

// Pairs an identifier with its base; the base's fields are flattened beside "id".
struct Agent {
  std::string id;
  AgentBase base;
};

}  // namespace velmora::agent::script

namespace velmora::serialization {

template <>
struct Model<agent::script::PythonScript> {
  using T = agent::script::PythonScript;
  static constexpr auto description = struct_variant<T>("Script::Python", field("python", &T::python));
};

template <>
struct Model<agent::script::Script> {
  static constexpr auto description = tagged_union<agent::script::Script>("Script", "type", "python");
};

template <>
struct Model<agent::script::AgentBase> {
  using T = agent::script::AgentBase;
  // Only mcp_servers and laboratories are omitted when absent; plugins is defaulted and omitted
  // when empty.
  static constexpr auto description = record<T>(
      "AgentBase", field("upstream", &T::upstream), field("output_mode", &T::output_mode), flatten(&T::script),
      field("mcp_servers", &T::mcp_servers).omitted_when_absent(),
      field("laboratories", &T::laboratories).omitted_when_absent(),
      field("plugins", &T::plugins).defaulted().omitted_when_empty());
};

VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(agent::script::AgentBase);

template <>
struct Model<agent::script::Agent> {
  using T = agent::script::Agent;
  static constexpr auto description = record<T>("Agent", field("id", &T::id), flatten(&T::base));
};

}  // namespace velmora::serialization
