// Random agent and vector completion chunks.
#include "stream/generate/generate.hpp"

namespace velmora::stream::generate {

namespace ac = agent::completions;
namespace vc = vector::completions;

// Draws every field of an agent completion chunk in declaration order. Each message chunk comes
// from random_message_chunk, which finishes its own nested parts before the next message starts.
Drawn<ac::AgentCompletionChunk> random_agent_completion_chunk(RandomReader& r) {
  return guarded<ac::AgentCompletionChunk>(r, [](RandomReader& r) -> Drawn<ac::AgentCompletionChunk> {
    ac::AgentCompletionChunk c;
    c.id = r.draw_text();
    c.agent_instance_hierarchy = r.draw_text();
    c.agent_id = r.draw_text();
    c.agent_full_id = r.draw_text();
    // Fields whose builder returns Drawn go through VELMORA_DRAW. Plain texts, counts and flags
    // are assigned directly.
    VELMORA_DRAW(c.agent_remote, r.draw_optional(&random_remote_path));
    c.created = draw_count(r);
    VELMORA_DRAW(c.messages, r.draw_list(&random_message_chunk));
    draw_tag(r);
    VELMORA_DRAW(c.usage, r.draw_optional(&random_usage));
    // draw_choice(6) gives one of six indexes, cast directly to Upstream.
    c.upstream = static_cast<serialization::Upstream>(r.draw_choice(6));
    VELMORA_DRAW(c.error, r.draw_optional(&random_response_error));
    c.continuation = r.draw_optional(&RandomReader::draw_text);
    c.messages_queued = r.draw_optional(&RandomReader::draw_flag);
    return c;
  });
}

// Only `index` and the completion are drawn: generated entries name no inline agent and no
// request choices.
Drawn<vc::VectorCompletionChunkEntry> random_vector_completion_entry(RandomReader& r) {
  return guarded<vc::VectorCompletionChunkEntry>(r, [](RandomReader& r) -> Drawn<vc::VectorCompletionChunkEntry> {
    vc::VectorCompletionChunkEntry e;
    e.index = draw_count(r);
    VELMORA_DRAW(e.completion, random_agent_completion_chunk(r));
    return e;
  });
}

Drawn<serialization::Vote> random_vote(RandomReader& r) {
  // A vote holds no nested chunk, so its lambda returns the plain Vote. The vote list and the
  // weight are drawn apart, so the weight bears no relation to the list.
  return guarded<serialization::Vote>(r, [](RandomReader& r) {
    serialization::Vote v;
    v.agent_full_id = r.draw_text();
    v.agent_id = r.draw_text();
    v.swarm_index = draw_count(r);
    v.flat_swarm_index = draw_count(r);
    v.prompt_id = r.draw_text();
    v.responses_ids = random_text_list(r);
    v.vote = random_decimal_list(r);
    v.weight = draw_decimal(r);
    v.completion_index = random_optional_count(r);
    return v;
  });
}

Drawn<vc::VectorCompletionChunk> random_vector_completion_chunk(RandomReader& r) {
  // Each entry in completions carries a full agent completion chunk, so the chunk grows with both
  // list lengths. scores and weights are separate lists whose lengths need not match completions
  // or votes.
  return guarded<vc::VectorCompletionChunk>(r, [](RandomReader& r) -> Drawn<vc::VectorCompletionChunk> {
    vc::VectorCompletionChunk c;
    c.id = r.draw_text();
    VELMORA_DRAW(c.completions, r.draw_list(&random_vector_completion_entry));
    VELMORA_DRAW(c.votes, r.draw_list(&random_vote));
    c.scores = random_decimal_list(r);
    c.weights = random_decimal_list(r);
    c.created = draw_count(r);
    c.swarm = r.draw_text();
    draw_tag(r);
    VELMORA_DRAW(c.usage, r.draw_optional(&random_usage));
    return c;
  });
}

}  // namespace velmora::stream::generate
