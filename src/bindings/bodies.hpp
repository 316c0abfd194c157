// The bodies of the module functions: each binds nothing itself (the frame has bound the
// arguments), reads its arguments in parameter order, runs one operation and writes the result.
#pragma once

#include "bindings/call.hpp"

namespace velmora::bindings::bodies {

// Identifiers and validation.
Outcome validate_agent(const BoundArgs&);
// Takes the swarm in argument 0 and an optional remote-agents table, possibly None, in argument 1.
Outcome validate_swarm(const BoundArgs&);
Outcome prompt_id(const BoundArgs&);
Outcome vector_response_id(const BoundArgs&);
// Returns True or False, or None when the function has no input schema or its validate_input gives
// no answer.
Outcome validate_function_input(const BoundArgs&);

// Compilation and checks.
Outcome compile_function_tasks(const BoundArgs&);
// These compile bodies return None when the compilation yields nothing and raise its error on
// failure. The merge body takes a list of inputs in argument 1.
Outcome compile_function_output_length(const BoundArgs&);
Outcome compile_function_input_split(const BoundArgs&);
Outcome compile_function_input_merge(const BoundArgs&);
// Each check body returns None on success and raises the check's coded text as ValueError. The
// branch checks also take a children table, possibly None, in argument 1.
Outcome check_vector_fields(const BoundArgs&);
Outcome check_scalar_fields(const BoundArgs&);
Outcome alpha_check_leaf_scalar_function(const BoundArgs&);
Outcome alpha_check_branch_scalar_function(const BoundArgs&);
Outcome alpha_check_leaf_vector_function(const BoundArgs&);
Outcome alpha_check_branch_vector_function(const BoundArgs&);

// Streams.
Outcome agent_completion_chunk_merged(const BoundArgs&);
Outcome vector_completion_chunk_merged(const BoundArgs&);
Outcome function_execution_chunk_merged(const BoundArgs&);
Outcome function_profile_computation_chunk_merged(const BoundArgs&);
Outcome agent_completion_chunk_normalized(const BoundArgs&);
Outcome vector_completion_chunk_normalized(const BoundArgs&);
Outcome function_execution_chunk_normalized(const BoundArgs&);
Outcome function_profile_computation_chunk_normalized(const BoundArgs&);
Outcome agent_completion_chunk_to_unary(const BoundArgs&);
Outcome vector_completion_chunk_to_unary(const BoundArgs&);
Outcome function_execution_chunk_to_unary(const BoundArgs&);
Outcome function_profile_computation_chunk_to_unary(const BoundArgs&);
Outcome normalize_agent_completion_for_tests(const BoundArgs&);
Outcome normalize_vector_completion_for_tests(const BoundArgs&);
Outcome normalize_function_execution_for_tests(const BoundArgs&);
Outcome normalize_function_profile_computation_for_tests(const BoundArgs&);
// Each generator takes a seed in argument 0 and raises ValueError when its builder runs out of
// random bytes.
Outcome generate_agent_completion_chunk(const BoundArgs&);
Outcome generate_vector_completion_chunk(const BoundArgs&);
Outcome generate_function_execution_chunk(const BoundArgs&);
Outcome generate_function_profile_computation_chunk(const BoundArgs&);

}  // namespace velmora::bindings::bodies
