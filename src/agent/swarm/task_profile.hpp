// Profiles: a weighted tree of tasks whose leaves are remote paths, inline swarms or
// placeholders standing for tasks that need no profile.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "agent/remote_path.hpp"
#include "agent/swarm/swarm.hpp"
#include "agent/swarm/weights.hpp"
#include "serialization/engine.hpp"

namespace velmora::agent {

struct TaskProfile;

struct InlineTasksProfile {
  std::vector<TaskProfile> tasks;
  std::optional<Weights> weights;
};

// A task profile given inline: tasks tried before a swarm.
struct InlineProfile : std::variant<InlineTasksProfile, InlineSwarmBase> {
  using variant::variant;
};

// Any map (of text or position keys) that is neither a remote path nor an inline profile;
// written as an empty dict.
struct TaskProfilePlaceholder {};

struct TaskProfile : std::variant<RemotePath, InlineProfile, TaskProfilePlaceholder> {
  using variant::variant;
};

}  // namespace velmora::agent

namespace velmora::serialization {

template <>
struct Model<agent::InlineTasksProfile> {
  using T = agent::InlineTasksProfile;
  static constexpr auto description = record<T>("InlineTasksProfile", field("tasks", &T::tasks),
                                                field("weights", &T::weights).omitted_when_absent());
};

template <>
struct Model<agent::InlineProfile> {
  static constexpr auto description = untagged_union<agent::InlineProfile>("InlineProfile");
};

template <>
struct Model<agent::TaskProfilePlaceholder> {
  static constexpr auto description =
      struct_variant<agent::TaskProfilePlaceholder>("TaskProfile::Placeholder").without_sequence_form();
};

template <>
struct Model<agent::TaskProfile> {
  static constexpr auto description = untagged_union<agent::TaskProfile>("TaskProfile");
};

}  // namespace velmora::serialization
