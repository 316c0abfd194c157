#include "agent/completions/agent_completion.hpp"

namespace velmora::agent::completions {

using serialization::Codec;
using serialization::PyRef;
using serialization::PyResult;

PyResult<AgentCompletion> agent_completion_from_python(PyObject* object) {
  return Codec<AgentCompletion>::from_python(object);
}

PyResult<AgentCompletionChunk> agent_completion_chunk_from_python(PyObject* object) {
  return Codec<AgentCompletionChunk>::from_python(object);
}

PyResult<PyRef> to_python(const AgentCompletion& completion) { return Codec<AgentCompletion>::to_python(completion); }

PyResult<PyRef> to_python(const AgentCompletionChunk& chunk) { return Codec<AgentCompletionChunk>::to_python(chunk); }

}  // namespace velmora::agent::completions

namespace velmora::serialization {

VELMORA_DEFINE_OUT_OF_LINE_CODEC(agent::completions::AgentCompletion);
VELMORA_DEFINE_OUT_OF_LINE_WRITER(agent::completions::AgentCompletion)
VELMORA_DEFINE_OUT_OF_LINE_FLATTENED(agent::completions::AgentCompletion);
VELMORA_DEFINE_OUT_OF_LINE_JSON_ROAD(agent::completions::AgentCompletion);
VELMORA_DEFINE_OUT_OF_LINE_FLATTENED_JSON_ROAD(agent::completions::AgentCompletion);
VELMORA_DEFINE_OUT_OF_LINE_CODEC(agent::completions::AgentCompletionChunk);
VELMORA_DEFINE_OUT_OF_LINE_WRITER(agent::completions::AgentCompletionChunk)
VELMORA_DEFINE_OUT_OF_LINE_FLATTENED(agent::completions::AgentCompletionChunk);
VELMORA_DEFINE_OUT_OF_LINE_JSON_ROAD(agent::completions::AgentCompletionChunk);
VELMORA_DEFINE_OUT_OF_LINE_FLATTENED_JSON_ROAD(agent::completions::AgentCompletionChunk);

}  // namespace velmora::serialization
