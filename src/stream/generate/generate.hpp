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
#include "stream/generate/random_values.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::stream::generate {

Drawn<agent::completions::AgentCompletionChunk> random_agent_completion_chunk(RandomReader& r);

Drawn<vector::completions::VectorCompletionChunkEntry> random_vector_completion_entry(RandomReader& r);
Drawn<serialization::Vote> random_vote(RandomReader& r);
Drawn<vector::completions::VectorCompletionChunk> random_vector_completion_chunk(RandomReader& r);

}  // namespace velmora::stream::generate
