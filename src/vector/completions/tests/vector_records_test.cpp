// Vector completion records on the buffered road: votes in their sequence form, completions
// entries read from buffered maps, a vector completion flattened into an enclosing record,
// and the canonical JSON of an agent completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serialization/canonical_form.hpp"
#include "serialization/tests/reading.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::vector::completions {
namespace {

// An enclosing record shaped like a vector-completion task: own keys, the rest flattened.
struct Holder {
  // The holder's one own key; every other key of the map is kept for the flattened chunk to claim.
  std::uint64_t index = 0;
  // Read from the holder's kept entries, so the chunk's errors, such as a missing `id` or a wrong
  // `object` variant, come out as errors of the holder.
  VectorCompletionChunk completion;
};

}  // namespace
}  // namespace velmora::vector::completions

namespace velmora::serialization {
template <>
struct Model<vector::completions::Holder> {
  using T = vector::completions::Holder;
  // The engine finds the test-only record through this specialisation; only "index" is an own
  // field, and flatten hands every other key to the chunk.
  static constexpr auto description = record<T>("Holder", field("index", &T::index), flatten(&T::completion));
};
}  // namespace velmora::serialization

namespace velmora::vector::completions {
namespace {

using serialization::testing::outcome;
using serialization::testing::Road;
using serialization::testing::value_of;
using serialization::testing::written;

// One reading case: the source text and its expected outcome, "ok" when the read succeeds,
// otherwise the reader's exact error text.
struct Case {
  std::string source;
  std::string expected;
};

// The agent-completion keys every entry case needs; each case appends its own `object`, in chunk
// or unary form.
const std::string kAgent =
    "'id': '', 'agent_instance_hierarchy': '', 'agent_id': '', 'agent_full_id': '', 'created': 0, 'messages': [], "
    "'upstream': 'unknown'";

// A vote reads from 8 or 9 elements, where the ninth may be None or a number; 7 elements fail on
// the struct length and 10 on the sequence length.
TEST(Votes, SequenceForm) {
  const std::vector<Case> votes = {
      {"['f', 'a', 1, 2, 'p', ['r'], [0.5], 1]", "ok"},
      {"['f', 'a', 1, 2, 'p', ['r'], [0.5], 1, None]", "ok"},
      {"['f', 'a', 1, 2, 'p', ['r'], [0.5], 1, 3]", "ok"},
      {"['f', 'a', 1, 2, 'p', ['r'], [0.5]]", "invalid length 7, expected struct Vote with 9 elements"},
      {"['f', 'a', 1, 2, 'p', ['r'], [0.5], 1, 3, 4]", "invalid length 10, expected 9 elements in sequence"},
      {"['f', 'a', -1, 2, 'p', ['r'], [0.5], 1]", "invalid value: integer `-1`, expected u64"},
      {"{7: 1, 'Weight': 2, 9: 3}", "missing field `agent_full_id`"},
      {"5", "invalid type: integer `5`, expected struct Vote"},
  };
  for (const Case& c : votes) EXPECT_EQ(outcome<Vote>(c.source), c.expected) << c.source;
  // Writing uses the field names, leaves out the absent ninth element and writes weight 1 as 1.0.
  EXPECT_EQ(written(value_of<Vote>("['f', 'a', 1, 2, 'p', ['r'], [0.5], 1]")),
            "{'agent_full_id': 'f', 'agent_id': 'a', 'swarm_index': 1, 'flat_swarm_index': 2, 'prompt_id': 'p', "
            "'responses_ids': ['r'], 'vote': [0.5], 'weight': 1.0}");
  // Integer keys pick fields by position, so key 8 fills `completion_index` with 4; the map with
  // keys 7 and 9 and no key 0 fails first on `agent_full_id`.
  EXPECT_EQ(value_of<Vote>("{0: 'f', 1: 'a', 2: 1, 3: 2, 4: 'p', 5: [], 6: [], 7: 1, 8: 4}").completion_index, 4u);
}

TEST(CompletionEntries, BufferedMaps) {
  const std::vector<Case> entries = {
      {"{'index': 1, " + kAgent + ", 'object': 'agent.completion.chunk'}", "ok"},
      // integer keys never select an own field: they are kept, and nothing claims them
      {"{0: 1, " + kAgent + ", 'object': 'agent.completion.chunk'}", "missing field `index`"},
      {"{'index': 1, 0: 5, 1: 'x', " + kAgent + ", 'object': 'agent.completion.chunk'}", "ok"},
      {"{'index': 1, -1: 0}", "invalid type: integer `-1`, expected field identifier"},
      {"{'index': -1}", "invalid value: integer `-1`, expected u64"},
      {"[1]", "invalid type: sequence, expected struct AgentCompletionChunk"},
  };
  // Errors name `AgentCompletionChunk` because the entry record carries the name of the completion
  // it flattens.
  for (const Case& c : entries) EXPECT_EQ(outcome<VectorCompletionChunkEntry>(c.source), c.expected) << c.source;
  EXPECT_EQ(outcome<VectorCompletionEntry>("[1]"), "invalid type: sequence, expected struct AgentCompletion");
  // Unlike the chunk entry, the unary entry requires `request_choice_keys`.
  EXPECT_EQ(outcome<VectorCompletionEntry>("{'index': 1, " + kAgent + ", 'object': 'agent.completion'}"),
            "missing field `request_choice_keys`");
  // The JSON road sees both copies of a key and rejects the second.
  EXPECT_EQ(outcome<VectorCompletionEntry>(
                R"({"index": 1, "agent_inline": null, "agent_inline": null, "request_choice_keys": []})", Road::json),
            "duplicate field `agent_inline`");
}

TEST(FlattenedVectorCompletions, ClaimedFromKeptEntries) {
  // Keys every holder case shares; `swarm`, `object` and extra keys vary per case.
  const std::string rest = "'id': 'v', 'completions': [], 'votes': [], 'scores': [], 'weights': [], 'created': 0";
  // The match is case-sensitive ('Swarm' leaves `swarm` missing), the map form of `object` is
  // accepted, and a second `created` is read rather than rejected as a duplicate. In the last case
  // the holder has its `id`, so the missing `id` belongs to the completion inside the entry.
  const std::vector<Case> holders = {
      {"{'index': 1, " + rest + ", 'swarm': 's', 'object': 'vector.completion.chunk'}", "ok"},
      {"{'index': 1}", "missing field `id`"},
      {"{'index': 1, " + rest + ", 'Swarm': 's', 'object': 'vector.completion.chunk'}", "missing field `swarm`"},
      {"{'index': 1, " + rest + ", 'swarm': 's', 'object': 'vector.completion'}",
       "unknown variant `vector.completion`, expected `vector.completion.chunk`"},
      {"{'index': 1, " + rest + ", 'swarm': 's', 'object': {'vector.completion.chunk': {}}, 'usage': None, 7: 1}",
       "ok"},
      {"{'index': 1, " + rest + ", 'swarm': 's', 'object': 'vector.completion.chunk', 'created': True}",
       "invalid type: boolean `true`, expected u64"},
      {"{'index': 1, 'id': 'v', 'completions': [{'index': 0}]}", "missing field `id`"},
  };
  for (const Case& c : holders) EXPECT_EQ(outcome<Holder>(c.source), c.expected) << c.source;
  // Duplicates in the flattened part are caught on the JSON road even though the holder itself has
  // no `id` key.
  EXPECT_EQ(outcome<Holder>(R"({"index": 1, "id": "a", "id": "b"})", Road::json), "duplicate field `id`");
}

TEST(AgentCompletionJson, CanonicalText) {
  // Read on the Python road: the tool message comes first with index 1, and `messages_queued` is
  // given as None.
  const agent::completions::AgentCompletion completion = value_of<agent::completions::AgentCompletion>(
      "{" + kAgent +
          ", 'object': 'agent.completion', 'messages_queued': None, 'usage': {'completion_tokens': 1, "
          "'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0, 'total_cost': 2, 'prompt_tokens_details': {}}, "
          "'messages': [{'role': 'tool', 'index': 1, 'content': 'c', 'tool_call_id': 't', "
          "'request_message_ids': []}, {'role': 'assistant', 'index': 0, 'created': 1, 'model': 'm', "
          "'upstream_id': 'u', 'finish_reason': 'stop', 'usage': {'completion_tokens': 1, 'prompt_tokens': 2, "
          "'total_tokens': 3, 'cost': 0.5, 'total_cost': 1, 'cost_multiplier': 1, 'is_byok': True}}]}",
      Road::python);
  std::string text;
  serialization::write_canonical(text, completion);
  // The canonical text keeps the messages in source order, writes absent optionals as null, writes
  // whole decimals as 1.0 and 0.0, writes the missing durations as {}, and leaves out the tool
  // message's `request_message_ids` and the None `messages_queued`.
  EXPECT_EQ(text,
            R"({"id":"","agent_instance_hierarchy":"","agent_id":"","agent_full_id":"","created":0,"messages":[)"
            R"({"role":"tool","index":1,"content":"c","tool_call_id":"t"},)"
            R"({"role":"assistant","index":0,"created":1,"model":"m","upstream_id":"u","tool_calls":null,)"
            R"("content":null,"refusal":null,"finish_reason":"stop","logprobs":null,"usage":{"completion_tokens":1,)"
            R"("prompt_tokens":2,"total_tokens":3,"cost":0.5,"total_cost":1.0,"upstream_duration_ms":{},)"
            R"("cost_multiplier":1.0,"is_byok":true}}],"object":"agent.completion","usage":{"completion_tokens":1,)"
            R"("prompt_tokens":2,"total_tokens":3,"prompt_tokens_details":{},"cost":0.0,"total_cost":2.0,)"
            R"("upstream_duration_ms":{}},"upstream":"unknown","error":null,"continuation":null})");
}

}  // namespace
}  // namespace velmora::vector::completions
