/*
 * Tests the continuation token, which is a Continuation variant encoded as base64 of a JSON object
 * whose "upstream" field names its kind; decode reverses this or returns an empty optional. The
 * round-trip test fixes the exact JSON written for five kinds. The strict test shows which
 * deviations decode refuses in the base64 layer and which it refuses or accepts in the JSON layer.
 */
#include "agent/continuation.hpp"

#include <gtest/gtest.h>

#include <velmora/encoding/base64.hpp>

#include "agent/tests/cases.hpp"

namespace velmora::agent {
namespace {

using namespace testing;
namespace msg = completions::message;

// Lets a test state the JSON directly, so a refusal here comes from reading the JSON and not from
// the base64 step.
std::optional<Continuation> decode_json(std::string_view json) { return Continuation::decode(encoding::base64_encode(json)); }

TEST(Continuation, EachKindRoundTrips) {
  const std::vector<msg::Message> messages = {msg::UserMessage{"q"}, msg::AssistantMessage{msg::RichContent("a")}};
  // Each pair holds a value and the exact JSON its token must carry. Because the token is compared
  // with base64 of this text, the key order here is the order encode writes, and reordering fields
  // in the writer breaks these strings.
  const std::pair<Continuation, std::string> cases[] = {
      {openrouter::Continuation{{}, "h", messages},
       R"({"upstream":"openrouter","agent_instance_hierarchy":"h","messages":[{"role":"user","content":"q"},{"role":"assistant","content":"a"}]})"},
      {claude_agent_sdk::Continuation{{}, "", "s1"},
       R"({"upstream":"claude_agent_sdk","agent_instance_hierarchy":"","session_id":"s1"})"},
      {codex_sdk::Continuation{{}, "h", "t"}, R"({"upstream":"codex_sdk","agent_instance_hierarchy":"h","thread_id":"t"})"},
      {mock::Continuation{{}, "h", {}}, R"({"upstream":"mock","agent_instance_hierarchy":"h","messages":[]})"},
      {script::Continuation{{}, "h", messages},
       R"({"upstream":"script","agent_instance_hierarchy":"h","messages":[{"role":"user","content":"q"},{"role":"assistant","content":"a"}]})"},
  };
  // The decoded value is checked by its variant index and by re-encoding it to the same token, so
  // only index() and encode() are needed.
  for (const auto& [continuation, json] : cases) {
    const std::string token = continuation.encode();
    EXPECT_EQ(token, encoding::base64_encode(json));
    std::optional<Continuation> decoded = Continuation::decode(token);
    ASSERT_TRUE(decoded.has_value()) << json;
    EXPECT_EQ(decoded->index(), continuation.index());
    EXPECT_EQ(decoded->encode(), token);
  }
}

TEST(Continuation, StrictDecoding) {
  const std::string json = R"({"upstream":"mock","agent_instance_hierarchy":"h","messages":[]})";
  const std::string token = encoding::base64_encode(json);
  ASSERT_TRUE(Continuation::decode(token).has_value());
  // The mock kind sits at variant index 3.
  EXPECT_EQ(Continuation::decode(token)->index(), 3u);
  // Base64 decoding is strict: a dropped padding character, an extra '=', an embedded newline, a
  // replaced character and the empty token are each refused.
  const std::string refused[] = {
      token.substr(0, token.size() - 1),  // padding cut
      token + "=",
      token.substr(0, 8) + "\n" + token.substr(8),
      token.substr(0, 8) + "*" + token.substr(9),
      "",
  };
  for (const std::string& text : refused) EXPECT_FALSE(Continuation::decode(text).has_value()) << text;

  // The JSON layer is laxer: trailing whitespace, a repeated unknown key, the array form with
  // fields by position, and an upstream given as a one-key object all decode.
  EXPECT_TRUE(decode_json(json + " \n\t\r").has_value());
  EXPECT_TRUE(decode_json(R"({"x":1,"x":2,"upstream":"mock","agent_instance_hierarchy":"h","messages":[]})").has_value());
  EXPECT_TRUE(decode_json(R"(["codex_sdk","h","t"])").has_value());
  EXPECT_TRUE(decode_json(R"({"upstream":{"script":null},"agent_instance_hierarchy":"h","messages":[]})").has_value());
  // Refused inputs are trailing text after the object, a repeated known key, a field from another
  // kind, a message role the kind does not take, a missing field, an array of the wrong length,
  // and null.
  const char* refused_json[] = {
      R"({"upstream":"mock","agent_instance_hierarchy":"h","messages":[]}{})",
      R"({"upstream":"mock","agent_instance_hierarchy":"h","messages":[]} x)",
      R"({"upstream":"mock","upstream":"mock","agent_instance_hierarchy":"h","messages":[]})",
      R"({"upstream":"mock","agent_instance_hierarchy":"h","messages":[],"messages":[]})",
      R"({"upstream":"openrouter","agent_instance_hierarchy":"h","session_id":"s"})",
      R"({"upstream":"mock","agent_instance_hierarchy":"h","messages":[{"role":"system","content":"c"}]})",
      R"({"upstream":"mock","agent_instance_hierarchy":"h"})",
      R"(["codex_sdk","h"])",
      R"(["codex_sdk","h","t","u"])",
      "null",
  };
  for (const char* text : refused_json) EXPECT_FALSE(decode_json(text).has_value()) << text;
}

}  // namespace
}  // namespace velmora::agent
