"""compile_function_tasks against python3-jmespath: for random inputs and tasks whose inputs
are `$jmespath` expressions drawn from a small grammar, each compiled input equals what
python3-jmespath finds for the same expression on the same parameter object (numbers compared by
value, key order ignored), and an expression that finds nothing, or nothing that is an input
value, fails with the one-value or one-or-many text."""

import json
import math
import random

import jmespath
import pytest

ONE_OR_MANY = "data did not match any variant of untagged enum OneOrMany"
ONE_VALUE = "expected one value, found many"

FIELDS = ["a", "b", "c", "d", "s", "f", "missing"]
SIMPLE = ["input.a", "input.b", "input.c", "input.d", "input.s", "input.f", "input.missing", "input",
          "input.d[0]", "input.c[-1]", "input.b[0]", "map"]
TEMPLATES = [
    "{p}", "{p}[*]", "{p}[::-1]", "{p}[1:]", "length({p})", "keys({p})", "values({p})", "type({p})",
    "sort({p})", "max({p})", "min({p})", "sum({p})", "avg({p})", "reverse({p})", "to_string({p})",
    "to_number({p})", "to_array({p})", "not_null({p}, `7`)", "contains({p}, `1`)", "join(',', {p})",
    "input.d[*].x", "input.d[*].y", "input.d[?x > `1`].y", "input.d[?y == 'q'] | [0]", "input.d | length(@)",
    "{{first: {p}, second: {q}}}", "[{p}, {q}]", "{p} || {q}", "{p} && {q}", "!{p}", "{p} == {q}",
    "input.a > `2`", "input.c[?@ > `1.5`]", "sort_by(input.d, &x)[*].y", "max_by(input.d, &x)",
    "merge(input, {{extra: {q}}})", "`3`", "`3.0`", "'text'", "`{{\"k\": [1, 2.5]}}`", "input.*", "input.d[].x",
    "map(&x, input.d)", "starts_with(input.s[0], 'a')", "input.c[0:2]", "abs(input.a)", "floor(input.f)",
    "ceil(input.f)",
]


def random_expression(rng):
    template = rng.choice(TEMPLATES)
    return template.format(p=rng.choice(SIMPLE), q=rng.choice(SIMPLE))


def random_input(rng):
    value = {
        "a": rng.randrange(-3, 5),
        "b": [rng.choice(["x", "yy", "\u00e9", ""]) for _ in range(rng.randrange(3))],
        "c": [rng.choice([0, 1, 2.5, -1, 3]) for _ in range(rng.randrange(4))],
        "d": [{"x": rng.randrange(4), "y": rng.choice(["p", "q"])} for _ in range(rng.randrange(4))],
        "s": [rng.choice(["ab", "b", "a"]) for _ in range(rng.randrange(3))],
        "f": rng.choice([0.5, -1.5, 2.0, 3.25]),
    }
    for key in rng.sample(list(value), rng.randrange(2)):
        del value[key]
    # The evaluator keeps object keys in byte order; inserted in that order, the two sides
    # enumerate values alike.
    return dict(sorted(value.items()))


def has_null(value):
    if value is None:
        return True
    if isinstance(value, list):
        return any(has_null(v) for v in value)
    if isinstance(value, dict):
        return any(has_null(v) for v in value.values())
    return False


def canonical(value):
    """A form compared by value: numbers as floats (booleans kept apart), objects by key."""
    if isinstance(value, bool):
        return ("bool", value)
    if isinstance(value, (int, float)):
        return ("number", float(value))
    if isinstance(value, list):
        return ("list", [canonical(v) for v in value])
    if isinstance(value, dict):
        return ("object", sorted((k, canonical(v)) for k, v in value.items()))
    return ("string", value)


def json_text(text):
    """What a to_string result says: the value of a JSON text, or the text (a string is its own)."""
    try:
        return ("json", canonical(json.loads(text)))
    except ValueError:
        return ("text", text)


def expected_outcome(found):
    """What compiling an `input` expression gives for a JMESPath result: one input value, or
    the error text."""
    if found is None:
        return ("error", ONE_VALUE)
    if not has_null(found):
        return ("value", found)
    if isinstance(found, list):
        values = [v for v in found if v is not None]
        if any(has_null(v) for v in values):
            return ("error", ONE_OR_MANY)
        return ("value", values[0]) if len(values) == 1 else ("error", ONE_VALUE)
    return ("error", ONE_OR_MANY)


def test_compiled_inputs_agree_with_python_jmespath(velmora):
    rng = random.Random(1105)
    outcomes = {"value": 0, "error": 0}
    for _ in range(60):
        input_ = random_input(rng)
        expressions = [random_expression(rng) for _ in range(8)]
        checked = []
        for source in expressions:
            try:
                found = jmespath.search(source, {"input": input_, "output": None, "map": None})
            except jmespath.exceptions.JMESPathError:
                continue  # argument-type errors: their texts are the engine's own
            if isinstance(found, float) and not math.isfinite(found):
                continue
            checked.append((source, expected_outcome(found)))
        for source, expected in checked:
            function = {"type": "scalar.function", "tasks": [
                {"type": "placeholder.scalar.function", "input_schema": {"type": "string"},
                 "input": {"$jmespath": source}, "output": {"$special": "output"}}]}
            try:
                compiled = velmora.compile_function_tasks(function, input_)
                actual = ("value", compiled[0]["input"])
            except ValueError as error:
                actual = ("error", error.args[0])
            outcomes[expected[0]] += 1
            if expected[0] == "value":
                assert actual[0] == "value", (source, input_, actual)
                if source.startswith("to_string(") and isinstance(expected[1], str):
                    # Both sides write JSON text; python3-jmespath escapes non-ASCII characters.
                    actual, expected = ("value", json_text(actual[1])), ("value", json_text(expected[1]))
                assert canonical(actual[1]) == canonical(expected[1]), (source, input_, actual, expected)
            else:
                assert actual == expected, (source, input_)
    assert outcomes["value"] > 200 and outcomes["error"] > 20, outcomes


def test_all_tasks_of_a_function_in_one_call(velmora):
    rng = random.Random(25)
    for _ in range(20):
        input_ = random_input(rng)
        sources = []
        while len(sources) < 10:
            source = random_expression(rng)
            try:
                found = jmespath.search(source, {"input": input_, "output": None, "map": None})
            except jmespath.exceptions.JMESPathError:
                continue
            if found is not None and not has_null(found) and not (isinstance(found, float) and not math.isfinite(found)):
                sources.append((source, found))
        function = {"type": "scalar.function", "tasks": [
            {"type": "scalar.function", "remote": "mock", "name": "m", "input": {"$jmespath": s},
             "output": {"$special": "output"}} for s, _ in sources]}
        compiled = velmora.compile_function_tasks(function, input_)
        for task, (source, found) in zip(compiled, sources):
            actual = task["input"]
            if source.startswith("to_string(") and isinstance(found, str):
                actual, found = json_text(actual), json_text(found)
            assert canonical(actual) == canonical(found), (source, input_)
