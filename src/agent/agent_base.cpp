/*
 * Turns an agent configuration into a validated agent: the held kind is normalised, checked and
 * given an id, then wrapped as the InlineAgent alternative with the same index. `validate_any`
 * builds one `validate_kind` instance per alternative and dispatches on `index()`.
 * `validate_agent_core` applies this to the inline part of either `AgentBase` form, keeping a
 * remote description and returning the first error text.
 */
#include "agent/agent_base.hpp"

#include <utility>

namespace velmora::agent {

namespace {

using Validated = Result<InlineAgent, std::string>;

// Normalise, check, identify: base kind I becomes agent record I.
template <std::size_t I>
Validated validate_kind(InlineAgentBase& base) {
  // Mutates the base in place; the id is computed from the normalised fields that passed
  // validation.
  auto& kind = std::get<I>(base);
  kind.normalize();
  if (auto error = kind.validate()) return Err{std::move(*error)};
  std::string id = kind.compute_id();
  using Record = std::variant_alternative_t<I, InlineAgent::variant>;
  // `Record` is the InlineAgent alternative at the same index, built from the id and the kind;
  // this relies on both variants listing the kinds in the same order.
  return InlineAgent(std::in_place_index<I>, Record{std::move(id), std::move(kind)});
}

template <std::size_t... I>
Validated validate_any(InlineAgentBase& base, std::index_sequence<I...>) {
  // The table is built once, and `index()` picks the entry for the kind being held.
  static constexpr Validated (*kSteps[])(InlineAgentBase&) = {&validate_kind<I>...};
  return kSteps[base.index()](base);
}

}  // namespace

const std::string& InlineAgent::id() const {
  // Returns a reference into the held record, valid only while this agent lives.
  return std::visit([](const auto& agent) -> const std::string& { return agent.id; }, static_cast<const variant&>(*this));
}

Result<InlineAgent, std::string> validate_base(InlineAgentBase base) {
  return validate_any(base, std::make_index_sequence<std::variant_size_v<InlineAgentBase::variant>>{});
}

Result<Agent, std::string> validate_agent_core(AgentBase base) {
  if (auto* remote = std::get_if<RemoteAgentBase>(&base)) {
    auto agent = validate_base(std::move(remote->base));
    // An error in the inline part is returned as is, and the description is dropped with it.
    if (!agent) return agent.take_error();
    return Agent(RemoteAgent{std::move(remote->description), std::move(agent).value()});
  }
  // Reached only when `base` holds an `InlineAgentBase`, so `get` finds it.
  auto agent = validate_base(std::move(std::get<InlineAgentBase>(base)));
  if (!agent) return agent.take_error();
  return Agent(std::move(agent).value());
}

}  // namespace velmora::agent
