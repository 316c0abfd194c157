// The agent base of the `mock` upstream: no model, a script of calls to answer with, and a
// switch that makes it fail with a given probability.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/laboratory.hpp"
#include "agent/mcp.hpp"
#include "agent/plugin.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::agent::mock {

// A tool call that a scripted answer makes: the tool's name and its arguments text.
struct CallToolCall {
  std::string name;
  std::string arguments;  // given and kept as text, never parsed
  friend bool operator==(const CallToolCall&, const CallToolCall&) = default;
};

// One scripted answer: the tool calls it makes and its content.
struct Call {
  std::vector<CallToolCall> tool_calls;
  std::string content;
  friend bool operator==(const Call&, const Call&) = default;
};

// The settings of a mock agent. normalize turns defaults into absence, validate bounds the
// settings, and compute_id derives the identifier from the canonical form of all the fields.
struct AgentBase {
  serialization::MockUpstream upstream{};
  serialization::OutputMode output_mode{};
  // normalize drops values 0 and 1; validate refuses anything above 20.
  std::optional<std::uint64_t> top_logprobs;
  // After normalize, this is present only when true, because a false value is dropped.
  std::optional<bool> error;
  // Values 0 to 100 are accepted, and only alongside error set to true. A value of 0 together with
  // error true makes normalize drop both.
  std::optional<std::uint8_t> error_probability;  // a percentage
  std::optional<std::vector<McpServer>> mcp_servers;
  std::optional<std::vector<Laboratory>> laboratories;
  std::vector<Plugin> plugins;
  // The answers the mock gives, in script order.
  std::optional<std::vector<Call>> calls;

  void normalize();
  std::optional<std::string> validate() const;
  std::string compute_id() const;
};

// A mock agent with its id, beside the base fields.
struct Agent {
  std::string id;
  AgentBase base;
};

}  // namespace velmora::agent::mock

namespace velmora::serialization {

template <>
struct Model<agent::mock::CallToolCall> {
  using T = agent::mock::CallToolCall;
  static constexpr auto description =
      record<T>("CallToolCall", field("name", &T::name), field("arguments", &T::arguments));
};

template <>
struct Model<agent::mock::Call> {
  using T = agent::mock::Call;
  static constexpr auto description = record<T>(
      "Call", field("tool_calls", &T::tool_calls).defaulted().omitted_when_empty(), field("content", &T::content));
};

template <>
struct Model<agent::mock::AgentBase> {
  using T = agent::mock::AgentBase;
  static constexpr auto description = record<T>(
      "AgentBase", field("upstream", &T::upstream), field("output_mode", &T::output_mode),
      field("top_logprobs", &T::top_logprobs).omitted_when_absent(),
      field("error", &T::error).defaulted().omitted_when_absent(),
      field("error_probability", &T::error_probability).defaulted().omitted_when_absent(),
      field("mcp_servers", &T::mcp_servers).omitted_when_absent(),
      field("laboratories", &T::laboratories).omitted_when_absent(),
      field("plugins", &T::plugins).defaulted().omitted_when_empty(),
      field("calls", &T::calls).defaulted().omitted_when_absent());
};

VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(agent::mock::AgentBase);

template <>
struct Model<agent::mock::Agent> {
  using T = agent::mock::Agent;
  // flatten places the base's fields in the same record as id, not under a key of their own.
  static constexpr auto description = record<T>("Agent", field("id", &T::id), flatten(&T::base));
};

}  // namespace velmora::serialization
