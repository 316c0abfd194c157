// Continuations: the opaque token that carries what an upstream needs to go on with an
// agent's conversation: the agent instance hierarchy and the message history, or the
// upstream's own session (claude_agent_sdk) or thread (codex_sdk). The token is Base64 of the
// record's canonical JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"

namespace velmora::agent {

namespace openrouter {
struct Continuation {
  serialization::OpenrouterUpstream upstream{};
  std::string agent_instance_hierarchy;
  std::vector<completions::message::Message> messages;
};
}  // namespace openrouter

namespace claude_agent_sdk {
struct Continuation {
  serialization::ClaudeAgentSdkUpstream upstream{};
  std::string agent_instance_hierarchy;
  std::string session_id;
};
}  // namespace claude_agent_sdk

namespace codex_sdk {
struct Continuation {
  serialization::CodexSdkUpstream upstream{};
  std::string agent_instance_hierarchy;
  std::string thread_id;
};
}  // namespace codex_sdk

namespace mock {
struct Continuation {
  serialization::MockUpstream upstream{};
  std::string agent_instance_hierarchy;
  std::vector<completions::message::Message> messages;
};
}  // namespace mock

namespace script {
struct Continuation {
  serialization::ScriptUpstream upstream{};
  std::string agent_instance_hierarchy;
  std::vector<completions::message::Message> messages;
};
}  // namespace script

// One form per upstream kind, told apart by its `upstream`.
struct Continuation : std::variant<openrouter::Continuation, claude_agent_sdk::Continuation, codex_sdk::Continuation,
                                   mock::Continuation, script::Continuation> {
  using variant::variant;

  // The record a token carries, or nothing when the token is not the canonical Base64 of one
  // JSON value (whitespace after it allowed) that one of the forms reads.
  static std::optional<Continuation> decode(std::string_view token);
  // Base64 of the canonical JSON text.
  std::string encode() const;

  std::string& agent_instance_hierarchy();
};

}  // namespace velmora::agent

namespace velmora::serialization {

#define VELMORA_CONTINUATION_MODEL(Kind, third)                                                                 \
  template <>                                                                                                   \
  struct Model<agent::Kind::Continuation> {                                                                     \
    using T = agent::Kind::Continuation;                                                                        \
    static constexpr auto description =                                                                         \
        record<T>("Continuation", field("upstream", &T::upstream),                                              \
                  field("agent_instance_hierarchy", &T::agent_instance_hierarchy), field(#third, &T::third)); \
  }

VELMORA_CONTINUATION_MODEL(openrouter, messages);
VELMORA_CONTINUATION_MODEL(claude_agent_sdk, session_id);
VELMORA_CONTINUATION_MODEL(codex_sdk, thread_id);
VELMORA_CONTINUATION_MODEL(mock, messages);
VELMORA_CONTINUATION_MODEL(script, messages);

#undef VELMORA_CONTINUATION_MODEL

template <>
struct Model<agent::Continuation> {
  static constexpr auto description = untagged_union<agent::Continuation>("Continuation");
};

}  // namespace velmora::serialization
