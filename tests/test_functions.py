"""validate_function_input end to end: function definitions and inputs read from Python, the
input checked against the remote function's schema (True/False), None for inline functions,
and the reading texts raised as ValueError."""

import collections
import math

import pytest

E = {"$jmespath": "input"}
OBJ = {"type": "object", "properties": {}}


def remote(schema, kind="scalar.function", **extra):
    f = {"type": kind, "description": "d", "input_schema": schema, "tasks": []}
    if kind == "vector.function":
        f.update(output_length=E, input_split=E, input_merge=E)
    f.update(extra)
    return f


def check(velmora, schema, value):
    return velmora.validate_function_input(remote(schema), value)


def obj(properties, required=None):
    schema = {"type": "object", "properties": properties}
    if required is not None:
        schema["required"] = required
    return schema


INT = {"type": "integer"}
STR = {"type": "string"}
IMAGE_PART = {"type": "image_url", "image_url": {"url": "u"}}
AUDIO_PART = {"type": "input_audio", "input_audio": {"data": "d", "format": "wav"}}
VIDEO_PART = {"type": "input_video", "video_url": {"url": "v"}}
VIDEO_URL_PART = {"type": "video_url", "video_url": {"url": "v"}}
FILE_PART = {"type": "file", "file": {"file_id": "f"}}
TEXT_PART = {"type": "text", "text": "hi"}

# (schema, input, expected answer)
VALIDATION = [
    ({"anyOf": []}, 1, False),
    ({"anyOf": []}, {}, False),
    ({"anyOf": [STR, INT]}, "s", True),
    ({"anyOf": [STR, INT]}, 3, True),
    ({"anyOf": [STR, INT]}, True, False),
    (obj({}, ["a"]), {}, True),
    (obj({}), {"x": [1]}, True),
    (obj({}), [], False),
    (obj({"a": INT, "b": STR}, ["a"]), {"a": 1}, True),
    (obj({"a": INT, "b": STR}, ["a"]), {"a": 1, "zzz": "extra"}, True),
    (obj({"a": INT, "b": STR}, ["a"]), {"b": "x"}, False),
    (obj({"a": INT, "b": STR}, ["a"]), {"a": "x"}, False),
    (obj({"a": INT, "b": STR}, ["a"]), {"a": 1, "b": 2}, False),
    (obj({"a": INT}, ["a", "a"]), {}, False),
    (obj({"a": INT}, ["q"]), {}, True),
    (obj({"a": INT}), {"a": 1, b"a": "x"}, False),
    (obj({"a": STR}), {"a": 1, b"a": "x"}, True),
    ({"type": "array", "minItems": 2, "maxItems": 2, "items": INT}, [1, 2], True),
    ({"type": "array", "minItems": 2, "maxItems": 2, "items": INT}, [1], False),
    ({"type": "array", "minItems": 2, "maxItems": 2, "items": INT}, [1, 2, 3], False),
    ({"type": "array", "maxItems": 0, "items": INT}, [], True),
    ({"type": "array", "maxItems": 0, "items": INT}, [1], False),
    ({"type": "array", "items": INT}, [1, "a"], False),
    ({"type": "array", "items": INT}, (1, 2), True),
    ({"type": "array", "minItems": 5, "maxItems": 2, "items": INT}, [1, 2, 3], False),
    ({"type": "array", "items": INT}, {"a": 1}, False),
    ({"type": "string", "enum": ["A"]}, "a", False),
    ({"type": "string", "enum": ["A"]}, "A", True),
    ({"type": "string", "enum": []}, "A", False),
    (STR, "", True),
    (STR, b"bytes", True),
    (STR, 1, False),
    (INT, 3, True),
    (INT, 3.0, True),
    (INT, -0.0, True),
    (INT, 3.5, False),
    (INT, math.nan, False),
    (INT, math.inf, False),
    (INT, -math.inf, False),
    (INT, True, False),
    (INT, 2 ** 63, True),
    ({"type": "integer", "maximum": 10}, 1e300, False),
    ({"type": "integer", "minimum": 0}, -1e300, False),
    ({"type": "integer", "maximum": 9223372036854775807}, 2 ** 64 - 1, True),
    ({"type": "integer", "minimum": -5}, -5, True),
    ({"type": "integer", "minimum": -5}, -6, False),
    ({"type": "integer", "minimum": -5, "maximum": -5}, -5.0, True),
    ({"type": "number", "minimum": 0, "maximum": 10}, 7, True),
    ({"type": "number", "minimum": 0, "maximum": 10}, 7.5, True),
    ({"type": "number", "minimum": 0, "maximum": 10}, 10.5, False),
    ({"type": "number", "minimum": 0}, math.nan, True),
    ({"type": "number", "minimum": 0}, -math.inf, False),
    ({"type": "number", "maximum": math.nan}, 1e308, True),
    ({"type": "number", "maximum": 9007199254740992}, 9007199254740993, True),
    ({"type": "number"}, "1", False),
    ({"type": "number"}, False, False),
    ({"type": "boolean"}, True, True),
    ({"type": "boolean"}, 0, False),
    ({"type": "boolean"}, 1, False),
    ({"type": "video"}, VIDEO_PART, True),
    ({"type": "video"}, VIDEO_URL_PART, True),
    ({"type": "video"}, IMAGE_PART, False),
    ({"type": "image"}, IMAGE_PART, True),
    ({"type": "image"}, ["image_url", {"url": "u"}], True),
    ({"type": "image"}, AUDIO_PART, False),
    ({"type": "image"}, "u", False),
    ({"type": "audio"}, AUDIO_PART, True),
    ({"type": "file"}, FILE_PART, True),
    ({"type": "file"}, {}, False),
    (obj({"type": STR, "image_url": OBJ}), IMAGE_PART, False),
    (obj({}), IMAGE_PART, False),
    (obj({"type": STR, "text": STR}), {"type": "text", "text": 5}, False),
    (obj({"type": STR, "text": INT}), {"type": "text", "text": 5}, True),
    (STR, TEXT_PART, False),
    (obj({}), TEXT_PART, False),
    ({"anyOf": [STR, obj({}), {"type": "image"}, {"type": "file"}]}, TEXT_PART, False),
    ({"type": "array", "items": {"anyOf": [INT, {"type": "array", "items": {"type": "boolean"}}]}},
     [1, [True, False], [], 2], True),
]


