// The Python road in both directions: records read key by key from dicts, mappings and data
// classes; model values written as new Python objects with their key orders and absent rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "serialization/conversion.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/expression.hpp"
#include "serialization/ordered_map.hpp"
#include "serialization/pairs.hpp"
#include "serialization/response_records.hpp"
#include "serialization/task_output.hpp"
#include "serialization/tests/reading.hpp"
#include "serialization/tests/test_model.hpp"

namespace velmora::serialization {

namespace python_road_test {

using test_model::RemotePath;

// Record whose writer emits keys in the order its description lists them; thinking and effort drop
// out while absent and plugins while empty, so a default value writes only upstream, model and
// output_mode.
struct ClaudeBase {
  ClaudeAgentSdkUpstream upstream{};
  std::string model;
  InstructionOutputMode output_mode{};
  // Never set in these tests, so under its omit rule it never shows up in a written dict.
  std::optional<bool> thinking;
  std::optional<ClaudeAgentSdkEffort> effort;
  // An empty vector is left out entirely rather than written as [], while {"p"} writes 'plugins':
  // ['p'].
  std::vector<std::string> plugins;
};

// Mixes both absent rules: reasoning and service_tier vanish when empty, but tool_calls and
// content carry no omit rule and are written as None.
struct AssistantResponse {
  AssistantRole role{};
  std::uint64_t index = 0;
  std::optional<std::string> reasoning;
  std::optional<std::vector<std::string>> tool_calls;
  std::optional<std::string> content;
  FinishReason finish_reason{};
  std::optional<std::string> service_tier;
};

// Flattened into ToolResponse, so its keys land at the top level of the written dict, between
// index and request_message_ids.
struct ToolMessage {
  std::string content, tool_call_id;
  // Omitted while absent; once set to 3 it is written after tool_call_id.
  std::optional<std::uint64_t> metadata;
};
// Record with a flattened member and a list that is dropped both when absent and when present but
// empty.
struct ToolResponse {
  ToolRole role{};
  std::uint64_t index = 0;
  ToolMessage message;
  // Both an absent value and an empty vector leave the key out; {-1} writes [-1].
  std::optional<std::vector<std::int64_t>> request_message_ids;
};

// Body of the first FunctionTask alternative; the path is flattened, so the path's own tag key and
// fields follow the union's 'type' key directly.
struct ScalarFunctionTask {
  RemotePath path;
  // Written as whatever the JSON value holds, e.g. 7.5 stays a Python float.
  json::Value input;
  // Written as a one-key dict such as {'$jmespath': 'x'} or {'$special': 'output'}.
  Expression output;
};
struct CompletionTask {
  std::vector<std::string> messages;
  Expression output;
};
// Holds the variant as a member; the tagged union writes a 'type' key first and then the held
// alternative's fields.
struct FunctionTask {
  std::variant<ScalarFunctionTask, CompletionTask> value;
};

// Inherits the variant's constructors so it can be built straight from a string or a vector; as an
// untagged union it writes the held value bare, 'end' or ['a', 'b'].
struct Stop : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
};

// The second field takes any JSON value, which lets a test nest it deeper than the writer's
// recursion budget.
struct Deep {
  std::string first;
  json::Value second;
};

}  // namespace python_road_test

using namespace python_road_test;

