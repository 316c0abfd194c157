// Messages, tool calls and content read on the buffered, Python and JSON roads, and written
// back as Python objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/completions/message/expression.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/tests/reading.hpp"

// Response messages of agent completions, shaped as their home subsystem declares them: an
// assistant response pinned by its one-value role, and a tool response whose own keys stand
// beside those of a flattened tool message. The union's wire name is "Message".
namespace velmora::agent::completions::message::response_test {
struct AssistantResponse {
  // Role is restricted to the single assistant value, so a dict whose role is 'tool' fails this
  // member and the untagged union goes on to ToolResponse.
  serialization::AssistantRole role{};
  // The Python cases with True, -1 and 2**64 only check that the straight Python road agrees with
  // the buffered one, whatever that gives.
  std::uint64_t index = 0;
  // Keys this record does not describe are ignored; the assistant case with 'tool_call_id' is
  // written back as role, index and content only.
  std::optional<RichContent> content;
};
// A test-local twin of the tool response: role, index and ids of its own, plus a tool message
// whose keys share the same map.
struct ToolResponse {
  serialization::ToolRole role{};
  std::uint64_t index = 0;
  // Flattened, so 'content' and 'tool_call_id' sit beside 'role' and 'index'. A tool dict without
  // 'tool_call_id' fails this member and then the whole union.
  ToolMessage message;
  // Written only when present and non-empty. The ids are signed, so the buffered-answers case with
  // [1, -2] reads -2 as a plain value.
  std::optional<std::vector<std::int64_t>> request_message_ids;
};
// Member order sets variant indexes: AssistantResponse is 0 and ToolResponse is 1. The tool case
// below checks index() == 1.
struct ResponseMessage : std::variant<AssistantResponse, ToolResponse> {
  using variant::variant;
};
// It has the same members as ResponseMessage. Only the wire name differs, so only the error text
// changes.
struct MessageChunk : std::variant<AssistantResponse, ToolResponse> {
  using variant::variant;
};
}  // namespace velmora::agent::completions::message::response_test

namespace velmora::serialization {
namespace rt = velmora::agent::completions::message::response_test;
template <>
struct Model<rt::AssistantResponse> {
  using T = rt::AssistantResponse;
  // Key order in the written dict follows this description: role, index, content.
  static constexpr auto description = record<T>("AssistantResponse", field("role", &T::role), field("index", &T::index),
                                                field("content", &T::content));
};
template <>
struct Model<rt::ToolResponse> {
  using T = rt::ToolResponse;
  // Written keys follow this order, with the flattened message's keys in its own order. The input
  // 'tool_call_id' then 'content' comes out as 'content' then 'tool_call_id'.
  static constexpr auto description =
      record<T>("ToolResponse", field("role", &T::role), field("index", &T::index), flatten(&T::message),
                field("request_message_ids", &T::request_message_ids).omitted_when_absent_or_empty());
};
template <>
struct Model<rt::ResponseMessage> {
  // "Message" is the name that appears in the union's only error text: "data did not match any
  // variant of untagged enum Message".
  static constexpr auto description = untagged_union<rt::ResponseMessage>("Message");
};
template <>
struct Model<rt::MessageChunk> {
  // The distinct name lets the bad-input loop tell the two unions apart by their error texts
  // alone.
  static constexpr auto description = untagged_union<rt::MessageChunk>("MessageChunk");
};
}  // namespace velmora::serialization

