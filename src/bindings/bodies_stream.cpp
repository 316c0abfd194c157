// The stream bodies of the agent and vector completion families: read each chunk argument
// straight from Python (`a` before `b`), run the operation and write the result back.
#include "agent/completions/agent_completion.hpp"
#include "bindings/bodies.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::bindings::bodies {

namespace ac = velmora::agent::completions;
namespace vc = velmora::vector::completions;

Outcome agent_completion_chunk_normalized(const BoundArgs& args) {
  auto a = ac::agent_completion_chunk_from_python(args[0]);
  if (!a) return to_value_error(a.error());
  return outcome_of(ac::to_python(a.value()));
}

Outcome vector_completion_chunk_normalized(const BoundArgs& args) {
  auto a = vc::vector_completion_chunk_from_python(args[0]);
  if (!a) return to_value_error(a.error());
  return outcome_of(vc::to_python(a.value()));
}

}  // namespace velmora::bindings::bodies
