#include "stream/merge.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "python/fault.hpp"
#include "python/work.hpp"

namespace velmora::stream {

namespace ac = agent::completions;
namespace msg = agent::completions::message;
namespace vc = vector::completions;
namespace fe = functions::executions;
namespace fp = functions::profiles;
using serialization::Decimal;

namespace {

void add_cost(Decimal& a, const Decimal& b) {
  const decimal::Checked sum = decimal::checked_add(a, b);
  if (!sum) raise_fault(std::string(sum.fault_text()));
  a = sum.value();
}

// Optional counts: both present add up (wrapping), a missing one takes b's, b missing keeps a's.
void add_count(std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
  if (!b) return;
  if (a) {
    *a += *b;
  } else {
    a = b;
  }
}

void push_details(ac::PromptTokensDetails& a, const ac::PromptTokensDetails& b) {
  add_count(a.audio_tokens, b.audio_tokens);
  add_count(a.cached_tokens, b.cached_tokens);
  add_count(a.cache_write_tokens, b.cache_write_tokens);
  add_count(a.video_tokens, b.video_tokens);
}

void push_details(ac::CompletionTokensDetails& a, const ac::CompletionTokensDetails& b) {
  add_count(a.accepted_prediction_tokens, b.accepted_prediction_tokens);
  add_count(a.audio_tokens, b.audio_tokens);
  add_count(a.reasoning_tokens, b.reasoning_tokens);
  add_count(a.rejected_prediction_tokens, b.rejected_prediction_tokens);
}

void push_details(ac::CostDetails& a, const ac::CostDetails& b) {
  add_cost(a.upstream_inference_cost, b.upstream_inference_cost);
  add_cost(a.upstream_upstream_inference_cost, b.upstream_upstream_inference_cost);
}

// An optional record: b missing keeps a's, a missing takes a copy of b's, both merge.
template <class T, class Merge>
void take_or_merge(std::optional<T>& a, const std::optional<T>& b, Merge&& merge) {
  if (!b) return;
  if (a) {
    merge(*a, *b);
  } else {
    a = b;
  }
}

template <class T>
void take_or_push_details(std::optional<T>& a, const std::optional<T>& b) {
  take_or_merge(a, b, [](T& x, const T& y) { push_details(x, y); });
}

// The nine fields `Usage` and `UpstreamUsage` share.
template <class U>
void push_usage(U& a, const U& b) {
  a.completion_tokens += b.completion_tokens;
  a.prompt_tokens += b.prompt_tokens;
  a.total_tokens += b.total_tokens;
  take_or_push_details(a.completion_tokens_details, b.completion_tokens_details);
  take_or_push_details(a.prompt_tokens_details, b.prompt_tokens_details);
  add_cost(a.cost, b.cost);
  take_or_push_details(a.cost_details, b.cost_details);
  add_cost(a.total_cost, b.total_cost);
  add_count(a.upstream_duration_ms.openrouter, b.upstream_duration_ms.openrouter);
  add_count(a.upstream_duration_ms.claude_agent_sdk, b.upstream_duration_ms.claude_agent_sdk);
  add_count(a.upstream_duration_ms.codex_sdk, b.upstream_duration_ms.codex_sdk);
  add_count(a.upstream_duration_ms.script, b.upstream_duration_ms.script);
}

template <class T>
void push_optional(std::optional<T>& a, const std::optional<T>& b) {
  take_or_merge(a, b, [](T& x, const T& y) { push(x, y); });
}

void take_when_absent(auto& a, const auto& b) {
  if (!a && b) a = b;
}

void replace_when_present(auto& a, const auto& b) {
  if (b) a = b;
}

void append_text(std::optional<std::string>& a, const std::optional<std::string>& b) {
  take_or_merge(a, b, [](std::string& x, const std::string& y) { x.append(y); });
}

template <class T>
void append_list(std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b) {
  take_or_merge(a, b, [](std::vector<T>& x, const std::vector<T>& y) { x.insert(x.end(), y.begin(), y.end()); });
}

// Merge by index: each element of b joins the first element of a with its index (elements
// appended earlier in this merge included), or is appended as a copy.
template <class T, class Index, class Merge>
void merge_by_index(std::vector<T>& a, const std::vector<T>& b, Index&& index, Merge&& merge) {
  for (const T& element : b) {
    const auto key = index(element);
    auto found = std::find_if(a.begin(), a.end(), [&](const T& x) { return index(x) == key; });
    // The scans are linear by design; a long merge answers signals (and is abandoned whole
    // when a handler raises).
    python::count_work(static_cast<std::size_t>(found - a.begin()) + 1);
    if (found == a.end()) {
      a.push_back(element);
    } else {
      merge(*found, element);
    }
  }
}

}  // namespace

void push(ac::Usage& a, const ac::Usage& b) { push_usage(a, b); }

// The billing fields of the upstream call stay a's.
void push(ac::UpstreamUsage& a, const ac::UpstreamUsage& b) { push_usage(a, b); }

void push(ac::Logprobs& a, const ac::Logprobs& b) {
  append_list(a.content, b.content);
  append_list(a.refusal, b.refusal);
}

// A name once received is kept; argument fragments join.
void push(msg::AssistantToolCallFunctionDelta& a, const msg::AssistantToolCallFunctionDelta& b) {
  take_when_absent(a.name, b.name);
  append_text(a.arguments, b.arguments);
}

void push(msg::AssistantToolCallDelta& a, const msg::AssistantToolCallDelta& b) {
  take_when_absent(a.type, b.type);
  take_when_absent(a.id, b.id);
  push_optional(a.function, b.function);
}

void push(ac::AssistantResponseChunk& a, const ac::AssistantResponseChunk& b) {
  append_text(a.reasoning, b.reasoning);
  take_or_merge(a.tool_calls, b.tool_calls,
                [](std::vector<msg::AssistantToolCallDelta>& x, const std::vector<msg::AssistantToolCallDelta>& y) {
                  merge_by_index(
                      x, y, [](const msg::AssistantToolCallDelta& d) { return d.index; },
                      [](msg::AssistantToolCallDelta& p, const msg::AssistantToolCallDelta& q) { push(p, q); });
                });
  take_or_merge(a.content, b.content, [](msg::RichContent& x, const msg::RichContent& y) { x.append(y); });
  append_text(a.refusal, b.refusal);
  take_when_absent(a.finish_reason, b.finish_reason);
  push_optional(a.logprobs, b.logprobs);
  // An upstream id arrives once; until then it is the empty text. The model stays a's.
  if (a.upstream_id.empty()) a.upstream_id = b.upstream_id;
  take_when_absent(a.service_tier, b.service_tier);
  take_when_absent(a.system_fingerprint, b.system_fingerprint);
  take_when_absent(a.provider, b.provider);
  push_optional(a.usage, b.usage);
  append_list(a.request_message_ids, b.request_message_ids);
}

// Messages meet by index whatever their kind; only two assistant chunks merge, any pair
// holding a tool response leaves a's message and drops b's.
void push(ac::AgentCompletionChunk& a, const ac::AgentCompletionChunk& b) {
  merge_by_index(
      a.messages, b.messages, [](const ac::MessageChunk& m) { return m.message_index(); },
      [](ac::MessageChunk& x, const ac::MessageChunk& y) {
        auto* assistant = std::get_if<ac::AssistantResponseChunk>(&x);
        const auto* incoming = std::get_if<ac::AssistantResponseChunk>(&y);
        if (assistant && incoming) push(*assistant, *incoming);
      });
  push_optional(a.usage, b.usage);
  replace_when_present(a.error, b.error);
  replace_when_present(a.continuation, b.continuation);
  replace_when_present(a.messages_queued, b.messages_queued);
}

void push(vc::VectorCompletionChunkEntry& a, const vc::VectorCompletionChunkEntry& b) {
  push(a.completion, b.completion);
  take_when_absent(a.agent_inline, b.agent_inline);
  take_when_absent(a.request_choice_keys, b.request_choice_keys);
}

// Votes are appended, duplicates included; scores and weights are replaced, also by empty lists.
void push(vc::VectorCompletionChunk& a, const vc::VectorCompletionChunk& b) {
  merge_by_index(
      a.completions, b.completions, [](const vc::VectorCompletionChunkEntry& e) { return e.index; },
      [](vc::VectorCompletionChunkEntry& x, const vc::VectorCompletionChunkEntry& y) { push(x, y); });
  a.votes.reserve(a.votes.size() + b.votes.size());
  a.votes.insert(a.votes.end(), b.votes.begin(), b.votes.end());
  a.scores = b.scores;
  a.weights = b.weights;
  push_optional(a.usage, b.usage);
}

namespace {

// Error flags only ever turn true.
void or_flag(std::optional<bool>& a, const std::optional<bool>& b) {
  if (b.value_or(false)) a = true;
}

// Two vector tasks merge their vector completions; what was sent is taken only once.
void push_task(fe::VectorCompletionTaskChunk& a, const fe::VectorCompletionTaskChunk& b) {
  push(a.vector_completion, b.vector_completion);
  replace_when_present(a.error, b.error);
  take_when_absent(a.request_messages, b.request_messages);
  take_when_absent(a.request_choices, b.request_choices);
}

}  // namespace

// Tasks meet by index whatever their kind; two of one kind merge (an execution task into its
// nested execution, to any depth), two of different kinds leave a's and drop b's.
void push(fe::FunctionExecutionChunk& a, const fe::FunctionExecutionChunk& b) {
  merge_by_index(
      a.tasks, b.tasks, [](const fe::TaskChunk& t) { return t.task_entry_index(); },
      [](fe::TaskChunk& x, const fe::TaskChunk& y) {
        if (auto* execution = std::get_if<fe::FunctionExecutionTaskChunk>(&x)) {
          if (const auto* incoming = std::get_if<fe::FunctionExecutionTaskChunk>(&y)) {
            push(execution->execution, incoming->execution);
          }
        } else if (const auto* incoming = std::get_if<fe::VectorCompletionTaskChunk>(&y)) {
          push_task(std::get<fe::VectorCompletionTaskChunk>(x), *incoming);
        }
      });
  or_flag(a.tasks_errors, b.tasks_errors);
  take_or_merge(a.reasoning, b.reasoning, [](fe::ReasoningSummaryChunk& x, const fe::ReasoningSummaryChunk& y) {
    push(x.completion, y.completion);
    replace_when_present(x.error, y.error);
  });
  replace_when_present(a.output, b.output);
  replace_when_present(a.error, b.error);
  push_optional(a.usage, b.usage);
}

void push(fp::FunctionProfileComputationChunk& a, const fp::FunctionProfileComputationChunk& b) {
  merge_by_index(
      a.executions, b.executions, [](const fp::ProfileExecutionEntryChunk& e) { return e.index; },
      [](fp::ProfileExecutionEntryChunk& x, const fp::ProfileExecutionEntryChunk& y) {
        push(x.execution, y.execution);
      });
  or_flag(a.executions_errors, b.executions_errors);
  replace_when_present(a.profile, b.profile);
  replace_when_present(a.fitting_stats, b.fitting_stats);
  push_optional(a.usage, b.usage);
}

}  // namespace velmora::stream
