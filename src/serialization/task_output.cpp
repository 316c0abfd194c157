/*
 * Turns a task output into canonical JSON text and into a JMESPath value, switching on form().
 * form() is the variant index, so std::get<0> to std::get<3> line up with number, list, lists and
 * error. The error form's JSON value is converted by the recursive json::Value overload.
 */
#include "serialization/task_output.hpp"

#include <cmath>

#include "serialization/canonical_json.hpp"

namespace velmora::serialization {

namespace {
// Writes the list form and, passed to append_json_array as the element writer, each inner list of
// the lists form.
void write_decimal_list(std::string& out, const std::vector<Decimal>& list) {
  append_json_array(out, list, [](std::string& o, const Decimal& d) { append_json_float(o, d.to_f64()); });
}
}  // namespace

void write_json(std::string& out, const TaskOutputOwned& output) {
  switch (output.form()) {
    case TaskOutputOwned::Form::number: append_json_float(out, std::get<0>(output).to_f64()); return;
    case TaskOutputOwned::Form::list: write_decimal_list(out, std::get<1>(output)); return;
    case TaskOutputOwned::Form::lists:
      append_json_array(out, std::get<2>(output), write_decimal_list);
      return;
    case TaskOutputOwned::Form::error: {
      JsonObjectWriter object(out);
      write_json_value(object.key("error"), std::get<3>(output).error);
      return;
    }
  }
}

// Converts recursively, keeping object members in the order the object yields them. Integers stay
// u64 or i64 instead of becoming floats.
jmespath::Value to_jmespath_value(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::null: return jmespath::Value::null();
    case json::Value::Kind::boolean: return jmespath::Value::boolean(value.as_bool());
    case json::Value::Kind::u64: return jmespath::Value::u64(value.as_u64());
    case json::Value::Kind::i64: return jmespath::Value::i64(value.as_i64());
    case json::Value::Kind::f64: return jmespath::Value::f64(value.as_f64());
    case json::Value::Kind::string: return jmespath::Value::string(value.as_string());
    case json::Value::Kind::array: {
      std::vector<jmespath::Value> items;
      items.reserve(value.as_array().size());
      for (const json::Value& element : value.as_array()) items.push_back(to_jmespath_value(element));
      return jmespath::Value::array(std::move(items));
    }
    case json::Value::Kind::object: {
      std::vector<jmespath::Member> members;
      members.reserve(value.as_object().size());
      for (const json::Object::Member& member : value.as_object()) {
        members.push_back(jmespath::Member{member.key, to_jmespath_value(member.value)});
      }
      return jmespath::Value::object(std::move(members));
    }
  }
  // Reached only when kind() matches none of the cases above.
  return jmespath::Value::null();
}

namespace {
// A decimal whose float conversion is NaN or infinite becomes null rather than an f64.
jmespath::Value number_value(const Decimal& d) {
  const double f = d.to_f64();
  return std::isfinite(f) ? jmespath::Value::f64(f) : jmespath::Value::null();
}
jmespath::Value number_array(const std::vector<Decimal>& list) {
  std::vector<jmespath::Value> items;
  items.reserve(list.size());
  for (const Decimal& d : list) items.push_back(number_value(d));
  return jmespath::Value::array(std::move(items));
}
}  // namespace

// Numbers here all pass through number_value, so non-finite values become null in every form.
jmespath::Value to_jmespath_value(const TaskOutputOwned& output) {
  switch (output.form()) {
    case TaskOutputOwned::Form::number: return number_value(std::get<0>(output));
    case TaskOutputOwned::Form::list: return number_array(std::get<1>(output));
    case TaskOutputOwned::Form::lists: {
      std::vector<jmespath::Value> items;
      items.reserve(std::get<2>(output).size());
      for (const auto& list : std::get<2>(output)) items.push_back(number_array(list));
      return jmespath::Value::array(std::move(items));
    }
    // The error field may hold any JSON value, so it goes through the json::Value overload above.
    case TaskOutputOwned::Form::error:
      return jmespath::Value::object({jmespath::Member{"error", to_jmespath_value(std::get<3>(output).error)}});
  }
  // Reached only when form() matches none of the four cases.
  return jmespath::Value::null();
}

}  // namespace velmora::serialization
