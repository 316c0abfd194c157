// A function profile computation: the function executions a profile was computed from, each
// with its `dataset`, `n` and `retry`, the resulting profile and the statistics of the fit.
// `FunctionProfileComputation` is the unary record, `FunctionProfileComputationChunk` a
// piece of a stream or the accumulation of several. Read straight from Python; each entry's
// execution is flattened beside its own keys and read from their buffered copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/completions/usage.hpp"
#include "agent/remote_path.hpp"
#include "agent/swarm/task_profile.hpp"
#include "functions/executions/function_execution.hpp"
#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/enumerations.hpp"

namespace velmora::functions::profiles {

using agent::InlineTasksProfile;
using agent::RemotePath;
using agent::completions::Usage;
using executions::FunctionExecution;
using executions::FunctionExecutionChunk;
using serialization::Decimal;
using serialization::FunctionProfileComputationChunkObject;
using serialization::FunctionProfileComputationObject;

// Statistics of the fit that yielded the profile: the loss as a Decimal and four counts, the
// counts defaulting to zero when built in C++.
struct FittingStats {
  Decimal loss;
  std::uint64_t executions = 0;
  std::uint64_t starts = 0;
  std::uint64_t rounds = 0;
  std::uint64_t errors = 0;
};

// One execution a profile was computed from, tagged with its index, dataset, n and retry; its
// Model flattens `execution`, so on the wire these four keys and the execution's own keys share
// one object.
struct ProfileExecutionEntry {
  std::uint64_t index = 0;
  std::uint64_t dataset = 0;
  std::uint64_t n = 0;
  std::uint64_t retry = 0;
  FunctionExecution execution;
};

// The streamed form of an entry: the same four tags, which stay plain required numbers in every
// piece, beside a FunctionExecutionChunk in place of the full execution.
struct ProfileExecutionEntryChunk {
  std::uint64_t index = 0;
  std::uint64_t dataset = 0;
  std::uint64_t n = 0;
  std::uint64_t retry = 0;
  FunctionExecutionChunk execution;
};

// The complete computation; the chunk type mirrors it field for field, making optional what a
// stream piece may lack.
struct FunctionProfileComputation {
  std::string id;
  std::vector<ProfileExecutionEntry> executions;
  bool executions_errors = false;
  InlineTasksProfile profile;
  FittingStats fitting_stats;
  std::uint64_t created = 0;
  std::optional<RemotePath> function;
  // Brace-initialized so a default-built record never holds an indeterminate value here.
  FunctionProfileComputationObject object{};
  Usage usage;
};

// Either one piece of a stream or several pieces accumulated; id, created, function and object are
// present in every piece, while the flag, profile, fitting statistics and usage may be missing.
struct FunctionProfileComputationChunk {
  std::string id;
  std::vector<ProfileExecutionEntryChunk> executions;
  std::optional<bool> executions_errors;
  std::optional<InlineTasksProfile> profile;
  std::optional<FittingStats> fitting_stats;
  std::uint64_t created = 0;
  std::optional<RemotePath> function;
  FunctionProfileComputationChunkObject object{};
  std::optional<Usage> usage;
};

}  // namespace velmora::functions::profiles

namespace velmora::serialization {

template <>
struct Model<functions::profiles::FittingStats> {
  using T = functions::profiles::FittingStats;
  static constexpr auto description =
      record<T>("FittingStats", field("loss", &T::loss), field("executions", &T::executions),
                field("starts", &T::starts), field("rounds", &T::rounds), field("errors", &T::errors));
};

template <>
struct Model<functions::profiles::ProfileExecutionEntry> {
  using T = functions::profiles::ProfileExecutionEntry;
  // `flatten` rather than `field` puts the execution's keys at the entry's own level instead of
  // under an "execution" key.
  static constexpr auto description =
      record<T>("ProfileExecutionEntry", field("index", &T::index), field("dataset", &T::dataset), field("n", &T::n),
                field("retry", &T::retry), flatten(&T::execution));
};

template <>
struct Model<functions::profiles::ProfileExecutionEntryChunk> {
  using T = functions::profiles::ProfileExecutionEntryChunk;
  static constexpr auto description =
      record<T>("ProfileExecutionEntryChunk", field("index", &T::index), field("dataset", &T::dataset),
                field("n", &T::n), field("retry", &T::retry), flatten(&T::execution));
};

template <>
struct Model<functions::profiles::FunctionProfileComputation> {
  using T = functions::profiles::FunctionProfileComputation;
  // No field here is marked omitted_when_absent, so the optional `function` gets the engine's
  // default handling of an absent value.
  static constexpr auto description = record<T>(
      "FunctionProfileComputation", field("id", &T::id), field("executions", &T::executions),
      field("executions_errors", &T::executions_errors), field("profile", &T::profile),
      field("fitting_stats", &T::fitting_stats), field("created", &T::created), field("function", &T::function),
      field("object", &T::object), field("usage", &T::usage));
};

template <>
struct Model<functions::profiles::FunctionProfileComputationChunk> {
  using T = functions::profiles::FunctionProfileComputationChunk;
  // The four fields a piece may lack are marked omitted_when_absent, so they drop out of the
  // written object when empty; `function`, though optional, is not marked and keeps the default
  // handling.
  static constexpr auto description = record<T>(
      "FunctionProfileComputationChunk", field("id", &T::id), field("executions", &T::executions),
      field("executions_errors", &T::executions_errors).omitted_when_absent(),
      field("profile", &T::profile).omitted_when_absent(),
      field("fitting_stats", &T::fitting_stats).omitted_when_absent(), field("created", &T::created),
      field("function", &T::function), field("object", &T::object), field("usage", &T::usage).omitted_when_absent());
};

}  // namespace velmora::serialization

namespace velmora::functions::profiles {

// The Python road of the two records, instantiated once (profile_computation.cpp).
serialization::PyResult<FunctionProfileComputation> function_profile_computation_from_python(PyObject* object);
serialization::PyResult<FunctionProfileComputationChunk> function_profile_computation_chunk_from_python(
    PyObject* object);
serialization::PyResult<serialization::PyRef> to_python(const FunctionProfileComputation& computation);
// Both writers go through the Model descriptions above, so the chunk writer honours the
// omitted_when_absent marks.
serialization::PyResult<serialization::PyRef> to_python(const FunctionProfileComputationChunk& chunk);

}  // namespace velmora::functions::profiles
