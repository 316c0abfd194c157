/*
 * Converts accumulated stream chunks into unary records, consuming each chunk by moving its
 * fields. Conversion nests: a function profile computation converts its executions, an execution
 * its tasks, a task either a nested execution or a vector completion, a vector completion its
 * entries, each entry an agent completion, and that its assistant messages. Where a chunk never
 * received a value the unary record needs, a default is supplied: zero usage, an error finish
 * reason, false error flags, an error-form output, empty texts for tool-call parts. The chunks
 * passed in are left moved-from.
 */
#include "stream/unary.hpp"

#include <utility>
#include <variant>

namespace velmora::stream {

namespace ac = agent::completions;
namespace msg = agent::completions::message;
namespace vc = vector::completions;
namespace fe = functions::executions;
namespace fp = functions::profiles;

// A default-constructed usage, used wherever a chunk never received one.
ac::Usage zero_usage() { return ac::Usage{}; }

ac::UpstreamUsage zero_upstream_usage() { return ac::UpstreamUsage{}; }

namespace {

// A streamed tool call as a whole one: what never arrived is the empty text.
msg::AssistantToolCall whole_call(msg::AssistantToolCallDelta&& delta) {
  msg::AssistantToolCall call;
  // value_or on the moved optional moves the text out; an id that never arrived becomes the empty
  // text.
  call.id = std::move(delta.id).value_or(std::string());
  // Without a function delta the call keeps a default-constructed function.
  if (delta.function) {
    call.function.name = std::move(delta.function->name).value_or(std::string());
    call.function.arguments = std::move(delta.function->arguments).value_or(std::string());
  }
  return call;
}

}  // namespace

ac::AssistantResponse to_unary(ac::AssistantResponseChunk&& chunk) {
  ac::AssistantResponse out;
  out.index = chunk.index;
  out.created = chunk.created;
  out.model = std::move(chunk.model);
  out.upstream_id = std::move(chunk.upstream_id);
  out.reasoning = std::move(chunk.reasoning);
  // Absent tool calls stay absent rather than becoming an empty list; present ones keep their
  // order.
  if (chunk.tool_calls) {
    out.tool_calls.emplace();
    out.tool_calls->reserve(chunk.tool_calls->size());
    for (msg::AssistantToolCallDelta& delta : *chunk.tool_calls) out.tool_calls->push_back(whole_call(std::move(delta)));
  }
  out.content = std::move(chunk.content);
  out.refusal = std::move(chunk.refusal);
  // A stream that ended without a finish reason is reported as finished with an error.
  out.finish_reason = chunk.finish_reason.value_or(ac::FinishReason::error);
  out.logprobs = std::move(chunk.logprobs);
  out.service_tier = std::move(chunk.service_tier);
  out.system_fingerprint = std::move(chunk.system_fingerprint);
  out.provider = std::move(chunk.provider);
  // An assistant message that never received usage gets a zero upstream usage.
  out.usage = chunk.usage ? std::move(*chunk.usage) : zero_upstream_usage();
  return out;
}

ac::AgentCompletion to_unary(ac::AgentCompletionChunk&& chunk) {
  ac::AgentCompletion out;
  out.id = std::move(chunk.id);
  out.agent_instance_hierarchy = std::move(chunk.agent_instance_hierarchy);
  out.agent_id = std::move(chunk.agent_id);
  out.agent_full_id = std::move(chunk.agent_full_id);
  out.agent_remote = std::move(chunk.agent_remote);
  out.created = chunk.created;
  out.messages.reserve(chunk.messages.size());
  for (ac::MessageChunk& message : chunk.messages) {
    if (auto* assistant = std::get_if<ac::AssistantResponseChunk>(&message)) {
      out.messages.emplace_back(to_unary(std::move(*assistant)));
    } else {
      // Anything that is not an assistant chunk is taken as a tool response, which is already
      // whole and is moved unchanged.
      out.messages.emplace_back(std::move(std::get<ac::ToolResponse>(message)));
    }
  }
  out.usage = chunk.usage ? std::move(*chunk.usage) : zero_usage();
  out.upstream = chunk.upstream;
  out.error = std::move(chunk.error);
  out.continuation = std::move(chunk.continuation);
  out.messages_queued = chunk.messages_queued;
  return out;
}

vc::VectorCompletionEntry to_unary(vc::VectorCompletionChunkEntry&& entry) {
  vc::VectorCompletionEntry out;
  out.index = entry.index;
  out.agent_inline = std::move(entry.agent_inline);
  // Absent choice keys leave the unary entry's default in place.
  if (entry.request_choice_keys) out.request_choice_keys = std::move(*entry.request_choice_keys);
  out.completion = to_unary(std::move(entry.completion));
  return out;
}

vc::VectorCompletion to_unary(vc::VectorCompletionChunk&& chunk) {
  vc::VectorCompletion out;
  out.id = std::move(chunk.id);
  out.completions.reserve(chunk.completions.size());
  for (vc::VectorCompletionChunkEntry& entry : chunk.completions) out.completions.push_back(to_unary(std::move(entry)));
  // Votes, scores and weights are moved in the order they accumulated; nothing here sorts or
  // renumbers them.
  out.votes = std::move(chunk.votes);
  out.scores = std::move(chunk.scores);
  out.weights = std::move(chunk.weights);
  out.created = chunk.created;
  out.swarm = std::move(chunk.swarm);
  out.usage = chunk.usage ? std::move(*chunk.usage) : zero_usage();
  return out;
}

namespace {

// A task chunk becomes the unary task of the same kind; an execution task recurses through the
// execution overload, so nesting of any depth converts.
fe::Task to_unary_task(fe::TaskChunk&& task) {
  if (auto* execution = std::get_if<fe::FunctionExecutionTaskChunk>(&task)) {
    fe::FunctionExecutionTask out;
    out.index = execution->index;
    out.task_index = execution->task_index;
    out.task_path = std::move(execution->task_path);
    out.swiss_pool_index = execution->swiss_pool_index;
    out.swiss_round = execution->swiss_round;
    out.split_index = execution->split_index;
    out.execution = to_unary(std::move(execution->execution));
    return out;
  }
  auto& vector = std::get<fe::VectorCompletionTaskChunk>(task);
  fe::VectorCompletionTask out;
  out.index = vector.index;
  out.task_index = vector.task_index;
  out.task_path = std::move(vector.task_path);
  // Absent request messages and choices leave the unary task's defaults.
  if (vector.request_messages) out.request_messages = std::move(*vector.request_messages);
  if (vector.request_choices) out.request_choices = std::move(*vector.request_choices);
  out.vector_completion = to_unary(std::move(vector.vector_completion));
  out.error = std::move(vector.error);
  return out;
}

}  // namespace

// An execution that produced no output has the error form with a null error.
fe::FunctionExecution to_unary(fe::FunctionExecutionChunk&& chunk) {
  fe::FunctionExecution out;
  out.id = std::move(chunk.id);
  out.tasks.reserve(chunk.tasks.size());
  for (fe::TaskChunk& task : chunk.tasks) out.tasks.push_back(to_unary_task(std::move(task)));
  // Error flags that never arrived mean no task failed.
  out.tasks_errors = chunk.tasks_errors.value_or(false);
  if (chunk.reasoning) {
    out.reasoning.emplace();
    out.reasoning->completion = to_unary(std::move(chunk.reasoning->completion));
    out.reasoning->error = std::move(chunk.reasoning->error);
  }
  if (chunk.output) {
    out.output = std::move(*chunk.output);
  } else {
    out.output.output = serialization::TaskOutputError{};
  }
  out.error = std::move(chunk.error);
  out.created = chunk.created;
  out.function = std::move(chunk.function);
  out.profile = std::move(chunk.profile);
  // The chunk's object value is converted to the unary enumeration by its underlying value, so the
  // two enumerations must list their kinds in the same order.
  out.object = static_cast<serialization::FunctionExecutionObject>(chunk.object);
  out.usage = chunk.usage ? std::move(*chunk.usage) : zero_usage();
  return out;
}

// A computation without a profile has one with no tasks and no weights; without statistics,
// all-zero ones.
fp::FunctionProfileComputation to_unary(fp::FunctionProfileComputationChunk&& chunk) {
  fp::FunctionProfileComputation out;
  out.id = std::move(chunk.id);
  out.executions.reserve(chunk.executions.size());
  for (fp::ProfileExecutionEntryChunk& entry : chunk.executions) {
    // emplace_back returns the new element, which is filled in place.
    fp::ProfileExecutionEntry& unary = out.executions.emplace_back();
    unary.index = entry.index;
    unary.dataset = entry.dataset;
    unary.n = entry.n;
    unary.retry = entry.retry;
    unary.execution = to_unary(std::move(entry.execution));
  }
  // A missing error flag is read as no execution having failed.
  out.executions_errors = chunk.executions_errors.value_or(false);
  if (chunk.profile) out.profile = std::move(*chunk.profile);
  if (chunk.fitting_stats) out.fitting_stats = *chunk.fitting_stats;
  out.created = chunk.created;
  out.function = std::move(chunk.function);
  out.usage = chunk.usage ? std::move(*chunk.usage) : zero_usage();
  return out;
}

}  // namespace velmora::stream
