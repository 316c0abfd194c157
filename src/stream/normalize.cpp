/*
 * Overwrites the values that change from run to run in unary agent completions, vector
 * completions, function executions and profile computations, and sorts their unordered lists into
 * one order, so two runs' snapshots compare equal. Vector completions normalise each nested agent
 * completion, then sort, renumber and remap votes. Function executions recurse into every task
 * before sorting the tasks. Both sorts go through sort_by_cached_key, which computes each key
 * once, so a serialising key costs one serialisation per item.
 */
#include "stream/normalize.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "agent/continuation.hpp"
#include "serialization/canonical_form.hpp"

namespace velmora::stream {

namespace ac = agent::completions;
namespace vc = vector::completions;
namespace fe = functions::executions;
namespace fp = functions::profiles;

namespace {

// Orders `items` by a key computed once per item; equal keys keep their order, as the
// position breaks ties (texts compare byte by byte as unsigned bytes).
template <class T, class KeyOf>
void sort_by_cached_key(std::vector<T>& items, KeyOf key_of) {
  // With fewer than two items the order is already final, so no key is computed.
  if (items.size() < 2) return;
  using Key = decltype(key_of(items.front()));
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(items.size());
  // Each key is paired with its original position, so sorting the pairs is stable although
  // std::sort is not: keys "b","a","b" at 0,1,2 sort to (a,1),(b,0),(b,2).
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key_of(items[i]), i);
  std::sort(keys.begin(), keys.end());
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Every position appears once in keys, so each element is moved out exactly once before items is
  // replaced.
  for (auto& key : keys) sorted.push_back(std::move(items[key.second]));
  items = std::move(sorted);
}

// Task order: path (a prefix first), then swiss round, pool and split (absent first), then
// the task's index within its function. A vector-completion task has no swiss fields.
using TaskKey = std::tuple<std::vector<std::uint64_t>, std::optional<std::uint64_t>, std::optional<std::uint64_t>,
                           std::optional<std::uint64_t>, std::uint64_t>;

// The tuple compares field by field; a shorter path that is a prefix sorts first ([1] before
// [1,0]), and an absent swiss value sorts before any present one.
TaskKey task_key(const fe::Task& task) {
  if (const auto* execution = std::get_if<fe::FunctionExecutionTask>(&task)) {
    return {execution->task_path, execution->swiss_round, execution->swiss_pool_index, execution->split_index,
            execution->task_index};
  }
  // A task that is not an execution task is taken as a vector-completion task, the variant's only
  // other alternative.
  const auto& vector = std::get<fe::VectorCompletionTask>(task);
  return {vector.task_path, std::nullopt, std::nullopt, std::nullopt, vector.task_index};
}

}  // namespace

void normalize_for_tests(ac::AgentCompletion& completion) {
  completion.id.clear();
  completion.agent_instance_hierarchy.clear();
  completion.created = 0;
  normalize_usage_for_tests(completion.usage);
  for (ac::ResponseMessage& message : completion.messages) {
    if (auto* assistant = std::get_if<ac::AssistantResponse>(&message)) {
      assistant->upstream_id.clear();
      assistant->created = 0;
      normalize_usage_for_tests(assistant->usage);
    }
  }
  if (completion.continuation) {
    // A continuation that fails to decode is left untouched; one that decodes is written back
    // re-encoded.
    if (std::optional<agent::Continuation> decoded = agent::Continuation::decode(*completion.continuation)) {
      decoded->agent_instance_hierarchy().clear();
      *completion.continuation = decoded->encode();
    }
  }
}

void normalize_for_tests(vc::VectorCompletion& completion) {
  completion.id.clear();
  completion.created = 0;
  normalize_usage_for_tests(completion.usage);
  for (vc::VectorCompletionEntry& entry : completion.completions) normalize_for_tests(entry.completion);
  // Votes with equal flat_swarm_index keep their relative order; only completion_index is changed
  // later, so this order stays.
  std::stable_sort(completion.votes.begin(), completion.votes.end(),
                   [](const auto& a, const auto& b) { return a.flat_swarm_index < b.flat_swarm_index; });
  // The entry's own fields are not part of its text: only what the agent produced orders it.
  sort_by_cached_key(completion.completions, [](const vc::VectorCompletionEntry& entry) {
    std::string text;
    serialization::write_canonical(text, entry.completion);
    return text;
  });
  // Maps each entry's old index to its new position; if two entries share an old index, the later
  // position overwrites the earlier one.
  std::unordered_map<std::uint64_t, std::uint64_t> renumbered;
  renumbered.reserve(completion.completions.size());
  for (std::size_t i = 0; i < completion.completions.size(); ++i) {
    renumbered.insert_or_assign(completion.completions[i].index, i);
    completion.completions[i].index = i;
  }
  for (serialization::Vote& vote : completion.votes) {
    // A vote with no completion_index, or one naming an index no entry had, is left as it is.
    if (!vote.completion_index) continue;
    if (auto found = renumbered.find(*vote.completion_index); found != renumbered.end()) {
      vote.completion_index = found->second;
    }
  }
}

void normalize_for_tests(fe::FunctionExecution& execution) {
  execution.id.clear();
  execution.created = 0;
  normalize_usage_for_tests(execution.usage);
  for (fe::Task& task : execution.tasks) {
    std::visit(
        [](auto& entry) {
          // An empty path gives index 0; path [2,5] gives index 5.
          entry.index = entry.task_path.empty() ? 0 : entry.task_path.back();
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(entry)>, fe::FunctionExecutionTask>) {
            normalize_for_tests(entry.execution);
          } else {
            normalize_for_tests(entry.vector_completion);
          }
        },
        static_cast<std::variant<fe::FunctionExecutionTask, fe::VectorCompletionTask>&>(task));
  }
  // Sorting comes last, after every nested record has been normalised.
  sort_by_cached_key(execution.tasks, task_key);
}

void normalize_for_tests(fp::FunctionProfileComputation& computation) {
  normalize_usage_for_tests(computation.usage);
}

}  // namespace velmora::stream
