#include "serialization/canonical_json.hpp"

#include <velmora/encoding/number_text.hpp>
#include <velmora/json/writer.hpp>

namespace velmora::serialization {

void append_json_text(std::string& out, std::string_view text) { json::append_string(out, text); }

void append_json_float(std::string& out, double value) { encoding::append_json_float(out, value); }
void append_json_unsigned(std::string& out, uint64_t value) { encoding::append_unsigned(out, value); }
void append_json_signed(std::string& out, int64_t value) { encoding::append_signed(out, value); }

void write_json_number(std::string& out, const json::Value& number) {
  switch (number.kind()) {
    case json::Value::Kind::u64: append_json_unsigned(out, number.as_u64()); return;
    case json::Value::Kind::i64: append_json_signed(out, number.as_i64()); return;
    default: append_json_float(out, number.as_f64()); return;
  }
}

void write_json_value(std::string& out, const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::null: append_json_null(out); return;
    case json::Value::Kind::boolean: append_json_bool(out, value.as_bool()); return;
    case json::Value::Kind::u64:
    case json::Value::Kind::i64:
    case json::Value::Kind::f64: write_json_number(out, value); return;
    case json::Value::Kind::string: append_json_text(out, value.as_string()); return;
    case json::Value::Kind::array: append_json_array(out, value.as_array(), write_json_value); return;
    case json::Value::Kind::object: write_json_object(out, value.as_object()); return;
  }
}

void write_json_object(std::string& out, const json::Object& object) {
  JsonObjectWriter writer(out);
  for (const json::Object::Member& member : object) write_json_value(writer.key(member.key), member.value);
}

}  // namespace velmora::serialization
