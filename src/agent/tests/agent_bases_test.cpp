// The five agent bases read from buffered values: alone (map and sequence forms), flattened
// beside an `id`, and through the unions that try them; and written back to Python.
#include <gtest/gtest.h>

#include "agent/agent_base.hpp"
#include "agent/tests/cases.hpp"

namespace velmora::agent {
namespace {

using namespace testing;

// A Python expression of a sequence form: the given leading elements, then None up to n.
std::string sequence_of(const std::string& leading, int leading_count, int n) {
  // Builds Python text, not a list: with leading_count 3 and n 10 it yields "[...] + [None] * 7",
  // a ten-element list once evaluated. leading_count must equal the number of elements actually
  // written in leading, or the evaluated length is off by the difference.
  return "[" + leading + "] + [None] * " + std::to_string(n - leading_count);
}

// Each pair is a Python expression and the text its read ends with, "ok" on success. Keys the base
// does not know, such as id and description here, are passed over whatever their type, so id may
// even be a map.
TEST(OpenrouterBase, MapForm) {
  // A variant may be given as a one-key map with None as its value. mcp_servers and laboratories
  // take None while plugins and output_mode refuse it. top_k accepts the whole u64 range up to
  // 2**64 - 1. A bytes key counts as the same field as its text twin, so the duplicate is caught
  // even when the first value is None.
  expect_outcomes<openrouter::AgentBase>({
      {R"({"upstream": "openrouter", "model": "m", "id": {"any": "thing"}, "description": 5})", "ok"},
      {"{}", "missing field `upstream`"},
      {R"({"upstream": "openrouter"})", "missing field `model`"},
      {R"({"upstream": "mock", "model": "m"})", "unknown variant `mock`, expected `openrouter`"},
      {R"({"upstream": {"openrouter": None}, "model": "m"})", "ok"},
      {R"({"upstream": "openrouter", "model": "m", "output_mode": None})",
       "invalid type: unit value, expected string or map"},
      {R"({"upstream": "openrouter", "model": "m", "plugins": None})", "invalid type: unit value, expected a sequence"},
      {R"({"upstream": "openrouter", "model": "m", "mcp_servers": None, "laboratories": None})", "ok"},
      {R"({"upstream": "openrouter", "model": "m", "temperature": "1"})", R"(invalid type: string "1", expected f64)"},
      {R"({"upstream": "openrouter", "model": "m", "top_k": 40.0})", "invalid type: floating point `40.0`, expected u64"},
      {R"({"upstream": "openrouter", "model": "m", "top_k": 2**64 - 1})", "ok"},
      {R"({"upstream": "openrouter", "model": "m", "synthetic_reasoning": 0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"upstream": "openrouter", "model": "m", "stop": ["a", 1]})",
       "data did not match any variant of untagged enum Stop"},
      {R"({"upstream": "openrouter", "model": "m", "logit_bias": {"42": 5.0}})",
       "invalid type: floating point `5.0`, expected i64"},
      {R"({"upstream": "openrouter", "model": "m", "logit_bias": [1]})", "invalid type: sequence, expected a map"},
      {R"({"upstream": "openrouter", "model": "m", "temperature": None, b"temperature": 1})",
       "duplicate field `temperature`"},
      // A failing value ends the read before the missing field is noticed.
      {R"({"upstream": "openrouter", "top_k": -1})", "invalid value: integer `-1`, expected u64"},
      // Integer keys are field positions; 256 to 2^32-1 are not field identifiers.
      {R"({0: "openrouter", 1: "m", 27: 5, 2**40: 5})", "ok"},
      {R"({0: "openrouter", 1: "m", 300: 5})", "invalid type: integer `300`, expected field identifier"},
      {R"({0: "openrouter", 1: "m", -1: 5})", "invalid type: integer `-1`, expected field identifier"},
      {R"("openrouter")", R"(invalid type: string "openrouter", expected struct AgentBase)"},
  });
}

// The sequence form gives the fields by position. The eleven leading elements padded with None to
// 27 read. One element short is reported against the struct's 27 elements, and one over is
// reported as excess elements in the sequence.
TEST(OpenrouterBase, SequenceForm) {
  // Fills positions 0 to 10, with an empty list at position 10; sequence_of supplies the None
  // values for the positions after it.
  const std::string head = R"("openrouter", "m", "instruction", None, None, None, None, None, None, None, [])";
  // A None in third place lands on output_mode, which refuses None just as it does in the map
  // form, while the optional fields after it accept it.
  expect_outcomes<openrouter::AgentBase>({
      {sequence_of(head, 11, 27).c_str(), "ok"},
      {R"(["openrouter", "m"])", "invalid length 3, expected struct AgentBase with 27 elements"},
      {sequence_of(head, 11, 26).c_str(), "invalid length 26, expected struct AgentBase with 27 elements"},
      {sequence_of(head, 11, 28).c_str(), "invalid length 28, expected 27 elements in sequence"},
      {sequence_of(R"("openrouter", "m", None)", 3, 27).c_str(), "invalid type: unit value, expected string or map"},
  });
}

// These are the nested records of the openrouter base. Provider lists check each element's type.
// Reasoning enums list their allowed names in the error. A system prompt reads from a role and
// content map or from a two-element sequence, and its role may only be system or developer.
TEST(OpenrouterBase, ProviderReasoningAndSystemPrompt) {
  expect_outcomes<openrouter::Provider>({
      {R"({"order": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"only": None, b"only": []})", "duplicate field `only`"},
  });
  // effort none with max_tokens 0 is accepted; a float is refused for a u64 field even when it is
  // whole.
  expect_outcomes<openrouter::Reasoning>({
      {R"({"effort": "none", "max_tokens": 0})", "ok"},
      {R"({"effort": "max"})", "unknown variant `max`, expected one of `none`, `minimal`, `low`, `medium`, `high`, `xhigh`"},
      {R"({"max_tokens": 1000.0})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"summary_verbosity": "verbose"})", "unknown variant `verbose`, expected one of `auto`, `concise`, `detailed`"},
  });
  // An empty content string is still accepted; only a missing role or content is refused.
  expect_outcomes<openrouter::SystemPrompt>({
      {R"({"role": "developer", "content": ""})", "ok"},
      {R"(["system", "text"])", "ok"},
      {R"({"role": "user", "content": "c"})", "unknown variant `user`, expected `system` or `developer`"},
      {R"({"role": "system"})", "missing field `content`"},
      {"{}", "missing field `role`"},
      {R"(["system"])", "invalid length 1, expected struct SystemPrompt with 2 elements"},
      {R"(["system", "a", "b"])", "invalid length 3, expected 2 elements in sequence"},
  });
  // The owned reader takes an empty map as the value of a one-key enumeration; the borrowed
  // one refuses it.
  EXPECT_EQ(outcome<openrouter::Reasoning>(R"({"effort": {"high": {}}})", Road::buffered_take), "ok");
  EXPECT_EQ(borrowed_outcome<openrouter::Reasoning>(R"({"effort": {"high": {}}})"), "invalid type: map, expected unit");
}

// Agent keeps id in the same map as the base's fields. There, integer keys no longer name the
// base's fields, so 0 and 1 leave upstream missing, and the sequence form is refused outright.
TEST(OpenrouterBase, FlattenedBesideAnId) {
  // id must be text, and a float key is no field identifier even in the flattened map.
  expect_outcomes<openrouter::Agent>({
      {R"({"id": "i", "upstream": "openrouter", "model": "m", "output_mode": {"json_schema": {}}})", "ok"},
      {R"({"upstream": "openrouter", "model": "m"})", "missing field `id`"},
      {R"({"id": "i"})", "missing field `upstream`"},
      {R"({"id": "i", 0: "openrouter", 1: "m"})", "missing field `upstream`"},
      {R"({"id": "i", b"id": "j", "upstream": "openrouter", "model": "m"})", "duplicate field `id`"},
      {R"({"id": 5, "upstream": "openrouter", "model": "m"})", "invalid type: integer `5`, expected a string"},
      {R"({"id": "i", 1.5: "x"})", "invalid type: floating point `1.5`, expected field identifier"},
      {R"(["i", "openrouter", "m"])", "invalid type: sequence, expected struct Agent"},
  });
  // The flattened openrouter reader accepts a one-key map with an empty map as its value as an
  // enum value, so output_mode becomes json_schema.
  auto agent = value_of<openrouter::Agent>(R"({"id": "i", "upstream": "openrouter", "model": "m", "output_mode": {"json_schema": {}}})");
  EXPECT_EQ(agent.base.output_mode, openrouter::OutputMode::json_schema);
}

// The claude_agent_sdk base requires output_mode and allows only instruction. Unknown keys such as
// top_logprobs are ignored. effort, thinking and plugins check their types, and prefix_content
// must match one of the rich content forms.
TEST(ClaudeAgentSdkBase, Forms) {
  const std::string head = R"("claude_agent_sdk", "m", "instruction")";
  // The record has eleven positions, but ten elements read, so the last one may be left off. Nine
  // elements are too few and twelve are too many.
  expect_outcomes<claude_agent_sdk::AgentBase>({
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction", "top_logprobs": "x"})", "ok"},
      {R"({"upstream": "claude_agent_sdk", "model": "m"})", "missing field `output_mode`"},
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "json_schema"})",
       "unknown variant `json_schema`, expected `instruction`"},
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction", "effort": "minimal"})",
       "unknown variant `minimal`, expected one of `low`, `medium`, `high`, `xhigh`, `max`"},
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction", "thinking": "true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction", "prefix_content": 5})",
       "data did not match any variant of untagged enum RichContent"},
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction", "plugins": None})",
       "invalid type: unit value, expected a sequence"},
      {R"({"upstream": "codex_sdk", "model": "m", "output_mode": "instruction"})",
       "unknown variant `codex_sdk`, expected `claude_agent_sdk`"},
      {sequence_of(head, 3, 10).c_str(), "ok"},
      {sequence_of(head, 3, 9).c_str(), "invalid length 9, expected struct AgentBase with 11 elements"},
      {(sequence_of(head, 3, 10) + " + [[], None]").c_str(), "invalid length 12, expected 11 elements in sequence"},
  });
  // An integer key names `model` in the plain record, not in the flattened one.
  expect_outcomes<claude_agent_sdk::Agent>({
      {R"({b"id": "i", "upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction"})", "ok"},
      {R"({"id": "i", "upstream": "claude_agent_sdk", 1: "m", "output_mode": "instruction"})", "missing field `model`"},
  });
}

