/*
 * Normalizes and deduplicates an agent's MCP server list. An empty list becomes absent, entries
 * sort by url and then authorization, and repeats are found with a hash confirmed by equality.
 */
#include "agent/mcp.hpp"

#include <algorithm>

#include "agent/first_repeated.hpp"

namespace velmora::agent {

void normalize_mcp_servers(std::optional<std::vector<McpServer>>& servers) {
  if (!servers) return;
  if (servers->empty()) {
    servers.reset();
    return;
  }
  std::stable_sort(servers->begin(), servers->end(), [](const McpServer& a, const McpServer& b) {
    if (a.url != b.url) return a.url < b.url;
    // false orders before true, so the same url without authorization comes first.
    return a.authorization < b.authorization;
  });
}

std::optional<std::string> validate_mcp_servers(const std::vector<McpServer>& servers) {
  const std::size_t repeated = first_repeated(
      servers.size(), [&](std::size_t i, ItemHash& h) { h.text(servers[i].url).flag(servers[i].authorization); },
      [&](std::size_t i, std::size_t j) { return servers[i] == servers[j]; });
  // The message names the repeat by the url of the entry that first_repeated returns.
  if (repeated < servers.size()) return "`mcp_servers` contains duplicate entry: \"" + servers[repeated].url + "\"";
  return std::nullopt;
}

}  // namespace velmora::agent

namespace velmora::serialization {

VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(agent::McpServer)

}  // namespace velmora::serialization
