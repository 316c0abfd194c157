// Random function execution and profile computation chunks. Executions nest through their
// task entries, profiles through their tasks; every such cycle passes a flag that an empty
// reader reads as false, so each build ends once the bytes are used up.
#include "stream/generate/generate.hpp"

namespace velmora::stream::generate {

namespace fe = functions::executions;
namespace fp = functions::profiles;
using serialization::TaskOutputOwned;

namespace {

// The fields that both kinds of task entry begin with.
template <class Task>
void draw_task_place(RandomReader& r, Task& t) {
  // Both task kinds draw these three fields first, so their leading fields read the same bytes in
  // the same order.
  t.index = draw_count(r);
  t.task_index = draw_count(r);
  t.task_path = random_count_list(r);
}

Drawn<fe::FunctionExecutionTaskChunk> random_function_execution_task(RandomReader& r) {
  // The nested execution chunk makes this the recursive step of executions: an execution's task
  // list can hold tasks that hold executions again.
  return guarded<fe::FunctionExecutionTaskChunk>(r, [](RandomReader& r) -> Drawn<fe::FunctionExecutionTaskChunk> {
    fe::FunctionExecutionTaskChunk t;
    draw_task_place(r, t);
    t.swiss_pool_index = random_optional_count(r);
    t.swiss_round = random_optional_count(r);
    t.split_index = random_optional_count(r);
    VELMORA_DRAW(t.execution, random_function_execution_chunk(r));
    return t;
  });
}

// The request that the task sent is never drawn.
Drawn<fe::VectorCompletionTaskChunk> random_vector_completion_task(RandomReader& r) {
  return guarded<fe::VectorCompletionTaskChunk>(r, [](RandomReader& r) -> Drawn<fe::VectorCompletionTaskChunk> {
    // Draws the shared place fields, then a vector completion chunk and an optional error. Both
    // can be set at once, since nothing ties one to the other.
    fe::VectorCompletionTaskChunk t;
    draw_task_place(r, t);
    VELMORA_DRAW(t.vector_completion, random_vector_completion_chunk(r));
    VELMORA_DRAW(t.error, r.draw_optional(&random_response_error));
    return t;
  });
}

}  // namespace

Drawn<fe::TaskChunk> random_task_chunk(RandomReader& r) {
  return guarded<fe::TaskChunk>(r, [](RandomReader& r) -> Drawn<fe::TaskChunk> {
    // One draw_choice(2) picks the task kind: 0 gives an execution task and 1 a vector completion
    // task. The variant is wrapped only after the member's builder succeeded, since a failed draw
    // leaves nothing to wrap.
    if (r.draw_choice(2) == 0) {
      auto t = random_function_execution_task(r);
      if (!t) return OutOfRandomData{};
      return fe::TaskChunk(std::move(t).value());
    }
    auto t = random_vector_completion_task(r);
    if (!t) return OutOfRandomData{};
    return fe::TaskChunk(std::move(t).value());
  });
}

Drawn<fe::ReasoningSummaryChunk> random_reasoning_summary_chunk(RandomReader& r) {
  return guarded<fe::ReasoningSummaryChunk>(r, [](RandomReader& r) -> Drawn<fe::ReasoningSummaryChunk> {
    fe::ReasoningSummaryChunk s;
    VELMORA_DRAW(s.completion, random_agent_completion_chunk(r));
    VELMORA_DRAW(s.error, r.draw_optional(&random_response_error));
    return s;
  });
}

Drawn<TaskOutputOwned> random_task_output(RandomReader& r) {
  return guarded<TaskOutputOwned>(r, [](RandomReader& r) -> TaskOutputOwned {
    // There is one branch per TaskOutputOwned form. The error form wraps a random JSON value,
    // which may itself nest arrays and objects.
    switch (r.draw_choice(4)) {
      case 0: return draw_decimal(r);
      case 1: return random_decimal_list(r);
      case 2: return random_decimal_lists(r);
      default: return serialization::TaskOutputError{random_json_value(r)};
    }
  });
}

Drawn<fe::Output> random_output(RandomReader& r) {
  return guarded<fe::Output>(r, [](RandomReader& r) -> Drawn<fe::Output> {
    fe::Output o;
    VELMORA_DRAW(o.output, random_task_output(r));
    return o;
  });
}

Drawn<fe::FunctionExecutionChunk> random_function_execution_chunk(RandomReader& r) {
  return guarded<fe::FunctionExecutionChunk>(r, [](RandomReader& r) -> Drawn<fe::FunctionExecutionChunk> {
    fe::FunctionExecutionChunk c;
    c.id = r.draw_text();
    VELMORA_DRAW(c.tasks, r.draw_list(&random_task_chunk));
    // tasks_errors is an optional flag drawn apart from the task list, so it need not agree with
    // any task's error.
    c.tasks_errors = r.draw_optional(&RandomReader::draw_flag);
    VELMORA_DRAW(c.reasoning, r.draw_optional(&random_reasoning_summary_chunk));
    VELMORA_DRAW(c.output, r.draw_optional(&random_output));
    VELMORA_DRAW(c.error, r.draw_optional(&random_response_error));
    c.created = draw_count(r);
    VELMORA_DRAW(c.function, r.draw_optional(&random_remote_path));
    VELMORA_DRAW(c.profile, r.draw_optional(&random_remote_path));
    // draw_choice(2) gives 0 or 1, cast directly to the object kind enumeration.
    c.object = static_cast<serialization::FunctionExecutionChunkObject>(r.draw_choice(2));
    VELMORA_DRAW(c.usage, r.draw_optional(&random_usage));
    return c;
  });
}

// --- Profile computations ---------------------------------------------------------------------

Drawn<fp::ProfileExecutionEntryChunk> random_profile_execution_entry(RandomReader& r) {
  return guarded<fp::ProfileExecutionEntryChunk>(r, [](RandomReader& r) -> Drawn<fp::ProfileExecutionEntryChunk> {
    fp::ProfileExecutionEntryChunk e;
    // index, dataset, n and retry are four separate counts. Nothing keeps them consistent with one
    // another or with the other entries of the same chunk.
    e.index = draw_count(r);
    e.dataset = draw_count(r);
    e.n = draw_count(r);
    e.retry = draw_count(r);
    VELMORA_DRAW(e.execution, random_function_execution_chunk(r));
    return e;
  });
}

namespace {

Drawn<agent::WeightsEntry> random_weights_entry(RandomReader& r) {
  return guarded<agent::WeightsEntry>(r, [](RandomReader& r) {
    agent::WeightsEntry e;
    e.weight = draw_decimal(r);
    // invert is absent, true or false, so each entry has three invert states.
    e.invert = r.draw_optional(&RandomReader::draw_flag);
    return e;
  });
}

}  // namespace

Drawn<agent::Weights> random_weights(RandomReader& r) {
  return guarded<agent::Weights>(r, [](RandomReader& r) -> Drawn<agent::Weights> {
    // A choice of 0 gives the weights as a plain list of decimals. Otherwise they are a list of
    // entries, each with a weight and an optional invert flag.
    if (r.draw_choice(2) == 0) return agent::Weights(random_decimal_list(r));
    auto entries = r.draw_list(&random_weights_entry);
    if (!entries) return OutOfRandomData{};
    return agent::Weights(std::move(entries).value());
  });
}

Drawn<agent::TaskProfile> random_task_profile(RandomReader& r) {
  // This builder has no guard of its own. Its recursion into inline profiles passes the guard of
  // random_inline_tasks_profile.
  if (r.draw_flag()) {
    auto inline_profile = random_inline_tasks_profile(r);
    if (!inline_profile) return OutOfRandomData{};
    return agent::TaskProfile(agent::InlineProfile(std::move(inline_profile).value()));
  }
  if (r.draw_flag()) {
    auto path = random_remote_path(r);
    if (!path) return OutOfRandomData{};
    return agent::TaskProfile(std::move(path).value());
  }
  // This line is reached when both flags are false, which is also what an empty reader yields, so
  // running out of bytes ends the profile recursion here.
  return agent::TaskProfile(agent::TaskProfilePlaceholder{});
}

Drawn<agent::InlineTasksProfile> random_inline_tasks_profile(RandomReader& r) {
  return guarded<agent::InlineTasksProfile>(r, [](RandomReader& r) -> Drawn<agent::InlineTasksProfile> {
    agent::InlineTasksProfile p;
    // Each task in the list calls random_task_profile, which may come back here; this is the
    // profile cycle of the recursion.
    VELMORA_DRAW(p.tasks, r.draw_list(&random_task_profile));
    VELMORA_DRAW(p.weights, r.draw_optional(&random_weights));
    return p;
  });
}

// The counters are two-byte draws, so they stay below 65536.
Drawn<fp::FittingStats> random_fitting_stats(RandomReader& r) {
  return guarded<fp::FittingStats>(r, [](RandomReader& r) {
    fp::FittingStats s;
    // loss and the four counters are drawn separately, so no relation between them holds, for
    // example rounds need not stay within executions.
    s.loss = draw_decimal(r);
    s.executions = r.draw_u16();
    s.starts = r.draw_u16();
    s.rounds = r.draw_u16();
    s.errors = r.draw_u16();
    return s;
  });
}

Drawn<fp::FunctionProfileComputationChunk> random_function_profile_computation_chunk(RandomReader& r) {
  using Chunk = fp::FunctionProfileComputationChunk;
  return guarded<Chunk>(r, [](RandomReader& r) -> Drawn<Chunk> {
    Chunk c;
    c.id = r.draw_text();
    // Each profile execution entry holds a full function execution chunk, so this list nests the
    // whole execution tree under the profile computation.
    VELMORA_DRAW(c.executions, r.draw_list(&random_profile_execution_entry));
    c.executions_errors = r.draw_optional(&RandomReader::draw_flag);
    VELMORA_DRAW(c.profile, r.draw_optional(&random_inline_tasks_profile));
    // profile and fitting_stats are drawn separately, so a chunk may hold stats without a profile,
    // or a profile without stats.
    VELMORA_DRAW(c.fitting_stats, r.draw_optional(&random_fitting_stats));
    c.created = draw_count(r);
    VELMORA_DRAW(c.function, r.draw_optional(&random_remote_path));
    draw_tag(r);
    VELMORA_DRAW(c.usage, r.draw_optional(&random_usage));
    return c;
  });
}

}  // namespace velmora::stream::generate
