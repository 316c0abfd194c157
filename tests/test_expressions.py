"""Expressions compiled through the function-level compilations: compile_function_output_length
(an unsigned count), compile_function_input_split (a list of input values) and
compile_function_input_merge (one input value) evaluate a vector function's `$jmespath`,
`$starlark` and `$special` expressions for an input."""

import os
import signal
import subprocess

import pytest

from strict import assert_strict_equal

ONE_OR_MANY = "data did not match any variant of untagged enum OneOrMany"
ONE_VALUE = "expected one value, found many"
UNSUPPORTED = "unsupported special expression"
J = lambda source: {"$jmespath": source}  # noqa: E731
S = lambda source: {"$starlark": source}  # noqa: E731
SPECIAL = lambda name: {"$special": name}  # noqa: E731


def vector(output_length=J("`1`"), input_split=J("`[]`"), input_merge=J("input[0]")):
    return {"type": "vector.function", "description": "d", "input_schema": {"type": "string"}, "tasks": [],
            "output_length": output_length, "input_split": input_split, "input_merge": input_merge}


def outcome(call):
    try:
        return call()
    except ValueError as error:
        return str(error)


def length(velmora, expression, input=None):
    return outcome(lambda: velmora.compile_function_output_length(vector(output_length=expression), input or {}))


def split(velmora, expression, input=None):
    return outcome(lambda: velmora.compile_function_input_split(vector(input_split=expression), input or {}))


def merge(velmora, expression, inputs):
    return outcome(lambda: velmora.compile_function_input_merge(vector(input_merge=expression), inputs))


ITEMS = {"items": [1, 2, 3]}

COUNTS = [
    (J("length(input.items)"), 3),
    (J("`[2]`"), 2),
    (J("`[null, 4]`"), 4),
    (J("`-1`"), ONE_OR_MANY),
    (J("`2.5`"), ONE_OR_MANY),
    (J("`3.0`"), ONE_OR_MANY),
    (J("add(`1`, `2`)"), ONE_OR_MANY),
    (J("`\"3\"`"), ONE_OR_MANY),
    (J("input.none"), ONE_VALUE),
    (J("`[1, 2]`"), ONE_VALUE),
    (J("`[]`"), ONE_VALUE),
    (J("add(input.items[0])"),
     "Runtime error: Not enough arguments: expected 2, found 1 (line 0, column 0)\nadd(input.items[0])\n^\n"),
    (S("len(input['items'])"), 3),
    (S("[7]"), 7),
    (S("x = 1\nx + 1"), 2),
    (S("1 + 1\ny = 3"), ONE_VALUE),
    (S("[1, None, 2]"), ONE_VALUE),
    (S("None"), ONE_VALUE),
    (S("-1"), "starlark conversion error: expected non-negative int"),
    (S("2.0"), "starlark conversion error: expected int"),
    (S("'3'"), "starlark conversion error: expected int"),
    (S("True"), "starlark conversion error: expected int"),
    (S("round(2.5) + round(-2.5) + round(7)"), 7),
    (S("1 if output == None and map == None else 0"), 1),
    (SPECIAL("input_items_output_length"), 3),
    (SPECIAL("input"), UNSUPPORTED),
    (SPECIAL("output"), UNSUPPORTED),
]


@pytest.mark.parametrize("expression, expected", COUNTS)
def test_output_length(velmora, expression, expected):
    assert_strict_equal(length(velmora, expression, ITEMS), expected)


def test_output_length_forms(velmora):
    assert velmora.compile_function_output_length(vector(output_length=SPECIAL("input_items_output_length")),
                                                  {"items": []}) == 0
    assert length(velmora, SPECIAL("input_items_output_length"), [1]) == UNSUPPORTED
    assert length(velmora, SPECIAL("input_items_output_length"), {"items": "x"}) == UNSUPPORTED
    inline = {"type": "vector.function", "tasks": [], "input_split": J("[input]")}
    scalar = {"type": "scalar.function", "description": "d", "input_schema": {"type": "string"}, "tasks": []}
    for function in (inline, scalar):
        assert velmora.compile_function_output_length(function, 1) is None
        assert velmora.compile_function_input_merge(function, []) is None
    assert velmora.compile_function_input_split(inline, 1) == [1]
    assert velmora.compile_function_input_split(scalar, 1) is None
    assert velmora.compile_function_input_split({"type": "vector.function", "tasks": []}, 1) is None


