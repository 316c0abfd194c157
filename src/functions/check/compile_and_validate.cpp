/*
 * Runs compile-and-validate for one example input. compile_and_validate compiles a vector parent's
 * output length and then the tasks, and validate_compiled_tasks walks the compiled entries in
 * order. Each running entry is checked first with check_compiled_task. Its output shape then comes
 * from single_shape for one task or mapped_shape for a mapped list, and run_output_trials drives
 * the task's output expression through output_evaluation. A vector-function task with no children
 * table yields no shape and is not tried. The first failure ends the walk and is returned with its
 * CV code.
 */
#include "functions/check/compile_and_validate.hpp"

#include "functions/check/expression_failure.hpp"
#include "functions/check/field_checks.hpp"
#include "functions/check/output_trials.hpp"
#include "functions/check/task_checks.hpp"
#include "functions/compile.hpp"
#include "functions/compile_tasks.hpp"
#include "functions/expression/targets.hpp"

namespace velmora::functions::check {

namespace {

namespace ft = function_task;
using Kind = FunctionTask::Kind;

// A shape, or no trials for the entry (a call of a vector function whose children are not
// known), or a failure.
struct ShapeOutcome {
  // An empty shape with no failure means the entry is checked but not tried.
  std::optional<OutputShape> shape;
  CheckResult failure;
};

// For example, entry_label("X", 2) gives "Input X, task [2]", and mapped instances append "[j]" to
// it.
std::string entry_label(const std::string& input_text, std::size_t i) {
  return "Input " + input_text + ", task [" + std::to_string(i) + "]";
}

// A length from an expression, refused past what a trial fabricates.
ExprResult<std::uint64_t> trial_length(ExprResult<std::uint64_t> length) {
  // Only a successful length is compared, and an error passes through unchanged. The limit is 2^20
  // = 1048576, so 1048577 becomes limit_exceeded and 1048576 passes.
  if (length && length.value() > kMaxTrialVectorLength) {
    return Err{ExpressionError::limit_exceeded("output length " + std::to_string(length.value()) +
                                               " exceeds the largest supported length " +
                                               std::to_string(kMaxTrialVectorLength))};
  }
  return length;
}

// The output length of the child a vector function task calls; none without children.
Result<std::optional<std::uint64_t>, CheckFailure> child_output_length(const ft::VectorFunction& task,
                                                                       const std::string& label,
                                                                       const ChildrenMap* children) {
  // Without a table the child's length cannot be known, so the result is an empty optional rather
  // than a failure, and the caller skips the trials.
  if (!children) return std::optional<std::uint64_t>();
  const std::string path = task.path.to_string();
  // `at` throws if the path is absent. validate_compiled_tasks runs check_compiled_task on the
  // task before it asks for this length.
  const RemoteFunction& child = children->at(path);
  const auto* vector = std::get_if<RemoteVectorFunction>(&child);
  if (!vector) return Err{CheckFailure("CV25: " + label + ": child function '" + path + "' is not a vector function")};
  // The child's output_length is compiled with the calling task's `input` as its parameters, and
  // then capped by trial_length.
  auto length = trial_length(compile_one<std::uint64_t>(vector->output_length, ExpressionParams{task.input}));
  if (!length) {
    return Err{expression_failure(std::move(length.error()))
                   .quoted("CV26: " + label + ": child function '" + path + "' output_length compilation failed: ")};
  }
  return std::optional<std::uint64_t>(length.value());
}

// The length a placeholder vector task's own `output_length` gives for its compiled input.
Result<std::uint64_t, CheckFailure> placeholder_output_length(const ft::PlaceholderVectorFunction& task,
                                                              const std::string& prefix) {
  // The placeholder carries its own output_length expression, compiled with its own `input` and
  // capped like a child's.
  auto length = trial_length(compile_one<std::uint64_t>(task.output_length, ExpressionParams{task.input}));
  if (!length) return Err{expression_failure(std::move(length.error())).quoted(prefix)};
  return length.value();
}

ShapeOutcome single_shape(const FunctionTask& task, const std::string& label, const ChildrenMap* children) {
  // Scalar kinds need no length. A vector completion's length is its response count, so 3
  // responses give a vector shape of length 3.
  switch (task.kind()) {
    case Kind::scalar_function:
    case Kind::placeholder_scalar_function: return {OutputShape{OutputShape::Kind::scalar, 0, {}}, {}};
    case Kind::vector_completion:
      return {OutputShape{OutputShape::Kind::vector, std::get<ft::VectorCompletion>(task).responses.size(), {}}, {}};
    case Kind::vector_function: {
      auto length = child_output_length(std::get<ft::VectorFunction>(task), label, children);
      if (!length) return {{}, std::move(length.error())};
      // The vector function has no children table: no shape and no failure, so the entry is not
      // tried.
      if (!length.value()) return {};
      return {OutputShape{OutputShape::Kind::vector, *length.value(), {}}, {}};
    }
    case Kind::placeholder_vector_function: {
      auto length = placeholder_output_length(
          std::get<ft::PlaceholderVectorFunction>(task),
          "CV18: " + label + ": placeholder vector function output_length compilation failed: ");
      if (!length) return {{}, std::move(length.error())};
      return {OutputShape{OutputShape::Kind::vector, length.value(), {}}, {}};
    }
  }
  // This is reached only by a kind that no case lists, and it gives the same no-trial outcome.
  return {};
}

ShapeOutcome mapped_shape(const std::vector<FunctionTask>& instances, const std::string& label,
                          const ChildrenMap* children) {
  // This is called only with a nonempty list, because the caller skips empty ones. The first
  // instance's kind decides the shape, and n scalar instances give n numbers.
  const Kind kind = instances.front().kind();
  if (kind == Kind::scalar_function || kind == Kind::placeholder_scalar_function) {
    return {OutputShape{OutputShape::Kind::scalars, instances.size(), {}}, {}};
  }
  OutputShape shape{OutputShape::Kind::vectors, 0, {}};
  shape.lengths.reserve(instances.size());
  for (const FunctionTask& instance : instances) {
    // Every instance has the kind of the task expression it came from.
    if (instance.kind() != kind) {
      // The code depends on the first kind: CV23 when the list began with placeholder vector
      // functions, CV20 otherwise.
      const char* code = kind == Kind::placeholder_vector_function ? "CV23" : "CV20";
      return {{}, CheckFailure(std::string(code) + ": " + label + ": mixed task types in mapped task")};
    }
    switch (kind) {
      case Kind::vector_completion:
        shape.lengths.push_back(std::get<ft::VectorCompletion>(instance).responses.size());
        break;
      case Kind::vector_function: {
        auto length = child_output_length(std::get<ft::VectorFunction>(instance), label, children);
        if (!length) return {{}, std::move(length.error())};
        // One unknown child length drops the whole mapped entry from the trials, even after other
        // lengths were collected.
        if (!length.value()) return {};
        shape.lengths.push_back(*length.value());
        break;
      }
      // The scalar kinds returned above, so this branch is reached by the placeholder vector kind.
      // For any other kind, std::get throws.
      default: {
        auto length = placeholder_output_length(
            std::get<ft::PlaceholderVectorFunction>(instance),
            "CV22: " + label + ": placeholder vector output_length compilation failed: ");
        if (!length) return {{}, std::move(length.error())};
        shape.lengths.push_back(length.value());
      }
    }
  }
  return {std::move(shape), {}};
}

CheckResult try_entry(const FunctionTask& task, const ShapeOutcome& shape, const std::string& label,
                      const InputValue& input, std::optional<std::uint64_t> length) {
  // `shape.shape` must hold a value, and both callers check it before calling.
  return run_output_trials(label, *shape.shape, length, output_evaluation(task, input));
}

}  // namespace

OutputEvaluation output_evaluation(const FunctionTask& task, const InputValue& input) {
  // The lambda captures `task` and `input` by reference, so both must outlive every use of the
  // returned evaluation.
  return [&task, &input](const TaskOutputOwned& raw) -> Result<TaskOutputOwned, CheckFailure> {
    auto out = compile_output(task, input, raw);
    if (!out) return Err{expression_failure(std::move(out.error()))};
    return std::move(out).value();
  };
}

Result<CompiledTasks, CheckFailure> compile_and_validate(const Function& function, const InputValue& input,
                                                         const std::string& input_text, const ChildrenMap* children) {
  // The length stays empty for a scalar function, which tells the trials that the parent is
  // scalar.
  std::optional<std::uint64_t> length;
  if (function.kind() == OutputKind::vector) {
    auto compiled = compile_output_length(function, input);
    if (!compiled) {
      return Err{expression_failure(std::move(compiled.error()))
                     .quoted("CV02: Input " + input_text + ": output_length compilation failed: ")};
    }
    length = compiled.value();
  }
  auto entries = compile_tasks(function.tasks(), input);
  if (!entries) {
    return Err{expression_failure(std::move(entries.error()))
                   .quoted("CV03: Input " + input_text + ": task compilation failed: ", "\n\nInput: " + input_json(input))};
  }
  if (CheckResult failure = validate_compiled_tasks(entries.value(), input, input_text, length, children)) {
    return Err{std::move(*failure)};
  }
  return std::move(entries).value();
}

CheckResult validate_compiled_tasks(const CompiledTasks& entries, const InputValue& input,
                                    const std::string& input_text, std::optional<std::uint64_t> length,
                                    const ChildrenMap* children) {
  // Alternative 0 of an entry is a skipped task, and any other alternative runs. For example,
  // [skipped, task] passes this test, while [skipped, skipped] fails with CV42.
  bool runs = false;
  for (const CompiledEntry& entry : entries) runs = runs || entry.index() != 0;
  if (!runs) {
    return "CV42: Input " + input_text + ": all tasks were skipped — at least one task must run for every valid input";
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string label = entry_label(input_text, i);
    if (const auto* task = std::get_if<FunctionTask>(&entries[i])) {
      if (CheckResult failure = check_compiled_task(*task, label, children)) return failure;
      ShapeOutcome shape = single_shape(*task, label, children);
      if (shape.failure) return std::move(shape.failure);
      if (!shape.shape) continue;
      if (CheckResult failure = try_entry(*task, shape, label, input, length)) return failure;
    } else if (const auto* instances = std::get_if<std::vector<FunctionTask>>(&entries[i])) {
      // Every instance is checked before any shape work. A faulty instance is therefore reported
      // under its own label, such as "..., task [1][2]".
      for (std::size_t j = 0; j < instances->size(); ++j) {
        const std::string instance_label = label + "[" + std::to_string(j) + "]";
        if (CheckResult failure = check_compiled_task((*instances)[j], instance_label, children)) return failure;
      }
      // An empty mapped list has nothing to check or try, though it still counted as running for
      // CV42 above.
      if (instances->empty()) continue;
      ShapeOutcome shape = mapped_shape(*instances, label, children);
      if (shape.failure) return std::move(shape.failure);
      if (!shape.shape) continue;
      // The first instance's output expression is the one tried. The shape still carries every
      // instance's length.
      if (CheckResult failure = try_entry(instances->front(), shape, label, input, length)) return failure;
    }
  }
  return std::nullopt;
}

}  // namespace velmora::functions::check
