// The model's own types the engine tests read and write, under the short names the tests use.
#pragma once

#include "agent/remote_path.hpp"

namespace velmora::serialization::test_model {

using agent::ClientPath;
using agent::GithubPath;
using agent::MockPath;
using agent::RemotePath;

}  // namespace velmora::serialization::test_model
