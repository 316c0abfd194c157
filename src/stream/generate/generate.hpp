// Random chunks of the four response kinds, drawn field by field from a RandomReader (usually
// over the 4096 bytes of random::random_chunk_bytes for a seed), for tests of the stream
// operations: the same bytes always give the same chunk.
//
// Each builder applies the recursion guard of its chunk type and draws the chunk's fields in
// declaration order, every field finished with everything nested in it before the next
// starts. Nested chunks come from the same builders: an agent completion chunk inside every
// vector completion entry and reasoning summary, a vector completion chunk inside every vector
// completion task, an execution chunk inside every execution task and profile execution entry.
// The only failure is OutOfRandomData from a recursion guard.
#pragma once

#include "agent/completions/agent_completion.hpp"
#include "agent/swarm/task_profile.hpp"
#include "agent/swarm/weights.hpp"
#include "functions/executions/function_execution.hpp"
#include "functions/profiles/profile_computation.hpp"
#include "serialization/task_output.hpp"
#include "stream/generate/random_values.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::stream::generate {

Drawn<agent::completions::AgentCompletionChunk> random_agent_completion_chunk(RandomReader& r);

Drawn<vector::completions::VectorCompletionChunkEntry> random_vector_completion_entry(RandomReader& r);
Drawn<serialization::Vote> random_vote(RandomReader& r);
Drawn<vector::completions::VectorCompletionChunk> random_vector_completion_chunk(RandomReader& r);

Drawn<functions::executions::FunctionExecutionChunk> random_function_execution_chunk(RandomReader& r);
Drawn<functions::executions::TaskChunk> random_task_chunk(RandomReader& r);
Drawn<functions::executions::ReasoningSummaryChunk> random_reasoning_summary_chunk(RandomReader& r);
// One of the four forms, chosen by the top two bits of a 32-bit draw: a decimal, a list of
// decimals, a list of such lists, or the error form holding a JSON value.
Drawn<serialization::TaskOutputOwned> random_task_output(RandomReader& r);
Drawn<functions::executions::Output> random_output(RandomReader& r);

Drawn<functions::profiles::FunctionProfileComputationChunk> random_function_profile_computation_chunk(
    RandomReader& r);
Drawn<functions::profiles::ProfileExecutionEntryChunk> random_profile_execution_entry(RandomReader& r);
Drawn<agent::InlineTasksProfile> random_inline_tasks_profile(RandomReader& r);
// An inline tasks profile when a first flag is true, else a remote path when a second one is,
// else the placeholder; an inline swarm is never drawn.
Drawn<agent::TaskProfile> random_task_profile(RandomReader& r);
Drawn<agent::Weights> random_weights(RandomReader& r);
Drawn<functions::profiles::FittingStats> random_fitting_stats(RandomReader& r);

}  // namespace velmora::stream::generate
