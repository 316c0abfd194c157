// Untagged unions, flattened records on both roads, struct variants without fields or without a
// sequence form, and a tagged union dispatching to kinds with and without flattened members.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/laboratory.hpp"
#include "agent/swarm/task_profile.hpp"
#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/expression.hpp"
#include "serialization/json_value.hpp"
#include "serialization/tests/reading.hpp"
#include "serialization/tests/test_model.hpp"

namespace velmora::serialization {

namespace unions_test {

using test_model::RemotePath;

// Agent bases, each steered by its one-value upstream tag.
struct OpenrouterBase {
  // An openrouter source that also names this tag must supply model, or no member matches.
  OpenrouterUpstream upstream{};
  std::string model;
  // Optional; the tests read max as a value.
  std::optional<Verbosity> verbosity;
};
struct MockBase {
  MockUpstream upstream{};
  // Optional; as a list source, the second element fills it, so ["mock", True] sets it to true.
  std::optional<bool> error;
};
// Derives from the variant and inherits its constructors, giving the union a type of its own to
// specialise Model for.
struct InlineAgentBase : std::variant<OpenrouterBase, MockBase> {
  using variant::variant;
};
struct RemoteAgentBase {
  std::string description;
  // Flattened, so the inline base reads its keys from the same object as description.
  InlineAgentBase base;
};
// The remote base is the first alternative; a source with a description becomes remote even when
// it is also a valid inline base.
struct AgentBase : std::variant<RemoteAgentBase, InlineAgentBase> {
  using variant::variant;
};
struct InlineAgentBaseWithFallbacks {
  InlineAgentBase base;
  // On the Python road None reads as absent, but a non-sequence such as 5 fails.
  std::optional<std::vector<InlineAgentBase>> fallbacks;
};
// The agent of a `remote_agents` pair: a flattened member that has its own flattened member.
struct RemoteAgent {
  std::string description;
  // Flattened, and it flattens base in turn, so one flat object feeds three levels.
  InlineAgentBaseWithFallbacks agent;
};

// A completion flattened into records that share one of its keys.
struct Completion {
  std::string id;
  // Shares the key error with Summary; under Summary the outer record claims that key and this
  // field stays empty.
  std::optional<json::Value> error;
  // Only agent.completion is accepted; any other text is an unknown variant.
  AgentCompletionObject object{};
};
struct Summary {
  Completion completion;
  // Listed after the flattened completion yet takes the error key first, because the outer
  // record's keys are matched before the rest go to the member.
  std::optional<json::Value> error;
};
struct Entry {
  // Unsigned, so a negative index from Python fails with an overflow error.
  std::uint64_t index = 0;
  std::optional<std::string> agent_inline;
  // From Python a string reads as its characters, so ab gives a and b.
  std::vector<std::string> request_choice_keys;
  // Flattened last; it receives the keys the entry leaves and ignores unknown ones such as extra.
  Completion completion;
};

struct InlineSwarmBase {
  std::vector<std::string> agents;
  std::optional<std::vector<Decimal>> weights;
};
struct RemoteSwarmBase {
  std::string description;
  // Flattened; description beside agents is what makes this member match.
  InlineSwarmBase swarm;
};
struct SwarmBase : std::variant<RemoteSwarmBase, InlineSwarmBase> {
  using variant::variant;
};

using agent::InlineLaboratoryImage;
using agent::LaboratoryImage;
using Wire = agent::ImageReference;

// Task expressions: two kinds name a function by a flattened remote path, the others ignore
// keys they do not know.
struct FunctionTask {
  std::optional<Expression> skip, map;
  std::optional<json::Value> input;
  std::optional<Expression> output;
  // Flattened remote path, chosen by its own remote key in the same object as type; without remote
  // the kind fails.
  RemotePath path;
};
// Same fields as FunctionTask; only its model's record name and tag differ.
struct VectorFunctionTask : FunctionTask {};
struct CompletionTask {
  std::optional<Expression> skip, map;
  // This kind ignores keys it does not know, so a remote key beside messages is accepted.
  std::vector<std::string> messages;
};
struct PlaceholderTask {
  // Required; a placeholder source without it fails.
  json::Value input_schema;
  std::optional<Expression> skip;
};
struct PlaceholderVectorTask : PlaceholderTask {};
struct TaskExpression
    : std::variant<FunctionTask, VectorFunctionTask, CompletionTask, PlaceholderTask, PlaceholderVectorTask> {
  using variant::variant;
};

using Placeholder = agent::TaskProfilePlaceholder;
// Placeholder comes last: a remote path or swarm matches first, and any other map, even empty,
// falls through to it.
struct Profile : std::variant<RemotePath, InlineSwarmBase, Placeholder> {
  using variant::variant;
};

}  // namespace unions_test

using namespace unions_test;

// Specialises Model for a test type and binds T so the description can name member pointers; the
// variadic parameter lets a description containing commas pass as one macro argument.
#define VELMORA_TEST_MODEL(Type, ...)               \
  template <>                                       \
  struct Model<Type> {                              \
    using T = Type;                                 \
    static constexpr auto description = __VA_ARGS__; \
  }

VELMORA_TEST_MODEL(OpenrouterBase, record<T>("AgentBase", field("upstream", &T::upstream), field("model", &T::model),
                                             field("verbosity", &T::verbosity).omitted_when_absent()));
VELMORA_TEST_MODEL(MockBase, record<T>("AgentBase", field("upstream", &T::upstream),
                                       field("error", &T::error).omitted_when_absent()));
// An untagged union is described by its name alone; its members are the variant's alternatives.
VELMORA_TEST_MODEL(InlineAgentBase, untagged_union<T>("InlineAgentBase"));
VELMORA_TEST_MODEL(RemoteAgentBase,
                   record<T>("RemoteAgentBase", field("description", &T::description), flatten(&T::base)));
VELMORA_TEST_MODEL(AgentBase, untagged_union<T>("AgentBase"));
VELMORA_TEST_MODEL(InlineAgentBaseWithFallbacks,
                   record<T>("InlineAgentBaseWithFallbacks", flatten(&T::base),
                             field("fallbacks", &T::fallbacks).omitted_when_absent()));
VELMORA_TEST_MODEL(RemoteAgent, record<T>("RemoteAgent", field("description", &T::description), flatten(&T::agent)));
VELMORA_TEST_MODEL(Completion, record<T>("AgentCompletion", field("id", &T::id), field("error", &T::error),
                                         field("object", &T::object)));
// The flattened completion is listed before error, yet the tests expect the outer error field to
// win.
VELMORA_TEST_MODEL(Summary, record<T>("ReasoningSummary", flatten(&T::completion), field("error", &T::error)));
VELMORA_TEST_MODEL(Entry, record<T>("VectorCompletionEntry", field("index", &T::index),
                                    field("agent_inline", &T::agent_inline).omitted_when_absent(),
                                    field("request_choice_keys", &T::request_choice_keys), flatten(&T::completion)));
VELMORA_TEST_MODEL(InlineSwarmBase, record<T>("InlineSwarmBase", field("agents", &T::agents), field("weights", &T::weights)));
VELMORA_TEST_MODEL(RemoteSwarmBase,
                   record<T>("RemoteSwarmBase", field("description", &T::description), flatten(&T::swarm)));
VELMORA_TEST_MODEL(SwarmBase, untagged_union<T>("SwarmBase"));
// The scalar and vector function kinds share one field list and differ only in record name.
VELMORA_TEST_MODEL(FunctionTask, record<T>("ScalarFunctionTaskExpression", field("skip", &T::skip), field("map", &T::map),
                                           field("input", &T::input), field("output", &T::output), flatten(&T::path)));
VELMORA_TEST_MODEL(VectorFunctionTask,
                   record<T>("VectorFunctionTaskExpression", field("skip", &T::skip), field("map", &T::map),
                             field("input", &T::input), field("output", &T::output), flatten(&T::path)));
VELMORA_TEST_MODEL(CompletionTask, record<T>("VectorCompletionTaskExpression", field("skip", &T::skip),
                                             field("map", &T::map), field("messages", &T::messages)));
VELMORA_TEST_MODEL(PlaceholderTask, record<T>("PlaceholderScalarFunctionTaskExpression",
                                              field("input_schema", &T::input_schema), field("skip", &T::skip)));
VELMORA_TEST_MODEL(PlaceholderVectorTask, record<T>("PlaceholderVectorFunctionTaskExpression",
                                                    field("input_schema", &T::input_schema), field("skip", &T::skip)));
// The first string is the tag key and the rest name the alternatives in order; an unknown tag's
// error lists them all.
VELMORA_TEST_MODEL(TaskExpression,
                   tagged_union<T>("TaskExpression", "type", "scalar.function", "vector.function", "vector.completion",
                                   "placeholder.scalar.function", "placeholder.vector.function"));
VELMORA_TEST_MODEL(Profile, untagged_union<T>("TaskProfile"));

#undef VELMORA_TEST_MODEL

namespace {

using testing::outcome;
using testing::Road;
using testing::value_of;

// Registers the embedded Python interpreter for the Python sources used below.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// A source and its expected outcome: ok on success, otherwise the exact error text.
struct Case {
  const char* source;
  const char* expected;
};

// A list source reads by position, and a source failing every member gives the single union text.
TEST(UntaggedUnions, MembersTriedInOrderOnOneValue) {
  const std::vector<Case> agent = {
      {R"({"upstream": "mock"})", "ok"},
      {R"({"upstream": "openrouter", "model": "m", "verbosity": "max"})", "ok"},
      {R"({"upstream": "mock", "description": "d"})", "ok"},
      {R"({"upstream": "codex_sdk"})", "data did not match any variant of untagged enum AgentBase"},
      {R"({"upstream": "openrouter"})", "data did not match any variant of untagged enum AgentBase"},
      {"[]", "data did not match any variant of untagged enum AgentBase"},
      {R"(["mock", True])", "ok"},
      {R"({"upstream": "mock", "x": object()})", "buffering: unsupported type object"},
  };
  // An unconvertible object fails while the source is buffered, before any member is tried, so its
  // text carries a buffering prefix instead of the union message.
  for (const Case& c : agent) EXPECT_EQ(outcome<AgentBase>(c.source), c.expected) << c.source;
  // The remote base is tried first: a description makes a remote base of any inline base.
  AgentBase remote = value_of<AgentBase>(R"({"upstream": "mock", "description": "d"})");
  // Index 0 is the remote base, and its flattened inline base is the mock alternative at index 1.
  ASSERT_EQ(remote.index(), 0u);
  EXPECT_EQ(std::get<0>(remote).base.index(), 1u);
  // The list form cannot be a remote base, so it lands on the inline mock base with upstream and
  // error filled by position.
  AgentBase listed = value_of<AgentBase>(R"(["mock", True])");
  ASSERT_EQ(listed.index(), 1u);
  EXPECT_EQ(std::get<MockBase>(std::get<1>(listed)).error, std::optional<bool>(true));
  // From Python the object is copied first; its failure is the result.
  EXPECT_EQ(outcome<AgentBase>(R"({"upstream": "mock", "x": object()})", Road::python), "unsupported type object");
  // A bare number fails every member on both the Python and the JSON road.
  EXPECT_EQ(outcome<AgentBase>("5", Road::python), "data did not match any variant of untagged enum AgentBase");
  EXPECT_EQ(outcome<AgentBase>("5", Road::json), "data did not match any variant of untagged enum AgentBase");
}

// An image is a containerfile or a registry name with a tag; adding a digest to a tag, or giving
// neither, matches no member.
TEST(UntaggedUnions, CheckedMemberAndEmptyStructVariant) {
  const std::vector<Case> image = {
      {R"({"containerfile": "FROM x", "tag": "t"})", "ok"},
      {R"({"registry": "r", "name": "n", "tag": "t"})", "ok"},
      {R"({"registry": "r", "name": "n", "tag": "t", "digest": "d"})",
       "data did not match any variant of untagged enum LaboratoryImage"},
      {R"({"registry": "r", "name": "n"})", "data did not match any variant of untagged enum LaboratoryImage"},
  };
  for (const Case& c : image) EXPECT_EQ(outcome<LaboratoryImage>(c.source), c.expected) << c.source;
  // The wire type read alone states its own rule that a tag or digest is required.
  EXPECT_EQ(outcome<Wire>(R"({"registry": "r", "name": "n"})"), "one of `tag` / `digest` is required");

  // A remote path and an inline swarm read as themselves, while maps with only unknown or integer
  // keys, or no keys, read as the placeholder; only a non-map fails.
  const std::vector<Case> profile = {
      {R"({"remote": "mock", "name": "n"})", "ok"},
      {R"({"agents": ["a"]})", "ok"},
      {"{}", "ok"},
      {R"({"x": 1, 7: [1]})", "ok"},
      {"[]", "data did not match any variant of untagged enum TaskProfile"},
  };
  for (const Case& c : profile) EXPECT_EQ(outcome<Profile>(c.source), c.expected) << c.source;
  // An empty map falls through to the placeholder at index 2.
  EXPECT_EQ(value_of<Profile>("{}").index(), 2u);
  // The placeholder accepts maps only; a boolean key and the integer key 300 are refused as field
  // identifiers, while the bytes key before 300 is accepted.
  EXPECT_EQ(outcome<Placeholder>("[]"), "invalid type: sequence, expected struct variant TaskProfile::Placeholder");
  EXPECT_EQ(outcome<Placeholder>("{True: 1}"), "invalid type: boolean `true`, expected field identifier");
  EXPECT_EQ(outcome<Placeholder>("{b'k': 1, 300: 1}"), "invalid type: integer `300`, expected field identifier");
}

TEST(FlattenedRecords, OuterKeysFirstThenTheMember) {
  // The outer record takes "error"; the member reads its own `error` as absent.
  Summary summary = value_of<Summary>(R"({"id": "c", "object": "agent.completion", "error": {"code": 1}})");
  EXPECT_TRUE(summary.error.has_value());
  EXPECT_FALSE(summary.completion.error.has_value());
  EXPECT_EQ(summary.completion.id, "c");
  // Without an error key the outer field stays empty.
  EXPECT_FALSE(value_of<Summary>(R"({"id": "c", "object": "agent.completion"})").error.has_value());

  // Unknown keys are accepted; the missing outer index is reported before the member looks at id;
  // id given as text and as bytes counts twice; a list is refused because the record has no
  // sequence form.
  const std::vector<Case> entry = {
      {R"({"index": 0, "request_choice_keys": [], "id": "c", "object": "agent.completion", "extra": [1]})", "ok"},
      {R"({"request_choice_keys": [], "id": 5})", "missing field `index`"},
      {R"({"index": 0, "request_choice_keys": [], "object": "agent.completion"})", "missing field `id`"},
      {R"({"index": 0, "request_choice_keys": [], "id": "a", b"id": "b", "object": "agent.completion"})",
       "duplicate field `id`"},
      {R"({True: 1})", "invalid type: boolean `true`, expected field identifier"},
      {R"(["a"])", "invalid type: sequence, expected struct VectorCompletionEntry"},
      {R"({"index": 0, "request_choice_keys": [], "id": "c", "object": "agent.completion.chunk"})",
       "unknown variant `agent.completion.chunk`, expected `agent.completion`"},
  };
  for (const Case& c : entry) EXPECT_EQ(outcome<Entry>(c.source), c.expected) << c.source;
  // Position keys are kept for the member and never reach its matcher.
  EXPECT_EQ(outcome<Entry>(R"({"index": 0, "request_choice_keys": [], 0: "x", "id": "c", "object": "agent.completion"})"),
            "ok");
  // A key repeated in buffered input from JSON text: the outer record and its member both see it.
  EXPECT_EQ(outcome<Entry>(R"({"index": 0, "index": 1})", Road::json), "duplicate field `index`");
  // A repeated id passes the outer record and is named by the flattened member.
  EXPECT_EQ(outcome<Entry>(R"({"index": 0, "request_choice_keys": [], "id": "a", "id": "b", "object": "agent.completion"})",
                           Road::json),
            "duplicate field `id`");
}

TEST(FlattenedRecords, UnionMembersAndNestedFlattening) {
  // When the flattened inline base fails, its union message is reported for the whole record.
  EXPECT_EQ(outcome<RemoteAgentBase>(R"({"description": "d", "upstream": "codex_sdk"})"),
            "data did not match any variant of untagged enum InlineAgentBase");
  // The outer record's missing field is named even though the inline keys are valid.
  EXPECT_EQ(outcome<RemoteAgentBase>(R"({"upstream": "mock"})"), "missing field `description`");

  // description belongs to RemoteAgent, fallbacks to the middle record, upstream and model to the
  // inline base two levels down, and junk is ignored.
  const char* agent = R"({"description": "d", "upstream": "openrouter", "model": "m",
                          "fallbacks": [{"upstream": "mock"}], "junk": 1})";
  RemoteAgent remote = value_of<RemoteAgent>(agent);
  EXPECT_EQ(remote.description, "d");
  EXPECT_EQ(std::get<OpenrouterBase>(remote.agent.base).model, "m");
  ASSERT_TRUE(remote.agent.fallbacks);
  // The fallback object reads as the mock alternative.
  EXPECT_EQ((*remote.agent.fallbacks)[0].index(), 1u);
  EXPECT_EQ(outcome<RemoteAgent>(agent, Road::python), "ok");
  // None for fallbacks reads as absent, while 5 fails as a non-sequence.
  EXPECT_EQ(outcome<RemoteAgent>(R"({"description": "d", "upstream": "mock", "fallbacks": None})", Road::python), "ok");
  EXPECT_EQ(outcome<RemoteAgent>(R"({"description": "d", "upstream": "mock", "fallbacks": 5})", Road::python),
            "invalid type: integer `5`, expected a sequence");

