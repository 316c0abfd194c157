// The three attachment lists every agent base carries, normalised and checked the same way
// by every upstream kind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/laboratory.hpp"
#include "agent/mcp.hpp"
#include "agent/plugin.hpp"

namespace velmora::agent {

template <class Base>
void normalize_attachments(Base& base) {
  normalize_mcp_servers(base.mcp_servers);
  normalize_laboratories(base.laboratories);
  normalize_plugins(base.plugins);
}

// MCP servers, then laboratories, then plugins; absent lists pass.
template <class Base>
std::optional<std::string> validate_attachments(const Base& base) {
  if (base.mcp_servers) {
    if (auto error = validate_mcp_servers(*base.mcp_servers)) return error;
  }
  if (base.laboratories) {
    if (auto error = validate_laboratories(*base.laboratories)) return error;
  }
  return validate_plugins(base.plugins);
}

}  // namespace velmora::agent