@pytest.mark.parametrize("schema, value, expected", VALIDATION,
                         ids=[f"{i}" for i in range(len(VALIDATION))])
def test_validation_rules(velmora, schema, value, expected):
    assert check(velmora, schema, value) is expected
    assert velmora.validate_function_input(remote(schema, "vector.function"), value) is expected


# (function, expected answer for the input {"n": 1} against {"n": integer})
N_SCHEMA = obj({"n": INT}, ["n"])
SHAPES = [
    (remote(N_SCHEMA), True),
    (remote(N_SCHEMA, "vector.function"), True),
    (remote(obj({"n": STR}, ["n"]), "vector.function"), False),
    (["scalar.function", "d", N_SCHEMA, []], True),
    (["vector.function", "d", N_SCHEMA, [], E, E, E], True),
    ({"type": "scalar.function", "tasks": []}, None),
    ({"type": "vector.function", "tasks": [], "input_split": None, "input_merge": None}, None),
    (["scalar.function", []], None),
    (["vector.function", [], None, None], None),
    # A remote form whose own fields fail reads as inline: no schema, no answer.
    (remote({"type": "object"}), None),
    (remote(obj({"n": {"type": "Integer"}})), None),
    ({**remote(N_SCHEMA), "description": 5}, None),
    ({k: v for k, v in remote(N_SCHEMA, "vector.function").items() if k != "output_length"}, None),
    ({**remote(N_SCHEMA, "vector.function"), "output_length": None}, None),
    ({**remote(N_SCHEMA), "output_length": [1], "name": "x", "map": 3}, True),
    ({**remote(N_SCHEMA), "type": b"scalar.function"}, True),
    ({**remote(N_SCHEMA), "type": 1, "output_length": E, "input_split": E, "input_merge": E}, True),
    (remote(N_SCHEMA, tasks=[{"type": "vector.completion", "messages": E, "responses": ["a", [TEXT_PART, E]],
                              "output": {"$special": "output"}}]), True),
]


@pytest.mark.parametrize("function, expected", SHAPES, ids=[str(i) for i in range(len(SHAPES))])
def test_function_shapes(velmora, function, expected):
    assert velmora.validate_function_input(function, {"n": 1}) is expected


