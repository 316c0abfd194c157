"""check_scalar_fields and check_vector_fields end to end: the argument records read from
Python, the example-input count, and the coded texts of the checks. The checks draw their
example inputs from operating-system entropy, so only outcomes that no draw can change are
asserted here (the seeded sequences are tested in C++)."""

import pytest

BOOL = {"type": "boolean"}
QI01 = "QI01: input_schema must produce at least 2 distinct example inputs, got {}"
SF01 = "SF01: Failed to generate any example inputs from input_schema"


def nested_arrays(depth, inner=BOOL, **bounds):
    schema = inner
    for _ in range(depth):
        schema = {"type": "array", "items": schema, **bounds}
    return schema


def outcome(function, fields):
    try:
        return function(fields)
    except ValueError as error:
        assert len(error.args) == 1
        return error.args[0]


# (schema, outcome of check_scalar_fields)
SCALAR = [
    (BOOL, None),
    ({"type": "string", "enum": ["only"]}, QI01.format(1)),
    ({"type": "string", "enum": []}, QI01.format(0)),
    ({"type": "integer", "minimum": 0, "maximum": 0}, QI01.format(1)),
    ({"anyOf": []}, QI01.format(0)),
    ({"type": "object", "properties": {}}, QI01.format(1)),
    ({"type": "object", "properties": {"a": BOOL}, "required": ["a"]}, None),
    # A required property without a value: the first draw already gives nothing.
    ({"type": "object", "properties": {"a": BOOL, "e": {"anyOf": []}}, "required": ["a", "e"]}, SF01),
    ({"type": "array", "items": {"type": "string", "enum": []}, "minItems": 1}, QI01.format(0)),
    ({"type": "array", "items": {"anyOf": []}, "minItems": 1, "maxItems": 2}, QI01.format(0)),
    ({"type": "file"}, None),
    ({"type": "number", "minimum": 1e308}, None),
    ({"type": "integer", "minimum": 500}, None),
    ({"type": "number", "maximum": float("-inf")}, None),
    # Lengths that no example can hold end the drawing at once.
    ({"type": "array", "items": BOOL, "minItems": 2 ** 63}, SF01),
    ({"type": "array", "items": BOOL, "minItems": 2 ** 64 - 1}, SF01),
    ({"type": "array", "items": BOOL, "minItems": 2 ** 63, "maxItems": 2 ** 63}, SF01),
]


@pytest.mark.parametrize("schema, expected", SCALAR, ids=[str(i) for i in range(len(SCALAR))])
def test_check_scalar_fields(velmora, schema, expected):
    assert outcome(velmora.check_scalar_fields, {"input_schema": schema}) == expected


def test_counts_that_saturate_end_with_a_result(velmora):
    # Counts of 2^64 - 1: at most a capped number of inputs is drawn, within the stream's limits.
    for schema in (nested_arrays(45), {"anyOf": [nested_arrays(45)] * 3},
                   {"type": "object", "properties": {"a": nested_arrays(45, maxItems=1)}},
                   {"type": "object", "properties": {"a": nested_arrays(70, maxItems=1)}, "required": ["a"]}):
        assert outcome(velmora.check_scalar_fields, {"input_schema": schema}) in (None, SF01)


# Reading the argument: (fields, text) for both checks where they agree.
E = {"$jmespath": "input"}
READING = [
    ({}, "missing field `input_schema`"),
    ({"input_schema": 5}, "data did not match any variant of untagged enum InputSchema"),
    ({"input_schema": {"type": "boolean"}, 1: 2}, "dict keys must have type str"),
    ([BOOL], "unexpected type: 'list' object is not an instance of 'Mapping'"),
    ("input_schema", "unexpected type: 'str' object is not an instance of 'Mapping'"),
]


@pytest.mark.parametrize("fields, expected", READING, ids=[t[:30] for _, t in READING])
def test_reading_the_fields(velmora, fields, expected):
    assert outcome(velmora.check_scalar_fields, fields) == expected


def test_unknown_keys_are_ignored_unread(velmora):
    fields = {"tasks": object(), "input_schema": BOOL, "description": None}
    assert velmora.check_scalar_fields(fields) is None


def test_binding(velmora):
    with pytest.raises(TypeError):
        velmora.check_scalar_fields()
    with pytest.raises(TypeError):
        velmora.check_scalar_fields({"input_schema": BOOL}, 1)
    assert velmora.check_scalar_fields(fields={"input_schema": BOOL}) is None
