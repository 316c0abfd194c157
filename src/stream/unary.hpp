// Turning an accumulated chunk into the unary record of its kind. Each conversion consumes
// the chunk (values are moved, never copied) and cannot fail; what a chunk may lack and the
// unary record requires is filled with a fixed value: the zero usage, `finish_reason`
// "error", empty lists and texts.
#pragma once

#include "agent/completions/agent_completion.hpp"
#include "agent/completions/response.hpp"
#include "agent/completions/usage.hpp"
#include "functions/executions/function_execution.hpp"
#include "functions/profiles/profile_computation.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::stream {

// No counts, no costs, no details and no durations; the upstream form bills nothing either
// (`cost_multiplier` 0, `is_byok` false).
agent::completions::Usage zero_usage();
agent::completions::UpstreamUsage zero_upstream_usage();

agent::completions::AssistantResponse to_unary(agent::completions::AssistantResponseChunk&& chunk);
agent::completions::AgentCompletion to_unary(agent::completions::AgentCompletionChunk&& chunk);
vector::completions::VectorCompletionEntry to_unary(vector::completions::VectorCompletionChunkEntry&& entry);
vector::completions::VectorCompletion to_unary(vector::completions::VectorCompletionChunk&& chunk);
functions::executions::FunctionExecution to_unary(functions::executions::FunctionExecutionChunk&& chunk);
functions::profiles::FunctionProfileComputation to_unary(functions::profiles::FunctionProfileComputationChunk&& chunk);

}  // namespace velmora::stream
