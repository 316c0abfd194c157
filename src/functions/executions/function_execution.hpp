// One execution of a function: the tasks it ran (each a nested execution or a vector
// completion, with its own place in the function), whether any of them failed, a reasoning
// summary, the output, an error, the function and profile used, and the usage.
// `FunctionExecution` is the unary record, `FunctionExecutionChunk` a piece of a stream or
// the accumulation of several.
//
// Records nest without a bound of their own: an execution holds task entries that hold
// executions. Read straight from Python as a function's argument (a truth value for
// `tasks_errors`, any integer-like object for `created`); every task entry is buffered and
// read as an untagged union, the execution it flattens on the buffered road (a real boolean,
// a non-negative integer). The nesting budget bounds the depth, as for every walk of outside
// data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/completions/agent_completion.hpp"
#include "agent/completions/message/codec.hpp"
#include "agent/completions/usage.hpp"
#include "agent/remote_path.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"
#include "serialization/out_of_line.hpp"
#include "serialization/response_records.hpp"
#include "serialization/task_output.hpp"
#include "vector/completions/vector_completion.hpp"

namespace velmora::functions::executions {

using agent::RemotePath;
using agent::completions::AgentCompletion;
using agent::completions::AgentCompletionChunk;
using agent::completions::Usage;
using serialization::FunctionExecutionChunkObject;
using serialization::FunctionExecutionObject;
using serialization::ResponseError;
using serialization::TaskOutputOwned;

// The output of an execution: one record field holding the task output.
struct Output {
  TaskOutputOwned output;
};

// A reasoning summary: an agent completion with an error of the summary's own. The key
// "error" is the summary's, so the completion inside never has one after a read.
struct ReasoningSummary {
  AgentCompletion completion;
  std::optional<ResponseError> error;
};

struct ReasoningSummaryChunk {
  AgentCompletionChunk completion;
  std::optional<ResponseError> error;
};

struct Task;
struct TaskChunk;

struct FunctionExecution {
  std::string id;
  std::vector<Task> tasks;
  bool tasks_errors = false;
  std::optional<ReasoningSummary> reasoning;
  Output output;
  std::optional<ResponseError> error;
  std::uint64_t created = 0;
  std::optional<RemotePath> function;
  std::optional<RemotePath> profile;
  FunctionExecutionObject object{};
  Usage usage;
};

struct FunctionExecutionChunk {
  std::string id;
  std::vector<TaskChunk> tasks;
  std::optional<bool> tasks_errors;
  std::optional<ReasoningSummaryChunk> reasoning;
  std::optional<Output> output;
  std::optional<ResponseError> error;
  std::uint64_t created = 0;
  std::optional<RemotePath> function;
  std::optional<RemotePath> profile;
  FunctionExecutionChunkObject object{};
  std::optional<Usage> usage;
};

// A task that called a function: its place, and the nested execution flattened beside it.
struct FunctionExecutionTask {
  std::uint64_t index = 0;
  std::uint64_t task_index = 0;
  std::vector<std::uint64_t> task_path;
  std::optional<std::uint64_t> swiss_pool_index;
  std::optional<std::uint64_t> swiss_round;
  std::optional<std::uint64_t> split_index;
  FunctionExecution execution;
};

struct FunctionExecutionTaskChunk {
  std::uint64_t index = 0;
  std::uint64_t task_index = 0;
  std::vector<std::uint64_t> task_path;
  std::optional<std::uint64_t> swiss_pool_index;
  std::optional<std::uint64_t> swiss_round;
  std::optional<std::uint64_t> split_index;
  FunctionExecutionChunk execution;
};

// A task that asked a swarm: what was sent, and the vector completion flattened beside it.
struct VectorCompletionTask {
  std::uint64_t index = 0;
  std::uint64_t task_index = 0;
  std::vector<std::uint64_t> task_path;
  std::vector<agent::completions::message::Message> request_messages;
  std::vector<agent::completions::message::RichContent> request_choices;
  vector::completions::VectorCompletion vector_completion;
  std::optional<ResponseError> error;
};

struct VectorCompletionTaskChunk {
  std::uint64_t index = 0;
  std::uint64_t task_index = 0;
  std::vector<std::uint64_t> task_path;
  std::optional<std::vector<agent::completions::message::Message>> request_messages;
  std::optional<std::vector<agent::completions::message::RichContent>> request_choices;
  vector::completions::VectorCompletionChunk vector_completion;
  std::optional<ResponseError> error;
};

// An entry of `tasks`, untagged: the function-execution task is tried first.
struct Task : std::variant<FunctionExecutionTask, VectorCompletionTask> {
  using variant::variant;
  std::uint64_t task_entry_index() const {
    return std::visit([](const auto& t) { return t.index; }, static_cast<const variant&>(*this));
  }
};

struct TaskChunk : std::variant<FunctionExecutionTaskChunk, VectorCompletionTaskChunk> {
  using variant::variant;
  std::uint64_t task_entry_index() const {
    return std::visit([](const auto& t) { return t.index; }, static_cast<const variant&>(*this));
  }
};

}  // namespace velmora::functions::executions

