// Messages, content parts, tool calls and their expression forms read from JSON text: the road
// of expression results and stored JSON. Each table gives the JSON text and either the dict the
// value writes back as, or the whole error text.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/completions/message/expression.hpp"
#include "serialization/tests/reading.hpp"

namespace velmora::agent::completions::message {
namespace {

using serialization::BufferedValue;
using serialization::Codec;
using serialization::JsonCarrier;
using serialization::testing::read_on;
using serialization::testing::Road;
using serialization::testing::written;

// Registered at static initialisation, so the embedded interpreter is set up before any test runs;
// gtest owns the pointer. The written values in the tables are in Python literal form ('…', None,
// False).
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// One table row. `json` is the input text, and `result` is compared word for word with what
// `read_json` returns.
struct Case {
  const char* json;
  const char* result;  // the value written back as a dict, "ok", or the error text
};

// Reads `json` as T by reference and by taking; both must agree unless `same_when_taken` is
// false. Gives the written dict (or "ok" for types without a writer) or the error text.
template <class T>
std::string read_json(std::string_view json, bool write = true) {
  // A parse failure gets a "json: " prefix, so malformed input cannot be mistaken for a codec
  // error in the tables.
  auto buffered = BufferedValue::from_json_text(json);
  if (!buffered) return "json: " + buffered.error().text();
  auto by_ref = Codec<T>::template read<JsonCarrier>(buffered.value());
  // An error wins over writing. Types read with `write` false give "ok" on success, because their
  // expected value is only the fact that reading worked.
  const std::string result = !by_ref ? by_ref.error().text() : write ? written(by_ref.value()) : "ok";
  // The same text is parsed again so the taking read gets its own value. It already parsed at the
  // first step, so `value()` is called unchecked.
  auto again = BufferedValue::from_json_text(json);
  auto taken = serialization::read_with<Codec<T>, JsonCarrier, true>(again.value());
  const std::string taken_result = !taken ? taken.error().text() : write ? written(taken.value()) : "ok";
  // EXPECT rather than ASSERT, so a mismatch is reported while the by-reference result still goes
  // back to the table check.
  EXPECT_EQ(result, taken_result) << "reading by reference and by taking differ on " << json;
  return result;
}

// Runs every row even after a failure. The input text is streamed with each mismatch so the
// failing row can be found.
template <class T>
void check_table(const std::vector<Case>& cases, bool write = true) {
  for (const Case& c : cases) EXPECT_EQ(read_json<T>(c.json, write), c.result) << c.json;
}

// Covers the internally tagged Message. The tag key may come anywhere in the map, key match is
// case-sensitive, an integer tag selects by position, and a sequence puts the tag first.
TEST(JsonPathTagScan, FindsTheTagAnywhereAndHandsOnTheRest) {
  // `{"role":"x","role":"user"}` fails on the unknown `x` before any duplicate check. A sequence's
  // length count leaves out the tag: `["tool","c","id"]` has 2 of the 3 ToolMessage fields.
  check_table<Message>({
      {R"({"content":"hi","role":"user"})", "{'role': 'user', 'content': 'hi'}"},
      {R"({"role":"user","content":"hi"})", "{'role': 'user', 'content': 'hi'}"},
      {R"({"content":"hi"})", "missing field `role`"},
      {R"({})", "missing field `role`"},
      {R"([])", "missing field `role`"},
      {R"({"role":"user","role":"user","content":"x"})", "duplicate field `role`"},
      {R"({"role":"x","role":"user"})", "unknown variant `x`, expected one of `user`, `assistant`, `tool`"},
      {R"({"Role":"user","content":"x"})", "missing field `role`"},
      {R"({"role":1,"content":"x"})", "{'role': 'assistant', 'content': 'x'}"},
      {R"({"role":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"(["user","hi"])", "{'role': 'user', 'content': 'hi'}"},
      {R"(["tool","c","id",null])", "{'role': 'tool', 'content': 'c', 'tool_call_id': 'id'}"},
      {R"(["tool","c","id"])", "invalid length 2, expected struct ToolMessage with 3 elements"},
      {"null", "invalid type: null, expected internally tagged enum Message"},
      {R"("user")", "invalid type: string \"user\", expected internally tagged enum Message"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Message"},
      {"-2", "invalid type: integer `-2`, expected internally tagged enum Message"},
      {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum Message"},
  });
  // Only errors are checked here, so the write flag is off.
  check_table<AssistantToolCallExpression>(
      {
          {"null", "invalid type: null, expected internally tagged enum AssistantToolCallExpression"},
          {R"({"id":"c"})", "missing field `type`"},
      },
      false);
  // Repeated ordinary keys all reach the member's reader, in input order.
  EXPECT_EQ(read_json<RichContentPart>(R"({"type":"text","text":"a","text":"b"})"), "duplicate field `text`");
  // A tool call map and its sequence form read alike.
  const Message from_map = read_on<Message>(Road::json,
                                            R"({"role":"assistant","tool_calls":[{"type":"function","id":"i",)"
                                            R"("function":{"name":"n","arguments":"{}"}}]})")
                               .value();
  // The sequence form lists type, id, then the function as `[name, arguments]`. It must give a
  // value equal to the map form.
  const Message from_sequence =
      read_on<Message>(Road::json, R"({"role":"assistant","tool_calls":[["function","i",["n","{}"]]]})").value();
  EXPECT_EQ(from_map, from_sequence);
}

// Scalar readers, lists, expressions and the one-key enum form, each with the error text for wrong
// JSON types.
TEST(JsonPathValues, TextsListsExpressionsAndEnumerations) {
  // The escaped quote in the input comes back as a plain character inside the written string.
  check_table<std::string>({
      {R"("")", "''"},
      {R"("a\"b")", "'a\"b'"},
      {"null", "invalid type: null, expected a string"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  });
  // `null` becomes an empty optional. An integer is never taken as a boolean.
  check_table<std::optional<bool>>({
      {"null", "None"},
      {"false", "False"},
      {"1", "invalid type: integer `1`, expected a boolean"},
  });
  // Elements may mix map and sequence forms. The first failing element (here the third, a tool
  // message with no content) ends the read with its own error.
  check_table<std::vector<Message>>({
      {"[]", "[]"},
      {"{}", "invalid type: map, expected a sequence"},
      {R"([{"role":"user","content":"a"},["user","b"],{"role":"tool"}])", "missing field `content`"},
  });
  // An expression is a map with exactly one `$` key. `$special` takes a name or a one-key map
  // whose value is null; both write back as the bare name. A bare string naming a variant fails as
  // a unit variant, and zero or two keys are both rejected.
  check_table<serialization::Expression>({
      {R"({"$jmespath":"input.a"})", "{'$jmespath': 'input.a'}"},
      {R"({"$starlark":"1 + 1"})", "{'$starlark': '1 + 1'}"},
      {R"({"$special":"input"})", "{'$special': 'input'}"},
      {R"({"$special":{"output":null}})", "{'$special': 'output'}"},
      {R"({"$special":"Input"})",
       "unknown variant `Input`, expected one of `input`, `output`, `task_output_l1_normalized`, "
       "`task_output_weighted_sum`, `input_items_output_length`, `input_items_optional_context_split`, "
       "`input_items_optional_context_merge`"},
      {R"({"$special":{"output":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"$special":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"$foo":"x"})", "unknown variant `$foo`, expected one of `$jmespath`, `$starlark`, `$special`"},
      {R"({"$JMESPath":"x"})", "unknown variant `$JMESPath`, expected one of `$jmespath`, `$starlark`, `$special`"},
      {R"({"$jmespath":1})", "invalid type: integer `1`, expected a string"},
      {R"("$jmespath")", "invalid type: unit variant, expected newtype variant"},
      {R"("$other")", "unknown variant `$other`, expected one of `$jmespath`, `$starlark`, `$special`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"$jmespath":"a","$starlark":"b"})", "invalid value: map, expected map with a single key"},
      {"[1]", "invalid type: sequence, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
  });
  // WithExpression: the expression first, then the plain value; only its own text when both fail.
  check_table<serialization::WithExpression<std::string>>({
      {R"({"$jmespath":"a"})", "{'$jmespath': 'a'}"},
      {R"("$jmespath")", "'$jmespath'"},
      {R"({"$jmespath":1})", "data did not match any variant of untagged enum WithExpression"},
      {"null", "data did not match any variant of untagged enum WithExpression"},
  });
  // With an optional inner type, `null` is accepted as the plain value and writes back as None.
  check_table<serialization::WithExpression<std::optional<std::string>>>({
      {"null", "None"},
      {R"({"$starlark":"x"})", "{'$starlark': 'x'}"},
  });
  // The same shape as `$special`: either a name or a one-key map to null. A non-null value fails
  // as "expected unit".
  check_table<ImageUrlDetail>({
      {R"("low")", "'low'"},
      {R"({"low":null})", "'low'"},
      {R"({"low":3})", "invalid type: integer `3`, expected unit"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {R"({"low":null,"high":null})", "invalid value: map, expected map with a single key"},
  });
}

// Content part bodies: required and optional fields, duplicate keys, and the sequence form with
// its two length messages.
TEST(JsonPathContentBodies, ImageAudioVideoAndFile) {
  // A null `detail` counts as absent and is not written back. Unknown keys are ignored. A short
  // sequence reports the struct's length (`with 2 elements`), while a long one reports "2 elements
  // in sequence".
  check_table<ImageUrl>({
      {R"({"url":"u"})", "{'url': 'u'}"},
      {R"({"url":"u","detail":null})", "{'url': 'u'}"},
      {R"({"url":"u","detail":"high"})", "{'url': 'u', 'detail': 'high'}"},
      {R"({"detail":"low"})", "missing field `url`"},
      {"{}", "missing field `url`"},
      {R"({"url":null})", "invalid type: null, expected a string"},
      {R"({"url":5})", "invalid type: integer `5`, expected a string"},
      {R"({"url":"a","url":"b"})", "duplicate field `url`"},
      {R"({"url":"u","detail":null,"detail":"low"})", "duplicate field `detail`"},
      {R"({"url":"u","detail":"medium"})", "unknown variant `medium`, expected one of `auto`, `low`, `high`"},
      {R"({"url":"u","detail":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"url":"u","detail":{"low":null}})", "{'url': 'u', 'detail': 'low'}"},
      {R"(["u","auto"])", "{'url': 'u', 'detail': 'auto'}"},
      {R"(["u"])", "invalid length 1, expected struct ImageUrl with 2 elements"},
      {"[]", "invalid length 0, expected struct ImageUrl with 2 elements"},
      {R"(["u",null,3])", "invalid length 3, expected 2 elements in sequence"},
      {"[5]", "invalid type: integer `5`, expected a string"},
      {R"("u")", "invalid type: string \"u\", expected struct ImageUrl"},
      {"2", "invalid type: integer `2`, expected struct ImageUrl"},
      {"false", "invalid type: boolean `false`, expected struct ImageUrl"},
      {"null", "invalid type: null, expected struct ImageUrl"},
      {R"({"type":1,"name":{}})", "missing field `url`"},
  });
  // `format` takes any string, not a fixed list. `type` is not a field here, so it is ignored.
  check_table<InputAudio>({
      {R"({"format":"wav"})", "missing field `data`"},
      {R"({"data":"d"})", "missing field `format`"},
      {R"({"data":"d","format":"anything"})", "{'data': 'd', 'format': 'anything'}"},
      {R"({"type":"x"})", "missing field `data`"},
  });
  // VideoUrl has one field, so `["a","b"]` overruns by one and `[]` falls short.
  check_table<VideoUrl>({
      {R"(["a","b"])", "invalid length 2, expected 1 element in sequence"},
      {"[]", "invalid length 0, expected struct VideoUrl with 1 element"},
      {R"({"name":"x"})", "missing field `url`"},
  });
  // All four File fields are optional, so `{}` and four nulls both read. An empty string is kept
  // as a value, and unknown keys are ignored even when their values have the wrong type.
  check_table<File>({
      {"{}", "{}"},
      {R"({"type":1,"name":2})", "{}"},
      {"[null,null,null,null]", "{}"},
      {"[null,null,null]", "invalid length 3, expected struct File with 4 elements"},
      {"[null,null,null,null,null]", "invalid length 5, expected 4 elements in sequence"},
      {R"({"file_id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"filename":""})", "{'filename': ''}"},
  });
  // Only the taking reader accepts an empty map as the value of a one-key detail.
  auto borrowed = read_on<ImageUrl>(Road::json, R"({"url":"u","detail":{"low":{}}})");
  // The reader behind `read_on` wants a null unit value and rejects `{}`.
  EXPECT_EQ(borrowed ? "ok" : borrowed.error(), "invalid type: map, expected unit");
  auto owned = BufferedValue::from_json_text(R"({"url":"u","detail":{"low":{}}})");
  // `take` reads from its own freshly parsed value.
  auto taken = Codec<ImageUrl>::take<JsonCarrier>(owned.value());
  // ASSERT stops the test here, so `.value()` below is never reached on a failed read.
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken.value().detail, ImageUrlDetail::Low);
}

// Variant identifiers may be names or zero-based indexes. Out-of-range and non-identifier values
// give different messages.
TEST(JsonPathIdentifiers, NameOrIndexAndTheVariantTexts) {
  // Index 5 is `file`, the last of six. Index 6 is out of range, while -1 and null are not
  // identifiers at all, so they get "expected variant identifier" instead of a range error.
  check_table<RichContentPart>({
      {R"({"type":"image"})",
       "unknown variant `image`, expected one of `text`, `image_url`, `input_audio`, `input_video`, `video_url`, "
       "`file`"},
      {R"({"type":5,"file":{}})", "{'type': 'file', 'file': {}}"},
      {R"({"type":6})", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
  });
  // Floats, negative integers and sequences are all rejected as identifiers before any range
  // check.
  check_table<Message>({
      {R"({"role":"User"})", "unknown variant `User`, expected one of `user`, `assistant`, `tool`"},
      {R"({"role":1.5})", "invalid type: floating point `1.5`, expected variant identifier"},
      {R"({"role":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"role":[]})", "invalid type: sequence, expected variant identifier"},
  });
  // With a single variant, the message names it alone (`expected `function``) and only index 0 is
  // valid.
  check_table<AssistantToolCall>({
      {R"({"type":"tool"})", "unknown variant `tool`, expected `function`"},
      {R"({"type":0,"id":"i","function":["n","a"]})",
       "{'type': 'function', 'id': 'i', 'function': {'name': 'n', 'arguments': 'a'}}"},
      {R"({"type":1})", "invalid value: integer `1`, expected variant index 0 <= i < 1"},
  });
  // The list of expected names: one, two, many, none.
  using serialization::unknown_variant;
  // Example: with three names the list is joined with commas after "one of". Two names are joined
  // with "or", and one is named alone.
  const std::array<std::string_view, 3> names = {"a", "b", "c"};
  EXPECT_EQ(unknown_variant("x", std::span(names).first(1)), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", std::span(names).first(2)), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant("x", names), "unknown variant `x`, expected one of `a`, `b`, `c`");
  // An empty list gives the message its own wording with no name list.
  EXPECT_EQ(unknown_variant("x", {}), "unknown variant `x`, there are no variants");
}

// Plain content parts against their expression forms, and the untagged RichContent that holds a
// string or a list of parts.
TEST(JsonPathContentParts, PlainAndExpressionForms) {
  // Keys of other variants are ignored, so `image_url:5` beside `text` is harmless. `input_video`
  // reads its body from the `video_url` key. An expression map given in the plain form is read as
  // the plain body and fails there. Sequence lengths leave out the tag.
  check_table<RichContentPart>({
      {R"({"type":"text","text":"hi","image_url":5})", "{'type': 'text', 'text': 'hi'}"},
      {R"({"type":"input_video","video_url":{"url":"u"}})", "{'type': 'input_video', 'video_url': {'url': 'u'}}"},
      {R"({"type":"input_video","input_video":{"url":"u"}})", "missing field `video_url`"},
      {R"({"type":"video_url","video_url":{"url":"u"}})", "{'type': 'video_url', 'video_url': {'url': 'u'}}"},
      {R"({"type":"text","text":null})", "invalid type: null, expected a string"},
      {R"({"type":"image_url","image_url":null})", "invalid type: null, expected struct ImageUrl"},
      {R"({"type":"file","file":{}})", "{'type': 'file', 'file': {}}"},
      {R"({"type":"image_url","image_url":{"$jmespath":"input"}})", "missing field `url`"},
      {R"({"type":"text","text":{"$starlark":"x"}})", "invalid type: map, expected a string"},
      {R"(["text","hi"])", "{'type': 'text', 'text': 'hi'}"},
      {R"(["text"])", "invalid length 0, expected struct variant RichContentPart::Text with 1 element"},
      {R"(["file"])", "invalid length 0, expected struct variant RichContentPart::File with 1 element"},
      {R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["text",5,6])", "invalid type: integer `5`, expected a string"},
      {R"({"type":"text"})", "missing field `text`"},
      {R"({"type":"file","file":{},"file":{}})", "duplicate field `file`"},
  });
  // Each field here is an expression or a plain value. An expression inside an ImageUrl's `url` is
  // not accepted, so that case fails both ways and gets the untagged message.
  check_table<RichContentPartExpression>(
      {
          {R"({"type":"image_url","image_url":{"$jmespath":"input"}})", "ok"},
          {R"({"type":"text","text":{"$starlark":"x"}})", "ok"},
          {R"({"type":"text","text":null})", "data did not match any variant of untagged enum WithExpression"},
          {R"({"type":"file","file":null})", "data did not match any variant of untagged enum WithExpression"},
          {R"({"type":"image_url","image_url":{"url":{"$jmespath":"x"}}})",
           "data did not match any variant of untagged enum WithExpression"},
          {R"(["input_audio"])",
           "invalid length 0, expected struct variant RichContentPartExpression::InputAudio with 1 element"},
          {R"(["video_url",{"url":"u"},1])", "invalid length 2, expected 1 element in sequence"},
      },
      false);
  // As an untagged type, a failing list element is reported only as the generic RichContent text,
  // not as its inner "missing field".
  check_table<RichContent>({
      {R"("t")", "'t'"},
      {R"([{"type":"text","text":"a"},["image_url",["u",null]]])",
       "[{'type': 'text', 'text': 'a'}, {'type': 'image_url', 'image_url': {'url': 'u'}}]"},
      {R"([{"type":"text"}])", "data did not match any variant of untagged enum RichContent"},
      {"null", "data did not match any variant of untagged enum RichContent"},
  });
}

// Message fields: metadata, optional assistant fields, unknown keys and sequence lengths.
TEST(JsonPathMessages, RecordsAndTheirExpressionForms) {
  // Null metadata is the same as absent, but `{}` is kept and written back. Notifications take the
  // full u64 range and reject -1 and 1.5. With a duplicate `content`, an invalid first value fails
  // before the duplicate is seen. An assistant sequence carries 4 fields after the tag and a tool
  // sequence 3.
  check_table<Message>({
      {R"({"role":"tool","content":"c","tool_call_id":"i","metadata":null})",
       "{'role': 'tool', 'content': 'c', 'tool_call_id': 'i'}"},
      {R"({"role":"tool","content":"c","tool_call_id":"i","metadata":{}})",
       "{'role': 'tool', 'content': 'c', 'tool_call_id': 'i', 'metadata': {}}"},
      {R"({"role":"tool","content":"c"})", "missing field `tool_call_id`"},
      {R"({"role":"tool","tool_call_id":"i"})", "missing field `content`"},
      {R"({"role":"tool"})", "missing field `content`"},
      {R"({"role":"tool","tool_call_id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"role":"user","content":"a","content":"b"})", "duplicate field `content`"},
      {R"({"role":"user","content":5,"content":"b"})", "data did not match any variant of untagged enum RichContent"},
      {R"({"role":"user","content":"a","name":{"x":1}})", "{'role': 'user', 'content': 'a'}"},
      {R"({"role":"tool","content":"c","tool_call_id":"i","metadata":{"notifications":18446744073709551615}})",
       "{'role': 'tool', 'content': 'c', 'tool_call_id': 'i', 'metadata': {'notifications': 18446744073709551615}}"},
      {R"({"role":"tool","content":"c","tool_call_id":"i","metadata":{"notifications":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"role":"tool","content":"c","tool_call_id":"i","metadata":{"notifications":1.5}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"role":"tool","content":"c","tool_call_id":"i","metadata":"m"})",
       "invalid type: string \"m\", expected struct ToolResponseMetadata"},
      {R"({"role":"assistant"})", "{'role': 'assistant'}"},
      {R"({"role":"assistant","tool_calls":[],"refusal":null})", "{'role': 'assistant', 'tool_calls': []}"},
      {R"({"role":"assistant","tool_calls":{}})", "invalid type: map, expected a sequence"},
      {R"(["assistant",null,null])", "invalid length 2, expected struct AssistantMessage with 4 elements"},
      {R"(["assistant",null,null,null,null])", "{'role': 'assistant'}"},
      {R"(["tool","c","i",null,null])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"role":"user","content":null})", "data did not match any variant of untagged enum RichContent"},
  });
  // `["assistant"]` alone reads, but six fields overrun the expected four. ToolMessageExpression
  // has 2 fields, not 3, and metadata `5` is accepted here even though the plain Message rejects
  // non-map metadata.
  check_table<MessageExpression>(
      {
          {R"({"role":"assistant"})", "ok"},
          {R"(["assistant"])", "ok"},
          {R"(["assistant",null,null,null,null,null])", "invalid length 5, expected 4 elements in sequence"},
          {R"({"role":"assistant","refusal":{"$jmespath":"input.r"}})", "ok"},
          {R"({"role":"assistant","tool_calls":"x"})", "data did not match any variant of untagged enum WithExpression"},
          {R"({"role":"user","content":null})", "data did not match any variant of untagged enum WithExpression"},
          {R"({"role":"tool","content":"c","tool_call_id":"i","metadata":5})", "ok"},
          {R"(["tool","c"])", "invalid length 1, expected struct ToolMessageExpression with 2 elements"},
      },
      false);
  // Reads one expression message to check the stored expression, not just that reading worked.
  const MessageExpression refusal =
      read_on<MessageExpression>(Road::json, R"({"role":"assistant","refusal":{"$jmespath":"input.r"}})").value();
  // `std::get` throws if the value is not the assistant alternative. `expression()` gives access
  // to the parsed `$jmespath` source text.
  EXPECT_EQ(std::get<AssistantMessageExpression>(refusal.value).refusal.expression()->source, "input.r");
}

// Tool calls: ignored extra keys, the function body's two-field sequence, and expression fields.
TEST(JsonPathToolCalls, PlainAndExpressionForms) {
  // `index` keys at both levels are ignored and not written back. `arguments` must be a JSON
  // string: an object is rejected, not turned into text.
  check_table<AssistantToolCall>({
      {R"({"type":"function","id":"i","function":{"name":"n","arguments":"{}","index":1},"index":0})",
       "{'type': 'function', 'id': 'i', 'function': {'name': 'n', 'arguments': '{}'}}"},
      {R"({"type":"function","id":"i","function":{"name":"n","arguments":{}}})",
       "invalid type: map, expected a string"},
      {R"({"type":"function","id":"i","function":{"name":"n"}})", "missing field `arguments`"},
      {R"({"type":"function"})", "missing field `id`"},
      {R"({"type":"function","id":"i","function":["a","b","c"]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"function","id":"i","function":["a"]})",
       "invalid length 1, expected struct AssistantToolCallFunction with 2 elements"},
      {R"({"type":"function","id":"i","function":null})", "invalid type: null, expected struct AssistantToolCallFunction"},
      {R"({"type":"function","id":null})", "invalid type: null, expected a string"},
      {R"(["function","i"])", "invalid length 1, expected struct variant AssistantToolCall::Function with 2 elements"},
      {R"({"function":{}})", "missing field `type`"},
  });
  // The id and the whole function may each be an expression, and so may the function's name inside
  // a plain body. A null name or a bare string body fails both ways.
  check_table<AssistantToolCallExpression>(
      {
          {R"({"type":"function","id":{"$jmespath":"a"},"function":{"$starlark":"f"}})", "ok"},
          {R"({"type":"function","id":"i","function":{"name":{"$jmespath":"n"},"arguments":"{}"}})", "ok"},
          {R"({"type":"function","id":"i","function":"f"})",
           "data did not match any variant of untagged enum WithExpression"},
          {R"({"type":"function","id":"i","function":{"name":null,"arguments":"{}"}})",
           "data did not match any variant of untagged enum WithExpression"},
          {R"(["function","i"])",
           "invalid length 1, expected struct variant AssistantToolCallExpression::Function with 2 elements"},
      },
      false);
  // The function expression's sequence form has at most two elements. A bare string is not read as
  // the struct.
  check_table<AssistantToolCallFunctionExpression>(
      {
          {R"(["n","a","x"])", "invalid length 3, expected 2 elements in sequence"},
          {R"("n")", "invalid type: string \"n\", expected struct AssistantToolCallFunctionExpression"},
      },
      false);
}

// Optional text, the tool-call list, and the unsigned counter on their own.
TEST(JsonPathValueReaders, TextsOptionsAndCounts) {
  // An empty string is a present value and stays distinct from None.
  check_table<std::optional<std::string>>({
      {"null", "None"},
      {R"("")", "''"},
      {"true", "invalid type: boolean `true`, expected a string"},
  });
  // The read stops at the second element, which is missing its id, before the valid third element
  // is reached.
  check_table<std::vector<AssistantToolCall>>({
      {"{}", "invalid type: map, expected a sequence"},
      {"[]", "[]"},
      {R"([["function","a",["n","x"]],{"type":"function"},["function","c",["n","x"]]])", "missing field `id`"},
  });
  // The full u64 range is accepted. A float is rejected even when it is whole, as with 2.0, and a
  // numeric string is not parsed.
  check_table<std::uint64_t>({
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"2.0", "invalid type: floating point `2.0`, expected u64"},
      {"2.5", "invalid type: floating point `2.5`, expected u64"},
      {R"("12")", "invalid type: string \"12\", expected u64"},
  });
}

}  // namespace
}  // namespace velmora::agent::completions::message