template <>
struct Model<ClaudeBase> {
  using T = ClaudeBase;
  // Written under the record name "AgentBase"; the field order here is the key order of every
  // written dict.
  static constexpr auto description =
      record<T>("AgentBase", field("upstream", &T::upstream), field("model", &T::model),
                field("output_mode", &T::output_mode), field("thinking", &T::thinking).omitted_when_absent(),
                field("effort", &T::effort).omitted_when_absent(), field("plugins", &T::plugins).omitted_when_empty());
};
template <>
struct Model<AssistantResponse> {
  using T = AssistantResponse;
  static constexpr auto description = record<T>(
      "AssistantResponse", field("role", &T::role), field("index", &T::index),
      field("reasoning", &T::reasoning).omitted_when_absent(), field("tool_calls", &T::tool_calls),
      field("content", &T::content), field("finish_reason", &T::finish_reason),
      field("service_tier", &T::service_tier).omitted_when_absent());
};
template <>
struct Model<ToolMessage> {
  using T = ToolMessage;
  static constexpr auto description =
      record<T>("ToolMessage", field("content", &T::content), field("tool_call_id", &T::tool_call_id),
                field("metadata", &T::metadata).omitted_when_absent());
};
template <>
struct Model<ToolResponse> {
  using T = ToolResponse;
  // flatten splices ToolMessage's fields into this record instead of nesting them under a key.
  static constexpr auto description =
      record<T>("ToolResponse", field("role", &T::role), field("index", &T::index), flatten(&T::message),
                field("request_message_ids", &T::request_message_ids).omitted_when_absent_or_empty());
};
template <>
struct Model<ScalarFunctionTask> {
  using T = ScalarFunctionTask;
  // Describes only the alternative's body; the 'type' tag is added by FunctionTask's tagged union.
  static constexpr auto description = struct_variant<T>("FunctionTask::ScalarFunction", flatten(&T::path),
                                                        field("input", &T::input), field("output", &T::output));
};
template <>
struct Model<CompletionTask> {
  using T = CompletionTask;
  static constexpr auto description =
      struct_variant<T>("FunctionTask::VectorCompletion", field("messages", &T::messages), field("output", &T::output));
};
template <>
struct Model<FunctionTask> {
  // Tags are given in variant order: index 0 is "scalar.function", index 1 "vector.completion".
  static constexpr auto description =
      tagged_union<FunctionTask>("FunctionTask", "type", "scalar.function", "vector.completion");
};
template <>
struct Model<Stop> {
  // No tag is written or read; the held alternative decides the shape.
  static constexpr auto description = untagged_union<Stop>("Stop");
};
template <>
struct Model<Deep> {
  using T = Deep;
  static constexpr auto description = record<T>("Deep", field("first", &T::first), field("second", &T::second));
};