// Enums also take a one-key map keyed by variant index. effort has four names, giving indices 0 to
// 3, so index 3 reads and index 4 is refused. A map with two keys is no enum value at all.
// thinking: 5 passes unchecked for this kind.
TEST(CodexSdkBase, Forms) {
  const std::string head = R"("codex_sdk", "m", "instruction")";
  // In the plain record, integer keys 0 to 2 name upstream, model and output_mode.
  expect_outcomes<codex_sdk::AgentBase>({
      {R"({"upstream": "codex_sdk", "model": "m", "output_mode": "instruction", "effort": "medium", "thinking": 5})", "ok"},
      {R"({"upstream": "codex_sdk", "model": "m", "output_mode": "instruction", "effort": "xhigh"})",
       "unknown variant `xhigh`, expected one of `minimal`, `low`, `medium`, `high`"},
      {R"({"upstream": "codex_sdk", "model": "m", "output_mode": "instruction", "effort": {3: None}})", "ok"},
      {R"({"upstream": "codex_sdk", "model": "m", "output_mode": "instruction", "effort": {4: None}})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"upstream": 0, "model": "m", "output_mode": "instruction"})",
       "invalid type: integer `0`, expected string or map"},
      {R"({"upstream": {0: None}, "model": "m", "output_mode": {0: None}})", "ok"},
      {R"({"upstream": {"codex_sdk": None, "x": None}, "model": "m", "output_mode": "instruction"})",
       "invalid value: map, expected map with a single key"},
      {R"({0: "codex_sdk", 1: "m", 2: "instruction"})", "ok"},
      {sequence_of(head, 3, 9).c_str(), "ok"},
      {sequence_of(head, 3, 8).c_str(), "invalid length 8, expected struct AgentBase with 10 elements"},
      {(sequence_of(head, 3, 9) + " + [[], None]").c_str(), "invalid length 11, expected 10 elements in sequence"},
  });
  // Flattened, integer keys name nothing, so upstream stays missing. When id is absent, the
  // missing id is what is reported rather than model's wrong type.
  expect_outcomes<codex_sdk::Agent>({
      {R"({"id": "i", 0: "codex_sdk", 1: "m", 2: "instruction"})", "missing field `upstream`"},
      {R"({"id": "i", "upstream": {"codex_sdk": {}}, "model": "m", "output_mode": "instruction"})", "ok"},
      {R"({"upstream": "codex_sdk", "model": 5})", "missing field `id`"},
  });
}

