// One agent's answer to one request: its messages, usage, the upstream that served it and,
// when it failed, the error. `AgentCompletion` is the whole response; `AgentCompletionChunk`
// one piece of a stream, or the accumulation of several. Both have the same thirteen fields
// and differ in the element type of `messages`, the `object` tag and whether `usage` is
// required.
//
// Read straight from Python as a function's argument (a bool counts as an integer for
// `created`, `messages_queued` takes the truth value of any object, a one-key mapping's value
// is not looked at for `object` and `upstream`), and from the kept entries of an enclosing
// record that flattens it (a vector completion's entry, a reasoning summary), where the
// buffered rules hold. The unary form writes an absent `error` and `continuation` as None;
// the chunk leaves every absent optional out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completions/response.hpp"
#include "agent/completions/usage.hpp"
#include "agent/remote_path.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/out_of_line.hpp"
#include "serialization/response_records.hpp"

namespace velmora::agent::completions {

using serialization::AgentCompletionChunkObject;
using serialization::AgentCompletionObject;
using serialization::ResponseError;
using serialization::Upstream;

struct AgentCompletion {
  std::string id;
  std::string agent_instance_hierarchy;
  std::string agent_id;
  std::string agent_full_id;
  std::optional<RemotePath> agent_remote;
  std::uint64_t created = 0;
  std::vector<ResponseMessage> messages;
  AgentCompletionObject object{};
  Usage usage;
  Upstream upstream{};
  std::optional<ResponseError> error;
  std::optional<std::string> continuation;
  std::optional<bool> messages_queued;
  friend bool operator==(const AgentCompletion&, const AgentCompletion&) = default;
};

struct AgentCompletionChunk {
  std::string id;
  std::string agent_instance_hierarchy;
  std::string agent_id;
  std::string agent_full_id;
  std::optional<RemotePath> agent_remote;
  std::uint64_t created = 0;
  std::vector<MessageChunk> messages;
  AgentCompletionChunkObject object{};
  std::optional<Usage> usage;
  Upstream upstream{};
  std::optional<ResponseError> error;
  std::optional<std::string> continuation;
  std::optional<bool> messages_queued;
  friend bool operator==(const AgentCompletionChunk&, const AgentCompletionChunk&) = default;
};

}  // namespace velmora::agent::completions

namespace velmora::serialization {

template <>
struct Model<agent::completions::AgentCompletion> {
  using T = agent::completions::AgentCompletion;
  static constexpr auto description = record<T>(
      "AgentCompletion", field("id", &T::id), field("agent_instance_hierarchy", &T::agent_instance_hierarchy),
      field("agent_id", &T::agent_id), field("agent_full_id", &T::agent_full_id),
      field("agent_remote", &T::agent_remote).omitted_when_absent(), field("created", &T::created),
      field("messages", &T::messages), field("object", &T::object), field("usage", &T::usage),
      field("upstream", &T::upstream), field("error", &T::error), field("continuation", &T::continuation),
      field("messages_queued", &T::messages_queued).omitted_when_absent());
};
VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(agent::completions::AgentCompletion);

template <>
struct Model<agent::completions::AgentCompletionChunk> {
  using T = agent::completions::AgentCompletionChunk;
  static constexpr auto description = record<T>(
      "AgentCompletionChunk", field("id", &T::id), field("agent_instance_hierarchy", &T::agent_instance_hierarchy),
      field("agent_id", &T::agent_id), field("agent_full_id", &T::agent_full_id),
      field("agent_remote", &T::agent_remote).omitted_when_absent(), field("created", &T::created),
      field("messages", &T::messages), field("object", &T::object), field("usage", &T::usage).omitted_when_absent(),
      field("upstream", &T::upstream), field("error", &T::error).omitted_when_absent(),
      field("continuation", &T::continuation).omitted_when_absent(),
      field("messages_queued", &T::messages_queued).omitted_when_absent());
};
VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(agent::completions::AgentCompletionChunk);

}  // namespace velmora::serialization

namespace velmora::agent::completions {

// The Python road of the two records, instantiated once (agent_completion.cpp).
serialization::PyResult<AgentCompletion> agent_completion_from_python(PyObject* object);
serialization::PyResult<AgentCompletionChunk> agent_completion_chunk_from_python(PyObject* object);
serialization::PyResult<serialization::PyRef> to_python(const AgentCompletion& completion);
serialization::PyResult<serialization::PyRef> to_python(const AgentCompletionChunk& chunk);
// The chunk written beside the dict it was read from (serialization::write_like), as a merge
// writes the chunk it read and changed.
serialization::PyResult<serialization::PyRef> to_python_like(const AgentCompletionChunk& chunk, PyObject* like);

}  // namespace velmora::agent::completions
