#include "agent/mcp.hpp"

#include <algorithm>

namespace velmora::agent {

void normalize_mcp_servers(std::optional<std::vector<McpServer>>& servers) {
  if (!servers) return;
  if (servers->empty()) {
    servers.reset();
    return;
  }
  std::stable_sort(servers->begin(), servers->end(), [](const McpServer& a, const McpServer& b) {
    if (a.url != b.url) return a.url < b.url;
    return a.authorization < b.authorization;
  });
}

std::optional<std::string> validate_mcp_servers(const std::vector<McpServer>& servers) {
  for (std::size_t i = 0; i < servers.size(); ++i) {
    for (std::size_t j = i + 1; j < servers.size(); ++j) {
      if (servers[i] == servers[j]) return "`mcp_servers` contains duplicate entry: \"" + servers[i].url + "\"";
    }
  }
  return std::nullopt;
}

}  // namespace velmora::agent

namespace velmora::serialization {

VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(agent::McpServer)

}  // namespace velmora::serialization
