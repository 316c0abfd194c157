// Random chunks from given bytes: the draws of single values, the choices of the chunk
// builders, what an exhausted reader gives, and one stored chunk per kind, so that a change to
// any draw shows up here.
#include <gtest/gtest.h>

#include <velmora/random/reader.hpp>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "serialization/canonical_form.hpp"
#include "stream/generate/generate.hpp"

namespace velmora::stream::generate {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Renders any value in the canonical serialization form, so each expected result can be written
// and compared as one plain string.
template <class T>
std::string canonical(const T& value) {
  std::string out;
  // write_canonical appends to the buffer it is given, so the buffer starts empty and holds only
  // this value afterwards.
  serialization::write_canonical(out, value);
  return out;
}

// Lets a builder's result be compared as text whether or not the draw succeeded.
template <class T>
std::string drawn_json(const Drawn<T>& drawn) {
  // value() is reached only on a successful draw; a failure becomes the literal text
  // "OutOfRandomData", which still compares as a string, so an unexpected failure shows up as a
  // readable mismatch.
  return drawn.ok() ? canonical(drawn.value()) : std::string("OutOfRandomData");
}

// Each case feeds at most one four-byte draw. Only finite nonzero inputs give a nonzero decimal;
// zero, both infinities, NaN, the smallest subnormal and an empty reader all give "0".
TEST(RandomDecimal, SinglePrecisionQuotientAsADecimal) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{0xE7, 0x84, 0x11, 0x55}, "1"},
      {{0x00, 0x00, 0x00, 0x00}, "0"},
      {{0x00, 0x00, 0x80, 0x7F}, "0"},  // infinity
      {{0x00, 0x00, 0x80, 0xFF}, "0"},  // -infinity
      {{0x00, 0x00, 0xC0, 0x7F}, "0"},  // NaN
      {{0x00, 0x00, 0x80, 0x3F}, "0.00000000000010000001"},  // the float nearest 1e-13, to 2^24
      {{0x00, 0x00, 0x80, 0xBF}, "-0.00000000000010000001"},
      {{0xFF, 0xFF, 0x7F, 0x7F}, "34028236094955121058775040"},  // the largest float: an integer
      {{0x01, 0x00, 0x00, 0x00}, "0"},  // the smallest subnormal: nothing at the 28th place
      {{}, "0"},
  };
  // Every case gets a fresh reader, so one case's leftover bytes cannot shift the next.
  for (const Case& c : cases) {
    RandomReader r(c.bytes);
    const Decimal d = draw_decimal(r);
    EXPECT_EQ(d.to_string(), c.text);
    // A decimal takes exactly one four-byte draw, and no case holds more than four bytes, so
    // nothing may be left over.
    EXPECT_TRUE(r.empty());
  }
  // Negative zero is a zero, and written as 0.0.
  const Bytes negative_zero = {0x00, 0x00, 0x00, 0x80};
  // Drawn separately because "0" alone would not show whether the sign of zero survives.
  RandomReader r(negative_zero);
  const Decimal d = draw_decimal(r);
  EXPECT_TRUE(d.is_zero());
  // An all-zero bit pattern is positive 0.0, so the drawn negative zero loses its sign on the way
  // through the decimal.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(d.to_f64()), 0U);
}

