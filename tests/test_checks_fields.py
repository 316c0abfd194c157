"""check_scalar_fields and check_vector_fields end to end: the argument records read from
Python, the example-input count, and the coded texts of the checks. The checks draw their
example inputs from operating-system entropy, so only outcomes that no draw can change are
asserted here (the seeded sequences are tested in C++)."""

import pytest

BOOL = {"type": "boolean"}
QI01 = "QI01: input_schema must produce at least 2 distinct example inputs, got {}"
SF01 = "SF01: Failed to generate any example inputs from input_schema"
SF01_VALUES = "SF01: input_schema's example inputs need more than 4194304 values in one input"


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
    # Lengths that no example can hold: the bound is named before any draw.
    ({"type": "array", "items": BOOL, "minItems": 2 ** 63}, SF01_VALUES),
    ({"type": "array", "items": BOOL, "minItems": 2 ** 64 - 1}, SF01_VALUES),
    ({"type": "array", "items": BOOL, "minItems": 2 ** 63, "maxItems": 2 ** 63}, SF01_VALUES),
    # One input may hold as much as the whole stream: 2^18 booleans, drawn twice.
    ({"type": "array", "items": BOOL, "minItems": 2 ** 18, "maxItems": 2 ** 18}, None),
]


@pytest.mark.parametrize("schema, expected", SCALAR, ids=[str(i) for i in range(len(SCALAR))])
def test_check_scalar_fields(velmora, schema, expected):
    assert outcome(velmora.check_scalar_fields, {"input_schema": schema}) == expected


@pytest.mark.parametrize("schema, expected", [
    # 10^45 booleans in the longest input.
    (nested_arrays(45), SF01_VALUES),
    ({"anyOf": [nested_arrays(45)] * 3}, SF01_VALUES),
    # Lengths 0 and 1 at every level: small inputs, sampled.
    ({"type": "object", "properties": {"a": nested_arrays(45, maxItems=1)}}, None),
    ({"type": "object", "properties": {"a": nested_arrays(70, maxItems=1)}, "required": ["a"]}, None),
])
def test_counts_that_saturate_end_with_one_result(velmora, schema, expected):
    # Counts of 2^64 - 1: 10,000 inputs are drawn, and whether they fit is known before the first.
    for _ in range(3):
        assert outcome(velmora.check_scalar_fields, {"input_schema": schema}) == expected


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


# ---- check_vector_fields -----------------------------------------------------------------

import collections.abc
import re

SPLIT = {"$special": "input_items_optional_context_split"}
MERGE = {"$special": "input_items_optional_context_merge"}
LENGTH = {"$special": "input_items_output_length"}


def items_schema(items=None, **bounds):
    array = {"type": "array", "items": items or {"type": "string"}, **bounds}
    return {"type": "object", "properties": {"items": array}, "required": ["items"]}


def vector_fields(schema=None, output_length=LENGTH, input_split=SPLIT, input_merge=MERGE):
    return {"input_schema": items_schema(minItems=2) if schema is None else schema, "output_length": output_length,
            "input_split": input_split, "input_merge": input_merge}


def loose(template):
    """A pattern for a text whose example input (after "Input ") may be any JSON text."""
    return re.compile(re.escape(template).replace(re.escape("{input}"), ".*") + r"\Z", re.S)


TWOS = items_schema({"type": "integer", "minimum": 2, "maximum": 2}, minItems=2, maxItems=2)

VECTOR = [
    (vector_fields(), None),
    (vector_fields(items_schema(minItems=2, maxItems=40)), None),
    (vector_fields({"type": "string", "enum": ["only"]}), QI01.format(1)),
    (vector_fields(output_length={"$jmespath": "`1`"}),
     "VF03: Input {input}: output_length must be > 1 for vector functions, got 1. Try setting `minItems` to 2 in "
     "the `input_schema`."),
    (vector_fields(output_length={"$jmespath": "`0`"}),
     "VF03: Input {input}: output_length must be > 1 for vector functions, got 0. Try setting `minItems` to 2 in "
     "the `input_schema`."),
    (vector_fields(output_length={"$jmespath": "`4`"}, input_split={"$jmespath": "[input, input, input]"}),
     "VF06: Input {input}: input_split produced 3 elements but output_length is 4"),
    (vector_fields(output_length={"$jmespath": "`-1`"}),
     "VF01: Input {input}: output_length compilation failed: data did not match any variant of untagged enum "
     "OneOrMany"),
    (vector_fields(input_split={"$jmespath": "`null`"}),
     "VF04: Input {input}: input_split compilation failed: expected one value, found many"),
    (vector_fields(TWOS, input_merge={"$starlark": "{'items': [float(x['items'][0]) for x in input]}"}),
     'VF12: Input {"items":[2,2]}: merged input does not match original.\n\nOriginal: {"items":[2,2]}\n\n'
     'Merged: {"items":[2.0,2.0]}'),
    (vector_fields(items_schema(minItems=3)),
     "VF21: Input {input}: merged subset [0, 1] violates input_schema: VF23: root.items: array has 2 items but "
     "min_items is 3"),
    # The first draw yields nothing: no input to check.
    (vector_fields({"type": "object", "properties": {"items": {"type": "array", "items": {"type": "string"},
                                                               "minItems": 2}, "e": {"anyOf": []}},
                    "required": ["items", "e"]}),
     "VF22: Failed to generate any example inputs from input_schema"),
]


@pytest.mark.parametrize("fields, expected", VECTOR, ids=[str(i) for i in range(len(VECTOR))])
def test_check_vector_fields(velmora, fields, expected):
    result = outcome(velmora.check_vector_fields, fields)
    if expected is None:
        assert result is None
    else:
        assert loose(expected).match(result), result


class DuplicateKeys(collections.abc.Mapping):
    """A mapping whose keys() names one key twice."""

    def __init__(self, data, twice):
        self.data = data
        self.twice = twice

    def __getitem__(self, key):
        return self.data[key]

    def __iter__(self):
        return iter(self.data)

    def __len__(self):
        return len(self.data)

    def keys(self):
        return list(self.data) + [self.twice]

    def values(self):
        return list(self.data.values()) + [self.data[self.twice]]


VECTOR_READING = [
    ({"input_schema": BOOL}, "missing field `output_length`"),
    ({"input_schema": BOOL, "output_length": LENGTH, "input_split": SPLIT}, "missing field `input_merge`"),
    ({"output_length": 5, "input_schema": BOOL}, "expected either a str or dict for enum"),
    (DuplicateKeys(vector_fields(), "input_split"), "duplicate field `input_split`"),
    ({}, "missing field `input_schema`"),
]


@pytest.mark.parametrize("fields, expected", VECTOR_READING, ids=[t[:30] for _, t in VECTOR_READING])
def test_reading_the_vector_fields(velmora, fields, expected):
    assert outcome(velmora.check_vector_fields, fields) == expected
