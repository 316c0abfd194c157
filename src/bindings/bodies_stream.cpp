// The stream bodies of the agent and vector completion families.
#include "agent/completions/agent_completion.hpp"
#include "bindings/bodies.hpp"
#include "bindings/stream_steps.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::bindings::bodies {

namespace ac = velmora::agent::completions;
namespace vc = velmora::vector::completions;
using namespace stream_steps;

// This is the only merge in these families built with `shares` set to true, so it first tries the
// plain road, where `a`'s texts are shared with the result. It falls back to reading both chunks
// on the straight road when either chunk is not plain.
Outcome agent_completion_chunk_merged(const BoundArgs& args) {
  return merged<ac::agent_completion_chunk_from_python, true>(args);
}
Outcome agent_completion_chunk_normalized(const BoundArgs& args) {
  return normalized<ac::agent_completion_chunk_from_python>(args);
}
// The chunk read from the argument is moved into stream::to_unary, and the unary record that comes
// back is written out as a new object.
Outcome agent_completion_chunk_to_unary(const BoundArgs& args) {
  return to_unary<ac::agent_completion_chunk_from_python>(args);
}

// Merges on the straight road only: `a` is read, then `b`, and `b` is pushed into `a`, which is
// then written back.
Outcome vector_completion_chunk_merged(const BoundArgs& args) {
  return merged<vc::vector_completion_chunk_from_python>(args);
}
Outcome vector_completion_chunk_normalized(const BoundArgs& args) {
  return normalized<vc::vector_completion_chunk_from_python>(args);
}
Outcome vector_completion_chunk_to_unary(const BoundArgs& args) {
  return to_unary<vc::vector_completion_chunk_from_python>(args);
}

}  // namespace velmora::bindings::bodies