namespace velmora::agent::completions::message {
namespace {

using serialization::Codec;
using serialization::testing::outcome;
using serialization::testing::read_on;
using serialization::testing::Road;
using serialization::testing::value_of;
using serialization::testing::written;

// The environment is registered during static initialisation, so it exists before the tests run.
// Every Python-literal source and the Road::python reads need this interpreter. The pointer is
// kept only for that side effect.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

struct TextCase {
  const char* input;
  // In the value tables, this column instead holds the Python dict the read value is written back
  // as.
  const char* result;  // "ok" or the error text
};

// Cases cover both the dict form and the list form (tag, then body). A tag may be a name, bytes or
// a variant index, e.g. 'type': 1 is image_url. 6 fails because there are six variants, indexes 0
// to 5. Keys of other variants are ignored. b'type' counts as a second 'type', and an int key
// names a field by position: 0 is `text` in the text body and `url` in the image body, and 3 is
// `file_url` in the file body.
TEST(ContentPartReading, Texts) {
  const TextCase cases[] = {
      {"{'text': 'a', 'type': 'text'}", "ok"},
      {"{'type': 1, 'image_url': {'url': 'u'}, 'text': 5, 'file': None}", "ok"},
      {"['text', 'hi']", "ok"},
      {"['image_url', ['u', None]]", "ok"},
      {"{'type': 'input_video', 'video_url': {'url': 'u'}}", "ok"},
      {"{'text': 'a'}", "missing field `type`"},
      {"[]", "missing field `type`"},
      {"{'type': 'text'}", "missing field `text`"},
      {"{'type': 'text', b'type': 'text', 'text': 'a'}", "duplicate field `type`"},
      {"{'type': 'text', 'text': 'a', 0: 'b'}", "duplicate field `text`"},
      {"{'type': 'input_video', 'input_video': {'url': 'u'}}", "missing field `video_url`"},
      {"{'type': 'IMAGE_URL'}",
       "unknown variant `IMAGE_URL`, expected one of `text`, `image_url`, `input_audio`, `input_video`, `video_url`, `file`"},
      {"{'type': b'\\xffx'}",
       "unknown variant `\xEF\xBF\xBDx`, expected one of `text`, `image_url`, `input_audio`, `input_video`, `video_url`, `file`"},
      {"{'type': 6}", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {"{'type': 1.0}", "invalid type: floating point `1.0`, expected variant identifier"},
      {"5", "invalid type: integer `5`, expected internally tagged enum RichContentPart"},
      {"['text']", "invalid length 0, expected struct variant RichContentPart::Text with 1 element"},
      {"['file']", "invalid length 0, expected struct variant RichContentPart::File with 1 element"},
      {"['text', 'a', 'b']", "invalid length 2, expected 1 element in sequence"},
      {"{'type': 'image_url', 'image_url': 'u'}", "invalid type: string \"u\", expected struct ImageUrl"},
      {"{'type': 'image_url', 'image_url': ['u']}", "invalid length 1, expected struct ImageUrl with 2 elements"},
      {"{'type': 'image_url', 'image_url': ['u', None, None]}", "invalid length 3, expected 2 elements in sequence"},
      {"{'type': 'image_url', 'image_url': {'url': 'a', 0: 'b'}}", "duplicate field `url`"},
      {"{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'medium'}}",
       "unknown variant `medium`, expected one of `auto`, `low`, `high`"},
      {"{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'High'}}",
       "unknown variant `High`, expected one of `auto`, `low`, `high`"},
      {"{'type': 'image_url', 'image_url': {'url': 'u', 'detail': {'low': 1}}}", "invalid type: integer `1`, expected unit"},
      {"{'type': 'image_url', 'image_url': {'url': 'u', 'detail': {}}}", "invalid value: map, expected map with a single key"},
      {"{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 5}}", "invalid type: integer `5`, expected string or map"},
      {"{'type': 'image_url', 'image_url': {'url': 'u', 'detail': {'low': {}}}}", "ok"},
      {"{'type': 'input_audio', 'input_audio': {}}", "missing field `data`"},
      {"{'type': 'input_audio', 'input_audio': 'x'}", "invalid type: string \"x\", expected struct InputAudio"},
      {"{'type': 'video_url', 'video_url': {'url': None}}", "invalid type: unit value, expected a string"},
      {"{'type': 'video_url', 'video_url': ['u', 'v']}", "invalid length 2, expected 1 element in sequence"},
      {"{'type': 'file', 'file': [None, None, None]}", "invalid length 3, expected struct File with 4 elements"},
      {"{'type': 'file', 'file': 7}", "invalid type: integer `7`, expected struct File"},
      {"{'type': 'file', 'file': {'file_url': 'd', 'extra': 1, 3: 'x'}}", "duplicate field `file_url`"},
      {"{'type': 'text', 'text': b'\\xff'}", "invalid value: byte array, expected a string"},
  };
  // The source is streamed on failure so that a mismatch names its case.
  for (const TextCase& c : cases) EXPECT_EQ(outcome<RichContentPart>(c.input), c.result) << c.input;
}

// Read on the buffered by-reference road, then written back, which shows the normalisation. Stray
// keys are dropped, a None detail is omitted, a map detail {'low': None} becomes 'low', the audio
// pair ['d', 'wav'] becomes data and format, and a four-slot file list with only the last slot set
// becomes {'file_url': 'x'}.
TEST(ContentPartReading, ValuesAndTheirDicts) {
  const TextCase cases[] = {
      {"{'text': 'a', 'type': 'text', 'image_url': 1}", "{'type': 'text', 'text': 'a'}"},
      {"{'type': 1, 'image_url': {'url': 'u', 'detail': None}}", "{'type': 'image_url', 'image_url': {'url': 'u'}}"},
      {"['image_url', ['u', {'low': None}]]", "{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'low'}}"},
      {"{'type': 'input_video', 'video_url': {'url': 'u'}}", "{'type': 'input_video', 'video_url': {'url': 'u'}}"},
      {"{'type': 'input_audio', 'input_audio': ['d', 'wav']}",
       "{'type': 'input_audio', 'input_audio': {'data': 'd', 'format': 'wav'}}"},
      {"{'type': 'file', 'file': {}}", "{'type': 'file', 'file': {}}"},
      {"{'type': 'file', 'file': [None, None, None, 'x']}", "{'type': 'file', 'file': {'file_url': 'x'}}"},
  };
  for (const TextCase& c : cases) {
    auto read = read_on<RichContentPart>(Road::buffered_ref, c.input);
    // ASSERT rather than EXPECT, since read.value() below is only valid on success.
    ASSERT_TRUE(read) << c.input << ": " << read.error();
    EXPECT_EQ(written(read.value()), c.result) << c.input;
  }
}

TEST(ContentPartReading, DetailPayloadDependsOnOwnership) {
  // A content part owns what its tag scan set aside; a body read where it must stay intact
  // (as an expression position does) only borrows it.
  EXPECT_EQ(outcome<RichContentPart>("['image_url', {'url': 'u', 'detail': {'low': {}}}]"), "ok");
  // With a None payload, the unit detail also reads in a standalone ImageUrl.
  EXPECT_EQ(outcome<ImageUrl>("{'url': 'u', 'detail': {'low': None}}"), "ok");
  // On the by-reference buffered road the body only borrows, so the {} payload accepted inside a
  // content part is rejected here.
  auto borrowed = read_on<ImageUrl>(Road::buffered_ref, "{'url': 'u', 'detail': {'low': {}}}");
  ASSERT_FALSE(borrowed);
  EXPECT_EQ(borrowed.error(), "invalid type: map, expected unit");
}

// The union tries text before parts. Bytes are read as text, and a tuple is accepted as a parts
// list.
TEST(RichContentReading, TextFirstThenParts) {
  EXPECT_EQ(value_of<RichContent>("'hello'"), RichContent("hello"));
  EXPECT_EQ(value_of<RichContent>("b'hello'"), RichContent("hello"));
  EXPECT_EQ(value_of<RichContent>("[]"), RichContent(RichContent::Parts{}));
  EXPECT_EQ(value_of<RichContent>("({'type': 'text', 'text': 'a'},)"),
            RichContent(RichContent::Parts{RichContentPart::text("a")}));
  // None of these is a text or a valid parts list: non-part strings, a part without a tag, a part
  // without its text, and bytes that are not a valid text. Each reports only the union's own text.
  for (const char* bad : {"['a', 'b']", "None", "5", "[{'text': 'a'}]", "[{'type': 'text'}]", "b'\\xff'"}) {
    EXPECT_EQ(outcome<RichContent>(bad), "data did not match any variant of untagged enum RichContent") << bad;
  }
  // Text is written back as a str, and empty parts as [] rather than being dropped.
  EXPECT_EQ(written(RichContent("x")), "'x'");
  EXPECT_EQ(written(RichContent(RichContent::Parts{})), "[]");
}

// A list of texts normalised to one text leaves its memory with the content, for the next
// list read into it: counted by heap_bytes (what a caller that keeps values bounds), no part
// of the value, which compares and copies alone.
TEST(RichContentReading, KeptMemoryIsCountedButNoPartOfTheValue) {
  // The two 40-char texts join to one of 80 chars.
  const std::string a(40, 'a'), b(40, 'b');
  RichContent content = RichContent::Parts{RichContentPart::text(a), RichContentPart::text(b)};
  // normalize merges the two text parts into one text, as the equality with `joined` checks.
  content.normalize();
  const RichContent joined(a + b);
  EXPECT_EQ(content, joined);
  // The normalised content must count at least joined's heap plus the two part slots and b's 40
  // bytes it kept.
  EXPECT_GE(serialization::heap_bytes(content),
            serialization::heap_bytes(joined) + 2 * sizeof(RichContentPart) + b.size());
  const RichContent copy = content;
  // A copy carries only the text, so the kept memory is neither compared nor copied.
  EXPECT_EQ(serialization::heap_bytes(copy), serialization::heap_bytes(*copy.text()));
}

TEST(MessageReading, BufferedRoadAcceptsRoleIndexes) {
  // Role index 1 names assistant, and bytes b'tool' names tool. Both are written back with the
  // role's name.
  EXPECT_EQ(written(value_of<Message>("{'role': 1, 'content': 'hi'}")), "{'role': 'assistant', 'content': 'hi'}");
  EXPECT_EQ(written(value_of<Message>("{'role': b'tool', 'content': 'x', 'tool_call_id': 'c'}")),
            "{'role': 'tool', 'content': 'x', 'tool_call_id': 'c'}");
  // There are three roles, user, assistant and tool, so index 5 is out of range and 'system' is
  // unknown. In list form an assistant takes four values after its tag. One is too few, and four
  // Nones read because each of those four may be None.
  const TextCase cases[] = {
      {"{'role': 5, 'content': 'hi'}", "invalid value: integer `5`, expected variant index 0 <= i < 3"},
      {"{'role': 1.5}", "invalid type: floating point `1.5`, expected variant identifier"},
      {"{'role': 'system'}", "unknown variant `system`, expected one of `user`, `assistant`, `tool`"},
      {"'user'", "invalid type: string \"user\", expected internally tagged enum Message"},
      {"['assistant', 'x']", "invalid length 1, expected struct AssistantMessage with 4 elements"},
      {"['assistant', None, None, None, None]", "ok"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(outcome<Message>(c.input), c.result) << c.input;
}

// Absent or None optionals are omitted, while empty ones ([], '', {}) are kept. 'name' on a user
// is dropped, and reasoning is written after refusal whatever the input order. The tool list form
// maps [2] to metadata notifications.
TEST(MessageReading, DictsWrittenBack) {
  const TextCase cases[] = {
      {"{'content': 'hi', 'role': 'user', 'name': 'bob'}", "{'role': 'user', 'content': 'hi'}"},
      {"{'role': 'assistant', 'refusal': None, 'tool_calls': None}", "{'role': 'assistant'}"},
      {"{'role': 'assistant', 'tool_calls': []}", "{'role': 'assistant', 'tool_calls': []}"},
      {"{'role': 'assistant', 'reasoning': 'r', 'content': [], 'refusal': ''}",
       "{'role': 'assistant', 'content': [], 'refusal': '', 'reasoning': 'r'}"},
      {"{'role': 'assistant', 'tool_calls': [['function', 'c1', ['f', '{}']]]}",
       "{'role': 'assistant', 'tool_calls': [{'type': 'function', 'id': 'c1', 'function': {'name': 'f', 'arguments': "
       "'{}'}}]}"},
      {"{'role': 'tool', 'content': 'ok', 'tool_call_id': 'c1', 'metadata': {}}",
       "{'role': 'tool', 'content': 'ok', 'tool_call_id': 'c1', 'metadata': {}}"},
      {"{'role': 'tool', 'content': 'ok', 'tool_call_id': 'c1', 'metadata': None}",
       "{'role': 'tool', 'content': 'ok', 'tool_call_id': 'c1'}"},
      {"['tool', [['text', 't']], 'c', [2]]",
       "{'role': 'tool', 'content': [{'type': 'text', 'text': 't'}], 'tool_call_id': 'c', 'metadata': {'notifications': "
       "2}}"},
  };
  for (const TextCase& c : cases) {
    // Both the buffered by-reference road and the straight Python road must give the same written
    // dict.
    for (Road road : {Road::buffered_ref, Road::python}) {
      auto read = read_on<Message>(road, c.input);
      ASSERT_TRUE(read) << c.input << ": " << read.error();
      EXPECT_EQ(written(read.value()), c.result) << c.input;
    }
  }
}

TEST(ResponseMessages, OneValueRolesSteerTheUnion) {
  using response_test::MessageChunk;
  using response_test::ResponseMessage;
  // A tool role fails the assistant member and is read as a tool response, whose flattened
  // tool message takes "content" and "tool_call_id"; the assistant member ignores that key.
  const TextCase read[] = {
      {"{'role': 'tool', 'index': 0, 'tool_call_id': 'c', 'content': 'ok', 'request_message_ids': [1]}",
       "{'role': 'tool', 'index': 0, 'content': 'ok', 'tool_call_id': 'c', 'request_message_ids': [1]}"},
      {"{'role': 'assistant', 'index': 1, 'content': 'hi', 'tool_call_id': 'c'}",
       "{'role': 'assistant', 'index': 1, 'content': 'hi'}"},
  };
  for (const TextCase& c : read) EXPECT_EQ(written(value_of<ResponseMessage>(c.input)), c.result) << c.input;
  // index() is std::variant's member index, not the `index` field: 1 means the tool member.
  EXPECT_EQ(value_of<ResponseMessage>(read[0].input).index(), 1u);
  // Neither member reads these; only the union's own text is reported, under its wire name.
  for (const char* bad : {"{'role': 'tool', 'index': 0, 'content': 'ok'}", "{'role': 'system', 'index': 0}",
                          "['tool', 0, 'ok', 'c']", "None"}) {
    // The tool dict lacks tool_call_id, 'system' fits neither role, and the list form and None
    // also fail.
    EXPECT_EQ(outcome<ResponseMessage>(bad), "data did not match any variant of untagged enum Message") << bad;
    EXPECT_EQ(outcome<MessageChunk>(bad), "data did not match any variant of untagged enum MessageChunk") << bad;
  }
}

// Plain objects (exact dicts, lists, str ...) are read straight from Python; every value and
// text must be the one the buffered copy gives, including where the Python road would differ
// (True as a u64, an int key naming a field, bytes as a text) and where the copy itself fails.
template <class T>
void expect_buffered_answers(std::initializer_list<const char*> sources) {
  // Each source is read straight from Python and through an owned buffered copy. Both reads must
  // succeed or fail together, with equal written dicts on success.
  for (const char* source : sources) {
    auto straight = read_on<T>(Road::python, source);
    auto buffered = read_on<T>(Road::buffered_take, source);
    ASSERT_EQ(straight.ok(), buffered.ok()) << source;
    if (straight) {
      EXPECT_EQ(written(straight.value()), written(buffered.value())) << source;
    } else {
      std::string expected = buffered.error();
      // rfind at position 0 tests for the prefix. 11 is the length of "buffering: ", which only
      // the buffered text may carry.
      if (expected.rfind("buffering: ", 0) == 0) expected.erase(0, 11);
      EXPECT_EQ(straight.error(), expected) << source;
    }
  }
}

TEST(MessageReading, PlainObjectsGiveTheBufferedAnswers) {
  // These cover ignored extras that only the copy could trip on (10**30, object(), int key 0),
  // bytes and surrogate texts, and missing or wrongly typed fields in content and tool calls.
  expect_buffered_answers<Message>({
      "{'role': 'user', 'content': 'hi', 'name': 'bob'}",
      "{'role': 'assistant', 'content': [{'type': 'text', 'text': 'a'}, {'type': 'image_url', 'image_url': "
      "{'url': 'u', 'detail': 'low'}}], 'tool_calls': [{'type': 'function', 'id': 'c', 'function': {'name': 'n', "
      "'arguments': '{}'}}], 'reasoning': None}",
      "{'role': 'tool', 'content': ('a',), 'tool_call_id': 't'}",
      "{'role': 'tool', 'content': [], 'tool_call_id': 't', 'metadata': {'notifications': 3}}",
      "{'role': 'user', 'content': b'bytes text'}",
      "{'role': 'user', 'content': b'\\xff'}",
      "{'role': 'user', 'content': 'x', 0: 'y'}",
      "{'role': 'user', 'content': 'x', 'extra': 10**30}",
      "{'role': 'user', 'content': 'x', 'extra': [1, {2: object()}]}",
      "{'role': 'user', 'content': '\\ud800'}",
      "{'role': 'user', 'content': [{'type': 'text', 'text': 'a', 'text2': 10**20}]}",
      "{'role': 'user', 'content': [{'type': 'text'}]}",
      "{'role': 'user', 'content': [{'type': 'text', 'text': 1}]}",
      "{'role': 'user'}",
      "{'role': 'assistant', 'tool_calls': [{'type': 'function', 'id': 'c', 'function': ['n', 'a']}]}",
      "{'role': 'assistant', 'tool_calls': [{'type': 'function', 'id': 'c', 'function': {'name': 'n'}}]}",
  });
  // The index cases probe u64 limits: True, -1, and 2**64, one past the largest u64.
  expect_buffered_answers<response_test::ResponseMessage>({
      "{'role': 'assistant', 'index': 3, 'content': 'hi'}",
      "{'role': 'assistant', 'index': True, 'content': 'hi'}",
      "{'role': 'assistant', 'index': -1}",
      "{'role': 'assistant', 'index': 2**64}",
      "{'role': 'tool', 'index': 0, 'tool_call_id': 'c', 'content': 'ok', 'request_message_ids': [1, -2]}",
  });
  // The last three sources are neither text nor parts.
  expect_buffered_answers<RichContent>({"'text'", "[]", "[{'type': 'text', 'text': 'a'}]", "5", "None", "{}"});
}

// Only `index` is required, and absent optionals are omitted on write. A type given as
// {'function': None} is written as 'function'. The list form runs index, type, id, function.
TEST(ToolCallDeltaReading, TextsAndDicts) {
  const TextCase cases[] = {
      {"{'index': 0}", "{'index': 0}"},
      {"{'index': 1, 'function': {'arguments': 'x=1'}}", "{'index': 1, 'function': {'arguments': 'x=1'}}"},
      {"{'index': 2, 'type': {'function': None}, 'id': 'c', 'function': {}}",
       "{'index': 2, 'type': 'function', 'id': 'c', 'function': {}}"},
      {"[3, 'function', None, None]", "{'index': 3, 'type': 'function'}"},
      {"{'type': 'function'}", "missing field `index`"},
      {"{'index': -1}", "invalid value: integer `-1`, expected u64"},
      {"{'index': 0, 'type': 'tool'}", "unknown variant `tool`, expected `function`"},
      {"{'index': 0, 'type': {}}", "invalid value: map, expected map with a single key"},
      {"{'index': 0, 'type': 5}", "invalid type: integer `5`, expected string or map"},
      {"{'index': 0, 'function': 'f'}", "invalid type: string \"f\", expected struct AssistantToolCallFunctionDelta"},
      {"[0]", "invalid length 1, expected struct AssistantToolCallDelta with 4 elements"},
      {"'x'", "invalid type: string \"x\", expected struct AssistantToolCallDelta"},
  };
  for (const TextCase& c : cases) {
    auto read = read_on<AssistantToolCallDelta>(Road::buffered_ref, c.input);
    // Either the written dict or the error text is checked against the single expected column.
    EXPECT_EQ(read ? written(read.value()) : read.error(), c.result) << c.input;
  }
}

// Each message is built from Python, written as JSON, and read back on the JSON road. It is
// compared as a value, not as a dict.
TEST(JsonRoad, CanonicalTextReadsBackToTheSameValue) {
  const char* messages[] = {
      "{'role': 'user', 'content': [{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'low'}}, "
      "{'type': 'file', 'file': {'filename': 'f'}}, {'type': 'input_video', 'video_url': {'url': 'v'}}]}",
      "{'role': 'assistant', 'content': 'q\"\\\\\\n\\x01', 'tool_calls': [{'type': 'function', 'id': 'i', "
      "'function': {'name': 'n', 'arguments': '{}'}}], 'reasoning': 'r'}",
      "{'role': 'tool', 'content': [], 'tool_call_id': 'c', 'metadata': {'notifications': 18446744073709551615}}",
      "{'role': 'assistant'}",
  };
  for (const char* source : messages) {
    const Message message = value_of<Message>(source);
    std::string json;
    write_json(json, message);
    auto again = read_on<Message>(Road::json, json);
    ASSERT_TRUE(again) << json << ": " << again.error();
    EXPECT_EQ(again.value(), message) << json;
  }
  // JSON null fails the tag lookup, role 3 is past the three roles, and null content fails both
  // RichContent forms. ["tool","x","c"] gives two values where the tool list form needs three.
  const TextCase errors[] = {
      {"null", "invalid type: null, expected internally tagged enum Message"},
      {R"({"role":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"role":"user","content":null})", "data did not match any variant of untagged enum RichContent"},
      {R"(["tool","x","c"])", "invalid length 2, expected struct ToolMessage with 3 elements"},
  };
  for (const TextCase& c : errors) {
    auto read = read_on<Message>(Road::json, c.input);
    EXPECT_EQ(read ? std::string("ok") : read.error(), c.result) << c.input;
  }
}

// Each expression-capable position takes either an expression map ($jmespath, $starlark, $special)
// or the plain value. A failing position reports only "untagged enum WithExpression". That covers
// an expression map with an extra key, None where the plain form needs a value, an expression in a
// url (url cannot hold one), and the borrowed {'low': {}} detail. A whole image_url body may still
// be an expression.
TEST(ExpressionForms, Texts) {
  const TextCase cases[] = {
      {"{'role': 'user', 'content': {'$jmespath': 'input.text'}}", "ok"},
      {"{'role': 'user', 'content': {'$jmespath': 'a', 'x': 1}}",
       "data did not match any variant of untagged enum WithExpression"},
      {"{'role': 'user', 'content': None}", "data did not match any variant of untagged enum WithExpression"},
      {"{'role': 'user', 'content': [{'$starlark': 'p'}, {'type': 'text', 'text': {'$special': 'input'}}]}", "ok"},
      {"{'role': 'user', 'content': [None]}", "data did not match any variant of untagged enum WithExpression"},
      {"{'role': 'assistant', 'content': None, 'tool_calls': {'$jmespath': 'calls'}}", "ok"},
      {"{'role': 'assistant', 'tool_calls': [{'$starlark': 'c'}, {'type': 'function', 'id': 'c1', 'function': "
       "{'name': 'f', 'arguments': {'$jmespath': 'a'}}}]}",
       "ok"},
      {"{'role': 'assistant', 'tool_calls': [None]}", "data did not match any variant of untagged enum WithExpression"},
      {"['assistant', 'x', None, None, None, None]", "invalid length 5, expected 4 elements in sequence"},
      {"{'role': 'tool', 'content': 'x', 'metadata': 5}", "missing field `tool_call_id`"},
      {"{'role': 'tool', 'content': 'x', 'tool_call_id': None}",
       "data did not match any variant of untagged enum WithExpression"},
      {"['tool', 'x']", "invalid length 1, expected struct ToolMessageExpression with 2 elements"},
      {"['user']", "invalid length 0, expected struct UserMessageExpression with 1 element"},
      {"{'role': 'user', 'content': [{'type': 'image_url', 'image_url': {'$starlark': 'img'}}]}", "ok"},
      {"{'role': 'user', 'content': [{'type': 'image_url', 'image_url': {'url': {'$jmespath': 'u'}}}]}",
       "data did not match any variant of untagged enum WithExpression"},
      {"{'role': 'user', 'content': [{'type': 'image_url', 'image_url': {'url': 'u', 'detail': {'low': {}}}}]}",
       "data did not match any variant of untagged enum WithExpression"},
      {"'user'", "invalid type: string \"user\", expected internally tagged enum MessageExpression"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(outcome<MessageExpression>(c.input), c.result) << c.input;

  // Part expressions keep the list-form arity and required-field checks of plain parts, with their
  // own type names in the texts.
  const TextCase parts[] = {
      {"['text']", "invalid length 0, expected struct variant RichContentPartExpression::Text with 1 element"},
      {"{'type': 'video_url'}", "missing field `video_url`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum RichContentPartExpression"},
  };
  for (const TextCase& c : parts) EXPECT_EQ(outcome<RichContentPartExpression>(c.input), c.result) << c.input;

  // A tool call expression has the single tag 'function'. Its list form needs id and function
  // after the tag.
  const TextCase calls[] = {
      {"['function', 'c1', ['f', '{}']]", "ok"},
      {"{'type': 'tool'}", "unknown variant `tool`, expected `function`"},
      {"['function', 'c1']",
       "invalid length 1, expected struct variant AssistantToolCallExpression::Function with 2 elements"},
      {"None", "invalid type: unit value, expected internally tagged enum AssistantToolCallExpression"},
  };
  for (const TextCase& c : calls) EXPECT_EQ(outcome<AssistantToolCallExpression>(c.input), c.result) << c.input;

  // Too short and too long give different texts: one names the struct with its 2 elements, the
  // other the sequence length.
  EXPECT_EQ(outcome<AssistantToolCallFunctionExpression>("['f']"),
            "invalid length 1, expected struct AssistantToolCallFunctionExpression with 2 elements");
  EXPECT_EQ(outcome<AssistantToolCallFunctionExpression>("['f', 'a', 'b']"),
            "invalid length 3, expected 2 elements in sequence");
  // 5 is neither text nor parts nor an expression.
  EXPECT_EQ(outcome<RichContentExpression>("5"), "data did not match any variant of untagged enum RichContentExpression");
}

TEST(ExpressionForms, Values) {
  // Missing fields, short lists and None all give the plain alternative without a value.
  const AssistantMessageExpression empty;
  for (const char* source : {"{'role': 'assistant'}", "{'role': 'assistant', 'refusal': None, 'content': None}",
                             "['assistant']", "['assistant', None, None]"}) {
    const MessageExpression m = value_of<MessageExpression>(source);
    // Member 1 is the assistant, in the role order user, assistant, tool.
    ASSERT_EQ(m.value.index(), 1u) << source;
    EXPECT_EQ(std::get<1>(m.value), empty) << source;
  }
  // A short list fills content only. Refusal stays the plain alternative holding nullopt.
  const MessageExpression short_list = value_of<MessageExpression>("['assistant', 'x']");
  const auto& assistant = std::get<AssistantMessageExpression>(short_list.value);
  // plain() gives the plain alternative, itself an optional. Both layers must be set before the
  // double dereference.
  ASSERT_TRUE(assistant.content.plain() && *assistant.content.plain());
  EXPECT_EQ(**assistant.content.plain(), RichContentExpression{std::string("x")});
  EXPECT_EQ(*assistant.refusal.plain(), std::nullopt);

  const MessageExpression user = value_of<MessageExpression>("{'role': 'user', 'content': {'$special': 'input'}}");
  const auto& content = std::get<UserMessageExpression>(user.value).content;
  // A $special map makes content the expression alternative, holding the named special input.
  ASSERT_TRUE(content.is_expression());
  EXPECT_EQ(*content.expression(), Expression::of_special(serialization::Special::input));

  // The two video kinds keep their own tags over the same body key.
  const auto input_video = value_of<RichContentPartExpression>("{'type': 'input_video', 'video_url': {'url': 'u'}}");
  const auto video = value_of<RichContentPartExpression>("{'type': 'video_url', 'video_url': {'url': 'u'}}");
  // Variant order follows the tags text, image_url, input_audio, input_video, video_url, file, so
  // input_video is 3 and video_url is 4 despite the shared 'video_url' body key.
  EXPECT_EQ(input_video.value.index(), 3u);
  EXPECT_EQ(video.value.index(), 4u);

  // The list form and the dict form of one call must read to equal values.
  EXPECT_EQ(value_of<AssistantToolCallExpression>("['function', 'c1', ['f', '{}']]"),
            value_of<AssistantToolCallExpression>(
                "{'type': 'function', 'id': 'c1', 'function': {'name': 'f', 'arguments': '{}'}}"));
}

}  // namespace
}  // namespace velmora::agent::completions::message