def test_inline_function_answers_none_whatever_the_input(velmora):
    inline = {"type": "scalar.function", "tasks": []}
    for value in ({"a": [1, "x", 2.5]}, TEXT_PART, True):
        assert velmora.validate_function_input(inline, value) is None


NO_FUNCTION = "data did not match any variant of untagged enum Function"
NO_VALUE = "data did not match any variant of untagged enum InputValue"
TASK = {"type": "scalar.function", "remote": "mock", "name": "n", "input": 1, "output": E}

FAILURES = [
    ({"type": "alpha.scalar.leaf.function", "description": "d", "input_schema": OBJ, "tasks": []}, 1, NO_FUNCTION),
    ({"type": "Scalar", "tasks": []}, 1, NO_FUNCTION),
    ({"tasks": []}, 1, NO_FUNCTION),
    ([], 1, NO_FUNCTION),
    (5, 1, NO_FUNCTION),
    ("scalar.function", 1, NO_FUNCTION),
    ({**remote(OBJ, "vector.function"), "input_split": [1, 2]}, 1, NO_FUNCTION),
    (["scalar.function", "d", OBJ, [], 5], 1, NO_FUNCTION),
    ({"type": "scalar.function", "tasks": [TASK, {k: v for k, v in TASK.items() if k != "remote"}]}, 1,
     NO_FUNCTION),
    ({"type": "scalar.function", "tasks": [{**TASK, "output": "plain"}]}, 1, NO_FUNCTION),
    ({"type": "scalar.function", "tasks": [{**TASK, "type": "vector.completion"}]}, 1, NO_FUNCTION),
    ({"type": "scalar.function", "tasks": []}, None, NO_VALUE),
    ({"type": "scalar.function", "tasks": []}, [1, None], NO_VALUE),
    ({"type": "scalar.function", "tasks": []}, {"a": None}, NO_VALUE),
    ({"type": "scalar.function", "tasks": []}, {1: "a"}, NO_VALUE),
    ({"type": "scalar.function", "tasks": []}, b"\xff", NO_VALUE),
    ({"type": "scalar.function", "tasks": []}, object(), "unsupported type object"),
    ({"type": "scalar.function", "tasks": []}, 2 ** 64,
     "invalid type: integer `18446744073709551616` as u128, expected any value"),
    ({"type": "scalar.function", "tasks": [], "x": 2 ** 64}, 1,
     "invalid type: integer `18446744073709551616` as u128, expected any value"),
]


@pytest.mark.parametrize("function, value, text", FAILURES, ids=[str(i) for i in range(len(FAILURES))])
def test_reading_failures(velmora, function, value, text):
    with pytest.raises(ValueError) as error:
        velmora.validate_function_input(function, value)
    assert error.value.args == (text,)


def test_function_is_read_before_the_input(velmora):
    with pytest.raises(ValueError) as error:
        velmora.validate_function_input(5, None)
    assert error.value.args == (NO_FUNCTION,)


def test_arguments_bind_by_name(velmora):
    assert velmora.validate_function_input(input=1, function=remote(INT)) is True
    with pytest.raises(TypeError):
        velmora.validate_function_input(remote(INT))


def deep_list(depth):
    value = 1
    for _ in range(depth):
        value = [value]
    return value


def deep_schema(depth):
    schema = INT
    for _ in range(depth):
        schema = {"type": "array", "items": schema}
    return schema


@pytest.mark.parametrize("function, value", [
    (remote(INT), deep_list(10_000)),
    (remote(deep_schema(10_000)), 1),
    ({"type": "scalar.function", "tasks": []}, deep_list(10_000)),
])
def test_deep_nesting_ends_in_the_recursion_limit(velmora, function, value):
    with pytest.raises(ValueError) as error:
        velmora.validate_function_input(function, value)
    assert error.value.args == ("recursion limit exceeded",)


def test_nesting_within_the_budget(velmora):
    # The function dict, the schema and the input each open their own containers.
    assert velmora.validate_function_input(remote(deep_schema(100)), deep_list(100)) is True
    assert velmora.validate_function_input(remote(deep_schema(100)), deep_list(99)) is False


# ---- plain inputs are checked where they stand; the answer equals the one of the model road ----

