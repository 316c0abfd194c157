// The canonical text of each agent kind, pinned for the examples of the identifier, and the
// identifier recomputed from that text with the hash library itself and a base-62 of our own.
#include <gtest/gtest.h>

#include <string>

#include <xxhash.h>

#include "agent/agent_base.hpp"
#include "agent/tests/cases.hpp"
#include "serialization/canonical_form.hpp"

namespace velmora::agent {
namespace {

using namespace testing;

// Writes XXH3's 128-bit hash in base 62 as exactly 22 digits, most significant first and padded
// with '0'. Since 62^22 exceeds 2^128, 22 digits are always enough. For a hash of 63, the last two
// digits are "11" and the other 20 stay '0'.
std::string base62_of_xxh3(const std::string& text) {
  const XXH128_hash_t hash = XXH3_128bits(text.data(), text.size());
  // The high half goes first, so the digits read as one 128-bit number.
  unsigned __int128 value = (static_cast<unsigned __int128>(hash.high64) << 64) | hash.low64;
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out(22, '0');
  for (int i = 21; i >= 0 && value != 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[static_cast<int>(value % 62)];
    value /= 62;
  }
  return out;
}

struct Pin {
  const char* agent;      // a Python expression of an inline base
  const char* canonical;  // its text once normalised
};

// Each pin shows what normalisation does. temperature 1.0 and the zero logit bias are dropped.
// output_mode instruction is filled in. stop and provider order lose duplicates, and plugin names
// are lowercased. mcp_servers gain their authorization and are ordered by url, and text parts are
// joined. The script's type comes before python, and é is written as raw UTF-8 rather than
// escaped.
TEST(CanonicalText, EachKindPinned) {
  const Pin pins[] = {
      {R"({"upstream": "openrouter", "model": "m", "temperature": 1.0, "top_p": 0.5, "stop": ["b", "a", "b"],
           "logit_bias": {"50": 0, "7": -5, "10": 3}})",
       R"({"upstream":"openrouter","model":"m","output_mode":"instruction","logit_bias":{"10":3,"7":-5},"stop":["a","b"],"top_p":0.5})"},
      {R"({"upstream": "openrouter", "model": "m", "output_mode": "json_schema", "synthetic_reasoning": True,
           "top_logprobs": 5, "mcp_servers": [{"url": "b"}, {"url": "a", "authorization": True}],
           "plugins": [{"owner": "O", "name": "N", "version": "v1"}],
           "provider": {"allow_fallbacks": False, "order": ["x", "y", "x"], "quantizations": ["fp8", "int4"]},
           "reasoning": {"effort": "high"}, "verbosity": "high"})",
       R"({"upstream":"openrouter","model":"m","output_mode":"json_schema","synthetic_reasoning":true,"top_logprobs":5,)"
       R"("mcp_servers":[{"url":"a","authorization":true},{"url":"b","authorization":false}],)"
       R"("plugins":[{"owner":"o","name":"n","version":"v1"}],)"
       R"("provider":{"allow_fallbacks":false,"order":["x","y"],"quantizations":["int4","fp8"]},)"
       R"("reasoning":{"enabled":true,"effort":"high"},"verbosity":"high"})"},
      {R"({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction", "thinking": False,
           "system_prompt": "s", "prefix_content": [{"type": "text", "text": "a"}, {"type": "text", "text": "b"}]})",
       R"({"upstream":"claude_agent_sdk","model":"m","output_mode":"instruction","thinking":false,"system_prompt":"s","prefix_content":"ab"})"},
      {R"({"upstream": "codex_sdk", "model": "m", "output_mode": "instruction", "web_search_enabled": True,
           "laboratories": [{"image": ["r.io", "n", "t"], "env": [["A", "1"]]}]})",
       R"({"upstream":"codex_sdk","model":"m","output_mode":"instruction","web_search_enabled":true,)"
       R"("laboratories":[{"image":{"registry":"r.io","name":"n","tag":"t"},"env":[["A","1"]]}]})"},
      {R"({"upstream": "mock", "output_mode": "tool_call", "error_probability": 200, "calls": []})",
       R"({"upstream":"mock","output_mode":"tool_call","error_probability":200,"calls":[]})"},
      {R"({"upstream": "script", "output_mode": "instruction", "python": "print(\"\u00e9\")\n", "type": "python"})",
       "{\"upstream\":\"script\",\"output_mode\":\"instruction\",\"type\":\"python\",\"python\":\"print(\\\"\xC3\xA9\\\")\\n\"}"},
  };
  for (const Pin& pin : pins) {
    // normalize has to run before both the write and compute_id, because the pins are texts of the
    // normalised base and the id is checked against the hash of that text.
    InlineAgentBase base = value_of<InlineAgentBase>(pin.agent);
    std::string text, id;
    std::visit(
        [&](auto& kind) {
          kind.normalize();
          serialization::write_canonical(text, kind);
          id = kind.compute_id();
        },
        static_cast<InlineAgentBase::variant&>(base));
    // The source expression is printed on failure to tell the pins apart.
    EXPECT_EQ(text, pin.canonical) << pin.agent;
    EXPECT_EQ(id, base62_of_xxh3(pin.canonical)) << pin.agent;
  }
}

}  // namespace
}  // namespace velmora::agent
