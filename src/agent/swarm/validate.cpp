/*
 * Validates a swarm. A remote swarm's description is split off, and the inline part goes to
 * validate_inline. There the weights are checked and each counted member is validated with its
 * fallbacks, either inline or as a remote path resolved through a table. Members with equal full
 * ids are merged in a table of Merged entries that carries their counts, weighted sums and invert
 * flags. That table is range-checked, sorted by full id, hashed into the swarm identifier, and
 * turned into agents with one averaged weight each.
 */
#include "agent/swarm/validate.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <velmora/encoding/identifier.hpp>

#include "agent/first_repeated.hpp"

namespace velmora::agent {

namespace {

using decimal::checked_add;
using decimal::checked_div;
using decimal::checked_mul;

// The cap on the summed counts. The sum is kept in 128 bits, so adding many 64-bit counts cannot
// wrap before this check.
constexpr unsigned __int128 kMaxTotal = 128;

// One entry of the merge table.
struct Merged {
  // Primary id followed by each fallback id, the key that members merge on.
  std::string full_id;
  ValidatedMember member;
  // The sum of the merged members' counts, in 128 bits like the total.
  unsigned __int128 count = 0;
  // The sum of weight times count over the merged members; dividing it by count later gives the
  // member's weight.
  Decimal weight_sum;
  // Every member merged into one entry must carry the same flag.
  bool invert = false;
};

// Rejects a fallback whose id equals the primary's, then any id repeated among the fallbacks,
// reporting the first found.
std::optional<std::string> check_fallback_ids(const InlineAgentWithFallbacks& agent) {
  if (!agent.fallbacks) return std::nullopt;
  const std::string& primary = agent.agent.id();
  const std::vector<InlineAgent>& fallbacks = *agent.fallbacks;
  for (const InlineAgent& fallback : fallbacks) {
    if (fallback.id() == primary) return "Agent cannot have identical primary and fallback IDs: " + primary;
  }
  const std::size_t repeated = first_repeated(
      fallbacks.size(), [&](std::size_t i, ItemHash& h) { h.text(fallbacks[i].id()); },
      [&](std::size_t i, std::size_t j) { return fallbacks[i].id() == fallbacks[j].id(); });
  if (repeated < fallbacks.size()) return "Agent cannot have duplicate fallback IDs: " + fallbacks[repeated].id();
  return std::nullopt;
}

// A remote member's agent: the table's entry under the path's text form, provided the entry
// names the same path. The text form has no escaping ("/" may stand inside a field), so two
// paths can share a text; comparing the paths keeps a member from borrowing another's agent.
Result<ValidatedMember, std::string> resolve_remote(const RemotePath& path, const RemoteAgents* table) {
  const std::string key = path.to_string();
  if (!table) return Err{"remote agent reference '" + key + "' but no agents hashmap provided"};
  auto found = table->find(key);
  // The table maps a text form to an agent base with fallbacks paired with its path; the stored
  // path must equal the requested one.
  if (found == table->end() || !(found->second.second == path)) {
    return Err{"remote agent '" + key + "' not found in agents hashmap"};
  }
  // A copy is taken because the table is const, so one entry can serve several members.
  RemoteAgentBaseWithFallbacks remote = found->second.first;
  auto agent = validate_with_fallbacks(std::move(remote.base));
  if (!agent) return agent.take_error();
  return ValidatedMember{std::move(agent).value(), std::move(remote.description)};
}

Result<ValidatedMember, std::string> validate_member(InlineAgentBaseWithFallbacksOrRemote member,
                                                     const RemoteAgents* table) {
  if (const auto* path = std::get_if<RemotePath>(&member)) return resolve_remote(*path, table);
  auto agent = validate_with_fallbacks(std::get<InlineAgentBaseWithFallbacks>(std::move(member)));
  if (!agent) return agent.take_error();
  return ValidatedMember{std::move(agent).value(), std::nullopt};
}

// XXH3-128 over each member's full id and merged count (8 bytes, little-endian), in order.
std::string swarm_identifier(const std::vector<Merged>& members) {
  encoding::Xxh3Hasher hasher;
  for (const Merged& merged : members) {
    hasher.update(merged.full_id);
    char count[8];
    // The merged count is at most 128 once the total check has passed, so narrowing it to 64 bits
    // keeps its value; for example, 3 is encoded as bytes 03 00 00 00 00 00 00 00.
    auto value = static_cast<std::uint64_t>(merged.count);
    for (char& byte : count) {
      byte = static_cast<char>(value & 0xFF);
      value >>= 8;
    }
    hasher.update(std::string_view(count, sizeof count));
  }
  return hasher.identifier();
}

struct SwarmParts {
  std::string id;
  std::vector<AgentWithFallbacksWithCount> agents;
  Weights weights;
};

Result<SwarmParts, std::string> validate_inline(InlineSwarmBase swarm, const RemoteAgents* table) {
  const std::size_t n = swarm.agents.size();
  std::vector<WeightEntry> entries;
  if (swarm.weights) {
    // The weights must match the number of agents as given, counting those whose count is zero.
    if (swarm.weights->size() != n) {
      return Err{"weights length (" + std::to_string(swarm.weights->size()) + ") does not match agents length (" +
                 std::to_string(n) + ")"};
    }
    entries = swarm.weights->to_entries();
  } else {
    // With no weights, each member weighs one and is not inverted.
    entries.assign(n, WeightEntry{Decimal::one(), false});
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Decimal& weight = entries[i].weight;
    if (weight < Decimal::zero() || weight > Decimal::one()) {
      return Err{"weight at index " + std::to_string(i) + " must be between 0 and 1, got " + weight.to_string()};
    }
  }
  if (std::none_of(entries.begin(), entries.end(), [](const WeightEntry& e) { return e.weight > Decimal::zero(); })) {
    return Err{std::string("weights must have at least one positive value")};
  }

  std::vector<Merged> merged;
  serialization::OrderedMap<std::size_t> positions;  // full id → index in `merged`
  unsigned __int128 total = 0;
  bool beyond_range = false;  // a count too large for the arithmetic: the total check fails
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t count = swarm.agents[i].count;
    // A member with count zero is skipped entirely: it is not validated, not resolved and not
    // merged.
    if (count == 0) continue;
    auto member = validate_member(std::move(swarm.agents[i].agent), table);
    if (!member) return member.take_error();
    if (auto error = check_fallback_ids(member->agent)) return Err{std::move(*error)};
    // The full id joins the ids with no separator, so members merge only when the primary and all
    // fallbacks match in order.
    std::string full_id = member->full_id();
    const WeightEntry& entry = entries[i];
    // This is the member's weighted share; for example, weight 0.5 with count 4 gives 2.
    const decimal::Checked share = checked_mul(entry.weight, Decimal::from_u64(count));
    // A failed product is only recorded here. It surfaces after the loop as the total-range error,
    // not as its own message.
    beyond_range |= !share;
    // Merging adds shares and counts. For example, A with weight 0.5 and count 2, plus A with
    // weight 1 and count 2, gives a weight_sum of 3 and a count of 4, so its final weight is 0.75.
    if (const std::size_t* at = positions.find(full_id)) {
      Merged& existing = merged[*at];
      if (existing.invert != entry.invert) {
        return Err{"conflicting invert flags for merged agent with full_id: " + full_id};
      }
      const decimal::Checked sum = checked_add(existing.weight_sum, share.value());
      beyond_range |= !sum;
      existing.weight_sum = sum.value();
      existing.count += count;
    } else {
      positions.set(full_id, merged.size());
      merged.push_back(Merged{std::move(full_id), std::move(member).value(), count, share.value(), entry.invert});
    }
    total += count;
  }
  // Overflow, an empty swarm after zero counts are skipped, and a total above 128 all give the
  // same error.
  if (beyond_range || total < 1 || total > kMaxTotal) {
    return Err{std::string("`swarm.agents` must contain between 1 and 128 total LLMs")};
  }
  // Full ids are unique after merging, so this order is total and the identifier does not depend
  // on input order.
  std::stable_sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) { return a.full_id < b.full_id; });

  SwarmParts out;
  out.id = swarm_identifier(merged);
  out.agents.reserve(merged.size());
  std::vector<WeightsEntry> weights;
  weights.reserve(merged.size());
  for (Merged& m : merged) {
    const auto count = static_cast<std::uint64_t>(m.count);
    // Count is at least one because zero-count members never enter the table.
    const decimal::Checked weight = checked_div(m.weight_sum, Decimal::from_u64(count));
    // Invert is written as true or left absent, never as false.
    weights.push_back(WeightsEntry{weight.value(), m.invert ? std::optional<bool>(true) : std::nullopt});
    // A member resolved from a remote path keeps its description and becomes a RemoteAgent; an
    // inline member becomes a plain agent.
    Agent agent = m.member.description
                      ? Agent(RemoteAgent{std::move(*m.member.description), std::move(m.member.agent.agent)})
                      : Agent(std::move(m.member.agent.agent));
    out.agents.push_back(AgentWithFallbacksWithCount{count, std::move(agent), std::move(m.member.agent.fallbacks)});
  }
  out.weights = Weights(std::move(weights));
  return out;
}

}  // namespace

