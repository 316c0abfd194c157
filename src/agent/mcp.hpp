// The Model Context Protocol servers an agent may use: an address and whether the agent's
// authorization is passed on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serialization/engine.hpp"
#include "serialization/out_of_line.hpp"

namespace velmora::agent {

struct McpServer {
  std::string url;
  bool authorization = false;
  friend bool operator==(const McpServer&, const McpServer&) = default;
};

// An empty list becomes absent; the rest is sorted by `url` (bytewise), then `authorization`.
void normalize_mcp_servers(std::optional<std::vector<McpServer>>& servers);
// The first pair of equal entries, named by its url.
std::optional<std::string> validate_mcp_servers(const std::vector<McpServer>& servers);

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::McpServer> {
  using T = agent::McpServer;
  static constexpr auto description =
      record<T>("McpServer", field("url", &T::url), field("authorization", &T::authorization).defaulted());
};
VELMORA_OUT_OF_LINE_CODEC(agent::McpServer);

}  // namespace velmora::serialization