// The mock base checks no model, so a model of 5 is ignored. error_probability is a u8: 255 reads
// and 256 does not. In each scripted call, tool_calls may be omitted but may not be None.
TEST(MockBase, FormsAndScriptedCalls) {
  expect_outcomes<mock::AgentBase>({
      {R"({"upstream": "mock", "output_mode": "tool_call", "model": 5})", "ok"},
      {R"({"upstream": "mock"})", "missing field `output_mode`"},
      {R"({"upstream": "mock", "output_mode": "instruction", "top_logprobs": 2.0})",
       "invalid type: floating point `2.0`, expected u64"},
      {R"({"upstream": "mock", "output_mode": "instruction", "error_probability": 255})", "ok"},
      {R"({"upstream": "mock", "output_mode": "instruction", "error_probability": 256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"upstream": "mock", "output_mode": "instruction", "calls": [{"content": "hi"}]})", "ok"},
      {R"({"upstream": "mock", "output_mode": "instruction", "calls": [{"tool_calls": None, "content": "hi"}]})",
       "invalid type: unit value, expected a sequence"},
      {R"(["mock", "instruction", None, None, None, None, None])", "ok"},
      {R"(["mock", "instruction", None])", "invalid length 5, expected struct AgentBase with 9 elements"},
      {R"(["mock", "instruction"])", "invalid length 2, expected struct AgentBase with 9 elements"},
      {R"(["mock", "instruction"] + [None] * 5 + [[], None, None])", "invalid length 10, expected 9 elements in sequence"},
  });
  // A call's sequence form puts tool_calls before content. That is why a lone "hi" is refused as a
  // non-sequence. content is required in either form.
  expect_outcomes<mock::Call>({
      {R"({"content": "x", "tool_calls": [{"name": "f", "arguments": "{}"}]})", "ok"},
      {R"([[], "hi"])", "ok"},
      {R"(["hi"])", R"(invalid type: string "hi", expected a sequence)"},
      {"[]", "invalid length 1, expected struct Call with 2 elements"},
      {R"({"tool_calls": []})", "missing field `content`"},
      {R"("x")", R"(invalid type: string "x", expected struct Call)"},
  });
  // A tool call's arguments must be text, not a map. Both name and arguments are required, in
  // either form.
  expect_outcomes<mock::CallToolCall>({
      {R"({"name": "f", "arguments": {}})", "invalid type: map, expected a string"},
      {"{}", "missing field `name`"},
      {R"({"name": "f"})", "missing field `arguments`"},
      {"[]", "invalid length 0, expected struct CallToolCall with 2 elements"},
      {R"(["f", "a", "b"])", "invalid length 3, expected 2 elements in sequence"},
  });
  // Flattened beside an id the base claims its entries and reads them as owned values.
  expect_outcomes<mock::Agent>({
      {R"({"id": "i", "upstream": {"mock": {}}, "output_mode": "instruction"})", "ok"},
      {R"({"upstream": 5})", "missing field `id`"},
  });
}