// Scalar cases start with 0x00, a false container flag, then a choice byte taken modulo 4: 0x04
// gives 0, null; 0x05 gives 1, a boolean; 0x06 and 0x02 give 2, an integer; 0x03 gives 3, a text.
TEST(RandomJsonValue, ScalarsContainersAndRepeatedKeys) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* json;
  };
  // The empty reader reads its container flag false and its choice byte 0, hence null. The integer
  // bytes 01 02 03 04 read little-endian as 0x04030201, which is 67305985, and FF FF FF FF read
  // signed is -1. The text's length byte 0x02 comes last, after its two characters.
  const std::vector<Case> cases = {
      {"empty reader", {}, "null"},
      {"scalar 0 is null", {0x00, 0x04}, "null"},
      {"scalar 1 is a boolean", {0x00, 0x05, 0x01}, "true"},
      {"scalar 2 is a 32-bit integer", {0x00, 0x06, 0x01, 0x02, 0x03, 0x04}, "67305985"},
      {"negative integers stay integers", {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {"scalar 3 is a text", {0x00, 0x03, 'h', 'i', 0x02}, "\"hi\""},
      {"array of null and false", {0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}, "[null,false]"},
      // {"a": true, "b": null, "a": 5}: the repeated key keeps its place and takes the last value.
      {"object with a repeated key",
       {0x01, 0x00,                                   // object
        0x01, 'a', 0x00, 0x01, 0x01,                  // "a": true
        0x01, 'b', 0x00, 0x00,                        // "b": null
        0x01, 'a', 0x00, 0x02, 0x05, 0x00, 0x00, 0x00,  // "a": 5
        0x00,                                         // end
        0x01, 0x01, 0x01},                            // the three key lengths, last drawn first
       "{\"a\":5,\"b\":null}"},
  };
  // Array trace: 01 01 opens an array, and each element follows a continuation flag. First 01,
  // then 00 for no container and 00 for null. Next 01, then 00 and 01 for a boolean, and 00 for
  // false. A final 00 ends the list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandomReader r(c.bytes);
    EXPECT_EQ(canonical(random_json_value(r)), c.json);
    // Every byte of every case must be consumed, so the cases also fix how many bytes each kind of
    // value takes.
    EXPECT_TRUE(r.empty());
  }
}

// On an empty reader every flag reads false, every number 0 and every text empty. Each kind
// therefore shows only what it always writes: zero counts, empty texts and lists, its fixed object
// tag, the first upstream choice, and function and profile written as null.
TEST(RandomChunks, AnExhaustedReaderGivesTheMinimalChunkOfEachKind) {
  // The four builders share one reader; since it is empty from the start, each sees the same draws
  // whatever the order of the calls.
  RandomReader r(std::span<const std::uint8_t>{});
  EXPECT_EQ(drawn_json(random_agent_completion_chunk(r)),
            R"({"id":"","agent_instance_hierarchy":"","agent_id":"","agent_full_id":"","created":0,)"
            R"("messages":[],"object":"agent.completion.chunk","upstream":"unknown"})");
  EXPECT_EQ(drawn_json(random_vector_completion_chunk(r)),
            R"({"id":"","completions":[],"votes":[],"scores":[],"weights":[],"created":0,"swarm":"",)"
            R"("object":"vector.completion.chunk"})");
  EXPECT_EQ(drawn_json(random_function_execution_chunk(r)),
            R"({"id":"","tasks":[],"created":0,"function":null,"profile":null,)"
            R"("object":"scalar.function.execution.chunk"})");
  EXPECT_EQ(drawn_json(random_function_profile_computation_chunk(r)),
            R"({"id":"","executions":[],"created":0,"function":null,"object":"function.profile.computation.chunk"})");
  // A record entered on an empty reader raises its counter only while it is built.
  EXPECT_EQ(random::recursion_counter<functions::executions::FunctionExecutionChunk>(), 0U);
  EXPECT_EQ(random::recursion_counter<functions::profiles::FunctionProfileComputationChunk>(), 0U);
}

// An entry draws index, dataset, n and retry as 32-bit counts, in that order, before its
// execution.
TEST(RandomChunks, ProfileExecutionEntryTakesItsCountsFromTheFront) {
  {
    const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05};
    RandomReader r(b);
    // index takes the first four bytes, 01 02 03 04 read little-endian as 67305985. dataset gets
    // only the single remaining byte 05 and reads 5. n and retry find nothing and read 0, and the
    // execution's task list ends at once.
    const auto entry = random_profile_execution_entry(r);
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->index, 67305985U);
    EXPECT_EQ(entry->dataset, 5U);
    EXPECT_EQ(entry->n, 0U);
    EXPECT_EQ(entry->retry, 0U);
    EXPECT_TRUE(entry->execution.tasks.empty());
  }
  // On an empty reader the entry and its nested execution each enter their own recursion guard.
  // The build still succeeds, with all four counts 0.
  RandomReader empty(std::span<const std::uint8_t>{});
  const auto entry = random_profile_execution_entry(empty);
  ASSERT_TRUE(entry.ok()) << "its own guard and the execution's are separate counters";
  // Summing is enough here because each count is 0 or larger, so a zero sum means all four are
  // zero.
  EXPECT_EQ(entry->index + entry->dataset + entry->n + entry->retry, 0U);
}

