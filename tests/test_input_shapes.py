"""Inputs read where a list starts with a small integer: such a list could be a content part in
its sequence form (a kind's position, then the part's fields), so reading it tries that form
before the array. The results and error texts of every function that reads an input, for lists
that are content parts, lists that only start like one, the same shapes built from other values,
and shapes nested in objects and lists; a few inputs fail to read, or fail the schema."""

import math

import pytest

from strict import assert_strict_equal

J = lambda source: {"$jmespath": source}  # noqa: E731
S = lambda source: {"$starlark": source}  # noqa: E731
GITHUB = {"remote": "github", "owner": "o", "repository": "r", "commit": "c"}
OBJECT = object()


def remote(schema, kind="scalar.function"):
    f = {"type": kind, "description": "d", "input_schema": schema, "tasks": []}
    if kind == "vector.function":
        f.update(output_length=J("length(input)"), input_split=J("input[*]"), input_merge=J("input"))
    return f


INTS = {"type": "array", "items": {"type": "integer"}}
CALLS = [
    ("validate_function_input", {"type": "scalar.function", "tasks": []}),
    ("validate_function_input", remote(INTS)),
    ("validate_function_input", remote({"type": "array", "items": {"type": "integer", "maximum": 4}})),
    ("validate_function_input", remote({"type": "array", "items": INTS})),
    ("validate_function_input", remote({"type": "object", "properties": {"k": INTS}, "required": ["k"]})),
    ("validate_function_input", remote({"type": "image"})),
    # The input as a JMESPath result and as a Starlark value.
    ("compile_function_tasks", {"type": "scalar.function", "tasks": [
        {"type": "scalar.function", **GITHUB, "input": J("input"), "output": {"$special": "output"}},
        {"type": "scalar.function", **GITHUB, "input": S("input"), "output": {"$special": "output"}}]}),
    ("compile_function_input_split", remote({"type": "array", "items": {"anyOf": []}}, "vector.function")),
    ("compile_function_input_merge", remote({"type": "array", "items": {"anyOf": []}}, "vector.function")),
    ("compile_function_output_length", remote({"type": "array", "items": {"anyOf": []}}, "vector.function")),
]