namespace {

using testing::outcome;
using testing::py_eval;
using testing::py_exec;
using testing::Road;
using testing::value_of;
using testing::written;

// Registering the embedded interpreter as a global environment starts Python before any test here
// runs; the pointer is kept only so the call happens at static initialisation.
const auto* const kPython = ::testing::AddGlobalTestEnvironment(new velmora::testing::EmbeddedPython);

// One Python source text and the outcome text it must produce.
struct Case {
  const char* source;
  const char* expected;
};

TEST(PythonWriters, KeyOrdersAndAbsentRules) {
  ClaudeBase base;
  base.model = "m";
  // Only the three fields without omit rules appear; thinking and effort are absent and plugins is
  // empty.
  EXPECT_EQ(written(base), "{'upstream': 'claude_agent_sdk', 'model': 'm', 'output_mode': 'instruction'}");
  // Setting both optional members adds their keys after output_mode, in declaration order.
  base.effort = ClaudeAgentSdkEffort::max;
  base.plugins = {"p"};
  EXPECT_EQ(written(base),
            "{'upstream': 'claude_agent_sdk', 'model': 'm', 'output_mode': 'instruction', 'effort': 'max', "
            "'plugins': ['p']}");
  AssistantResponse response;
  response.index = 2;
  response.finish_reason = FinishReason::tool_calls;
  // index 2 and the tool_calls finish reason appear; reasoning and service_tier are dropped, while
  // tool_calls and content are written as None.
  EXPECT_EQ(written(response),
            "{'role': 'assistant', 'index': 2, 'tool_calls': None, 'content': None, 'finish_reason': 'tool_calls'}");
  ToolResponse tool;
  tool.index = 1;
  tool.message = {"c", "t", std::nullopt};
  // Present but empty, so omitted_when_absent_or_empty still leaves request_message_ids out.
  tool.request_message_ids = std::vector<std::int64_t>{};
  // content and tool_call_id appear at the top level because ToolMessage is flattened.
  EXPECT_EQ(written(tool), "{'role': 'tool', 'index': 1, 'content': 'c', 'tool_call_id': 't'}");
  tool.message.metadata = 3;
  tool.request_message_ids = std::vector<std::int64_t>{-1};
  // metadata comes from the flattened member, so it precedes request_message_ids.
  EXPECT_EQ(written(tool),
            "{'role': 'tool', 'index': 1, 'content': 'c', 'tool_call_id': 't', 'metadata': 3, 'request_message_ids': [-1]}");
  EXPECT_EQ(written(Stop(std::string("end"))), "'end'");
  // The same union writes a list when the vector alternative is held.
  EXPECT_EQ(written(Stop(std::vector<std::string>{"a", "b"})), "['a', 'b']");
}

TEST(PythonWriters, TaggedRecordsWithAFlattenedTaggedMember) {
  FunctionTask scalar{ScalarFunctionTask{test_model::GithubPath{"o", "r", "c"}, json::Value::from_f64(7.5), Expression::jmespath("x")}};
  // Key order: the union tag, the flattened path's own tag and fields, then input and output.
  EXPECT_EQ(written(scalar),
            "{'type': 'scalar.function', 'remote': 'github', 'owner': 'o', 'repository': 'r', 'commit': 'c', "
            "'input': 7.5, 'output': {'$jmespath': 'x'}}");
  FunctionTask completion{CompletionTask{{"m"}, Expression::of_special(Special::output)}};
  // A compiled list mixes a single task, an empty slot and a nested group of tasks.
  std::vector<CompiledEntry<FunctionTask>> tasks = {scalar, std::monostate{},
                                                    std::vector<FunctionTask>{completion, completion}};
  // The expected repr shows the empty slot written as None and the group as a nested list.
  auto list = compiled_task_list_to_python(tasks);
  ASSERT_TRUE(list);
  EXPECT_EQ(testing::py_repr(list->get()),
            "[{'type': 'scalar.function', 'remote': 'github', 'owner': 'o', 'repository': 'r', 'commit': 'c', "
            "'input': 7.5, 'output': {'$jmespath': 'x'}}, None, [{'type': 'vector.completion', 'messages': ['m'], "
            "'output': {'$special': 'output'}}, {'type': 'vector.completion', 'messages': ['m'], 'output': "
            "{'$special': 'output'}}]]");
  // Read back through the same description.
  FunctionTask back = value_of<FunctionTask>(
      "{'type': 'scalar.function', 'remote': 'github', 'owner': 'o', 'repository': 'r', 'commit': 'c', "
      "'input': 7.5, 'output': {'$jmespath': 'x'}}");
  // Reading the written text back and writing it again must give the same repr, so tag, flattening
  // and expression forms survive the round trip.
  EXPECT_EQ(written(back), written(scalar));
}

TEST(PythonWriters, NumbersAndContainers) {
  // Unsigned and signed 64-bit extremes come back as exact Python ints.
  EXPECT_EQ(written(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(written(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(written(std::nan("")), "nan");
  // Builds a Decimal from sign, mantissa and scale; the result is dereferenced, so each call here
  // must be valid.
  const auto decimal = [](bool negative, unsigned mantissa, unsigned scale) {
    return written(*Decimal::from_parts(negative, mantissa, scale));
  };
  EXPECT_EQ(decimal(false, 1, 1), "0.1");
  // 1005 with scale 3 places the point three digits from the right: 1.005.
  EXPECT_EQ(decimal(false, 1005, 3), "1.005");
  // A whole number still gets one fractional digit: 5 with scale 0 writes 5.0.
  EXPECT_EQ(decimal(false, 5, 0), "5.0");
  EXPECT_EQ(decimal(true, 0, 0), "0.0");
  // A negative zero writes 0.0 at scale 0 but keeps its sign as -0.0 at scale 2.
  EXPECT_EQ(decimal(true, 0, 2), "-0.0");
  EXPECT_EQ(written(std::vector<std::string>{}), "[]");
  EXPECT_EQ(written(OrderedMap<std::int64_t>{}), "{}");
  json::Value object;
  // A false return from parse_value is taken as a successful parse here.
  ASSERT_FALSE(json::parse_value(R"({"z": 1, "a": [18446744073709551615, -1, 0.5]})", object));
  // Key order z before a is kept, and the large integer stays exact next to -1 and 0.5.
  EXPECT_EQ(written(object), "{'z': 1, 'a': [18446744073709551615, -1, 0.5]}");
}

TEST(PythonWriters, FirstFailingFieldEndsTheWrite) {
  json::Value deep;
  // Each pass wraps the previous value in a one-element array, giving 200 nested levels.
  for (int i = 0; i < 200; ++i) deep = json::Value(json::Array{std::move(deep)});
  // The first field writes fine, but the second exceeds the recursion limit, and the whole write
  // reports that error instead of a partial dict.
  EXPECT_EQ(written(Deep{"ok", std::move(deep)}), "error: recursion limit exceeded");
}

TEST(PythonWriters, VoteAndResponseError) {
  // Built positionally; vote holds 0.5 (mantissa 5, scale 1) and weight is 1, while
  // completion_index starts absent.
  Vote vote{"f", "a", 1, 2, "p", {"r"}, {*Decimal::from_parts(false, 5, 1)}, Decimal::from_u64(1), std::nullopt};
  // The absent completion_index is left out and weight 1 writes as 1.0.
  EXPECT_EQ(written(vote),
            "{'agent_full_id': 'f', 'agent_id': 'a', 'swarm_index': 1, 'flat_swarm_index': 2, 'prompt_id': 'p', "
            "'responses_ids': ['r'], 'vote': [0.5], 'weight': 1.0}");
  vote.completion_index = 4;
  // Once set, completion_index is written last, after weight.
  EXPECT_TRUE(written(vote).ends_with("'weight': 1.0, 'completion_index': 4}")) << written(vote);
  ResponseError error{429, json::Value("slow \"down\"\n")};
  // Python's repr keeps the double quotes inside single quotes and escapes the newline.
  EXPECT_EQ(written(error), "{'code': 429, 'message': 'slow \"down\"\\n'}");
  std::string text;
  write_json(text, error);
  // The JSON writer produces compact text with the quotes and the newline escaped.
  EXPECT_EQ(text, R"({"code":429,"message":"slow \"down\"\n"})");
}

TEST(PythonReaders, ResponseErrorOnBothRoads) {
  // On the Python road code is read as an unsigned 16-bit value: 0 and 65535 pass, 65536 and -1
  // raise OverflowError, True counts as 1, and every dict key, including ones nested in message,
  // must be a str.
  const std::vector<Case> python = {
      {R"({"code": 0, "message": None})", "ok"},
      {R"({"code": 65535, "message": "x"})", "ok"},
      {R"({"code": True, "message": "x"})", "ok"},
      {R"({"code": 65536, "message": "x"})", "OverflowError: out of range integral type conversion attempted"},
      {R"({"code": -1, "message": "x"})", "OverflowError: out of range integral type conversion attempted"},
      {R"({"message": "x"})", "missing field `code`"},
      {"{}", "missing field `code`"},
      {R"({"code": 1, 1: "x"})", "dict keys must have type str"},
      {R"({b"code": 1})", "dict keys must have type str"},
      {R"({"code": 1, "message": {2: 3}})", "dict keys must have type str"},
      {R"([404, "x"])", "unexpected type: 'list' object is not an instance of 'Mapping'"},
  };
  for (const Case& c : python) EXPECT_EQ(outcome<ResponseError>(c.source, Road::python), c.expected) << c.source;
  // Confirms the bool is taken as the integer 1.
  EXPECT_EQ(value_of<ResponseError>(R"({"code": True, "message": "x"})", Road::python).code, 1);
  // The buffered road is more lenient: extra keys are ignored, integer keys 0 and 1 pick fields by
  // position, and a two-element list is read as the record; its error texts differ from the Python
  // road's.
  const std::vector<Case> buffered = {
      {R"({"code": 404, "message": {"a": [1]}, "extra": 1})", "ok"},
      {R"({0: 404, 1: "m"})", "ok"},
      {R"([404, "m"])", "ok"},
      {R"({"code": 65536, "message": 1})", "invalid value: integer `65536`, expected u16"},
      {R"({"code": "404", "message": 1})", "invalid type: string \"404\", expected u16"},
      {"[]", "invalid length 0, expected struct ResponseError with 2 elements"},
      {"[404]", "invalid length 1, expected struct ResponseError with 2 elements"},
      {"[404, 1, 2]", "invalid length 3, expected 2 elements in sequence"},
      {"'x'", "invalid type: string \"x\", expected struct ResponseError"},
  };
  // Uses the default buffered reference road, where outcome also checks the taking road gives the
  // same result.
  for (const Case& c : buffered) EXPECT_EQ(outcome<ResponseError>(c.source), c.expected) << c.source;
}

TEST(PythonReaders, RecordsFromMappingsAndDataClasses) {
  // Defines a dataclass matching Vote, a class that declares dataclass fields but sets only code,
  // a Mapping that is no dict, a class whose __class__ raises, and a str subclass used as a key.
  py_exec(
      "import collections.abc, dataclasses\n"
      "@dataclasses.dataclass\n"
      "class VoteDC:\n"
      "    agent_full_id: str\n"
      "    agent_id: str\n"
      "    swarm_index: int\n"
      "    flat_swarm_index: int\n"
      "    prompt_id: str\n"
      "    responses_ids: list\n"
      "    vote: list\n"
      "    weight: float\n"
      "    completion_index: object = None\n"
      "class Half:\n"
      "    __dataclass_fields__ = {'code': 1, 'message': 2}\n"
      "    def __init__(self): self.code = 1\n"
      "class Pairs(collections.abc.Mapping):\n"
      "    def __init__(self, d): self.d = d\n"
      "    def __getitem__(self, k): return self.d[k]\n"
      "    def __iter__(self): return iter(self.d)\n"
      "    def __len__(self): return len(self.d)\n"
      "class Bad:\n"
      "    @property\n"
      "    def __class__(self): raise RuntimeError('no')\n"
      "class Key(str):\n"
      "    pass\n");
  // Each field is given in a loose form: True for an int, a tuple for a list, 1 in a float list,
  // an int weight, and an extra key Weight that differs only by case and is ignored.
  const char* vote = R"(dict(agent_full_id="f", agent_id="a", swarm_index=True, flat_swarm_index=2, prompt_id="p",
                             responses_ids=("r",), vote=[0.5, 1], weight=1, completion_index=None, Weight="x"))";
  Vote read = value_of<Vote>(vote, Road::python);
  EXPECT_EQ(read.swarm_index, 1u);
  // A None value reads as an absent optional.
  EXPECT_FALSE(read.completion_index.has_value());
  // The int 1 in vote and the weight are written back as floats, and the absent completion_index
  // is omitted.
  EXPECT_EQ(written(read),
            "{'agent_full_id': 'f', 'agent_id': 'a', 'swarm_index': 1, 'flat_swarm_index': 2, 'prompt_id': 'p', "
            "'responses_ids': ['r'], 'vote': [0.5, 1.0], 'weight': 1.0}");
  // A dataclass instance is read field by field, and its completion_index of 3 is kept.
  EXPECT_EQ(written(value_of<Vote>("VoteDC('f', 'a', 1, 2, 'p', ['r'], [0.5], 1.5, 3)", Road::python)),
            "{'agent_full_id': 'f', 'agent_id': 'a', 'swarm_index': 1, 'flat_swarm_index': 2, 'prompt_id': 'p', "
            "'responses_ids': ['r'], 'vote': [0.5], 'weight': 1.5, 'completion_index': 3}");
  // Half() fails with KeyError on message; a Mapping subclass and a str-subclass key both read; a
  // lone surrogate key fails to encode; a non-mapping is rejected.
  const std::vector<Case> cases = {
      {"Half()", "KeyError: 'message'"},
      {R"(Pairs({"code": 1, "message": [1]}))", "ok"},
      {R"({Key("code"): 1, "message": None})", "ok"},
      {R"({"code": 1, "\ud800": 2})", "UnicodeEncodeError: "},
      {R"({"extra": object(), "message": 1})", "missing field `code`"},
      {"'code'", "unexpected type: 'str' object is not an instance of 'Mapping'"},
      // A failing isinstance test is reported as unraisable and the object is no mapping.
      {"Bad()", "unexpected type: 'Bad' object is not an instance of 'Mapping'"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome<ResponseError>(c.source, Road::python);
    // Only the expected text's length is compared, since some error texts carry more after the
    // given prefix.
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.source;
  }
}

TEST(PythonReaders, LookupTablesAndConversionSteps) {
  using Children = std::unordered_map<std::string, RemotePath>;
  // A read-only mapping proxy is accepted as a mapping, and each value is read as a tagged path.
  Children children =
      value_of<Children>(R"(__import__("types").MappingProxyType({"a": {"remote": "mock", "name": "x"}}))", Road::python);
  EXPECT_EQ(std::get<test_model::MockPath>(children.at("a")).name, "x");
  EXPECT_EQ(outcome<Children>("[]", Road::python), "unexpected type: 'list' object is not an instance of 'Mapping'");
  // Keys must be str on the Python road; an int key is rejected.
  EXPECT_EQ(outcome<Children>(R"({1: {}})", Road::python), "unexpected type: 'int' object is not an instance of 'str'");

  // 70000 does not fit the unsigned 16-bit code.
  PyRef bad = py_eval(R"({"code": 70000, "message": 1})");
  auto argument = read_argument<ResponseError>(bad.get());
  ASSERT_FALSE(argument);
  // Raising the error sets the current Python exception, which is fetched and normalised next.
  std::move(argument.error()).raise();
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  // Taking ownership of the fetched references releases them when the test ends.
  PyRef t = PyRef::steal(type), v = PyRef::steal(value), tb = PyRef::steal(trace);
  EXPECT_EQ(t.get(), PyExc_ValueError);
  // The exception is a ValueError whose message carries the inner OverflowError text.
  EXPECT_EQ(testing::py_repr(v.get()), "ValueError('OverflowError: out of range integral type conversion attempted')");
  // On success write_result holds the written object as a PyRef.
  auto result = write_result(ResponseError{1, json::Value()});
  ASSERT_TRUE(std::holds_alternative<PyRef>(result));
  EXPECT_EQ(testing::py_repr(std::get<PyRef>(result).get()), "{'code': 1, 'message': None}");
}

// Python code run while a mapping is read (here: fetching a value) empties the lists its
// keys() and values() returned and rewrites them with new keys: every road reads the entries
// it took before the first key, and no key it uses is freed under it.
TEST(PythonReaders, MappingsChangedWhileReadReadAsTheirSnapshot) {
  // Kept hands out fresh key strings and empties its lists when an item is fetched; Empties
  // empties its owner when its only item is read; kept() wraps one value in an Empties so reading
  // that value empties the mapping mid-read.
  py_exec(
      "import collections.abc\n"
      "def fresh(t): return ''.join(list(t))\n"
      "class Kept(collections.abc.Mapping):\n"
      "    __iter__ = None\n"
      "    def __init__(self, d): self.k = [fresh(k) for k in d]; self.v = list(d.values())\n"
      "    def keys(self): return self.k\n"
      "    def values(self): return self.v\n"
      "    def __len__(self): return len(self.k)\n"
      "    def __getitem__(self, key):\n"
      "        value = self.v[self.k.index(key)]\n"
      "        self.empty()\n"
      "        return value\n"
      "    def empty(self):\n"
      "        self.k[:] = [fresh('x' * 64) for _ in self.k]\n"
      "        self.v.clear()\n"
      "class Empties(collections.abc.Sequence):\n"
      "    def __init__(self, owner, item): self.owner, self.item = owner, item\n"
      "    def __len__(self): return 1\n"
      "    def __getitem__(self, i):\n"
      "        if i: raise IndexError(i)\n"
      "        self.owner.empty()\n"
      "        return self.item\n"
      "def kept(d, key):\n"
      "    m = Kept(d)\n"
      "    i = list(d).index(key)\n"
      "    m.v[i] = Empties(m, m.v[i])\n"
      "    return m\n");
  // code 7 is still read after the mapping empties, and message comes back as a one-element
  // sequence because it was wrapped in an Empties.
  auto error = value_of<ResponseError>(R"(kept({"code": 7, "message": "m", "extra": 1}, "message"))", Road::python);
  EXPECT_EQ(error.code, 7);
  EXPECT_EQ(json::write(error.message), R"(["m"])");
  // Only a is wrapped; b and c keep the values taken from the snapshot.
  EXPECT_EQ(json::write(value_of<json::Value>(R"(kept({"a": 1, "b": 2, "c": 3}, "a"))", Road::python)),
            R"({"a":[1],"b":2,"c":3})");
  auto map = value_of<OrderedMap<std::vector<std::string>>>(R"(kept({"a": "p", "b": ["q"]}, "a"))", Road::python);
  ASSERT_EQ(map.size(), 2u);
  // Both entries survive the emptying, in their original order.
  EXPECT_EQ(map[1].key, "b");
  // A one-key mapping with a None value reads as the enumerator named by its key.
  EXPECT_EQ(value_of<Verbosity>(R"(Kept({"high": None}))", Road::python), Verbosity::high);
  // The emptying happens on the extra key x, yet the tag and name that follow still read.
  auto path = value_of<RemotePath>(R"(kept({"x": 1, "remote": "mock", "name": "n"}, "x"))", Road::python);
  EXPECT_EQ(std::get<test_model::MockPath>(path).name, "n");
}

}  // namespace
}  // namespace velmora::serialization
