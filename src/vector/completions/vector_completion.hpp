// A swarm's answer to one request: the agents' completions, their votes, the scores and the
// weights, and the usage of the request. `VectorCompletion` is the whole record,
// `VectorCompletionChunk` a piece of a stream or the accumulation of several.
//
// Each completions entry is one flat map: its own keys `index`, `agent_inline` and
// `request_choice_keys` beside the keys of the agent completion it flattens. The completion
// inside an entry is always read from buffered values, also when the entry comes from
// Python. Both records are also flattened into the vector-completion tasks of function
// executions, where they are read from the task's kept entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completions/agent_completion.hpp"
#include "agent/completions/usage.hpp"
#include "agent/fallbacks.hpp"
#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/response_records.hpp"

namespace velmora::vector::completions {

using agent::completions::AgentCompletion;
using agent::completions::AgentCompletionChunk;
using agent::completions::Usage;
using serialization::Decimal;
using serialization::VectorCompletionChunkObject;
using serialization::VectorCompletionObject;
using serialization::Vote;

struct VectorCompletionEntry {
  std::uint64_t index = 0;
  std::optional<agent::InlineAgentWithFallbacks> agent_inline;
  std::vector<std::string> request_choice_keys;
  AgentCompletion completion;
};

struct VectorCompletionChunkEntry {
  std::uint64_t index = 0;
  std::optional<agent::InlineAgentWithFallbacks> agent_inline;
  std::optional<std::vector<std::string>> request_choice_keys;
  AgentCompletionChunk completion;
};

struct VectorCompletion {
  std::string id;
  std::vector<VectorCompletionEntry> completions;
  std::vector<Vote> votes;
  std::vector<Decimal> scores;
  std::vector<Decimal> weights;
  std::uint64_t created = 0;
  std::string swarm;
  VectorCompletionObject object{};
  Usage usage;
};

struct VectorCompletionChunk {
  std::string id;
  std::vector<VectorCompletionChunkEntry> completions;
  std::vector<Vote> votes;
  std::vector<Decimal> scores;
  std::vector<Decimal> weights;
  std::uint64_t created = 0;
  std::string swarm;
  VectorCompletionChunkObject object{};
  std::optional<Usage> usage;
};

}  // namespace velmora::vector::completions

namespace velmora::serialization {

// The entries are named after the completions they hold in the texts of their readers.
template <>
struct Model<vector::completions::VectorCompletionEntry> {
  using T = vector::completions::VectorCompletionEntry;
  static constexpr auto description =
      record<T>("AgentCompletion", field("index", &T::index), field("agent_inline", &T::agent_inline).omitted_when_absent(),
                field("request_choice_keys", &T::request_choice_keys), flatten(&T::completion));
};

template <>
struct Model<vector::completions::VectorCompletionChunkEntry> {
  using T = vector::completions::VectorCompletionChunkEntry;
  static constexpr auto description = record<T>(
      "AgentCompletionChunk", field("index", &T::index), field("agent_inline", &T::agent_inline).omitted_when_absent(),
      field("request_choice_keys", &T::request_choice_keys).omitted_when_absent(), flatten(&T::completion));
};

template <>
struct Model<vector::completions::VectorCompletion> {
  using T = vector::completions::VectorCompletion;
  static constexpr auto description =
      record<T>("VectorCompletion", field("id", &T::id), field("completions", &T::completions),
                field("votes", &T::votes), field("scores", &T::scores), field("weights", &T::weights),
                field("created", &T::created), field("swarm", &T::swarm), field("object", &T::object),
                field("usage", &T::usage));
};

template <>
struct Model<vector::completions::VectorCompletionChunk> {
  using T = vector::completions::VectorCompletionChunk;
  static constexpr auto description =
      record<T>("VectorCompletionChunk", field("id", &T::id), field("completions", &T::completions),
                field("votes", &T::votes), field("scores", &T::scores), field("weights", &T::weights),
                field("created", &T::created), field("swarm", &T::swarm), field("object", &T::object),
                field("usage", &T::usage).omitted_when_absent());
};

}  // namespace velmora::serialization

namespace velmora::vector::completions {

// The Python road of the two records, instantiated once (vector_completion.cpp).
serialization::PyResult<VectorCompletion> vector_completion_from_python(PyObject* object);
serialization::PyResult<VectorCompletionChunk> vector_completion_chunk_from_python(PyObject* object);
serialization::PyResult<serialization::PyRef> to_python(const VectorCompletion& completion);
serialization::PyResult<serialization::PyRef> to_python(const VectorCompletionChunk& chunk);

}  // namespace velmora::vector::completions
