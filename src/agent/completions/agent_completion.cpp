/*
 * Compiles, in one place, the Python conversions of completions and chunks that the header's free
 * functions forward to. It also holds the test that keeps the plain reader away from tool-role
 * message chunks.
 */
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

PyResult<PyRef> to_python_like(const AgentCompletionChunk& chunk, PyObject* like) {
  return serialization::InlineCodec<AgentCompletionChunk>::to_python_like(chunk, like);
}

}  // namespace velmora::agent::completions

namespace velmora::serialization {

// Only member 0 of an exact dict is examined; every other case returns true. It returns false only
// when the dict's "role" value is the text "tool". For example, {"role": "tool"} gives false,
// while {"role": "user"}, a non-string role, an unreadable role text or no role at all gives true.
bool Model<agent::completions::MessageChunk>::plain_may_read(std::size_t member, PyObject* object) {
  if (member != 0 || !PyDict_CheckExact(object)) return true;
  Py_ssize_t position = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(object, &position, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) continue;
    const auto text = plain_text_view(key);
    if (!text || *text != "role") continue;
    if (!PyUnicode_CheckExact(value)) return true;
    const auto role = plain_text_view(value);
    return !(role && *role == "tool");
  }
  return true;
}

VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(agent::completions::AgentCompletion);
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(agent::completions::AgentCompletionChunk);

}  // namespace velmora::serialization
