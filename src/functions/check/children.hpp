// The children table of a branch function's checks: the functions its tasks call, by the text
// form of their remote path, all in the regular form that compile-and-validate resolves.
#pragma once

#include <string>
#include <unordered_map>

#include "functions/alpha.hpp"
#include "functions/function.hpp"

namespace velmora::functions::check {

using ChildrenMap = std::unordered_map<std::string, RemoteFunction>;

// Every entry under its key: alpha functions converted, regular ones copied.
ChildrenMap convert_children(const std::unordered_map<std::string, FullRemoteFunction>& children);

// The regular form of a child.
RemoteFunction to_remote_function(const FullRemoteFunction& child);

}  // namespace velmora::functions::check