class E:
    """A ValueError with this text."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return f"E({self.text!r})"


class ALL:
    """The same outcome from every call."""

    def __init__(self, outcome):
        self.outcome = outcome


MANY = E("expected one value, found many")
NOT_LIST = E("unexpected type: 'dict' object is not an instance of 'Sequence'")
NO_MATCH = E("data did not match any variant of untagged enum InputValue")

# (input, (validate_function_input per schema), compiled task inputs, split, merge, output length)
SHAPES = [
    ([5, 5, 5],
     (None, True, False, False, False, False),
     [[5, 5, 5], [5, 5, 5]], [5, 5, 5], [5, 5, 5], 3),
    ([300, 300, 300],
     (None, True, False, False, False, False),
     [[300, 300, 300], [300, 300, 300]], [300, 300, 300], [300, 300, 300], 3),
    ([[5], [5]],
     (None, False, False, True, False, False),
     [[[5], [5]], [[5], [5]]], [[5], [5]], [[5], [5]], 2),
    ([[300], [300]],
     (None, False, False, True, False, False),
     [[[300], [300]], [[300], [300]]], [[300], [300]], [[300], [300]], 2),
    ({'k': [5, 5]},
     (None, False, False, False, True, False),
     [{'k': [5, 5]}, {'k': [5, 5]}], MANY, NOT_LIST, 1),
    ({'k': [300, 300]},
     (None, False, False, False, True, False),
     [{'k': [300, 300]}, {'k': [300, 300]}], MANY, NOT_LIST, 1),
    ([4, 1000, 1000],
     (None, True, False, False, False, False),
     [[4, 1000, 1000], [4, 1000, 1000]], [4, 1000, 1000], [4, 1000, 1000], 3),
    ([0],
     (None, True, True, False, False, False),
     [[0], [0]], [0], [0], 1),
    ([9, 9],
     (None, True, False, False, False, False),
     [[9, 9], [9, 9]], [9, 9], [9, 9], 2),
    ([6, 'a'],
     (None, False, False, False, False, False),
     [[6, 'a'], [6, 'a']], [6, 'a'], [6, 'a'], 2),
    ([0, 'hi'],
     (None, False, False, False, False, False),
     [{'type': 'text', 'text': 'hi'}, {'type': 'text', 'text': 'hi'}], MANY, {'type': 'text', 'text': 'hi'}, 2),
    ([0, 'hi', 1],
     (None, False, False, False, False, False),
     [[0, 'hi', 1], [0, 'hi', 1]], [0, 'hi', 1], [0, 'hi', 1], 3),
    ([1, {'url': 'u'}],
     (None, False, False, False, False, True),
     [{'type': 'image_url', 'image_url': {'url': 'u'}}, {'type': 'image_url', 'image_url': {'url': 'u'}}],
     MANY,
     {'type': 'image_url', 'image_url': {'url': 'u'}},
     2),
    ([1, {'url': 'u', 'detail': 'low'}],
     (None, False, False, False, False, True),
     [{'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'low'}}, {'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'low'}}],
     MANY,
     {'type': 'image_url', 'image_url': {'url': 'u', 'detail': 'low'}},
     2),
    ([2, {'data': 'd', 'format': 'wav'}],
     (None, False, False, False, False, False),
     [{'type': 'input_audio', 'input_audio': {'data': 'd', 'format': 'wav'}}, {'type': 'input_audio', 'input_audio': {'data': 'd', 'format': 'wav'}}],
     MANY,
     {'type': 'input_audio', 'input_audio': {'data': 'd', 'format': 'wav'}},
     2),
    ([5, {'file_id': 'f'}],
     (None, False, False, False, False, False),
     [{'type': 'file', 'file': {'file_id': 'f'}}, {'type': 'file', 'file': {'file_id': 'f'}}],
     MANY,
     {'type': 'file', 'file': {'file_id': 'f'}},
     2),
    ([3, {'url': 'v'}],
     (None, False, False, False, False, False),
     [{'type': 'input_video', 'video_url': {'url': 'v'}}, {'type': 'input_video', 'video_url': {'url': 'v'}}],
     MANY,
     {'type': 'input_video', 'video_url': {'url': 'v'}},
     2),
    ([4, {'url': 'v'}],
     (None, False, False, False, False, False),
     [{'type': 'video_url', 'video_url': {'url': 'v'}}, {'type': 'video_url', 'video_url': {'url': 'v'}}],
     MANY,
     {'type': 'video_url', 'video_url': {'url': 'v'}},
     2),
    ([5, 2 ** 70], ALL(E('invalid type: integer `1180591620717411303424` as u128, expected any value'))),
    ([5, 1.5, True, None], ALL(NO_MATCH)),
    ([5, -1],
     (None, True, False, False, False, False),
     [[5, -1], [5, -1]], [5, -1], [5, -1], 2),
    ([0, b'hi'],
     (None, False, False, False, False, False),
     [{'type': 'text', 'text': 'hi'}, {'type': 'text', 'text': 'hi'}], MANY, {'type': 'text', 'text': 'hi'}, 2),
    ([5, b'x'],
     (None, False, False, False, False, False),
     [[5, 'x'], [5, 'x']], [5, 'x'], [5, 'x'], 2),
    ([5, {1: 2}], ALL(NO_MATCH)),
    ([5, OBJECT], ALL(E('unsupported type object'))),
    ([5, math.nan],
     (None, False, False, False, False, False),
     [5, [5, math.nan]], [5], 5, 2),
    ([[0, 'hi'], [5]],
     (None, False, False, False, False, False),
     [[{'type': 'text', 'text': 'hi'}, [5]], [{'type': 'text', 'text': 'hi'}, [5]]],
     [{'type': 'text', 'text': 'hi'}, [5]],
     [{'type': 'text', 'text': 'hi'}, [5]],
     2),
    ({'k': [0, 't']},
     (None, False, False, False, False, False),
     [{'k': {'type': 'text', 'text': 't'}}, {'k': {'type': 'text', 'text': 't'}}], MANY, NOT_LIST, 1),
    ({'type': 0, 'text': 'x'},
     (None, False, False, False, False, False),
     [{'type': 'text', 'text': 'x'}, {'type': 'text', 'text': 'x'}], MANY, NOT_LIST, 2),
    ({'type': 5, 'k': [5]},
     (None, False, False, False, True, False),
     [{'k': [5], 'type': 5}, {'type': 5, 'k': [5]}], MANY, NOT_LIST, 2),
    ((5, 5),
     (None, True, False, False, False, False),
     [[5, 5], [5, 5]], [5, 5], [5, 5], 2),
    ((0, 'hi'),
     (None, False, False, False, False, False),
     [{'type': 'text', 'text': 'hi'}, {'type': 'text', 'text': 'hi'}], MANY, {'type': 'text', 'text': 'hi'}, 2),
    ([[1, 1, 1], [1, 1, 1]],
     (None, False, False, True, False, False),
     [[[1, 1, 1], [1, 1, 1]], [[1, 1, 1], [1, 1, 1]]], [[1, 1, 1], [1, 1, 1]], [[1, 1, 1], [1, 1, 1]], 2),
    ([5, [5, [5]]],
     (None, False, False, False, False, False),
     [[5, [5, [5]]], [5, [5, [5]]]], [5, [5, [5]]], [5, [5, [5]]], 2),
    ([5, {'a': [5]}],
     (None, False, False, False, False, False),
     [{'type': 'file', 'file': {}}, {'type': 'file', 'file': {}}], MANY, {'type': 'file', 'file': {}}, 2),
    ([5, 'text'],
     (None, False, False, False, False, False),
     [[5, 'text'], [5, 'text']], [5, 'text'], [5, 'text'], 2),
    ([0, 'hi', 'extra'],
     (None, False, False, False, False, False),
     [[0, 'hi', 'extra'], [0, 'hi', 'extra']], [0, 'hi', 'extra'], [0, 'hi', 'extra'], 3),

]


def outcome(velmora, name, function, value):
    try:
        result = getattr(velmora, name)(function, value)
    except ValueError as error:
        assert len(error.args) == 1
        return E(error.args[0])
    if name == "compile_function_tasks":
        return [task["input"] for task in result]
    return result


def has_nan(value):
    if isinstance(value, float):
        return math.isnan(value)
    if isinstance(value, list):
        return any(has_nan(x) for x in value)
    return False


def assert_outcome(actual, expected):
    if isinstance(expected, E):
        assert isinstance(actual, E), actual
        assert actual.text == expected.text
    elif has_nan(expected):
        assert repr(actual) == repr(expected)  # NaN is unequal to itself; repr keeps the types
    else:
        assert_strict_equal(actual, expected)


@pytest.mark.parametrize("value, expected", [(row[0], row[1:]) for row in SHAPES],
                         ids=[f"shape{i}" for i in range(len(SHAPES))])
def test_shapes_read_as_before(velmora, value, expected):
    if isinstance(expected[0], ALL):
        expected = [expected[0].outcome] * len(CALLS)
    else:
        expected = list(expected[0]) + list(expected[1:])
    for (name, function), want in zip(CALLS, expected):
        assert_outcome(outcome(velmora, name, function, value), want)


TEXT_PART = {"type": "text", "text": "hi"}


# A long list reads as its short form: the sequence form is refused by its length, not by
# reading it. (shape of n, what it reads as)
@pytest.mark.parametrize("shape, read", [
    (lambda n: [5] * n, lambda n: [5] * n),
    (lambda n: [[5]] * n, lambda n: [[5]] * n),
    (lambda n: {"k": [5] * n}, lambda n: {"k": [5] * n}),
    (lambda n: [4] + [1000] * (n - 1), lambda n: [4] + [1000] * (n - 1)),
    (lambda n: [[1, 2]] * n, lambda n: [[1, 2]] * n),
    (lambda n: [0] + ["hi"] * (n - 1), lambda n: [0] + ["hi"] * (n - 1)),
    (lambda n: [[0, "hi"]] * n, lambda n: [TEXT_PART] * n),
    (lambda n: [[5, {"file_id": "f"}], [5]] * n, lambda n: [{"type": "file", "file": {"file_id": "f"}}, [5]] * n),
])
def test_long_shapes(velmora, shape, read):
    for n in (3, 1000):
        value, expected = shape(n), read(n)
        assert_strict_equal(outcome(velmora, *CALLS[6], value), [expected, expected])
        assert velmora.validate_function_input(CALLS[0][1], value) is None
