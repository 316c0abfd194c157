/*
 * Accessors that reach through two variant layers, remote or inline and then scalar or vector,
 * plus the read guards used when `Function` is decoded as an untagged union. Each accessor first
 * tries `std::get_if<RemoteFunction>` and otherwise takes the inline form with `std::get`. A field
 * that exists only in some forms comes back as a null pointer. Fields that every form has come
 * back as references.
 */
#include "functions/function.hpp"

#include "agent/member_hints.hpp"
#include "serialization/python_access.hpp"

namespace velmora::functions {

bool function_member_may_read(std::size_t member, const serialization::BufferedValue& value) {
  return agent::remote_member_may_read(member, value);
}

// Answers true for the inline member, for anything but an exact dict, and whenever a key is not a
// readable str, so the full reader decides those cases. Only a dict whose keys are all readable
// str, none of them "description", answers false. An empty dict therefore answers false: {} and
// {"tasks": []} skip the remote form, while {"description": "x"} does not.
bool function_member_may_read_plain(std::size_t member, PyObject* object) {
  if (member != 0 || !PyDict_CheckExact(object)) return true;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) return true;
    const auto text = serialization::plain_text_view(key);
    if (!text || *text == "description") return true;
  }
  return false;
}

// Both remote forms have a `description` member, so one generic lambda serves both. The cast to
// the base `variant` lets `std::visit` accept the derived type.
const std::string& RemoteFunction::description() const {
  return std::visit([](const auto& f) -> const std::string& { return f.description; },
                    static_cast<const variant&>(*this));
}

const InputSchema& RemoteFunction::input_schema() const {
  return std::visit([](const auto& f) -> const InputSchema& { return f.input_schema; },
                    static_cast<const variant&>(*this));
}

const std::vector<TaskExpression>& RemoteFunction::tasks() const {
  return std::visit([](const auto& f) -> const std::vector<TaskExpression>& { return f.tasks; },
                    static_cast<const variant&>(*this));
}

std::vector<TaskExpression>& RemoteFunction::tasks() {
  return std::visit([](auto& f) -> std::vector<TaskExpression>& { return f.tasks; }, static_cast<variant&>(*this));
}

OutputKind Function::kind() const {
  if (const auto* remote = std::get_if<RemoteFunction>(this)) return remote->kind();
  return std::get<InlineFunction>(*this).kind();
}

// Reuses the mutable overload; the const_cast is only used to return a reference, and nothing is
// modified through it.
const std::vector<TaskExpression>& Function::tasks() const { return const_cast<Function&>(*this).tasks(); }

std::vector<TaskExpression>& Function::tasks() {
  if (auto* remote = std::get_if<RemoteFunction>(this)) return remote->tasks();
  // The inline branch visits the `InlineFunction` base variant, because the scalar and vector
  // inline forms both have `tasks`.
  return std::visit([](auto& f) -> std::vector<TaskExpression>& { return f.tasks; },
                    static_cast<InlineFunction::variant&>(std::get<InlineFunction>(*this)));
}

const InputSchema* Function::input_schema() const {
  if (const auto* remote = std::get_if<RemoteFunction>(this)) return &remote->input_schema();
  return nullptr;
}

// Null for both inline forms and for a remote scalar function; only `RemoteVectorFunction` has
// this field.
const Expression* Function::output_length() const {
  if (const auto* remote = std::get_if<RemoteFunction>(this)) {
    if (const auto* vector = std::get_if<RemoteVectorFunction>(remote)) return &vector->output_length;
  }
  return nullptr;
}

const Expression* Function::input_split() const {
  if (const auto* remote = std::get_if<RemoteFunction>(this)) {
    if (const auto* vector = std::get_if<RemoteVectorFunction>(remote)) return &vector->input_split;
    return nullptr;
  }
  const auto* vector = std::get_if<InlineVectorFunction>(&std::get<InlineFunction>(*this));
  // An inline vector function holds these as optionals, so an absent one also gives null, the same
  // as a scalar form.
  return vector && vector->input_split ? &*vector->input_split : nullptr;
}

const Expression* Function::input_merge() const {
  if (const auto* remote = std::get_if<RemoteFunction>(this)) {
    if (const auto* vector = std::get_if<RemoteVectorFunction>(remote)) return &vector->input_merge;
    return nullptr;
  }
  const auto* vector = std::get_if<InlineVectorFunction>(&std::get<InlineFunction>(*this));
  return vector && vector->input_merge ? &*vector->input_merge : nullptr;
}

// `std::nullopt` means there is no schema to check, which is distinct from false, meaning the
// input failed the remote schema.
std::optional<bool> Function::validate_input(const InputValue& input) const {
  const InputSchema* schema = input_schema();
  if (!schema) return std::nullopt;
  return schema->validate(input);
}

}  // namespace velmora::functions

namespace velmora::serialization {
// These out-of-line codec definitions match the `VELMORA_OUT_OF_LINE_CODEC` declarations for these
// two types in function.hpp.
VELMORA_DEFINE_OUT_OF_LINE_CODEC(fn::RemoteFunction);
VELMORA_DEFINE_OUT_OF_LINE_CODEC(fn::Function);
}  // namespace velmora::serialization
