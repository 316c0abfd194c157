// The stream bodies of the function execution and profile computation families.
#include "bindings/bodies.hpp"
#include "bindings/stream_steps.hpp"
#include "functions/executions/function_execution.hpp"
#include "functions/profiles/profile_computation.hpp"

namespace velmora::bindings::bodies {

namespace fe = velmora::functions::executions;
namespace fp = velmora::functions::profiles;
using namespace stream_steps;

// Merges on the straight road with no text sharing. `a` is read before `b`, so a failure in `a` is
// the one reported, and `b` is then pushed into `a`.
Outcome function_execution_chunk_merged(const BoundArgs& args) {
  return merged<fe::function_execution_chunk_from_python>(args);
}
// Only reads the chunk into the model and writes it back, so the normalised form is whatever that
// round trip produces.
Outcome function_execution_chunk_normalized(const BoundArgs& args) {
  return normalized<fe::function_execution_chunk_from_python>(args);
}
// The read chunk is moved into stream::to_unary rather than copied.
Outcome function_execution_chunk_to_unary(const BoundArgs& args) {
  return to_unary<fe::function_execution_chunk_from_python>(args);
}

// The profile computation chunk merges the same way: straight reads, `a` first, then `b` pushed
// into `a`.
Outcome function_profile_computation_chunk_merged(const BoundArgs& args) {
  return merged<fp::function_profile_computation_chunk_from_python>(args);
}
Outcome function_profile_computation_chunk_normalized(const BoundArgs& args) {
  return normalized<fp::function_profile_computation_chunk_from_python>(args);
}
// Read failures become a ValueError with the reader's text, and the Python argument is never
// modified.
Outcome function_profile_computation_chunk_to_unary(const BoundArgs& args) {
  return to_unary<fp::function_profile_computation_chunk_from_python>(args);
}

}  // namespace velmora::bindings::bodies
