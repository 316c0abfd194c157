// Agents with fallbacks, read from buffered values and straight from Python, and the swarm
// member union that also takes a remote path.
#include "agent/fallbacks.hpp"

#include <gtest/gtest.h>

#include "agent/tests/cases.hpp"

namespace velmora::agent {
namespace {

using namespace testing;

constexpr const char* kMock = R"("upstream": "mock", "output_mode": "instruction")";

// The result is the mock fields plus rest inside braces, so rest must begin with a comma. For
// example, with_mock(", \"x\": 1") gives {"upstream": "mock", "output_mode": "instruction", "x":
// 1}.
std::string with_mock(const std::string& rest) { return std::string("{") + kMock + rest + "}"; }

TEST(Fallbacks, BufferedBaseWithFallbacks) {
  // None and [] both read: a map is refused as a non-sequence, and one bad fallback fails the
  // whole value with the untagged-enum text. A str key and a bytes key of the same name count as a
  // duplicate. Without the base fields, fallbacks alone match no variant.
  expect_outcomes<InlineAgentBaseWithFallbacks>({
      {with_mock(R"(, "fallbacks": None)").c_str(), "ok"},
      {with_mock(R"(, "fallbacks": [])").c_str(), "ok"},
      {with_mock(R"(, "fallbacks": {})").c_str(), "invalid type: map, expected a sequence"},
      {with_mock(R"(, "fallbacks": [{"upstream": "mock", "output_mode": "json_schema"}, {"output_mode": "x"}])").c_str(),
       "data did not match any variant of untagged enum InlineAgentBase"},
      {with_mock(R"(, "fallbacks": None, b"fallbacks": [])").c_str(), "duplicate field `fallbacks`"},
      {R"({"fallbacks": []})", "data did not match any variant of untagged enum InlineAgentBase"},
      {"[]", "invalid type: sequence, expected struct InlineAgentBaseWithFallbacks"},
  });
  // None and [] stay distinct after reading: [] gives a present empty list, while None leaves the
  // optional empty.
  auto with = value_of<InlineAgentBaseWithFallbacks>(with_mock(R"(, "fallbacks": [])"));
  ASSERT_TRUE(with.fallbacks.has_value());
  EXPECT_TRUE(with.fallbacks->empty());
  EXPECT_FALSE(value_of<InlineAgentBaseWithFallbacks>(with_mock(R"(, "fallbacks": None)")).fallbacks.has_value());
}

TEST(Fallbacks, SwarmMemberInlineOrRemote) {
  // count must fit u64, so -1 is refused, and a str and a bytes "count" key clash. A remote entry
  // without name matches no variant, and the array form is refused as not a struct.
  expect_outcomes<InlineAgentBaseWithFallbacksOrRemoteWithCount>({
      {R"({"remote": "mock", "name": "m"})", "ok"},
      {R"({"count": 0, "remote": "mock", "name": "m"})", "ok"},
      {R"({"count": -1, "remote": "mock", "name": "m"})", "invalid value: integer `-1`, expected u64"},
      {R"({"count": 1, b"count": 2, "remote": "mock", "name": "m"})", "duplicate field `count`"},
      {R"({"remote": "mock"})", "data did not match any variant of untagged enum InlineAgentBaseWithFallbacksOrRemote"},
      {R"([1, {"remote": "mock", "name": "m"}])",
       "invalid type: sequence, expected struct InlineAgentBaseWithFallbacksOrRemoteWithCount"},
  });
  const auto member = [](const std::string& source) {
    return value_of<InlineAgentBaseWithFallbacksOrRemoteWithCount>(source);
  };
  // An absent count becomes 1, and the remote fields become a mock path.
  auto remote = member(R"({"remote": "mock", "name": "m"})");
  EXPECT_EQ(remote.count, 1u);
  EXPECT_EQ(std::get<RemotePath>(remote.agent), RemotePath(MockPath{"m"}));
  // A valid base beside a remote path is read as the base; "remote" is ignored.
  EXPECT_EQ(member(with_mock(R"(, "remote": "mock", "name": "m", "count": 3)")).agent.index(), 0u);
}

TEST(Fallbacks, AgentWithFallbacksOwned) {
  // On the owned buffered_take road every agent needs an id, fallbacks included: a fallback
  // without one fails with the InlineAgent text. An output_mode given as a one-key object such as
  // {"tool_call": {}} is accepted.
  const auto read = [](const char* source) { return outcome<InlineAgentWithFallbacks>(source, Road::buffered_take); };
  EXPECT_EQ(read(R"({"id": "a", "upstream": "mock", "output_mode": "instruction", "fallbacks": [{"id": "b", "upstream": "mock", "output_mode": {"tool_call": {}}}]})"), "ok");
  EXPECT_EQ(read(R"({"id": "a", "upstream": "mock", "output_mode": "instruction", "fallbacks": [{"upstream": "mock", "output_mode": "tool_call"}]})"),
            "data did not match any variant of untagged enum InlineAgent");
  EXPECT_EQ(read(R"({"upstream": "mock", "output_mode": "instruction"})"), "data did not match any variant of untagged enum InlineAgent");
  EXPECT_EQ(read("5"), "invalid type: integer `5`, expected struct InlineAgentWithFallbacks");
}

TEST(Fallbacks, ReadStraightFromPython) {
  // Defines a dataclass in the embedded interpreter so that a later case can pass an object with
  // attributes instead of a dict.
  py_exec(R"(
import dataclasses
@dataclasses.dataclass
class RemoteAgent:
    description: str
    upstream: str
    output_mode: str
)");
  // On the Python road a tuple serves as the fallbacks sequence, and an int is refused by the
  // Sequence check. A set and a string are not refused by type but fail on their elements. Keys
  // must be str, a non-Mapping top level is refused, and an object of unsupported type is refused
  // even under an unknown key.
  expect_outcomes<InlineAgentWithFallbacks>(
      {
          {R"({"id": "a", "upstream": "mock", "output_mode": "instruction", "fallbacks": ({"id": "b", "upstream": "mock", "output_mode": "json_schema"},)})", "ok"},
          {R"({"id": "a", "upstream": "mock", "output_mode": "instruction", "fallbacks": 5})",
           "unexpected type: 'int' object is not an instance of 'Sequence'"},
          {R"({"id": "a", "upstream": "mock", "output_mode": "instruction", "fallbacks": {1}})",
           "data did not match any variant of untagged enum InlineAgent"},
          {R"({"id": "a", "upstream": "mock", "output_mode": "instruction", "fallbacks": "ab"})",
           "data did not match any variant of untagged enum InlineAgent"},
          {R"({"id": "a", "upstream": "mock", "output_mode": "instruction", 1: "x"})", "dict keys must have type str"},
          {R"([("id", "a")])", "unexpected type: 'list' object is not an instance of 'Mapping'"},
          {R"({"id": "a", "upstream": "mock", "output_mode": "instruction", "x": object()})", "unsupported type object"},
      },
      Road::python);
  // Remote bases also read from a dataclass instance by its fields. description is required, and
  // None is refused as not a str.
  expect_outcomes<RemoteAgentBaseWithFallbacks>(
      {
          {with_mock(R"(, "description": "d", "fallbacks": None)").c_str(), "ok"},
          {R"(RemoteAgent("d", "mock", "instruction"))", "ok"},
          {with_mock(R"(, "description": "d", "fallbacks": ({"upstream": "mock", "output_mode": "tool_call"},))").c_str(), "ok"},
          {with_mock(R"(, "description": "d", "fallbacks": {"upstream": "mock"})").c_str(),
           "invalid type: map, expected a sequence"},
          {with_mock(R"(, "description": "d", "fallbacks": [{"upstream": "x"}])").c_str(),
           "data did not match any variant of untagged enum InlineAgentBase"},
          {with_mock("").c_str(), "missing field `description`"},
          {with_mock(R"(, "description": None)").c_str(), "unexpected type: 'None' is not an instance of 'str'"},
          {R"({"description": "d", "upstream": "mock"})", "data did not match any variant of untagged enum InlineAgentBase"},
      },
      Road::python);
}

}  // namespace
}  // namespace velmora::agent
