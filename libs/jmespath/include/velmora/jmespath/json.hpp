// Values to and from JSON.
#pragma once

#include <string>
#include <string_view>

#include "velmora/jmespath/error.hpp"
#include "velmora/jmespath/value.hpp"
#include "velmora/json/reader.hpp"

namespace velmora::jmespath {

// Reads one JSON text into a value: integers stay integers (unsigned when not
// negative), other numbers become floats, objects sort their keys (a repeated
// key keeps its last value). Fails with the reader's message.
Result<Value> from_json(std::string_view text);

// Reports a value to a JSON handler as the events of one JSON value: object
// members in key order, a float that is not finite as null, an expression
// reference as the string "<expression: {}>" with its source text, a signed
// integer that is not negative as unsigned. Strings and keys are reported with
// Storage::input and stay valid as long as the value does (the text of an
// expression reference is built for the call: Storage::scratch).
// Returns the handler's stop status, if any. A value nested kMaxValueDepth deep or
// more is refused with the status "value nested too deeply".
json::Status write_json(const Value& value, json::Handler& handler);

// The compact JSON text of a value (the form `to_string` gives): no blanks,
// keys in byte order, floats in shortest round-trip form ("1.0", "0.25",
// "1e+16"), non-finite floats as null.
std::string to_json_text(const Value& value);

}  // namespace velmora::jmespath
