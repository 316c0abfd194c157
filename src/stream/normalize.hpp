// Normalisation of unary responses for test snapshots: what differs from run to run although
// the content is the same (identifiers, timestamps, costs, durations, the order in which
// parallel work finished) is overwritten with fixed values and unordered lists are put into
// one canonical order, so that two runs of the same work compare equal. Each operation works
// in place and cannot fail; normalising a normalised record changes nothing.
#pragma once

#include "agent/completions/agent_completion.hpp"
#include "agent/completions/usage.hpp"
#include "functions/executions/function_execution.hpp"
#include "functions/profiles/profile_computation.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::stream {

// Costs zeroed, cost details and durations dropped; token counts and their details kept,
// and so are the billing fields of an upstream usage.
template <class U>
void normalize_usage_for_tests(U& usage) {
  usage.cost = serialization::Decimal{};
  usage.total_cost = serialization::Decimal{};
  usage.cost_details.reset();
  usage.upstream_duration_ms = agent::completions::UpstreamDurationMs{};
}

// Identifiers, timestamps and usages of the completion and its assistant messages; the
// agent instance hierarchy, also inside a continuation that decodes (one that does not is
// kept as it stands).
void normalize_for_tests(agent::completions::AgentCompletion& completion);
// The completions normalised and sorted by their canonical text, renumbered from 0 with the
// votes following their completions; votes sorted by `flat_swarm_index`.
void normalize_for_tests(vector::completions::VectorCompletion& completion);
// Every task normalised at any depth, given the last element of its path as `index`, and
// sorted by path, swiss round, pool and split; the reasoning summary is left as it is.
void normalize_for_tests(functions::executions::FunctionExecution& execution);
// Only the computation's own usage: its executions are compared as they were produced.
void normalize_for_tests(functions::profiles::FunctionProfileComputation& computation);

}  // namespace velmora::stream