std::string ValidatedMember::full_id() const {
  std::string id = agent.agent.id();
  if (agent.fallbacks) {
    for (const InlineAgent& fallback : *agent.fallbacks) id += fallback.id();
  }
  return id;
}

// The primary is validated first, then each fallback in order, and the first error is returned. An
// empty fallback list comes out absent.
Result<InlineAgentWithFallbacks, std::string> validate_with_fallbacks(InlineAgentBaseWithFallbacks agent) {
  auto primary = validate_base(std::move(agent.base));
  if (!primary) return primary.take_error();
  InlineAgentWithFallbacks out{std::move(primary).value(), std::nullopt};
  if (agent.fallbacks && !agent.fallbacks->empty()) {
    std::vector<InlineAgent> fallbacks;
    fallbacks.reserve(agent.fallbacks->size());
    for (InlineAgentBase& fallback : *agent.fallbacks) {
      auto validated = validate_base(std::move(fallback));
      if (!validated) return validated.take_error();
      fallbacks.push_back(std::move(validated).value());
    }
    out.fallbacks = std::move(fallbacks);
  }
  return out;
}

Result<Swarm, std::string> validate_swarm_core(SwarmBase swarm, const RemoteAgents* remote_agents) {
  std::optional<std::string> description;
  // Exactly one of the two alternatives is held, so inline_swarm points into the variant either
  // way before it is moved from.
  InlineSwarmBase* inline_swarm = std::get_if<InlineSwarmBase>(&swarm);
  if (auto* remote = std::get_if<RemoteSwarmBase>(&swarm)) {
    description = std::move(remote->description);
    inline_swarm = &remote->swarm;
  }
  auto parts = validate_inline(std::move(*inline_swarm), remote_agents);
  if (!parts) return parts.take_error();
  return Swarm{std::move(description), std::move(parts->id), std::move(parts->agents), std::move(parts->weights)};
}

}  // namespace velmora::agent
