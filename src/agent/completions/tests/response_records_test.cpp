// The response records that only a buffered value reaches: usage inside assistant responses,
// log probabilities, assistant and tool responses and the message unions, with the sequence
// forms, integer keys and texts that the Python functions cannot show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/completions/response.hpp"
#include "agent/completions/usage.hpp"
#include "serialization/response_records.hpp"
#include "serialization/tests/reading.hpp"

namespace velmora::agent::completions {
namespace {

using serialization::testing::outcome;
using serialization::testing::Road;
using serialization::testing::value_of;
using serialization::testing::written;

// One read attempt: the source text and its expected outcome, "ok" when it reads or the exact
// error message when it does not.
struct Case {
  std::string source;
  std::string expected;
};

// Later cases cut off the closing brace with substr(0, size - 1) and append keys, so this text
// must end with '}'.
const std::string kUsage = "{'completion_tokens': 1, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0.5, 'total_cost': 1}";

TEST(UsageRecords, SequenceAndKeyForms) {
  // A sequence reads by position, and the trailing upstream_duration_ms may be left out, so 8
  // items read. 7 items fail as too short and 10 as too long, each with its own message. Integer
  // map keys stand for positions (5 is cost, 7 is total_cost), and key 9, past the nine fields, is
  // ignored. Counts refuse booleans and floats, costs refuse strings, and None is refused for
  // upstream_duration_ms.
  const std::vector<Case> usage = {
      {"[1, 2, 3, None, None, 0.5, None, 1.5]", "ok"},
      {"[1, 2, 3, None, None, 0.5, None, 1.5, {}]", "ok"},
      {"[1, 2, 3, None, None, 0.5, None]", "invalid length 7, expected struct Usage with 9 elements"},
      {"[1, 2, 3, None, None, 0.5, None, 1.5, {}, 9]", "invalid length 10, expected 9 elements in sequence"},
      {"{0: 1, 1: 2, 2: 3, 5: 0.5, 7: 1.5, 9: 'ignored'}", "ok"},
      {"{'completion_tokens': True, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0, 'total_cost': 0}",
       "invalid type: boolean `true`, expected u64"},
      {"{'completion_tokens': 1.0, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0, 'total_cost': 0}",
       "invalid type: floating point `1.0`, expected u64"},
      {"{'completion_tokens': 1, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': '0.5', 'total_cost': 0}",
       "invalid type: string \"0.5\", expected a number"},
      {"{'completion_tokens': 1, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0, 'total_cost': 0, "
       "'upstream_duration_ms': None}",
       "invalid type: unit value, expected struct UpstreamDurationMs"},
      {"{'prompt_tokens': 2}", "missing field `completion_tokens`"},
      {"{-1: 5}", "invalid type: integer `-1`, expected field identifier"},
      {"'usage'", "invalid type: string \"usage\", expected struct Usage"},
  };
  // Streaming the source makes a failing case name its input.
  for (const Case& c : usage) EXPECT_EQ(outcome<Usage>(c.source), c.expected) << c.source;

  // Keys 0, 1, 2, 5 and 7 fill fields by position and key 9 is dropped. Absent detail records are
  // left out of the written form, and the defaulted durations are written as {} because every
  // entry is absent.
  Usage by_position = value_of<Usage>("{0: 1, 1: 2, 2: 3, 5: 0.5, 7: 1.5, 9: 'ignored'}");
  EXPECT_EQ(written(by_position), "{'completion_tokens': 1, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0.5, "
                                  "'total_cost': 1.5, 'upstream_duration_ms': {}}");

  // kUsage without its closing brace, followed by the two billing keys. Both keys are required,
  // and is_byok refuses None. In the integer-key form, 9 is cost_multiplier and 10 is is_byok, and
  // key 8 may be missing. A sequence needs all 11 items.
  const std::vector<Case> upstream = {
      {kUsage.substr(0, kUsage.size() - 1) + ", 'cost_multiplier': 1}", "missing field `is_byok`"},
      {kUsage.substr(0, kUsage.size() - 1) + ", 'cost_multiplier': 1, 'is_byok': None}",
       "invalid type: unit value, expected a boolean"},
      {"{0: 1, 1: 2, 2: 3, 5: 0, 7: 0, 9: 2, 10: False}", "ok"},
      {"[1, 2, 3, None, None, 0.5, None, 1.5, {}, 1, False]", "ok"},
      {"[1, 2, 3, None, None, 0.5, None, 1.5, {}, 1]",
       "invalid length 10, expected struct UpstreamUsage with 11 elements"},
  };
  for (const Case& c : upstream) EXPECT_EQ(outcome<UpstreamUsage>(c.source), c.expected) << c.source;

  // Keys may come in any order. cost_details reads from a two-item sequence. cached_tokens None
  // leaves the prompt details empty. The 'mock' duration key matches no field and is dropped.
  UpstreamUsage full = value_of<UpstreamUsage>(
      "{'is_byok': True, 'cost_multiplier': 2, 'upstream_duration_ms': {'codex_sdk': 4, 'mock': 1}, "
      "'completion_tokens': 1, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0.5, 'total_cost': 1, "
      "'cost_details': [0.25, 0.125], 'prompt_tokens_details': {'cached_tokens': None}, "
      "'completion_tokens_details': {'reasoning_tokens': 7}}");
  // Keys are written in declaration order, not input order. Decimals gain a fraction, so
  // total_cost 1 becomes 1.0 and cost_multiplier 2 becomes 2.0.
  EXPECT_EQ(written(full),
            "{'completion_tokens': 1, 'prompt_tokens': 2, 'total_tokens': 3, 'completion_tokens_details': "
            "{'reasoning_tokens': 7}, 'prompt_tokens_details': {}, 'cost': 0.5, 'cost_details': "
            "{'upstream_inference_cost': 0.25, 'upstream_upstream_inference_cost': 0.125}, 'total_cost': 1.0, "
            "'upstream_duration_ms': {'codex_sdk': 4}, 'cost_multiplier': 2.0, 'is_byok': True}");
}

TEST(LogprobRecords, RequiredKeysNullsAndSequences) {
  // The sequence form is token, bytes, logprob, top_logprobs, with bytes allowed None.
  // top_logprobs is required, the top-level logprob refuses None, and bytes must be a sequence of
  // u8, so 300 fails. An entry inside top_logprobs still needs its logprob key.
  const std::vector<Case> logprob = {
      {"['a', None, 0.5, []]", "ok"},
      {"['a', None]", "invalid length 2, expected struct Logprob with 4 elements"},
      {"{'token': 'a', 'logprob': 0.5}", "missing field `top_logprobs`"},
      {"{'token': 'a', 'logprob': None, 'top_logprobs': []}", "invalid type: unit value, expected a number"},
      {"{'token': 'a', 'bytes': [300], 'logprob': 0, 'top_logprobs': []}",
       "invalid value: integer `300`, expected u8"},
      {"{'token': 'a', 'bytes': 'hi', 'logprob': 0, 'top_logprobs': []}",
       "invalid type: string \"hi\", expected a sequence"},
      {"{'token': 'a', 'logprob': 0, 'top_logprobs': [{'token': 'b'}]}", "missing field `logprob`"},
  };
  for (const Case& c : logprob) EXPECT_EQ(outcome<Logprob>(c.source), c.expected) << c.source;
  // A repeated key survives only in a JSON text (a dict cannot hold it twice).
  EXPECT_EQ(outcome<Logprob>(R"({"token": "a", "token": "a"})", Road::json), "duplicate field `token`");

  // Inside a top entry logprob may be None, unlike at the top level. Missing optional keys are
  // written as None rather than left out, and -1 becomes -1.0.
  EXPECT_EQ(written(value_of<Logprobs>("{'content': [{'token': 'a', 'bytes': [104, 105], 'logprob': -1, "
                                       "'top_logprobs': [{'token': 'b', 'logprob': None}]}]}")),
            "{'content': [{'token': 'a', 'bytes': [104, 105], 'logprob': -1.0, 'top_logprobs': "
            "[{'token': 'b', 'bytes': None, 'logprob': None}]}], 'refusal': None}");
  // Both fields of Logprobs are optional, so an empty dict reads.
  EXPECT_EQ(written(value_of<Logprobs>("{}")), "{'content': None, 'refusal': None}");
}

// A full assistant response whose usage is kUsage plus the two billing fields; the text ends with
// two braces, one closing the usage and one closing the response.
const std::string kAssistant =
    "{'role': 'assistant', 'index': 0, 'created': 1, 'model': 'm', 'upstream_id': 'u', 'finish_reason': 'stop', "
    "'usage': " + kUsage.substr(0, kUsage.size() - 1) + ", 'cost_multiplier': 1, 'is_byok': False}}";

TEST(AssistantResponses, FieldTextsAndWrittenForms) {
  // role must be exactly 'assistant' given as a string or a one-key map, so an empty map and an
  // integer are refused. index is a u64. finish_reason has five variants, so variant index 5 is
  // out of range. A bad field is reported even when required fields are also missing. The sequence
  // form needs 15 items.
  const std::vector<Case> unary = {
      {kAssistant, "ok"},
      {"{'role': 'tool', 'index': 0}", "unknown variant `tool`, expected `assistant`"},
      {"{'role': 'Assistant'}", "unknown variant `Assistant`, expected `assistant`"},
      {"{'role': {}}", "invalid value: map, expected map with a single key"},
      {"{'role': 1}", "invalid type: integer `1`, expected string or map"},
      {"{'index': -1}", "invalid value: integer `-1`, expected u64"},
      {"{'index': 2.0}", "invalid type: floating point `2.0`, expected u64"},
      {"{'finish_reason': 'STOP'}",
       "unknown variant `STOP`, expected one of `stop`, `length`, `tool_calls`, `content_filter`, `error`"},
      {"{'finish_reason': {5: None}}", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {"{'role': 'assistant', 'index': 0, 'created': 1, 'model': 'm', 'upstream_id': 'u', 'finish_reason': 'stop'}",
       "missing field `usage`"},
      {"[]", "invalid length 0, expected struct AssistantResponse with 15 elements"},
  };
  for (const Case& c : unary) EXPECT_EQ(outcome<AssistantResponse>(c.source), c.expected) << c.source;
  // A repeated key can only appear in JSON text; a Python dict cannot hold it.
  EXPECT_EQ(outcome<AssistantResponse>(R"({"model": "m", "model": "m"})", Road::json), "duplicate field `model`");

  // Every optional field of a full response is written, as None when absent, and in declaration
  // order.
  EXPECT_EQ(written(value_of<AssistantResponse>(kAssistant)),
            "{'role': 'assistant', 'index': 0, 'created': 1, 'model': 'm', 'upstream_id': 'u', 'tool_calls': None, "
            "'content': None, 'refusal': None, 'finish_reason': 'stop', 'logprobs': None, 'usage': "
            "{'completion_tokens': 1, 'prompt_tokens': 2, 'total_tokens': 3, 'cost': 0.5, 'total_cost': 1.0, "
            "'upstream_duration_ms': {}, 'cost_multiplier': 1.0, 'is_byok': False}}");

  // A chunk needs upstream_id but not usage. request_message_ids holds i64, so 2^63 is refused.
  // Each tool call delta needs its index, and the sequence form needs 16 items.
  const std::vector<Case> chunk = {
      {"{'role': 'assistant', 'index': 0, 'created': 1, 'model': 'm', 'upstream_id': 'u'}", "ok"},
      {"{'role': 'assistant', 'index': 0, 'created': 1, 'model': 'm'}", "missing field `upstream_id`"},
      {"{'request_message_ids': [9223372036854775808]}",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{'tool_calls': [{'type': 'function'}]}", "missing field `index`"},
      {"['assistant', 0, 1, 'm']", "invalid length 4, expected struct AssistantResponseChunk with 16 elements"},
  };
  for (const Case& c : chunk) EXPECT_EQ(outcome<AssistantResponseChunk>(c.source), c.expected) << c.source;

  // The one-key map role is written back as a string. The empty request_message_ids and the
  // unknown 'extra' key do not appear in the output. Absent optionals other than finish_reason are
  // left out, unlike in a full response.
  EXPECT_EQ(written(value_of<AssistantResponseChunk>(
                "{'role': {'assistant': None}, 'index': 0, 'created': 1, 'model': 'm', 'upstream_id': 'u', "
                "'finish_reason': None, 'tool_calls': [{'index': 3}, {'index': 1, 'type': 'function', "
                "'function': {'arguments': '{'}}], 'request_message_ids': [], 'extra': 1}")),
            "{'role': 'assistant', 'index': 0, 'created': 1, 'model': 'm', 'upstream_id': 'u', 'tool_calls': "
            "[{'index': 3}, {'index': 1, 'type': 'function', 'function': {'arguments': '{'}}], "
            "'finish_reason': None}");
}

TEST(ToolResponses, FlattenedToolMessageAndUnions) {
  // A tool response reads only from a map, so a sequence is refused as a whole. A float key is
  // refused as a field identifier.
  const std::vector<Case> tool = {
      {"{'role': 'tool', 'index': 1, 'content': 'c', 'tool_call_id': 't'}", "ok"},
      // Integer keys are kept for the tool message, which never claims them.
      {"{'role': 'tool', 'index': 1, 0: 'x', 'content': 'c', 'tool_call_id': 't'}", "ok"},
      {"{'role': 'tool', 'index': 1, 'content': 'c'}", "missing field `tool_call_id`"},
      {"{'index': 1, 'content': 'c', 'tool_call_id': 't'}", "missing field `role`"},
      {"{'role': 'tool', 1.5: 0}", "invalid type: floating point `1.5`, expected field identifier"},
      {"['tool', 1, 'c', 't']", "invalid type: sequence, expected struct ToolResponse"},
  };
  for (const Case& c : tool) EXPECT_EQ(outcome<ToolResponse>(c.source), c.expected) << c.source;
  EXPECT_EQ(outcome<ToolResponse>(R"({"role": "tool", "index": 1, "index": 1})", Road::json),
            "duplicate field `index`");

  // Key order in the input does not matter. The empty request_message_ids and the unknown 'other'
  // key are not written, but the empty metadata is.
  EXPECT_EQ(written(value_of<ToolResponse>("{'request_message_ids': [], 'tool_call_id': 't', 'metadata': {}, "
                                           "'index': 1, 'content': 'c', 'role': 'tool', 'other': 2}")),
            "{'role': 'tool', 'index': 1, 'content': 'c', 'tool_call_id': 't', 'metadata': {}}");

  // The union tries its forms in turn. When no form reads, only the generic union message is
  // given, even when a single field is all that is missing.
  const std::vector<Case> messages = {
      {kAssistant, "ok"},
      {"{'role': 'tool', 'index': 1, 'content': 'c', 'tool_call_id': 't'}", "ok"},
      {"{'role': 'user', 'content': 'c'}", "data did not match any variant of untagged enum Message"},
      {"{'role': 'tool', 'index': 1, 'content': 'c'}", "data did not match any variant of untagged enum Message"},
  };
  for (const Case& c : messages) EXPECT_EQ(outcome<ResponseMessage>(c.source), c.expected) << c.source;
  // Index 1 is the tool form, the second alternative.
  EXPECT_EQ(value_of<ResponseMessage>("{'role': 'tool', 'index': 1, 'content': 'c', 'tool_call_id': 't'}").index(), 1u);
  // A lone role satisfies neither chunk form.
  EXPECT_EQ(outcome<MessageChunk>("{'role': 'assistant'}"),
            "data did not match any variant of untagged enum MessageChunk");
}

TEST(ResponseErrors, BufferedCodeRange) {
  // 70000 is above 65535, the largest u16 code.
  EXPECT_EQ(outcome<serialization::ResponseError>("{'code': 70000, 'message': 'x'}"),
            "invalid value: integer `70000`, expected u16");
  // Integer keys stand for positions: 0 is code and 1 is message.
  EXPECT_EQ(outcome<serialization::ResponseError>("{0: 7, 1: 'x'}"), "ok");
}

}  // namespace
}  // namespace velmora::agent::completions
