// The normalisation of unary responses for test snapshots, one body per response kind.
#include "agent/completions/agent_completion.hpp"
#include "bindings/bodies.hpp"
#include "bindings/stream_steps.hpp"
#include "functions/executions/function_execution.hpp"
#include "functions/profiles/profile_computation.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::bindings::bodies {

using namespace stream_steps;

// Reads the argument as a unary agent completion, applies stream::normalize_for_tests to it and
// writes the result back as new Python objects; a read failure returns a ValueError carrying the
// reader's text, and the argument object itself is left unchanged.
Outcome normalize_agent_completion_for_tests(const BoundArgs& args) {
  return normalized_for_tests<agent::completions::agent_completion_from_python>(args);
}
// Same three steps as the agent body, with the vector completion reader.
Outcome normalize_vector_completion_for_tests(const BoundArgs& args) {
  return normalized_for_tests<vector::completions::vector_completion_from_python>(args);
}
// Same steps, with the function execution reader.
Outcome normalize_function_execution_for_tests(const BoundArgs& args) {
  return normalized_for_tests<functions::executions::function_execution_from_python>(args);
}
// Same steps, with the profile computation reader.
Outcome normalize_function_profile_computation_for_tests(const BoundArgs& args) {
  return normalized_for_tests<functions::profiles::function_profile_computation_from_python>(args);
}

}  // namespace velmora::bindings::bodies
