/*
 * Appends a failed response's error to `out` as a canonical JSON object, always writing `code`
 * then `message`.
 */
#include "serialization/response_records.hpp"

#include "serialization/canonical_json.hpp"
#include "serialization/task_output.hpp"

namespace velmora::serialization {

void write_json(std::string& out, const ResponseError& error) {
  JsonObjectWriter object(out);
  object.field_unsigned("code", error.code);
  write_json_value(object.key("message"), error.message);
}

}  // namespace velmora::serialization