  // Swarms: a remote base whose member claims "agents" twice fails, and the union moves on
  // to the inline base, which meets the same repeated key.
  const std::string twice = R"({"description": "d", "agents": ["a"], "agents": ["b"]})";
  EXPECT_EQ(outcome<RemoteSwarmBase>(twice, Road::json), "duplicate field `agents`");
  EXPECT_EQ(outcome<SwarmBase>(twice, Road::json), "data did not match any variant of untagged enum SwarmBase");
  // Without description only the inline base matches, at index 1.
  EXPECT_EQ(value_of<SwarmBase>(R"({"agents": ["a"]})", Road::json).index(), 1u);
  // A bytes key counts as agents, so description plus agents picks the remote base at index 0.
  EXPECT_EQ(value_of<SwarmBase>(R"({"description": "d", b"agents": ["a"]})").index(), 0u);
}

TEST(FlattenedRecords, PythonRoad) {
  // Defines a dataclass in the embedded interpreter so a later source can build an EntryDC.
  testing::py_exec(
      "import dataclasses\n"
      "@dataclasses.dataclass\n"
      "class EntryDC:\n"
      "    index: int\n"
      "    request_choice_keys: list\n"
      "    id: str\n"
      "    object: str\n");
  // A dataclass instance reads like a dict; an object() value fails even under an unknown key; an
  // integer key fails with the dict-key message; -1 overflows the unsigned index; a list or None
  // is refused because a Mapping is required.
  const std::vector<Case> entry = {
      {R"({"index": 1, "request_choice_keys": ["k"], "id": "c", "object": "agent.completion", "extra": None})", "ok"},
      {"EntryDC(1, ['k'], 'c', 'agent.completion')", "ok"},
      {R"({"index": 1, "request_choice_keys": [], "id": "c", "object": "agent.completion", "extra": object()})",
       "unsupported type object"},
      {R"({"request_choice_keys": [], "id": 5})", "missing field `index`"},
      {R"({"index": 1, 2: "x"})", "dict keys must have type str"},
      {R"({"index": -1})", "OverflowError: can't convert negative int to unsigned"},
      // The member reads the kept entries on the buffered road: a unit payload only.
      {R"({"index": 1, "request_choice_keys": "ab", "id": "c", "object": {"agent.completion": 1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"index": 1, "request_choice_keys": "ab", "id": "c", "object": {"agent.completion": {}}})", "ok"},
      {R"(["a"])", "unexpected type: 'list' object is not an instance of 'Mapping'"},
      {"None", "unexpected type: 'None' is not an instance of 'Mapping'"},
  };
  for (const Case& c : entry) EXPECT_EQ(outcome<Entry>(c.source, Road::python), c.expected) << c.source;
  // A string for request_choice_keys yields one key per character.
  Entry chars = value_of<Entry>(R"({"index": 1, "request_choice_keys": "ab", "id": "c", "object": "agent.completion"})",
                                Road::python);
  EXPECT_EQ(chars.request_choice_keys, (std::vector<std::string>{"a", "b"}));
  Summary summary =
      value_of<Summary>(R"({"error": None, "id": "c", "object": "agent.completion"})", Road::python);
  // Python None for the outer error reads as absent.
  EXPECT_FALSE(summary.error.has_value());
}