// The script base's type tag sits in the same map as the base's own fields. It reads as the text
// python or as variant index 0, the only index, and it matches case-sensitively. python must be
// text, and this base has no sequence form.
TEST(ScriptBase, FlattenedScriptTag) {
  expect_outcomes<script::AgentBase>({
      {R"({"python": "p", "upstream": "script", "type": "python", "output_mode": "instruction", "model": 1})", "ok"},
      {R"({"upstream": "script", "output_mode": "instruction", "python": "p"})", "missing field `type`"},
      {R"({"upstream": "script", "output_mode": "instruction", "type": "Python", "python": "p"})",
       "unknown variant `Python`, expected `python`"},
      {R"({"upstream": "script", "output_mode": "instruction", "type": 0, 0: "p"})", "ok"},
      {R"({"upstream": "script", "output_mode": "instruction", "type": 1, "python": "p"})",
       "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {R"({"upstream": "script", "output_mode": "instruction", "type": "python", b"type": "python", "python": "p"})",
       "duplicate field `type`"},
      {R"({"upstream": "script", "output_mode": "instruction", "type": "python", "python": None})",
       "invalid type: unit value, expected a string"},
      {R"({"upstream": "script", "output_mode": "instruction", "type": "python"})", "missing field `python`"},
      // The tag is looked for only once the base's own fields are settled.
      {R"({"upstream": "script", "python": "p"})", "missing field `output_mode`"},
      {R"({"upstream": "script", "output_mode": "instruction", "type": "python", "python": "p", "plugins": None})",
       "invalid type: unit value, expected a sequence"},
      {R"(["script", "instruction", "python", "p"])", "invalid type: sequence, expected struct AgentBase"},
  });
  // Flattened beside an id the base reads the entries in place (borrowed): an empty map is
  // no enumeration value there, unlike in the bases that claim their entries.
  expect_outcomes<script::Agent>({
      {R"({"id": "i", "upstream": "script", "output_mode": "instruction", "type": "python", "python": "p"})", "ok"},
      {R"({"id": "i", "upstream": {"script": {}}, "output_mode": "instruction", "type": "python", "python": "p"})",
       "invalid type: map, expected unit"},
  });
}