STARLARK_SYNTAX = [
    ("f'{input}'", "starlark parse error: "),
    ("def f(a, /):\n  return a\nf(1)", "starlark parse error: "),
    ("load('m', 'x')\n1", "starlark evaluation error: "),
    ("fail('no')", "starlark evaluation error: "),
    ("undefined_name", "starlark evaluation error: "),
    ("sum([1, 'a'])", "starlark evaluation error: "),
]


@pytest.mark.parametrize("source, prefix", STARLARK_SYNTAX)
def test_starlark_errors(velmora, source, prefix):
    text = length(velmora, S(source))
    assert text.startswith(prefix), text
    assert "expression:" in text


def test_starlark_dialect_and_globals(velmora):
    source = ("def scale(x: float, *, by: float) -> float:\n  return x * by\n"
              "t = 0.0\nfor v in input['items']:\n  if v > 1:\n    t += scale(float(v), by=2.0)\n"
              "[[sum([abs(-1), t]), (lambda y: y)(3)]]")
    assert_strict_equal(split(velmora, S(source), ITEMS), [[11.0, 3]])
    assert "sum: expected number, got string" in split(velmora, S("[[sum([1, 'a'])]]"))
    assert "sum: expected number, got bool" in split(velmora, S("[[sum([True])]]"))


def test_starlark_print_goes_to_standard_error(velmora, capfd):
    assert length(velmora, S("print('hello from starlark')\n5")) == 5
    captured = capfd.readouterr()
    assert captured.err == "hello from starlark\n"
    assert captured.out == ""


SPLITS = [
    (J("input.rows"), {"rows": [[1, 2], [3]]}, [[1, 2], [3]]),
    (J("input.rows"), {"rows": []}, []),
    (J("`[null, [1, 2]]`"), {}, [1, 2]),
    (J("`[1, null]`"), {}, ONE_OR_MANY),
    (J("input.none"), {}, ONE_VALUE),
    (J("input.rows"), {"rows": ["a", "b", "c"]}, ["a", "b", "c"]),
    (J("[[add(input.a, input.b), subtract(input.b, input.a), divide(input.a, `4`), mod(`-7`, `2`)]]"),
     {"a": 1, "b": 2}, [[3.0, 1.0, 0.25, -1.0]]),
    (J("[[divide(input.a, `0`), mod(input.a, `0`)]]"), {"a": 1}, ONE_OR_MANY),
    (J("[zip_map(&@, `[[1, 2], [3, 4]]`)]"), {}, [[[1, 3], [2, 4]]]),
    (J("[zip_map(&@, `[[1, 2], [3]]`)]"), {}, ONE_OR_MANY),
    (J("[l1_normalize(`[1, -3]`)]"), {}, [[0.25, -0.75]]),
    (J("[keys(input)]"), {"b": 1, "a": 2}, [["a", "b"]]),
    (J("[input]"), {"b": 1, "a": 2}, [{"a": 2, "b": 1}]),
    (S("[[1, 2], [3]]"), {}, [[1, 2], [3]]),
    (S("[input]"), {"b": 1, "a": 2}, [{"b": 1, "a": 2}]),
    (S("(1, 2)"), {}, "starlark conversion error: expected list"),
    (S("[[None]]"), {}, "starlark conversion error: Input: expected value"),
    (SPECIAL("input_items_optional_context_split"), {"items": ["a", "b"], "context": {"k": 1}, "extra": 0},
     [{"items": ["a"], "context": {"k": 1}}, {"items": ["b"], "context": {"k": 1}}]),
    (SPECIAL("input_items_optional_context_split"), {"items": ["a"]}, [{"items": ["a"]}]),
    (SPECIAL("input_items_optional_context_split"), {"items": []}, []),
    (SPECIAL("input_items_optional_context_split"), {"items": "x"}, UNSUPPORTED),
    (SPECIAL("input_items_optional_context_merge"), {"items": []}, UNSUPPORTED),
]


@pytest.mark.parametrize("expression, input, expected", SPLITS)
def test_input_split(velmora, expression, input, expected):
    assert_strict_equal(split(velmora, expression, input), expected)


def test_jmespath_division_by_zero_is_null(velmora):
    # divide and mod by zero give null, so the row holds nulls and is no input value.
    assert split(velmora, J("[[divide(`1`, `0`)]]")) == ONE_OR_MANY
    assert split(velmora, J("[divide(`1`, `0`), [`1`]]")) == [1]