class SlowDict(dict):
    """A dict the quick check does not take: the input is read into the model first."""


class SlowList(list):
    pass


class SlowInt(int):
    pass


class SlowFloat(float):
    pass


class SlowStr(str):
    pass


def slow(value):
    """The same value with its outer container (or scalar) of a subclass."""
    if type(value) is dict:
        return SlowDict(value)
    if type(value) in (list, tuple):
        return SlowList(value)
    if type(value) is int:
        return SlowInt(value)
    if type(value) is float:
        return SlowFloat(value)
    if type(value) is str:
        return SlowStr(value)
    return value


LEAF_SCHEMAS = [INT, STR, {"type": "number"}, {"type": "boolean"}, {"type": "image"},
                {"type": "integer", "minimum": -3, "maximum": 3}, {"type": "number", "minimum": 0.5},
                {"type": "string", "enum": ["a", "text", ""]}]
KEYS = ["a", "b", "type", "text", "\u00e9"]
LEAVES = [0, 1, -4, 7, 2 ** 63, 2 ** 64 - 1, -(2 ** 63), 0.5, 3.0, -0.0, math.nan, math.inf, True, False, "a",
          "text", "", "image_url", "\u00e9"]


def random_schema(rng, depth):
    roll = rng.random()
    if depth <= 0 or roll < 0.35:
        return rng.choice(LEAF_SCHEMAS)
    if roll < 0.5:
        return {"anyOf": [random_schema(rng, depth - 1) for _ in range(rng.randrange(3))]}
    if roll < 0.75:
        keys = rng.sample(KEYS, rng.randrange(4))
        schema = obj({k: random_schema(rng, depth - 1) for k in keys})
        if rng.random() < 0.6:
            schema["required"] = rng.sample(KEYS, rng.randrange(3))
        return schema
    schema = {"type": "array", "items": random_schema(rng, depth - 1)}
    if rng.random() < 0.4:
        schema["minItems"] = rng.randrange(3)
    if rng.random() < 0.4:
        schema["maxItems"] = rng.randrange(4)
    return schema


def random_value(rng, depth):
    roll = rng.random()
    if depth <= 0 or roll < 0.4:
        return rng.choice(LEAVES)
    if roll < 0.7:
        items = [random_value(rng, depth - 1) for _ in range(rng.randrange(4))]
        return tuple(items) if rng.random() < 0.2 else items
    return {k: random_value(rng, depth - 1) for k in rng.sample(KEYS, rng.randrange(4))}


def test_quick_check_agrees_with_the_model_road(velmora):
    import random
    rng = random.Random(812)
    answers = collections.Counter()
    for _ in range(3000):
        schema, value = random_schema(rng, 4), random_value(rng, 4)
        function = remote(schema)
        quick = velmora.validate_function_input(function, value)
        assert velmora.validate_function_input(function, slow(value)) is quick, (schema, value)
        answers[quick] += 1
    assert answers[True] > 300 and answers[False] > 300


@pytest.mark.parametrize("value, expected", [
    ({"type": "text", "text": "hi"}, False),
    ({"type": "text", "text": 5}, True),
    ({"type": "person", "text": "hi"}, True),
    ({"type": 6, "text": "hi"}, True),
    ({"type": 0, "text": "hi"}, False),
    ({"type": True, "text": "hi"}, True),
    ({"type": ["text"], "text": "hi"}, True),
])
def test_part_shaped_objects(velmora, value, expected):
    schema = obj({"type": {"anyOf": [STR, INT, {"type": "boolean"}, {"type": "array", "items": STR}]},
                  "text": {"anyOf": [STR, INT]}}, ["type"])
    for v in (value, slow(value)):
        assert velmora.validate_function_input(remote(schema), v) is expected


@pytest.mark.parametrize("value, expected", [
    (["text", "hi"], False),
    ([0, "hi"], False),
    (["image_url", {"url": "u"}], False),
    (["texts", "hi"], True),
    ([6, "hi"], True),
    ([-1, "hi"], True),
    ([1.5, "hi"], True),
    ([], True),
])
def test_part_shaped_lists(velmora, value, expected):
    schema = {"type": "array", "items": {"anyOf": [STR, {"type": "number"}]}}
    for v in (value, tuple(value), slow(value)):
        assert velmora.validate_function_input(remote(schema), v) is expected
