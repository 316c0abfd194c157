/*
 * Checks the message model in memory, with no JSON reading. Small builders make parts and
 * messages, and each test compares a result with an expected value: text written by `write_json`
 * and `write_prompt_json`, the result of `normalize` on content, assistant messages and prompts,
 * the result of `append`, the media check's message, and fixed identifiers. Normalize cases are
 * run twice to show a second pass changes nothing. Prompt merging relies on content `append`
 * followed by `normalize`, so those two behaviours feed the prompt cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/completions/message/identifier.hpp"
#include "agent/completions/message/mod.hpp"
#include "agent/completions/message/rich_content.hpp"

namespace velmora::agent::completions::message {
namespace {

using Parts = RichContent::Parts;

// Builders that wrap a body in its part variant, so the tables below stay short.
RichContentPart txt(std::string t) { return RichContentPart::text(std::move(t)); }
RichContentPart img(std::string url, std::optional<ImageUrlDetail> detail = std::nullopt) {
  return RichContentPart::ImageUrl{{std::move(url), detail}};
}
RichContentPart audio(std::string data, std::string format) {
  return RichContentPart::InputAudio{{std::move(data), std::move(format)}};
}
RichContentPart input_video(std::string url) { return RichContentPart::InputVideo{{std::move(url)}}; }
RichContentPart video(std::string url) { return RichContentPart::VideoUrl{{std::move(url)}}; }
// Takes a File by value, so `file({})` gives one with every field unset.
RichContentPart file(File f) { return RichContentPart::File{std::move(f)}; }

Message user(RichContent c) { return UserMessage{std::move(c)}; }
Message tool(RichContent c, std::string id, std::optional<ToolResponseMetadata> meta = std::nullopt) {
  return ToolMessage{std::move(c), std::move(id), meta};
}
// Builds a call from its id and its function's name and argument text.
AssistantToolCall call(std::string id, std::string name, std::string arguments) {
  return {std::move(id), {std::move(name), std::move(arguments)}};
}

// Writes into a fresh empty string. `write_json` adds to the end of its target, as the prompt
// check below shows.
template <class T>
std::string json_of(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

// Fields come out in the fixed order role, content, refusal, tool_calls, reasoning. Unset
// optionals are left out, but an empty refusal, an empty call list and default metadata are
// written.
TEST(MessageJson, CanonicalTexts) {
  AssistantMessage refusal_only;
  refusal_only.refusal = "r";
  AssistantMessage all;
  all.content = Parts{txt("c")};
  all.refusal = "";
  all.tool_calls = std::vector<AssistantToolCall>{call("i", "n", "{}")};
  all.reasoning = "why";
  AssistantMessage empty_calls;
  empty_calls.tool_calls = std::vector<AssistantToolCall>{};

  struct Case {
    Message message;
    std::string json;
  };
  const Case cases[] = {
      {user("a"), R"({"role":"user","content":"a"})"},
      {user(""), R"({"role":"user","content":""})"},
      {user(Parts{}), R"({"role":"user","content":[]})"},
      {refusal_only, R"({"role":"assistant","refusal":"r"})"},
      {AssistantMessage{}, R"({"role":"assistant"})"},
      {empty_calls, R"({"role":"assistant","tool_calls":[]})"},
      {all,
       R"({"role":"assistant","content":[{"type":"text","text":"c"}],"refusal":"","tool_calls":[{"type":"function","id":"i","function":{"name":"n","arguments":"{}"}}],"reasoning":"why"})"},
      {tool(Parts{txt("t")}, "c", ToolResponseMetadata{2}),
       R"({"role":"tool","content":[{"type":"text","text":"t"}],"tool_call_id":"c","metadata":{"notifications":2}})"},
      {tool("x", "c", ToolResponseMetadata{}), R"({"role":"tool","content":"x","tool_call_id":"c","metadata":{}})"},
      {tool("x", "c"), R"({"role":"tool","content":"x","tool_call_id":"c"})"},
      {user("q\"\\\n\x01/é"), "{\"role\":\"user\",\"content\":\"q\\\"\\\\\\n\\u0001/é\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_of(c.message), c.json);
}

// Each part writes its body under its own key, except `input_video`, which writes under
// `video_url`.
TEST(MessageJson, PartsAndBodies) {
  File some;
  some.filename = "x";
  some.file_url = "u";
  struct Case {
    RichContentPart part;
    std::string json;
  };
  // An unset `detail` is left out, but an explicit `auto` is written. File fields are written in
  // declaration order: file_data, file_id, filename, file_url.
  const Case cases[] = {
      {txt("t"), R"({"type":"text","text":"t"})"},
      {img("u"), R"({"type":"image_url","image_url":{"url":"u"}})"},
      {img("u", ImageUrlDetail::Auto), R"({"type":"image_url","image_url":{"url":"u","detail":"auto"}})"},
      {img("u", ImageUrlDetail::High), R"({"type":"image_url","image_url":{"url":"u","detail":"high"}})"},
      {audio("d", "wav"), R"({"type":"input_audio","input_audio":{"data":"d","format":"wav"}})"},
      {input_video("u"), R"({"type":"input_video","video_url":{"url":"u"}})"},
      {video("u"), R"({"type":"video_url","video_url":{"url":"u"}})"},
      {file({}), R"({"type":"file","file":{}})"},
      {file(some), R"({"type":"file","file":{"filename":"x","file_url":"u"}})"},
      {file({"a", "b", "c", "d"}), R"({"type":"file","file":{"file_data":"a","file_id":"b","filename":"c","file_url":"d"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_of(c.part), c.json);

  EXPECT_EQ(json_of(RichContent("")), R"("")");
  EXPECT_EQ(json_of(RichContent(Parts{})), "[]");
  EXPECT_EQ(json_of(RichContent(Parts{txt("a"), img("u")})),
            R"([{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"u"}}])");
  std::string prompt;
  // The writer adds to `prompt` and does not clear it, so the second call leaves "[]" in front of
  // the new array.
  write_prompt_json(prompt, {});
  EXPECT_EQ(prompt, "[]");
  write_prompt_json(prompt, {user("a"), AssistantMessage{}});
  EXPECT_EQ(prompt, R"([][{"role":"user","content":"a"},{"role":"assistant"}])");
}

// Normalize merges neighbouring text parts and drops empty media. A list left with one text
// becomes plain text, and a text left empty is dropped, so an empty list results rather than "".
TEST(RichContentNormalize, CanonicalForms) {
  File empty_texts{"", "", "", ""};
  File only_name{"", "", "x", ""};
  struct Case {
    const char* what;
    RichContent in, out;
  };
  const Case cases[] = {
      {"plain text untouched", "", ""},
      {"one text becomes plain", Parts{txt("a")}, "a"},
      {"texts joined", Parts{txt("a"), txt("b")}, "ab"},
      {"image separates texts", Parts{txt("a"), img("u"), txt("b")}, Parts{txt("a"), img("u"), txt("b")}},
      {"empty auto image dropped, texts joined", Parts{txt("a"), img("", ImageUrlDetail::Auto), txt("b")}, "ab"},
      {"empty image with low detail kept", Parts{img("", ImageUrlDetail::Low)}, Parts{img("", ImageUrlDetail::Low)}},
      {"auto detail dropped", Parts{img("u", ImageUrlDetail::Auto)}, Parts{img("u")}},
      {"file of empty texts dropped", Parts{file(empty_texts)}, Parts{}},
      {"file keeps non-empty fields", Parts{file(only_name)}, Parts{file({std::nullopt, std::nullopt, "x", std::nullopt})}},
      {"single empty text gives empty list", Parts{txt("")}, Parts{}},
      {"audio with format kept", Parts{audio("", "f")}, Parts{audio("", "f")}},
      {"empty audio dropped", Parts{audio("", ""), txt("a"), txt("")}, "a"},
      {"empty videos dropped", Parts{input_video(""), video(""), txt("x")}, "x"},
      {"text after media", Parts{video("v"), txt("a"), txt(""), txt("b")}, Parts{video("v"), txt("ab")}},
      {"empty list stays", Parts{}, Parts{}},
  };
  // Each case is normalized twice. The second pass must change nothing.
  for (const Case& c : cases) {
    RichContent content = c.in;
    content.normalize();
    EXPECT_EQ(content, c.out) << c.what;
    RichContent again = content;
    again.normalize();
    EXPECT_EQ(again, content) << c.what << " (idempotent)";
  }
}

// Append with list or plain text on either side. Plain text meets a list as one text part, and two
// plain texts join into one string.
TEST(RichContentAppend, AllFourPairs) {
  struct Case {
    RichContent target, other, out;
  };
  const Case cases[] = {
      {Parts{txt("a")}, Parts{img("u"), txt("b")}, Parts{txt("a"), img("u"), txt("b")}},
      {Parts{img("u")}, "", Parts{img("u"), txt("")}},
      {"", Parts{img("u")}, Parts{txt(""), img("u")}},
      {"a", "b", "ab"},
  };
  for (const Case& c : cases) {
    RichContent target = c.target;
    const RichContent other = c.other;
    target.append(other);
    EXPECT_EQ(target, c.out);
    // `other` is passed as const and must come out unchanged.
    EXPECT_EQ(other, c.other);
  }
  RichContent self = Parts{txt("a")};
  // Appending content to itself must double the parts.
  self.append(self);
  EXPECT_EQ(self, RichContent(Parts{txt("a"), txt("a")}));
}

// Empty refusal and reasoning become absent; " " is not empty. A tool call is dropped only when
// its id, name and arguments are all empty, and a call list left empty becomes absent.
TEST(AssistantMessageNormalize, EmptyFieldsBecomeAbsent) {
  AssistantMessage m;
  m.content = Parts{txt("")};
  m.refusal = "";
  m.reasoning = "";
  m.tool_calls = std::vector<AssistantToolCall>{call("", "", "")};
  m.normalize();
  EXPECT_EQ(m, AssistantMessage{});

  AssistantMessage kept;
  kept.content = "";
  kept.tool_calls = std::vector<AssistantToolCall>{call("", "", ""), call("", "f", ""), call("i", "", "")};
  kept.refusal = " ";
  kept.normalize();
  EXPECT_FALSE(kept.content);
  EXPECT_EQ(kept.refusal, " ");
  ASSERT_TRUE(kept.tool_calls);
  EXPECT_EQ(*kept.tool_calls, (std::vector<AssistantToolCall>{call("", "f", ""), call("i", "", "")}));

  AssistantMessage empty_list;
  empty_list.tool_calls = std::vector<AssistantToolCall>{};
  empty_list.normalize();
  EXPECT_FALSE(empty_list.tool_calls);
}

// Each run of consecutive user messages becomes one message by appending their content, and every
// message's content is normalized. Any other role ends a run.
TEST(PromptNormalize, MergesRunsOfUserMessages) {
  struct Case {
    const char* what;
    std::vector<Message> in, out;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one message normalised", {user(Parts{txt("a")})}, {user("a")}},
      {"two texts", {user("a"), user("b")}, {user("ab")}},
      {"three texts", {user("a"), user("b"), user("c")}, {user("abc")}},
      {"assistant separates", {user("a"), AssistantMessage{}, user("b")}, {user("a"), AssistantMessage{}, user("b")}},
      {"image then text", {user(Parts{img("u")}), user("x")}, {user(Parts{img("u"), txt("x")})}},
      {"text then image", {user("x"), user(Parts{img("u")})}, {user(Parts{txt("x"), img("u")})}},
      {"empty text then image", {user(""), user(Parts{img("u")})}, {user(Parts{img("u")})}},
      {"merged list of one text becomes plain", {user(Parts{txt("a")}), user(Parts{txt("b")})}, {user("ab")}},
      {"tool content normalised, id kept",
       {tool(Parts{txt("a"), txt("")}, ""), user(""), user("")},
       {tool("a", ""), user("")}},
      {"two runs", {user("a"), user("b"), tool("t", "c"), user("c"), user("d")}, {user("ab"), tool("t", "c"), user("cd")}},
  };
  for (const Case& c : cases) {
    std::vector<Message> messages = c.in;
    Message::normalize_prompt(messages);
    EXPECT_EQ(messages, c.out) << c.what;
  }
}

// No message for plain text or for a list holding only text and image parts. Otherwise the message
// names the index and type of the first other part: part[2] for the audio here, even though a file
// follows.
TEST(MediaCheck, FirstOtherPartIsNamed) {
  EXPECT_EQ(check_text_and_image_parts("x"), std::nullopt);
  EXPECT_EQ(check_text_and_image_parts(Parts{}), std::nullopt);
  EXPECT_EQ(check_text_and_image_parts(Parts{txt("a"), img("u")}), std::nullopt);
  EXPECT_EQ(check_text_and_image_parts(Parts{txt("a"), img("u"), audio("d", "f"), file({})}),
            "part[2] has unsupported media type `input_audio`; only text and image parts are allowed");
  EXPECT_EQ(check_text_and_image_parts(Parts{input_video("u")}),
            "part[0] has unsupported media type `input_video`; only text and image parts are allowed");
  EXPECT_EQ(check_text_and_image_parts(Parts{txt("a"), video("u")}),
            "part[1] has unsupported media type `video_url`; only text and image parts are allowed");
  EXPECT_EQ(check_text_and_image_parts(Parts{file({})}),
            "part[0] has unsupported media type `file`; only text and image parts are allowed");
}

// Fixed expected ids pin down the computation, so any change to it shows up here. The empty prompt
// and the empty part list give the same id.
TEST(Identifiers, KnownValues) {
  EXPECT_EQ(compute_prompt_id({}), "1jwYPt2eGVqshDcHJNYU70");
  EXPECT_EQ(compute_vector_response_id(Parts{}), "1jwYPt2eGVqshDcHJNYU70");
  EXPECT_EQ(compute_prompt_id({user("a")}), "2FbVhLC6SCR4XEaj81UvKd");
  EXPECT_EQ(compute_vector_response_id(""), "2TTdsD0OeOAJ9GhAniHxsS");
  EXPECT_EQ(compute_vector_response_id("q"), "00ag0bMDC4nsfAIyLv24G4");
}

}  // namespace
}  // namespace velmora::agent::completions::message