// An execution chunk whose fields before `object` are all minimal: no tasks, absent
// optionals, `created` 0, then the four bytes of the object choice, then no usage. The id's
// length byte sits at the back.
Bytes execution_bytes(std::uint32_t object_draw) {
  // The draw's four bytes go lowest first to match the little-endian read. The caller requires the
  // reader to end empty, so these seventeen bytes are exactly what the chunk consumes, and an
  // added or dropped zero would move the object draw.
  return {0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  0x00, 0x00,
          static_cast<std::uint8_t>(object_draw), static_cast<std::uint8_t>(object_draw >> 8),
          static_cast<std::uint8_t>(object_draw >> 16), static_cast<std::uint8_t>(object_draw >> 24),
          0x00, 0x00};
}

// A two-way choice follows the top bit of its 32-bit draw: 0x7FFFFFFF, the largest value with that
// bit clear, gives scalar, and 0x80000000 gives vector.
TEST(RandomChunks, ChoicesFollowTheHighBitsOfTheirDraw) {
  using Object = serialization::FunctionExecutionChunkObject;
  for (const auto& [draw, object] : {std::pair{0x7FFFFFFFU, Object::scalar}, std::pair{0x80000000U, Object::vector}}) {
    const Bytes b = execution_bytes(draw);
    RandomReader r(b);
    const auto chunk = random_function_execution_chunk(r);
    ASSERT_TRUE(chunk.ok());
    EXPECT_EQ(chunk->object, object) << draw;
    EXPECT_TRUE(r.empty());
  }

  using Form = serialization::TaskOutputOwned::Form;
  // The four-way output choice follows the top two bits. Each pair straddles a boundary: up to
  // 0x3FFFFFFF is number, 0x40000000 to 0x7FFFFFFF is list, 0x80000000 to 0xBFFFFFFF is lists, and
  // 0xC0000000 upwards is error.
  const std::vector<std::pair<std::uint32_t, Form>> outputs = {
      {0x3FFFFFFF, Form::number}, {0x40000000, Form::list}, {0x7FFFFFFF, Form::list},
      {0x80000000, Form::lists},  {0xBFFFFFFF, Form::lists}, {0xC0000000, Form::error},
  };
  for (const auto& [draw, form] : outputs) {
    // Only the four choice bytes are given, so whatever the chosen form draws next comes from an
    // empty reader and is minimal; only the form is checked.
    const Bytes b = {static_cast<std::uint8_t>(draw), static_cast<std::uint8_t>(draw >> 8),
                     static_cast<std::uint8_t>(draw >> 16), static_cast<std::uint8_t>(draw >> 24)};
    RandomReader r(b);
    const auto output = random_task_output(r);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->form(), form) << draw;
  }

  // A task profile: inline on an odd first flag, remote on an even first and odd second,
  // otherwise the placeholder.
  const std::vector<std::pair<Bytes, const char*>> profiles = {
      {{0x03}, R"({"tasks":[]})"},
      {{0x02, 0x01, 0x00, 0x00, 0x00, 0xC0, 0x00}, R"({"remote":"mock","name":""})"},
      {{0x02, 0x04}, "{}"},
      {{}, "{}"},
  };
  // The first flag reads the low bit of its byte. 0x03 is odd, giving an inline profile whose task
  // list is empty because nothing follows. 0x02 is even, so a second flag is read: 0x01 makes the
  // profile remote, the remaining bytes choosing and filling the remote, and 0x04 falls through to
  // the placeholder. An empty reader makes both flags false.
  for (const auto& [bytes, json] : profiles) {
    RandomReader r(bytes);
    EXPECT_EQ(drawn_json(random_task_profile(r)), json);
  }
}

// One chunk per kind for a fixed seed. The texts were written once from the builders and
// checked against the byte rules; any change to a draw changes them.
struct Snapshot {
  // Expanded into the reader's bytes by random_chunk_bytes before the builder runs.
  std::uint64_t seed;
  // A plain function pointer lets builders with different Drawn result types share one table,
  // because build_json turns each result into text first.
  std::string (*build)(RandomReader&);
  const char* json;
};

// The builder is a template argument, so each instantiation is an ordinary function with the same
// signature, whose address fits Snapshot::build.
template <auto builder>
std::string build_json(RandomReader& r) {
  return drawn_json(builder(r));
}