namespace velmora::serialization {

template <>
struct Model<functions::executions::Output> {
  using T = functions::executions::Output;
  static constexpr auto description = record<T>("Output", field("output", &T::output));
};

// The completion's keys are written first; the summary's `error` then replaces the value
// the completion wrote under that key (the key keeps its place), or is added last.
template <>
struct Model<functions::executions::ReasoningSummary> {
  using T = functions::executions::ReasoningSummary;
  static constexpr auto description =
      record<T>("ReasoningSummary", flatten(&T::completion), field("error", &T::error));
};

template <>
struct Model<functions::executions::ReasoningSummaryChunk> {
  using T = functions::executions::ReasoningSummaryChunk;
  static constexpr auto description =
      record<T>("ReasoningSummaryChunk", flatten(&T::completion), field("error", &T::error).omitted_when_absent());
};

template <>
struct Model<functions::executions::FunctionExecution> {
  using T = functions::executions::FunctionExecution;
  static constexpr auto description = record<T>(
      "FunctionExecution", field("id", &T::id), field("tasks", &T::tasks), field("tasks_errors", &T::tasks_errors),
      field("reasoning", &T::reasoning), field("output", &T::output), field("error", &T::error),
      field("created", &T::created), field("function", &T::function), field("profile", &T::profile),
      field("object", &T::object), field("usage", &T::usage));
};
VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(functions::executions::FunctionExecution);

template <>
struct Model<functions::executions::FunctionExecutionChunk> {
  using T = functions::executions::FunctionExecutionChunk;
  static constexpr auto description = record<T>(
      "FunctionExecutionChunk", field("id", &T::id), field("tasks", &T::tasks),
      field("tasks_errors", &T::tasks_errors).omitted_when_absent(),
      field("reasoning", &T::reasoning).omitted_when_absent(), field("output", &T::output).omitted_when_absent(),
      field("error", &T::error).omitted_when_absent(), field("created", &T::created), field("function", &T::function),
      field("profile", &T::profile), field("object", &T::object), field("usage", &T::usage).omitted_when_absent());
};
VELMORA_OUT_OF_LINE_FLATTENABLE_CODEC(functions::executions::FunctionExecutionChunk);

template <>
struct Model<functions::executions::FunctionExecutionTask> {
  using T = functions::executions::FunctionExecutionTask;
  static constexpr auto description = record<T>(
      "FunctionExecutionTask", field("index", &T::index), field("task_index", &T::task_index),
      field("task_path", &T::task_path), field("swiss_pool_index", &T::swiss_pool_index).omitted_when_absent(),
      field("swiss_round", &T::swiss_round).omitted_when_absent(),
      field("split_index", &T::split_index).omitted_when_absent(), flatten(&T::execution));
};

template <>
struct Model<functions::executions::FunctionExecutionTaskChunk> {
  using T = functions::executions::FunctionExecutionTaskChunk;
  static constexpr auto description = record<T>(
      "FunctionExecutionTaskChunk", field("index", &T::index), field("task_index", &T::task_index),
      field("task_path", &T::task_path), field("swiss_pool_index", &T::swiss_pool_index).omitted_when_absent(),
      field("swiss_round", &T::swiss_round).omitted_when_absent(),
      field("split_index", &T::split_index).omitted_when_absent(), flatten(&T::execution));
};

template <>
struct Model<functions::executions::VectorCompletionTask> {
  using T = functions::executions::VectorCompletionTask;
  static constexpr auto description = record<T>(
      "VectorCompletionTask", field("index", &T::index), field("task_index", &T::task_index),
      field("task_path", &T::task_path), field("request_messages", &T::request_messages),
      field("request_choices", &T::request_choices), flatten(&T::vector_completion), field("error", &T::error));
};

template <>
struct Model<functions::executions::VectorCompletionTaskChunk> {
  using T = functions::executions::VectorCompletionTaskChunk;
  static constexpr auto description = record<T>(
      "VectorCompletionTaskChunk", field("index", &T::index), field("task_index", &T::task_index),
      field("task_path", &T::task_path), field("request_messages", &T::request_messages).omitted_when_absent(),
      field("request_choices", &T::request_choices).omitted_when_absent(), flatten(&T::vector_completion),
      field("error", &T::error).omitted_when_absent());
};

template <>
struct Model<functions::executions::Task> {
  static constexpr auto description = untagged_union<functions::executions::Task>("Task");
};

template <>
struct Model<functions::executions::TaskChunk> {
  static constexpr auto description = untagged_union<functions::executions::TaskChunk>("TaskChunk");
};

}  // namespace velmora::serialization

namespace velmora::functions::executions {

// The Python road of the two records, instantiated once (function_execution.cpp).
serialization::PyResult<FunctionExecution> function_execution_from_python(PyObject* object);
serialization::PyResult<FunctionExecutionChunk> function_execution_chunk_from_python(PyObject* object);
serialization::PyResult<serialization::PyRef> to_python(const FunctionExecution& execution);
serialization::PyResult<serialization::PyRef> to_python(const FunctionExecutionChunk& chunk);

}  // namespace velmora::functions::executions
