// Merging a streamed chunk into the chunk accumulated so far (`push`): `a` is changed in place,
// `b` is only read, and whatever `a` receives from `b` is a deep copy.
//
// The field rules: keep (a's value stays), take when absent, replace when present, append
// text, append list, and merge by index: each element of b, in b's order, is looked up in a's
// list (as it stands, elements appended earlier in the same merge included) by its `index`;
// the first match is merged, no match appends a copy. Usages add up: counts wrap past
// 2^64 - 1, and a cost sum past the decimal range is an internal fault ("Addition
// overflowed") that abandons the whole merge.
#pragma once

#include "agent/completions/agent_completion.hpp"
#include "agent/completions/response.hpp"
#include "agent/completions/usage.hpp"
#include "functions/executions/function_execution.hpp"
#include "functions/profiles/profile_computation.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::stream {

void push(agent::completions::Usage& a, const agent::completions::Usage& b);
void push(agent::completions::UpstreamUsage& a, const agent::completions::UpstreamUsage& b);
void push(agent::completions::Logprobs& a, const agent::completions::Logprobs& b);
void push(agent::completions::message::AssistantToolCallFunctionDelta& a,
          const agent::completions::message::AssistantToolCallFunctionDelta& b);
void push(agent::completions::message::AssistantToolCallDelta& a,
          const agent::completions::message::AssistantToolCallDelta& b);
void push(agent::completions::AssistantResponseChunk& a, const agent::completions::AssistantResponseChunk& b);
void push(agent::completions::AgentCompletionChunk& a, const agent::completions::AgentCompletionChunk& b);
void push(vector::completions::VectorCompletionChunkEntry& a, const vector::completions::VectorCompletionChunkEntry& b);
void push(vector::completions::VectorCompletionChunk& a, const vector::completions::VectorCompletionChunk& b);
void push(functions::executions::FunctionExecutionChunk& a, const functions::executions::FunctionExecutionChunk& b);
void push(functions::profiles::FunctionProfileComputationChunk& a,
          const functions::profiles::FunctionProfileComputationChunk& b);

}  // namespace velmora::stream