// Unlike the byte-level cases above, these reach deeply nested records, such as usage with cost
// details, logprobs, rich content parts, votes, fitting stats and remote paths, through whole
// chunks. A change to random_chunk_bytes or to any draw of any builder changes the expected text.
TEST(RandomChunks, SeededSnapshots) {
  const std::vector<Snapshot> snapshots = {
      {1462, &build_json<&random_agent_completion_chunk>,
       R"json({"id":"","agent_instance_hierarchy":"","agent_id":"","agent_full_id":"",)json"
       R"json("agent_remote":{"remote":"github","owner":"Hv","repository":"","commit":""},"created":3983357630,)json"
       R"json("messages":[{"role":"tool","index":2177416091,"content":"","tool_call_id":""},{"role":"tool",)json"
       R"json("index":1078005507,"content":[{"type":"file","file":{"file_id":"\u0012","file_url":"g'"}}],)json"
       R"json("tool_call_id":"C","metadata":{},"request_message_ids":[3077999645,1640305314]},{"role":"assistant",)json"
       R"json("index":3770220445,"created":2217785424,"model":">","upstream_id":"","reasoning":"",)json"
       R"json("tool_calls":[{"index":2416758661},{"index":587956675,"function":{"arguments":"5"}}],"refusal":"",)json"
       R"json("finish_reason":null,"logprobs":{"content":[{"token":"","bytes":null,"logprob":0.0,)json"
       R"json("top_logprobs":[]}],"refusal":[]},"service_tier":"","system_fingerprint":"","provider":"_",)json"
       R"json("usage":{"completion_tokens":1494966842,"prompt_tokens":1065248924,"total_tokens":2484055603,)json"
       R"json("completion_tokens_details":{"accepted_prediction_tokens":2571204262,)json"
       R"json("rejected_prediction_tokens":830904878},"prompt_tokens_details":{"cache_write_tokens":2588551802,)json"
       R"json("video_tokens":3367218242},"cost":8.257305936318693e+18,)json"
       R"json("cost_details":{"upstream_inference_cost":3.1171878126100677e+19,)json"
       R"json("upstream_upstream_inference_cost":16441181184.0},"total_cost":-3.5489673629587237e+24,)json"
       R"json("upstream_duration_ms":{"claude_agent_sdk":985642745,"script":255638677},)json"
       R"json("cost_multiplier":12394025.0,"is_byok":false}}],"object":"agent.completion.chunk",)json"
       R"json("upstream":"openrouter","error":{"code":54708,"message":[]},"continuation":"",)json"
       R"json("messages_queued":true})json"},
      {1965, &build_json<&random_vector_completion_chunk>,
       R"json({"id":"","completions":[{"index":3752717380,"id":"'\u0017O","agent_instance_hierarchy":"",)json"
       R"json("agent_id":"","agent_full_id":"","agent_remote":{"remote":"mock","name":"e\u001a/"},)json"
       R"json("created":2983228389,"messages":[{"role":"assistant","index":1650719814,"created":3637395960,)json"
       R"json("model":"","upstream_id":"","reasoning":"","tool_calls":[{"index":930177435,"type":"function",)json"
       R"json("id":"V","function":{}},{"index":2444617081}],"content":[{"type":"text","text":"\u0005"},)json"
       R"json({"type":"image_url","image_url":{"url":""}}],"finish_reason":"tool_calls",)json"
       R"json("service_tier":"\u0003th\u0002W F","system_fingerprint":"","provider":"`_",)json"
       R"json("usage":{"completion_tokens":2691522757,"prompt_tokens":2455901825,"total_tokens":3307924313,)json"
       R"json("completion_tokens_details":{"accepted_prediction_tokens":225613997,"reasoning_tokens":322707109},)json"
       R"json("prompt_tokens_details":{"audio_tokens":3863574773,"cached_tokens":1980553675,)json"
       R"json("video_tokens":98800357},"cost":0.0,"cost_details":{"upstream_inference_cost":0.0,)json"
       R"json("upstream_upstream_inference_cost":-3.448933e-16},"total_cost":0.0,)json"
       R"json("upstream_duration_ms":{"openrouter":4034249991,"claude_agent_sdk":1869220201},)json"
       R"json("cost_multiplier":-1.1450479e-17,"is_byok":true}},{"role":"tool","index":827303246,"content":"",)json"
       R"json("tool_call_id":"","metadata":{},"request_message_ids":[3463016096,1346739370,3721372639,2036783148,)json"
       R"json(1076325603]}],"object":"agent.completion.chunk","usage":{"completion_tokens":2806604237,)json"
       R"json("prompt_tokens":4005752557,"total_tokens":696371432,)json"
       R"json("completion_tokens_details":{"accepted_prediction_tokens":712013906},)json"
       R"json("prompt_tokens_details":{"audio_tokens":780968943,"cache_write_tokens":648748642,)json"
       R"json("video_tokens":3195668112},"cost":308505018368.0,"total_cost":-4.995587982759197e+23,)json"
       R"json("upstream_duration_ms":{"codex_sdk":4274422627,"script":2046003871}},"upstream":"script",)json"
       R"json("error":{"code":53776,"message":{"`":{"":{}}}},"messages_queued":false}],)json"
       R"json("votes":[{"agent_full_id":"\r","agent_id":"","swarm_index":2423486902,"flat_swarm_index":3366268276,)json"
       R"json("prompt_id":"","responses_ids":[">"],"vote":[],"weight":0.0,"completion_index":3177796706}],)json"
       R"json("scores":[6.210079729095699e+22,0.0],"weights":[-905767599210496.0],"created":1670536117,)json"
       R"json("swarm":"< \u0017","object":"vector.completion.chunk"})json"},
      {7408, &build_json<&random_function_execution_chunk>,
       R"json({"id":"I\u001d","tasks":[{"index":3109622412,"task_index":1936668373,"task_path":[],"id":"A",)json"
       R"json("completions":[],"votes":[{"agent_full_id":"","agent_id":"","swarm_index":3265756911,)json"
       R"json("flat_swarm_index":3477908497,"prompt_id":"\u000f","responses_ids":[],"vote":[],)json"
       R"json("weight":0.000015462741},{"agent_full_id":"u","agent_id":"","swarm_index":4198914474,)json"
       R"json("flat_swarm_index":2690228496,"prompt_id":"","responses_ids":[],"vote":[0.000012323082],)json"
       R"json("weight":6.41584e-23,"completion_index":2821951394}],"scores":[],"weights":[],"created":2611949280,)json"
       R"json("swarm":"O\u0019\"","object":"vector.completion.chunk"}],"reasoning":{"id":"",)json"
       R"json("agent_instance_hierarchy":"","agent_id":"","agent_full_id":"","agent_remote":{"remote":"client",)json"
       R"json("owner":":V\u001bS[\u001b","repository":"","commit":""},"created":3781057740,)json"
       R"json("messages":[{"role":"assistant","index":110183786,"created":1607949926,"model":"","upstream_id":"",)json"
       R"json("reasoning":"*9)!\u0017d+tI","tool_calls":[],"content":[{"type":"image_url","image_url":{"url":""}},)json"
       R"json({"type":"image_url","image_url":{"url":":\u0014\r","detail":"high"}},{"type":"video_url",)json"
       R"json("video_url":{"url":""}},{"type":"text","text":"("},{"type":"input_audio","input_audio":{"data":"",)json"
       R"json("format":""}},{"type":"input_audio","input_audio":{"data":"p\u0001","format":""}}],)json"
       R"json("refusal":"}\u0012}","finish_reason":"tool_calls","provider":"",)json"
       R"json("usage":{"completion_tokens":2330903461,"prompt_tokens":2424724579,"total_tokens":2273800920,)json"
       R"json("completion_tokens_details":{"accepted_prediction_tokens":567098919,"reasoning_tokens":2222563267,)json"
       R"json("rejected_prediction_tokens":3071710051},"cost":0.0,)json"
       R"json("cost_details":{"upstream_inference_cost":-0.2562453,)json"
       R"json("upstream_upstream_inference_cost":-4.960953211954491e+24},"total_cost":-1.7126300000000002e-23,)json"
       R"json("upstream_duration_ms":{"script":1673511557},"cost_multiplier":-1.3500000000000002e-26,)json"
       R"json("is_byok":true}},{"role":"tool","index":3013963372,"content":[{"type":"input_audio",)json"
       R"json("input_audio":{"data":"","format":""}},{"type":"file","file":{"filename":""}}],"tool_call_id":""}],)json"
       R"json("object":"agent.completion.chunk","upstream":"claude_agent_sdk","continuation":"",)json"
       R"json("error":{"code":35465,"message":[{},[],[null,[false],-1683228028]]}},"created":1461232491,)json"
       R"json("function":null,"profile":null,"object":"scalar.function.execution.chunk"})json"},
      {13247, &build_json<&random_function_profile_computation_chunk>,
       R"json({"id":"+*","executions":[{"index":2868648747,"dataset":3663422527,"n":877853096,"retry":1361360796,)json"
       R"json("id":"","tasks":[{"index":2579166335,"task_index":854552206,"task_path":[2691966999],"id":"",)json"
       R"json("completions":[],"votes":[{"agent_full_id":"\u0015","agent_id":"","swarm_index":994983812,)json"
       R"json("flat_swarm_index":2492820852,"prompt_id":"","responses_ids":[],"vote":[],)json"
       R"json("weight":-3.682973068749442e+22}],"scores":[],"weights":[],"created":2612476035,"swarm":"",)json"
       R"json("object":"vector.completion.chunk"},{"index":3109609581,"task_index":2284678542,"task_path":[],)json"
       R"json("id":"","completions":[],"votes":[],"scores":[0.0,-0.6058436,5.755e-24,4.007934507913262e+20,)json"
       R"json(-2.125335e-20],"weights":[1.966093e-7],"created":3692741730,"swarm":"!_",)json"
       R"json("object":"vector.completion.chunk","usage":{"completion_tokens":1599193468,)json"
       R"json("prompt_tokens":464045971,"total_tokens":73865377,"cost":0.0,)json"
       R"json("cost_details":{"upstream_inference_cost":-1.4941004e-7,)json"
       R"json("upstream_upstream_inference_cost":5.696746e-14},"total_cost":0.0,)json"
       R"json("upstream_duration_ms":{"openrouter":852432495,"codex_sdk":2033330902}}}],"tasks_errors":true,)json"
       R"json("reasoning":{"id":"$*\u001a","agent_instance_hierarchy":"","agent_id":"","agent_full_id":"",)json"
       R"json("agent_remote":{"remote":"client","owner":"","repository":"","commit":""},"created":659564278,)json"
       R"json("messages":[{"role":"tool","index":1944766632,"content":"$","tool_call_id":""},{"role":"tool",)json"
       R"json("index":2039338429,"content":"a\u0001","tool_call_id":"","request_message_ids":[3144658929]},)json"
       R"json({"role":"assistant","index":1987506513,"created":2876365136,"model":"","upstream_id":"",)json"
       R"json("reasoning":"","content":[],"refusal":"R","finish_reason":"error","service_tier":"",)json"
       R"json("provider":"R2"}],"object":"agent.completion.chunk","upstream":"mock","error":{"code":48526,)json"
       R"json("message":{"":{}}}},"output":{"output":0.003276722},"error":{"code":8149,"message":{}},)json"
       R"json("created":3249429574,"function":null,"profile":null,"object":"vector.function.execution.chunk",)json"
       R"json("usage":{"completion_tokens":2003521051,"prompt_tokens":2593321933,"total_tokens":2553842204,)json"
       R"json("completion_tokens_details":{"audio_tokens":3026671827,"reasoning_tokens":2953665957,)json"
       R"json("rejected_prediction_tokens":2949873467},"cost":52696604672.0,"total_cost":-1.5999284257320485e+25,)json"
       R"json("upstream_duration_ms":{"codex_sdk":2407531267}}}],"executions_errors":true,)json"
       R"json("fitting_stats":{"loss":-2670.81,"executions":25603,"starts":49146,"rounds":40330,"errors":57794},)json"
       R"json("created":3884521086,"function":{"remote":"client","owner":"B","repository":"","commit":""},)json"
       R"json("object":"function.profile.computation.chunk"})json"},
  };
  for (const Snapshot& s : snapshots) {
    // The expected texts hold only while a given seed always expands to the same bytes.
    const std::vector<std::uint8_t> bytes = random::random_chunk_bytes(s.seed);
    RandomReader r(bytes);
    // The seed is streamed with a failure to identify which snapshot differs, since the builders
    // share one signature.
    EXPECT_EQ(s.build(r), s.json) << "seed " << s.seed;
  }
}

}  // namespace
}  // namespace velmora::stream::generate