// The AgentBase union tries the remote form first, which needs a text description, and then the
// inline form. Input that fails both gives one text naming the union rather than the error of
// either alternative.
TEST(AgentUnions, TryOrderAndTexts) {
  expect_outcomes<AgentBase>({
      {R"({"description": "d", "upstream": "mock", "output_mode": "instruction"})", "ok"},
      {R"({"description": "d"})", "data did not match any variant of untagged enum AgentBase"},
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "json_schema"})",
       "data did not match any variant of untagged enum AgentBase"},
      {R"({"upstream": "unknown", "model": "m", "output_mode": "instruction"})",
       "data did not match any variant of untagged enum AgentBase"},
      {R"(["mock", "instruction", None, None, None, None, None])", "ok"},
  });
  // InlineAgent needs an id, so a base given alone matches none of its alternatives.
  expect_outcomes<InlineAgent>({
      {R"({"id": "i", "upstream": "script", "output_mode": "instruction", "type": "python", "python": "p"})", "ok"},
      {R"({"upstream": "mock", "output_mode": "instruction"})", "data did not match any variant of untagged enum InlineAgent"},
  });
  // A description that is no text leaves the map to the inline base, which ignores it.
  const auto read = [](const char* source) { return value_of<AgentBase>(source).index(); };
  // Index 0 is the remote form, which is chosen when the description is text.
  EXPECT_EQ(read(R"({"description": "d", "upstream": "mock", "output_mode": "instruction"})"), 0u);
  EXPECT_EQ(read(R"({"description": None, "upstream": "mock", "output_mode": "instruction"})"), 1u);
  // The duplicate description makes the remote form fail, so the inline form, which ignores
  // description, takes the map instead.
  EXPECT_EQ(read(R"({"description": "d", b"description": "e", "upstream": "mock", "output_mode": "instruction"})"), 1u);
  // Integer keys kept by the remote base keep their meaning for the base it reads.
  auto remote = value_of<AgentBase>(R"({0: "codex_sdk", "description": "d", 1: "m", 2: "instruction"})");
  ASSERT_EQ(remote.index(), 0u);
  // The carried base is at index 2, the alternative that the codex_sdk upstream selects.
  EXPECT_EQ(std::get<RemoteAgentBase>(remote).base.index(), 2u);
}

}  // namespace
}  // namespace velmora::agent
