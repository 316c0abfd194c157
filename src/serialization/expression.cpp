/*
 * Writes an expression as a compact one-key JSON object: the kind's key with the special's name or
 * the source text as a JSON string.
 */
#include "serialization/expression.hpp"

#include "serialization/canonical_json.hpp"

namespace velmora::serialization {

void write_json(std::string& out, const Expression& expression) {
  JsonObjectWriter object(out);
  std::string& value = object.key(Expression::kKeys[static_cast<std::size_t>(expression.kind)]);
  if (expression.kind == Expression::Kind::special) {
    append_json_text(value, Model<Special>::description.name_of(expression.special));
  } else {
    append_json_text(value, expression.source);
  }
}

}  // namespace velmora::serialization
