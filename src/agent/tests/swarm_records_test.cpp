// Swarm and profile records read from buffered values and written back to Python.
#include <gtest/gtest.h>

#include "agent/swarm/swarm.hpp"
#include "agent/swarm/task_profile.hpp"
#include "agent/tests/cases.hpp"

namespace velmora::agent {
namespace {

using namespace testing;

constexpr const char* kMember = R"({"upstream": "mock", "output_mode": "instruction"})";

// The result is an agents list holding one mock member followed by rest, so rest must begin with a
// comma.
std::string swarm(const std::string& rest) { return std::string(R"({"agents": [)") + kMember + "]" + rest + "}"; }

TEST(SwarmRecords, WeightsForms) {
  // Weights take either a list of plain numbers or a list of entries, each a dict or a two-element
  // list, but not a mix. 2**64 - 1 still reads as a number, and strings and None are refused.
  expect_outcomes<Weights>({
      {"[]", "ok"},
      {"[0.5, 1, 2**64 - 1]", "ok"},
      {R"([{"weight": 0.5, "invert": None}, [0.25, True]])", "ok"},
      {R"([1, {"weight": 0.5}])", "data did not match any variant of untagged enum Weights"},
      {R"(["0.5"])", "data did not match any variant of untagged enum Weights"},
      {"None", "data did not match any variant of untagged enum Weights"},
  });
  expect_outcomes<WeightsEntry>({
      {R"({"invert": True})", "missing field `weight`"},
      {"[0.5]", "invalid length 1, expected struct WeightsEntry with 2 elements"},
      {R"({"weight": "0.5"})", R"(invalid type: string "0.5", expected a number)"},
      {R"({"weight": 1, "invert": 1})", "invalid type: integer `1`, expected a boolean"},
  });
  // An empty list reads as the first alternative, index 0.
  EXPECT_EQ(value_of<Weights>("[]").index(), 0u);
  // to_entries turns a missing or None invert into false.
  const auto entries = value_of<Weights>(R"([{"weight": 0.5, "invert": True}, {"weight": 0.5}, {"weight": 0.5, "invert": None}])").to_entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].invert);
  EXPECT_FALSE(entries[1].invert || entries[2].invert);
  // Writing keeps the entry form, omits an absent invert and writes numbers as floats. A plain
  // list stays plain: [1, 0.25] writes [1.0, 0.25].
  EXPECT_EQ(written(value_of<Weights>(R"([{"weight": 0.5}, {"weight": 2, "invert": False}])")),
            "[{'weight': 0.5}, {'weight': 2.0, 'invert': False}]");
  EXPECT_EQ(written(value_of<Weights>("[1, 0.25]")), "[1.0, 0.25]");
}

TEST(SwarmRecords, SwarmBaseForms) {
  // A stray key such as note is ignored. Mixed weights, a missing agents field, or a remote member
  // without name fail every alternative.
  expect_outcomes<SwarmBase>({
      {swarm(R"(, "description": "d")").c_str(), "ok"},
      {swarm(R"(, "weights": [1], "note": 5)").c_str(), "ok"},
      {swarm(R"(, "weights": [1, {"weight": 1}])").c_str(), "data did not match any variant of untagged enum SwarmBase"},
      {R"({"description": "d"})", "data did not match any variant of untagged enum SwarmBase"},
      {R"({"agents": [{"remote": "mock"}]})", "data did not match any variant of untagged enum SwarmBase"},
  });
  // Integer keys do not stand in for agents here: {0: []} still misses the field.
  expect_outcomes<RemoteSwarmBase>({
      {R"({"description": "d"})", "missing field `agents`"},
      {R"({"description": "d", "agents": [], b"agents": []})", "duplicate field `agents`"},
      {R"({"description": "d", 0: []})", "missing field `agents`"},
      {R"({"agents": []})", "missing field `description`"},
  });
  // InlineSwarmBase also reads positionally, and needs exactly two elements.
  expect_outcomes<InlineSwarmBase>({
      {R"([[], None])", "ok"},
      {R"([[]])", "invalid length 1, expected struct InlineSwarmBase with 2 elements"},
      {R"({"agents": {}})", "invalid type: map, expected a sequence"},
  });
  // Alternatives are tried in order: a str description reads as index 0, while a non-string
  // description falls to index 1, where the field is not read as a description.
  const auto read = [](const std::string& source) { return value_of<SwarmBase>(source).index(); };
  EXPECT_EQ(read(swarm(R"(, "description": "d")")), 0u);
  EXPECT_EQ(read(swarm(R"(, "description": 5)")), 1u);
}

TEST(SwarmRecords, TaskProfiles) {
  // A dict with no matching fields, such as {"unrelated": 1}, reads as a profile, while text,
  // lists and non-str keys are refused.
  expect_outcomes<TaskProfile>({
      {R"({"remote": "github", "owner": "o", "repository": "r", "commit": "c"})", "ok"},
      {R"({"tasks": [{}, {"remote": "mock", "name": "n"}], "weights": [1, 1]})", "ok"},
      {R"({"unrelated": 1})", "ok"},
      {"'text'", "data did not match any variant of untagged enum TaskProfile"},
      {"[]", "data did not match any variant of untagged enum TaskProfile"},
      {"{True: 1}", "data did not match any variant of untagged enum TaskProfile"},
  });
  expect_outcomes<InlineTasksProfile>({
      {R"({"weights": []})", "missing field `tasks`"},
      {R"([[]])", "invalid length 1, expected struct InlineTasksProfile with 2 elements"},
  });
  // Both an inline tasks profile and an inline swarm: the tasks profile is tried first.
  auto both = value_of<InlineProfile>(swarm(R"(, "tasks": [])"));
  EXPECT_EQ(both.index(), 0u);
  auto profile = value_of<TaskProfile>(
      std::string(R"({"tasks": [{"x": 1}, {"remote": "mock", "name": "n"}, )") + swarm("") + "]}");
  // A task with only unknown fields is written back as {}, and the swarm member gains its default
  // count of 1.
  EXPECT_EQ(written(profile),
            "{'tasks': [{}, {'remote': 'mock', 'name': 'n'}, "
            "{'agents': [{'count': 1, 'upstream': 'mock', 'output_mode': 'instruction'}]}]}");
}

}  // namespace
}  // namespace velmora::agent
