/*
 * Dispatches each compiled task by its variant kind to a check that returns a coded error text, or
 * nothing when the task passes. Calls to child functions are looked up by path in the children
 * map, and their input is validated against that child's input schema. Placeholders validate their
 * input against the schema they carry. Vector completions are checked for message count,
 * content-part form and response count. The error codes are passed in as arguments, so one helper
 * serves both the scalar and the vector form of a call or placeholder.
 */
#include "functions/check/task_checks.hpp"

#include "functions/check/alpha_frame.hpp"

namespace velmora::functions::check {

namespace {

namespace ft = function_task;

// Serialises the schema into a fresh string, which write_json fills through the reference, so it
// can be pasted into error texts.
std::string schema_text(const InputSchema& schema) {
  std::string out;
  schema.write_json(out);
  return out;
}

// Shared by both call kinds. kind names the task type in the message, missing_code is used when
// the path is absent from children, and mismatch_code is used when the child's schema rejects the
// input. With no children map the check is skipped and passes.
template <class Call>
CheckResult check_call(const Call& task, const std::string& label, const ChildrenMap* children, const char* kind,
                       const char* missing_code, const char* mismatch_code) {
  if (!children) return std::nullopt;
  // The path's string form is the key the children are stored under, and it also appears in both
  // error texts.
  const std::string path = task.path.to_string();
  const auto child = children->find(path);
  if (child == children->end()) {
    return std::string(missing_code) + ": " + label + ": referenced " + kind + " '" + path + "' not found in children";
  }
  const InputSchema& schema = child->second.input_schema();
  // On a mismatch the text carries the compact input JSON and then the schema JSON, each after a
  // blank line.
  if (schema.validate(task.input)) return std::nullopt;
  return std::string(mismatch_code) + ": " + label + ": compiled input does not match child function's input_schema (" +
         path + ")\n\nInput: " + input_json(task.input) + "\n\nSchema: " + schema_text(schema);
}

// Same shape as check_call, but the schema travels with the task itself, so no lookup is needed
// and the check runs even without a children map.
template <class Placeholder>
CheckResult check_placeholder(const Placeholder& task, const std::string& label, const char* code) {
  if (task.input_schema.validate(task.input)) return std::nullopt;
  return std::string(code) + ": " + label + ": compiled input does not match placeholder's input_schema\n\nInput: " +
         input_json(task.input) + "\n\nSchema: " + schema_text(task.input_schema);
}

// A plain string is the one content form rejected below; any other alternative counts as content
// parts.
bool is_text(const msg::RichContent& content) { return std::holds_alternative<std::string>(content.value); }

// Checks run in a fixed order: at least one message, each message's content, at least 2 responses,
// then each response. The first failure found is returned, so an empty message list reports CV27
// even when the responses are also too few.
CheckResult check_completion(const ft::VectorCompletion& task, const std::string& label) {
  if (task.messages.empty()) return "CV27: " + label + ": compiled task must have at least 1 message";
  for (std::size_t k = 0; k < task.messages.size(); ++k) {
    const auto& message = task.messages[k].value;
    const char* code = nullptr;
    const char* role = nullptr;
    // Each role has its own code: user CV39, assistant CV40, tool CV41. An assistant message with
    // no content passes, and a message that is neither user nor assistant is read as a tool
    // message.
    if (const auto* user = std::get_if<msg::UserMessage>(&message)) {
      if (is_text(user->content)) code = "CV39", role = "user";
    } else if (const auto* assistant = std::get_if<msg::AssistantMessage>(&message)) {
      if (assistant->content && is_text(*assistant->content)) code = "CV40", role = "assistant";
    } else if (is_text(std::get<msg::ToolMessage>(message).content)) {
      code = "CV41", role = "tool";
    }
    // Returns at the first offending message; k in the text is its zero-based index.
    if (code) {
      return std::string(code) + ": " + label + ", message [" + std::to_string(k) + "] (" + role +
             "): compiled content must be an array of content parts, not a plain string";
    }
  }
  // Too few responses fails with the count found, so a single response gives "found 1", followed
  // by a hint about minItems.
  if (task.responses.size() < 2) {
    return "CV28: " + label + ": compiled task must have at least 2 responses, found " +
           std::to_string(task.responses.size()) + ". Try setting `minItems` to 2 on the `input_schema`.";
  }
  for (std::size_t k = 0; k < task.responses.size(); ++k) {
    if (is_text(task.responses[k])) {
      return "CV29: " + label + ", response [" + std::to_string(k) +
             "]: compiled response must be an array of content parts, not a plain string";
    }
  }
  return std::nullopt;
}

}  // namespace

// Visits the task variant and matches four kinds explicitly; any other alternative falls to the
// placeholder check with CV05. The cast to FunctionTask::variant lets std::visit work on the
// variant underlying FunctionTask.
CheckResult check_compiled_task(const FunctionTask& task, const std::string& label, const ChildrenMap* children) {
  return std::visit(
      [&](const auto& t) -> CheckResult {
        using T = std::remove_cvref_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ft::ScalarFunction>) {
          return check_call(t, label, children, "scalar.function", "CV06", "CV07");
        } else if constexpr (std::is_same_v<T, ft::VectorFunction>) {
          return check_call(t, label, children, "vector.function", "CV08", "CV09");
        } else if constexpr (std::is_same_v<T, ft::VectorCompletion>) {
          return check_completion(t, label);
        } else if constexpr (std::is_same_v<T, ft::PlaceholderScalarFunction>) {
          return check_placeholder(t, label, "CV04");
        } else {
          return check_placeholder(t, label, "CV05");
        }
      },
      static_cast<const FunctionTask::variant&>(task));
}

std::string task_input_text(const FunctionTask& task) {
  return std::visit(
      [](const auto& t) -> std::string {
        // Every alternative other than the vector completion must have an input member for the
        // else branch to compile.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(t)>, ft::VectorCompletion>) {
          return {};
        } else {
          return input_json(t.input);
        }
      },
      static_cast<const FunctionTask::variant&>(task));
}

// Only vector completions contribute media kinds; used is passed in so that kinds can be gathered
// across several tasks.
void collect_task_modalities(const FunctionTask& task, Modalities& used) {
  if (const auto* completion = std::get_if<ft::VectorCompletion>(&task)) {
    collect_content_modalities(completion->messages, completion->responses, used);
  }
}

}  // namespace velmora::functions::check