// Tags are matched exactly, so Vector.completion is unknown; a list gives the tag first and fields
// by position, which the completion kind accepts but the scalar function, with its flattened path,
// refuses.
TEST(TaggedUnions, TaskExpressionDispatch) {
  // Kinds without a flattened path ignore stray keys, so remote beside messages or beside
  // input_schema is accepted.
  const std::vector<Case> cases = {
      {R"({"type": "vector.completion", "messages": [], "remote": "github"})", "ok"},
      {R"({"type": "scalar.function", "remote": "github", "owner": "o", "repository": "r", "commit": "c"})", "ok"},
      {R"({"type": "vector.function", "remote": "mock", "name": "n", "skip": {"$jmespath": "a"}})", "ok"},
      {R"({"type": "scalar.function", "owner": "o"})", "missing field `remote`"},
      {R"({"type": "placeholder.scalar.function", "input_schema": {}, "remote": "github", "owner": "o"})", "ok"},
      {R"({"type": "Vector.completion"})",
       "unknown variant `Vector.completion`, expected one of `scalar.function`, `vector.function`, "
       "`vector.completion`, `placeholder.scalar.function`, `placeholder.vector.function`"},
      {R"({"messages": []})", "missing field `type`"},
      {R"({"type": "placeholder.scalar.function"})", "missing field `input_schema`"},
      {R"(["vector.completion", None, None, ["m"]])", "ok"},
      {R"(["scalar.function", None])", "invalid type: sequence, expected struct ScalarFunctionTaskExpression"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<TaskExpression>(c.source), c.expected) << c.source;
  TaskExpression function = value_of<TaskExpression>(
      R"({"type": "scalar.function", "remote": "github", "owner": "o", "repository": "r", "commit": "c"})");
  // The github owner comes from the flattened keys of the scalar function source.
  EXPECT_EQ(std::get<test_model::GithubPath>(std::get<FunctionTask>(function).path).owner, "o");
}

}  // namespace
}  // namespace velmora::serialization