MERGES = [
    (SPECIAL("input_items_optional_context_merge"),
     [{"items": [1, 2], "context": "c"}, {"items": [3], "context": "d"}], {"items": [1, 2, 3], "context": "c"}),
    (SPECIAL("input_items_optional_context_merge"), [{"items": [1]}, {"items": [2], "context": "c"}],
     {"items": [1, 2]}),
    (SPECIAL("input_items_optional_context_merge"), [{"context": "c"}, {"items": [2]}],
     {"items": [2], "context": "c"}),
    (SPECIAL("input_items_optional_context_merge"), [], {"items": []}),
    (SPECIAL("input_items_optional_context_merge"), [{"items": "x"}], {"items": []}),
    (SPECIAL("input_items_optional_context_merge"), [{"items": [1]}, 5], UNSUPPORTED),
    (SPECIAL("input_items_optional_context_merge"), ["s"], UNSUPPORTED),
    (SPECIAL("input"), [1, "a"], [1, "a"]),
    (SPECIAL("input_items_output_length"), [], UNSUPPORTED),
    (J("input"), [], []),
    (J("input[0]"), [{"x": 1.5}], {"x": 1.5}),
    (J("input[0]"), [], ONE_VALUE),
    (S("input[0]"), [{"type": "text", "text": "hi"}], {"type": "text", "text": "hi"}),
    (S("{'k': input[0]['image_url'], 'd': input[0]['image_url'].pop('detail') == None}"),
     [{"type": "image_url", "image_url": {"url": "u"}}], {"k": {"url": "u"}, "d": True}),
    (S("(1, 2)"), [], "starlark conversion error: Input: unsupported type: tuple"),
    (S("{1: 'a'}"), [], "starlark conversion error: Input: expected string key"),
    (S("[1, None]"), [], 1),
    (S("9223372036854775807 + 1"), [], 9223372036854775808.0),
]


@pytest.mark.parametrize("expression, inputs, expected", MERGES)
def test_input_merge(velmora, expression, inputs, expected):
    assert_strict_equal(merge(velmora, expression, inputs), expected)


def test_split_then_merge_gives_the_items_back(velmora):
    input = {"items": ["a", {"b": [1]}], "context": {"k": 1}, "extra": 0}
    parts = velmora.compile_function_input_split(vector(input_split=SPECIAL("input_items_optional_context_split")),
                                                 input)
    merged = velmora.compile_function_input_merge(vector(input_merge=SPECIAL("input_items_optional_context_merge")),
                                                  parts)
    assert_strict_equal(merged, {"items": ["a", {"b": [1]}], "context": {"k": 1}})


def test_reading_errors_come_first(velmora):
    assert outcome(lambda: velmora.compile_function_output_length({"type": "x"}, 1)) == \
        "data did not match any variant of untagged enum Function"
    assert outcome(lambda: velmora.compile_function_output_length(vector(), None)) == \
        "data did not match any variant of untagged enum InputValue"
    assert outcome(lambda: velmora.compile_function_input_merge(vector(), 5)) == \
        "unexpected type: 'int' object is not an instance of 'Sequence'"


def test_repeated_calls_give_the_same_results(velmora):
    # Parsed programs are kept between calls: results and errors stay those of a fresh parse.
    for _ in range(3):
        assert length(velmora, J("length(input.items)"), ITEMS) == 3
        assert length(velmora, S("len(input['items'])"), ITEMS) == 3
        assert length(velmora, J("length(input.items)"), {"items": []}) == 0
        assert length(velmora, S("1 +")).startswith("starlark parse error: ")
        assert length(velmora, J("input[")).startswith("Parse error: ")


def test_endless_starlark_loop_is_interrupted(velmora):
    # The signal comes from outside, as Ctrl-C does: the evaluation holds the interpreter lock, so
    # no thread of this process runs until it ends. Should it not end, SIGTERM stops the run.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    sender = subprocess.Popen(["/bin/sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}; sleep 30; kill -TERM {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            velmora.compile_function_output_length(vector(output_length=S("for i in range(1 << 60):\n  pass\n1")), {})
    finally:
        sender.kill()
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    # The module keeps working afterwards.
    assert length(velmora, S("len(input['items'])"), ITEMS) == 3
