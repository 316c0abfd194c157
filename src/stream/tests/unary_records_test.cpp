// Unary records on their own readers: what the chunk-to-unary conversions produce reads back
// through the unary readers and writes again to the same dict, and the readers of the unary
// execution records keep their required fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/executions/function_execution.hpp"
#include "functions/profiles/profile_computation.hpp"
#include "serialization/tests/reading.hpp"
#include "stream/unary.hpp"

namespace velmora::stream {
namespace {

namespace ac = agent::completions;
namespace vc = vector::completions;
namespace fe = functions::executions;
namespace fp = functions::profiles;
using serialization::Codec;
using serialization::testing::outcome;
using serialization::testing::py_eval;
using serialization::testing::py_repr;
using serialization::testing::Road;
using serialization::testing::value_of;
using serialization::testing::written;

// One assistant message holding a tool-call delta with only an index (no id, name or arguments, no
// finish reason, no usage) and one tool message, so conversion must fill the missing parts of the
// assistant message and pass the tool message through.
const std::string kAgent =
    "{'id': 'c', 'agent_instance_hierarchy': '', 'agent_id': '', 'agent_full_id': '', 'created': 0, "
    "'object': 'agent.completion.chunk', 'upstream': 'mock', 'messages': [{'role': 'assistant', 'index': 0, "
    "'created': 1, 'model': 'm', 'upstream_id': '', 'tool_calls': [{'index': 2}]}, {'role': 'tool', 'index': 1, "
    "'content': 'c', 'tool_call_id': 't'}]}";
// Two tasks: the first, with 'tasks', is a nested function execution whose reasoning is kAgent's
// dict; the second, with 'completions', is a vector completion with one entry built from kAgent.
// Neither the execution nor its nested one has an output or tasks_errors, so conversion supplies
// both.
const std::string kExecution = "{'id': 'e', 'created': 1, 'object': 'scalar.function.execution.chunk', 'tasks': ["
    "{'index': 0, 'task_index': 0, 'task_path': [], 'id': 'n', 'tasks': [], 'created': 2, "
    "'object': 'vector.function.execution.chunk', 'reasoning': " + kAgent + "}, "
    "{'index': 1, 'task_index': 0, 'task_path': [], 'id': 'v', 'completions': [dict(index=0, **" + kAgent + ")], "
    "'votes': [], 'scores': [], 'weights': [], 'created': 3, 'swarm': 's', 'object': 'vector.completion.chunk'}]}";

// The unary record written, read back by its own reader and written again gives the same dict.
template <class Chunk, class Unary>
void round_trip(const std::string& chunk_source) {
  // The chunk is read on the python road, the same one used to write and read the unary record
  // below.
  Chunk chunk = value_of<Chunk>(chunk_source, Road::python);
  Unary unary = to_unary(std::move(chunk));
  auto first = Codec<Unary>::to_python(unary);
  ASSERT_TRUE(first) << first.error().text();
  // The reader's error is reported together with the repr of the dict it failed on.
  auto again = Codec<Unary>::from_python(first->get());
  ASSERT_TRUE(again) << again.error().text() << " reading " << py_repr(first->get());
  // Equal text means the reader kept every field the writer produced.
  EXPECT_EQ(written(again.value()), py_repr(first->get()));
}

TEST(ChunkToUnary, ReadsBackThroughTheUnaryReaders) {
  round_trip<ac::AgentCompletionChunk, ac::AgentCompletion>(kAgent);
  // Entry index 3 and the non-empty scores pass through unchanged, since conversion neither
  // renumbers entries nor touches scores.
  round_trip<vc::VectorCompletionChunk, vc::VectorCompletion>(
      "{'id': 'v', 'completions': [dict(index=3, **" + kAgent +
      ")], 'votes': [], 'scores': [1], 'weights': [], 'created': 3, 'swarm': 's', 'object': "
      "'vector.completion.chunk'}");
  round_trip<fe::FunctionExecutionChunk, fe::FunctionExecution>(kExecution);
  // The entry's index, dataset, n and retry are merged into the execution chunk's dict; profile
  // and fitting_stats are absent, so conversion supplies their defaults.
  round_trip<fp::FunctionProfileComputationChunk, fp::FunctionProfileComputation>(
      "{'id': 'p', 'created': 1, 'object': 'function.profile.computation.chunk', 'executions': [dict(index=0, "
      "dataset=1, n=2, retry=3, **" + kExecution + ")]}");
}

TEST(UnaryExecutionReaders, RequiredFieldsAndOutputs) {
  const std::string base = "{'id': 'e', 'tasks': [], 'created': 1, 'object': 'scalar.function.execution'";
  // Fields are checked in order: without tasks_errors that is the first error, and a None
  // tasks_errors is accepted, moving the error on to output.
  EXPECT_EQ(outcome<fe::FunctionExecution>(base + "}", Road::python), "missing field `tasks_errors`");
  EXPECT_EQ(outcome<fe::FunctionExecution>(base + ", 'tasks_errors': None}", Road::python), "missing field `output`");
  // The chunk's object tag is refused; the message lists the two unary tags as the only ones
  // accepted.
  EXPECT_EQ(outcome<fe::FunctionExecution>("{'id': 'e', 'tasks': [], 'object': 'scalar.function.execution.chunk'}",
                                           Road::python),
            "unknown variant `scalar.function.execution.chunk`, expected `scalar.function.execution` or "
            "`vector.function.execution`");
  // On the python road output must be a mapping, so None is refused even though tasks_errors is
  // present.
  EXPECT_EQ(outcome<fe::FunctionExecution>(base + ", 'tasks_errors': 0, 'output': None}", Road::python),
            "unexpected type: 'None' is not an instance of 'Mapping'");

  // On the default road Output can be read as a one-element sequence, so an empty or two-element
  // list fails on its length, with a different message for each case.
  EXPECT_EQ(outcome<fe::Output>("[]"), "invalid length 0, expected struct Output with 1 element");
  EXPECT_EQ(outcome<fe::Output>("[1, 2]"), "invalid length 2, expected 1 element in sequence");
  EXPECT_EQ(outcome<fe::Output>("{0: 0.5}"), "ok");
  EXPECT_EQ(outcome<fe::Output>("{'output': 'x'}"), "data did not match any variant of untagged enum TaskOutputOwned");
  // On the python road a list is refused for not being a mapping, before any length check.
  EXPECT_EQ(outcome<fe::Output>("[1]", Road::python), "unexpected type: 'list' object is not an instance of 'Mapping'");
  EXPECT_EQ(outcome<fe::ReasoningSummary>("[]"), "invalid type: sequence, expected struct ReasoningSummary");

  // The unary profile computation refuses the chunk's tag and lacks nothing else here.
  EXPECT_EQ(outcome<fp::FunctionProfileComputation>(
                "{'id': 'p', 'executions': [], 'executions_errors': None, 'profile': {'tasks': []}, 'created': 1, "
                "'object': 'function.profile.computation', 'usage': {'completion_tokens': 0, 'prompt_tokens': 0, "
                "'total_tokens': 0, 'cost': 0, 'total_cost': 0}}",
                Road::python),
            "missing field `fitting_stats`");
}

}  // namespace
}  // namespace velmora::stream
