// Records and internally tagged unions read from buffered values, proved on small records
// shaped like the model's own (their real declarations live with their subsystems).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/openrouter/agent.hpp"
#include "agent/plugin.hpp"
#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/json_value.hpp"
#include "serialization/tests/reading.hpp"
#include "serialization/tests/test_model.hpp"

namespace velmora::serialization {

namespace records_test {

using agent::Plugin;
using agent::openrouter::Provider;

// Both costs are required; a missing one or a string in place of a number fails the read.
struct CostDetails {
  Decimal upstream_inference_cost, upstream_upstream_inference_cost;
};

using test_model::ClientPath;
using test_model::GithubPath;
using test_model::RemotePath;

// Body of the user alternative, with content required.
struct UserMessage {
  std::string content;
};
struct AssistantMessage {
  // An optional content; nothing in these tests reads it.
  std::optional<std::string> content;
};
// Body of the tool alternative; a tool message lacking tool_call_id fails with a missing-field
// error.
struct ToolMessage {
  std::string content, tool_call_id;
};
// The message model's shape: the variant held as a member.
struct Message {
  // Read as an internally tagged union keyed by "role".
  std::variant<UserMessage, AssistantMessage, ToolMessage> value;
};

}  // namespace records_test

using namespace records_test;

template <>
struct Model<CostDetails> {
  // A sequence must hold exactly two elements; one or three fail with different length texts.
  static constexpr auto description =
      record<CostDetails>("CostDetails", field("upstream_inference_cost", &CostDetails::upstream_inference_cost),
                          field("upstream_upstream_inference_cost", &CostDetails::upstream_upstream_inference_cost));
};
template <>
struct Model<UserMessage> {
  static constexpr auto description = record<UserMessage>("UserMessage", field("content", &UserMessage::content));
};
template <>
struct Model<AssistantMessage> {
  static constexpr auto description =
      record<AssistantMessage>("AssistantMessage", field("content", &AssistantMessage::content));
};
template <>
struct Model<ToolMessage> {
  static constexpr auto description = record<ToolMessage>("ToolMessage", field("content", &ToolMessage::content),
                                                          field("tool_call_id", &ToolMessage::tool_call_id));
};
template <>
struct Model<Message> {
  // Tags follow variant order, so "tool" selects index 2.
  static constexpr auto description = tagged_union<Message>("Message", "role", "user", "assistant", "tool");
};

namespace {

using testing::outcome;
using testing::Road;
using testing::value_of;

// Starts the embedded interpreter for every test in this file before any of them runs.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

struct Case {
  const char* python;
  const char* expected;  // "ok" or the error text
};

// Takes a plain function pointer, so only lambdas without captures can be passed.
void expect_outcomes(const std::vector<Case>& cases, std::string (*read)(const std::string&)) {
  for (const Case& c : cases) EXPECT_EQ(read(c.python), c.expected) << c.python;
}

// The cases cover extra keys being ignored, a str key and a bytes key naming the same field,
// integer keys 0 to 2 picking fields by position, rejected key types, sequences of 3 against 2 or
// 5 elements, and an arguments value that must be a map.
TEST(Records, PluginMapSequenceAndKeyForms) {
  expect_outcomes(
      {
          {R"({"owner": "a", "name": "b", "version": "1", "junk": {"deep": [1, 2]}})", "ok"},
          {R"({"owner": "a", b"owner": "x", "name": "b", "version": "1"})", "duplicate field `owner`"},
          {R"({"owner": None})", "invalid type: unit value, expected a string"},
          {R"({0: "a", 1: "b", 2: "1"})", "ok"},
          {R"({0: "a", 1: "b", 2: "1", 2**40: "ignored", 4: "ignored"})", "ok"},
          {R"({300: "a"})", "invalid type: integer `300`, expected field identifier"},
          {R"({-1: "a"})", "invalid type: integer `-1`, expected field identifier"},
          {R"({True: "a"})", "invalid type: boolean `true`, expected field identifier"},
          {R"({None: "a"})", "invalid type: unit value, expected field identifier"},
          {R"(["a", "b", "1"])", "ok"},
          {R"(["a", "b"])", "invalid length 2, expected struct Plugin with 4 elements"},
          {R"(["a", "b", "1", {}, 5])", "invalid length 5, expected 4 elements in sequence"},
          {R"({"owner": "a", "name": "b"})", "missing field `version`"},
          {R"({"version": 1, "owner": "a"})", "invalid type: integer `1`, expected a string"},
          {R"({"owner": "a", "name": "b", "version": "1", "arguments": [1]})",
           "invalid type: sequence, expected a map"},
          {"5", "invalid type: integer `5`, expected struct Plugin"},
          {"'owner'", "invalid type: string \"owner\", expected struct Plugin"},
      },
      [](const std::string& p) { return outcome<Plugin>(p); });

  // The 2**40 key does not disturb the positional fields.
  Plugin indexed = value_of<Plugin>(R"({0: "a", 1: "b", 2: "1", 2**40: "x"})");
  EXPECT_EQ(indexed.owner, "a");
  EXPECT_EQ(indexed.name, "b");
  EXPECT_EQ(indexed.version, "1");
  Plugin listed = value_of<Plugin>(R"(["a", "b", "1"])");
  // A three-element list leaves arguments absent.
  EXPECT_FALSE(listed.arguments.has_value());
  // Bytes keys read like str keys, both for fields and inside the arguments map.
  Plugin byte_keys = value_of<Plugin>(R"({b"owner": "o", b"name": "n", "version": "v", "arguments": {"k": 1, b"k": 2}})");
  EXPECT_EQ(byte_keys.owner, "o");
  ASSERT_TRUE(byte_keys.arguments);
  ASSERT_EQ(byte_keys.arguments->size(), 1u);  // a repeated map key keeps the last value
  EXPECT_EQ((*byte_keys.arguments)[0].value.as_u64(), 2u);
}

// Every Provider field is optional: [None] * 6 and {} both read; quantizations may be a name
// string, a one-key map with a str or bytes key, or an integer index; names are matched
// case-sensitively.
TEST(Records, ProviderOptionalFields) {
  expect_outcomes(
      {
          {"[]", "invalid length 0, expected struct Provider with 6 elements"},
          {"[None] * 6", "ok"},
          {"{}", "ok"},
          {R"({"sort": {"x": [1]}, "order": ["a"]})", "ok"},
          {R"({"allow_fallbacks": 1})", "invalid type: integer `1`, expected a boolean"},
          {R"({"quantizations": ["fp8", {"int4": None}, {b"bf16": None}, {0: None}]})", "ok"},
          {R"({"quantizations": ["Fp8"]})",
           "unknown variant `Fp8`, expected one of `int4`, `int8`, `fp4`, `fp6`, `fp8`, `fp16`, `bf16`, `fp32`, "
           "`unknown`"},
          {R"({"order": "ab"})", "invalid type: string \"ab\", expected a sequence"},
          {"[None] * 7", "invalid length 7, expected 6 elements in sequence"},
      },
      [](const std::string& p) { return outcome<Provider>(p); });

  Provider empty = value_of<Provider>("[None] * 6");
  // Six None values leave every optional member empty.
  EXPECT_FALSE(empty.allow_fallbacks || empty.order || empty.quantizations);
  Provider q = value_of<Provider>(R"({"quantizations": ["fp8", {"int4": None}, {b"bf16": None}, {0: None}]})");
  // The {0: None} entry reads as index 0, which is int4, so the list ends with int4 again.
  EXPECT_EQ(*q.quantizations, (std::vector<ProviderQuantization>{ProviderQuantization::fp8, ProviderQuantization::int4,
                                                                 ProviderQuantization::bf16,
                                                                 ProviderQuantization::int4}));
}

// Both cost fields are required; [1, 0.5] reads positionally, while a numeric string is refused as
// a Decimal.
TEST(Records, CostDetailsTexts) {
  expect_outcomes(
      {
          {R"({"upstream_inference_cost": 1})", "missing field `upstream_upstream_inference_cost`"},
          {"5", "invalid type: integer `5`, expected struct CostDetails"},
          {"True", "invalid type: boolean `true`, expected struct CostDetails"},
          {"None", "invalid type: unit value, expected struct CostDetails"},
          {"[1]", "invalid length 1, expected struct CostDetails with 2 elements"},
          {"[1, 2, 3]", "invalid length 3, expected 2 elements in sequence"},
          {"[1, 0.5]", "ok"},
          {R"({"upstream_inference_cost": "1.5", "upstream_upstream_inference_cost": 0})",
           "invalid type: string \"1.5\", expected a number"},
      },
      [](const std::string& p) { return outcome<CostDetails>(p); });
  // The JSON road words a null as null.
  auto null = testing::read_on<CostDetails>(Road::json, "null");
  // The Python road reports None as a unit value, while JSON text reports null.
  EXPECT_EQ(null.error(), "invalid type: null, expected struct CostDetails");
}

// The tag key may come after the fields and may be a variant index (1 picks the second
// alternative); 3 is out of range, 300 and 1.0 are the wrong type, an undecodable byte in the tag
// is shown replaced in the message, and in a list the first element is the tag.
TEST(TaggedUnions, RemotePathTagsIndicesAndForms) {
  expect_outcomes(
      {
          {R"({"owner": "o", "repository": "r", "commit": "c", "remote": "github"})", "ok"},
          {R"({"remote": "gitlab", "owner": 5})", "unknown variant `gitlab`, expected one of `github`, `client`, `mock`"},
          {R"({"remote": "GitHub"})", "unknown variant `GitHub`, expected one of `github`, `client`, `mock`"},
          {R"({"remote": b"mo\xffck"})",
           "unknown variant `mo\xEF\xBF\xBD"
           "ck`, expected one of `github`, `client`, `mock`"},
          {R"({"remote": 1, "owner": "o", "repository": "r", "commit": "c"})", "ok"},
          {R"({"remote": 3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
          {R"({"remote": 300})", "invalid type: integer `300`, expected variant identifier"},
          {R"({"remote": 1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
          {R"({"remote": "mock", b"remote": "mock", "name": "x"})", "duplicate field `remote`"},
          {R"({"remote": "mock"})", "missing field `name`"},
          {R"({"name": "x"})", "missing field `remote`"},
          {R"(["github", "o", "r", "c"])", "ok"},
          {R"(["mock"])", "invalid length 0, expected struct variant RemotePath::Mock with 1 element"},
          {"[]", "missing field `remote`"},
          {"5", "invalid type: integer `5`, expected internally tagged enum RemotePath"},
      },
      [](const std::string& p) { return outcome<RemotePath>(p); });

  // The integer tag 1 reads the second alternative.
  RemotePath client = value_of<RemotePath>(R"({"remote": 1, "owner": "o", "repository": "r", "commit": "c"})");
  ASSERT_EQ(client.index(), 1u);
  EXPECT_EQ(std::get<ClientPath>(client).owner, "o");
  RemotePath listed = value_of<RemotePath>(R"(["github", "o", "r", "c"])");
  // In a list the tag comes first and the fields follow in order.
  EXPECT_EQ(std::get<GithubPath>(listed).commit, "c");
}

// A missing role, an unknown role and a role repeated under a bytes key all fail; the role may
// follow the other fields.
TEST(TaggedUnions, MessageRoles) {
  expect_outcomes(
      {
          {R"({"content": "x"})", "missing field `role`"},
          {"5", "invalid type: integer `5`, expected internally tagged enum Message"},
          {R"({"role": "system", "content": "x"})", "unknown variant `system`, expected one of `user`, `assistant`, `tool`"},
          {R"({"role": "user", "content": "x", b"role": "user"})", "duplicate field `role`"},
          {R"({"content": "x", "tool_call_id": "t", "role": "tool"})", "ok"},
          {R"({"role": "tool", "content": "x"})", "missing field `tool_call_id`"},
      },
      [](const std::string& p) { return outcome<Message>(p); });
  Message tool = value_of<Message>(R"({"content": "x", "tool_call_id": "t", "role": "tool"})");
  // The "tool" tag puts the third alternative in the member variant.
  ASSERT_EQ(tool.value.index(), 2u);
  EXPECT_EQ(std::get<ToolMessage>(tool.value).tool_call_id, "t");
}

// On the Python road a non-string tag value (None or 1) fails with the str-key error, a tuple
// reads like a list, and an object of unknown kind is unsupported.
TEST(TaggedUnions, FromPythonReadsTheTagAsAString) {
  expect_outcomes(
      {
          {R"({"owner": "o", "repository": "r", "commit": "c", "remote": "github"})", "ok"},
          {R"({"remote": "GitHub"})", "unknown variant `GitHub`, expected one of `github`, `client`, `mock`"},
          {R"({"remote": None})", "dict keys must have type str"},
          {R"({"remote": 1})", "dict keys must have type str"},
          {R"({"remote": "mock"})", "missing field `name`"},
          {R"({"name": "n"})", "missing field `remote`"},
          {R"({"remote": "mock", b"remote": "mock", "name": "n"})", "duplicate field `remote`"},
          {R"(("mock", "n"))", "ok"},
          {"5", "invalid type: integer `5`, expected internally tagged enum RemotePath"},
          {"object()", "unsupported type object"},
      },
      [](const std::string& p) { return outcome<RemotePath>(p, Road::python); });
}

// Two hundred nested lists exceed the buffering budget, so the read fails before any reader sees
// the value.
TEST(Records, NoRecursionPastTheBudget) {
  // Buffering stops the walk; the readers then only see values within the budget.
  EXPECT_EQ(outcome<RemotePath>("eval('[' * 200 + ']' * 200)"), "buffering: recursion limit exceeded");
}

}  // namespace
}  // namespace velmora::serialization
