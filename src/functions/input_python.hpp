// Checking an input given as Python objects against a schema without copying it.
//
// The usual road copies the input into the buffered value, reads it into an InputValue and
// then validates it. For inputs that are plainly input values (exact dicts with str keys, lists
// and tuples, str, int, float and bool) that do not look like a content part, the answer can be
// found on the objects themselves: the walk below decides, without allocating, both that the
// whole object reads as an InputValue and whether the schema accepts it. It gives up on
// anything else (subclasses, other mappings and sequences, bytes, ints beyond 64 bits, a
// dict with a "type" entry naming a content-part kind, a two-item list starting with such a tag, nesting
// past the budget, keys that are not UTF-8), and the caller then takes the usual road, which
// gives the same answer or the exact reading error.
#pragma once

#include <optional>

#include "python/python.hpp"
#include "functions/input_schema.hpp"
#include "functions/input_value.hpp"

namespace velmora::functions {

enum class PlainInputAnswer { unknown, valid, invalid };

// With no schema, `valid` says only that the object reads as an InputValue. Runs no Python
// code. The interpreter lock must be held.
PlainInputAnswer validate_plain_python_input(const InputSchema* schema, PyObject* input);

// The InputValue of a plain input (one the walk above reads with no schema), built straight
// from the objects without the buffered value; nothing for any other input, which the caller
// then reads on the usual road (same value, or the exact reading error). Runs no Python code.
std::optional<InputValue> read_plain_python_input(PyObject* input);

// The same input held for compilation (PlainInput): its JMESPath value built straight from the
// objects, the InputValue above made from it only when asked for. Nothing for any other input.
// Runs no Python code.
std::optional<PlainInput> hold_plain_python_input(PyObject* input);

}  // namespace velmora::functions
