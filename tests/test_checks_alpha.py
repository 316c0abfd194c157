"""The four alpha checks end to end: each reads its function, checks the description, the
example-input count and the tasks, converts the function and runs it over example inputs drawn
from operating-system entropy. Only outcomes that no draw can change are asserted; where a text
names an example input, the input's part is matched loosely."""

import os
import re
import signal
import subprocess

import pytest

TEXT = "text"
QD01 = "QD01: Description must not be empty"
QD02 = "QD02: Description is {} bytes, exceeds maximum of 350 bytes"
QI01 = "QI01: input_schema must produce at least 2 distinct example inputs, got {}"
MEDIA = ("{}: input_schema declares multimodal type(s) [{}] but no compiled task contains content parts of that "
         "type — tasks must use multimodal input, not convert it to text with str()")


def part(text):
    return {"type": "text", "text": text}


def obj(properties, required=None):
    return {"type": "object", "properties": properties, "required": list(properties) if required is None else required}


STRING = {"type": "string"}
Q = obj({"q": STRING})
ASK = {"$jmespath": "[{role: 'user', content: [{type: 'text', text: input.q}]}]"}
ASK_FIXED = {"$jmespath": "[{role: 'user', content: [{type: 'text', text: 'Which is best?'}]}]"}
ITEMS_AS_RESPONSES = {"$jmespath": "input.items[*].[{type: 'text', text: @}]"}
MOCK = {"remote": "mock", "name": "child"}


def completion(messages=ASK, responses=([part("yes")], [part("no")]), **extra):
    return {"type": "vector.completion", "messages": messages,
            "responses": list(responses) if isinstance(responses, tuple) else responses, **extra}


def leaf_scalar(tasks=None, schema=Q, description="Rates a text."):
    return {"type": "alpha.scalar.leaf.function", "description": description, "input_schema": schema,
            "tasks": [completion()] if tasks is None else tasks}


def branch_scalar(tasks=None, schema=Q, description="Rates a text in parts."):
    default = [{"type": "placeholder.alpha.scalar.function", "input_schema": obj({"x": STRING}),
                "input": {"$jmespath": "{x: input.q}"}}]
    return {"type": "alpha.scalar.branch.function", "description": description, "input_schema": schema,
            "tasks": default if tasks is None else tasks}


def leaf_vector(tasks=None, items=STRING, description="Ranks items."):
    default = [completion(ASK_FIXED, ITEMS_AS_RESPONSES)]
    return {"type": "alpha.vector.leaf.function", "description": description, "input_schema": {"items": items},
            "tasks": default if tasks is None else tasks}


VECTOR_PLACEHOLDER = {"type": "placeholder.alpha.vector.function", "input_schema": {"items": STRING},
                      "input": {"items": {"$jmespath": "input.items"}}}
SCALAR_PLACEHOLDER = {"type": "placeholder.alpha.scalar.function", "input_schema": obj({"x": STRING}),
                      "input": {"$jmespath": "{x: input.items[0]}"}}


def branch_vector(tasks=None, description="Ranks items in parts."):
    return {"type": "alpha.vector.branch.function", "description": description, "input_schema": {"items": STRING},
            "tasks": [VECTOR_PLACEHOLDER] if tasks is None else tasks}


def outcome(call, *args):
    try:
        return call(*args)
    except ValueError as error:
        assert len(error.args) == 1 and type(error.args[0]) is str
        return error.args[0]


@pytest.fixture
def checks(velmora):
    return {
        "leaf_scalar": lambda f: outcome(velmora.alpha_check_leaf_scalar_function, f),
        "branch_scalar": lambda f, children=None: outcome(velmora.alpha_check_branch_scalar_function, f, children),
        "leaf_vector": lambda f: outcome(velmora.alpha_check_leaf_vector_function, f),
        "branch_vector": lambda f, children=None: outcome(velmora.alpha_check_branch_vector_function, f, children),
    }


WELL_FORMED = {"leaf_scalar": leaf_scalar, "branch_scalar": branch_scalar, "leaf_vector": leaf_vector,
               "branch_vector": branch_vector}


@pytest.mark.parametrize("kind", list(WELL_FORMED))
def test_well_formed_functions_pass(checks, kind):
    for _ in range(3):
        assert checks[kind](WELL_FORMED[kind]()) is None


WRONG_KIND = [
    ("leaf_scalar", branch_scalar, "AS01: Expected alpha.scalar.leaf.function, got alpha.scalar.branch.function"),
    ("branch_scalar", leaf_scalar, "AB01: Expected alpha.scalar.branch.function, got alpha.scalar.leaf.function"),
    ("leaf_vector", branch_vector, "AV01: Expected alpha.vector.leaf.function, got alpha.vector.branch.function"),
    ("branch_vector", leaf_vector, "AW01: Expected alpha.vector.branch.function, got alpha.vector.leaf.function"),
]


@pytest.mark.parametrize("kind, build, expected", WRONG_KIND, ids=[k for k, _, _ in WRONG_KIND])
def test_wrong_kind_comes_before_the_description(checks, kind, build, expected):
    assert checks[kind](build(description="")) == expected


NBSP = "\u00a0"
DESCRIPTIONS = [
    ("a" * 350, None),
    ("a" * 351, QD02.format(351)),
    ("a" * 300 + " " * 60, QD02.format(360)),
    ("\u00e9" * 200, QD02.format(400)),
    (NBSP * 200, QD01),
    (" \t" + NBSP, QD01),
]


@pytest.mark.parametrize("kind", list(WELL_FORMED))
@pytest.mark.parametrize("description, expected", DESCRIPTIONS, ids=[str(i) for i in range(len(DESCRIPTIONS))])
def test_descriptions(checks, kind, description, expected):
    assert checks[kind](WELL_FORMED[kind](description=description)) == expected


def test_example_input_count_before_the_tasks(checks):
    one = obj({"q": {"type": "string", "enum": ["a"]}})
    assert checks["leaf_scalar"](leaf_scalar(tasks=[], schema=one)) == QI01.format(1)
    assert checks["branch_scalar"](branch_scalar(tasks=[], schema=one)) == QI01.format(1)
    assert checks["leaf_scalar"](leaf_scalar(tasks=[])) == "AS03: Functions must have at least one task"
    assert checks["branch_scalar"](branch_scalar(tasks=[])) == "AB03: Functions must have at least one task"
    assert checks["leaf_vector"](leaf_vector(tasks=[])) == "AV03: Functions must have at least one task"
    assert checks["branch_vector"](branch_vector(tasks=[])) == "AW02: Functions must have at least one task"
    # Items come as arrays of at least 2 with no maximum: a one-value item schema still yields
    # three inputs (2, 7 and 12 items), all of one value, so every response is fixed.
    fixed_items = {"type": "string", "enum": ["a"]}
    assert re.fullmatch(r"AV16: Task \[0\]: response at index \d+ is a fixed value — .*",
                        checks["leaf_vector"](leaf_vector(items=fixed_items)))


def test_responses_per_task(checks):
    tasks = [completion(), completion(responses=[[part("only")]])]
    assert checks["leaf_scalar"](leaf_scalar(tasks=tasks)) == \
        "AS10: Task [1]: responses must have at least 2 responses, found 1"


def test_media_kinds_that_never_reach_a_task(checks):
    schema = obj({"q": STRING, "picture": {"type": "image"}, "document": {"type": "file"}})
    assert checks["leaf_scalar"](leaf_scalar(schema=schema)) == MEDIA.format("AS20", "image, file")
    pictures = leaf_vector(items={"type": "image"},
                           tasks=[completion(ASK_FIXED, {"$jmespath": "input.items[*].[{type: 'text', text: image_url.url}]"})])
    assert checks["leaf_vector"](pictures) == MEDIA.format("AV18", "image")
    shown = leaf_vector(items={"type": "image"}, tasks=[completion(ASK_FIXED, {"$jmespath": "input.items[*].[@]"})])
    assert checks["leaf_vector"](shown) is None


def test_fixed_task_parameters(checks):
    fixed = leaf_scalar(tasks=[completion(), completion(ASK_FIXED)])
    assert checks["leaf_scalar"](fixed) == ("AS19: Task [1]: task has fixed parameters — messages, tools, and/or "
                                            "responses must be derived from the parent input, otherwise the score is "
                                            "useless")
    # Skipped for one example input and compiled for another: two variants.
    sometimes = leaf_scalar(tasks=[completion(), completion(ASK_FIXED, skip={"$jmespath": "input.q == ''"})])
    assert checks["leaf_scalar"](sometimes) is None
    constant = branch_scalar(tasks=[{"type": "placeholder.alpha.scalar.function", "input_schema": obj({"x": STRING}),
                                     "input": {"$jmespath": "{x: 'same'}"}}])
    assert checks["branch_scalar"](constant) == ("AB10: Task [0]: task input is a fixed value — task inputs must be "
                                                 "derived from the parent input, otherwise the score is useless")


def test_placeholder_field_validation(checks):
    tasks = [{"type": "alpha.scalar.function", **MOCK, "input": {"$jmespath": "{q: input.q}"}},
             {"type": "placeholder.alpha.scalar.function", "input_schema": obj({"x": {"type": "string", "enum": ["a"]}}),
              "skip": {"$jmespath": "input.q == ''"}, "input": {"$jmespath": "{x: 'a'}"}}]
    assert checks["branch_scalar"](branch_scalar(tasks=tasks)) == \
        "AB11: Task [1]: placeholder scalar field validation failed: " + QI01.format(1)
    mapped = [VECTOR_PLACEHOLDER,
              dict(SCALAR_PLACEHOLDER, input_schema=obj({"x": {"type": "string", "enum": ["a"]}}),
                   input={"$jmespath": "{x: 'a'}"}, skip={"$jmespath": "length(input.items) == `2`"})]
    assert checks["branch_vector"](branch_vector(tasks=mapped)) == \
        "AW21: Task [1]: placeholder scalar field validation failed: " + QI01.format(1)


def test_fixed_and_equal_responses(checks):
    same = leaf_vector(tasks=[completion(ASK_FIXED, {"$jmespath": "input.items[*].[{type: 'text', text: 'same'}]"})])
    assert checks["leaf_vector"](same) == ("AV16: Task [0]: response at index 0 is a fixed value — responses must be "
                                           "derived from an array in the input")
    # Equal within every input but not across inputs: not fixed, yet useless for ranking.
    first = {"$starlark": "[[{'type': 'text', 'text': input['items'][0]}] for _ in input['items']]"}
    assert checks["leaf_vector"](leaf_vector(tasks=[completion(ASK_FIXED, first)])) == (
        "AV17: Task [0]: all responses are equal to each other for every example input — rankings are useless if "
        "every item is the same")


def test_branch_vector_task_kinds(checks):
    def tasks(scalar_like, total):
        return [SCALAR_PLACEHOLDER] * scalar_like + [VECTOR_PLACEHOLDER] * (total - scalar_like)

    assert checks["branch_vector"](branch_vector(tasks=tasks(1, 1))) == (
        "AW08: A branch vector function with a single task must use a vector-like task (vector.function or "
        "placeholder.vector.function)")
    for scalar_like, total, percent in ((2, 3, "67"), (5, 8, "62"), (7, 8, "88")):
        assert checks["branch_vector"](branch_vector(tasks=tasks(scalar_like, total))) == (
            f"AW09: At most 50% of tasks in a branch vector function may be scalar-like, found "
            f"{scalar_like}/{total} ({percent}%)")
    half = checks["branch_vector"](branch_vector(tasks=tasks(2, 4)))
    assert half is None or not half.startswith("AW09")


def loose(template):
    """A pattern for a text whose example input (after "Input ") may be any JSON text."""
    return re.compile(re.escape(template).replace(re.escape("{input}"), ".*") + r"\Z", re.S)


COMPILE_AND_VALIDATE = [
    ("leaf_scalar", leaf_scalar(tasks=[completion(skip={"$jmespath": "`true`"})]), None,
     "CV42: Input {input}: all tasks were skipped — at least one task must run for every valid input"),
    ("leaf_vector", leaf_vector(tasks=[completion(ASK_FIXED, {"$jmespath": "input.items[0:1].[{type: 'text', text: @}]"})]),
     None, "CV28: Input {input}, task [0]: compiled task must have at least 2 responses, found 1. Try setting "
     "`minItems` to 2 on the `input_schema`."),
    ("leaf_scalar", leaf_scalar(tasks=[completion(responses=["yes", "no"])]), None,
     "CV29: Input {input}, task [0], response [0]: compiled response must be an array of content parts, not a "
     "plain string"),
    ("leaf_scalar", leaf_scalar(tasks=[completion({"$jmespath": "[{role: 'user', content: input.q}]"})]), None,
     "CV39: Input {input}, task [0], message [0] (user): compiled content must be an array of content parts, not a "
     "plain string"),
    ("branch_vector", branch_vector(tasks=[{"type": "alpha.vector.function", **MOCK,
                                            "input": {"items": {"$jmespath": "input.items"}}}]),
     {"mock/child": {"type": "scalar.function", "description": "c", "input_schema": obj({}, []), "tasks": []}},
     "CV25: Input {input}, task [0]: child function 'mock/child' is not a vector function"),
    ("branch_vector", branch_vector(tasks=[{"type": "alpha.vector.function", **MOCK,
                                            "input": {"items": {"$jmespath": "input.items"}}}]),
     {}, "CV08: Input {input}, task [0]: referenced vector.function 'mock/child' not found in children"),
]


@pytest.mark.parametrize("kind, function, children, expected", COMPILE_AND_VALIDATE,
                         ids=[e[:4] for _, _, _, e in COMPILE_AND_VALIDATE])
def test_compile_and_validate_texts(checks, kind, function, children, expected):
    result = checks[kind](function) if children is None else checks[kind](function, children)
    assert loose(expected).match(result), result


def test_children_none_and_empty(checks):
    call = branch_scalar(tasks=[{"type": "alpha.scalar.function", **MOCK, "input": {"$jmespath": "{q: input.q}"}}])
    assert checks["branch_scalar"](call, None) is None
    assert loose("CV06: Input {input}, task [0]: referenced scalar.function 'mock/child' not found in children").match(
        checks["branch_scalar"](call, {}))
    child = {"type": "alpha.scalar.leaf.function", "description": "c", "input_schema": Q, "tasks": [completion()]}
    assert checks["branch_scalar"](call, {"mock/child": child}) is None


READING = [
    ("leaf_scalar", {"type": "alpha.vector.leaf.function", "description": "d", "input_schema": {"items": STRING},
                     "tasks": []}),
    ("leaf_vector", leaf_scalar()),
]


@pytest.mark.parametrize("kind, function", READING, ids=[k for k, _ in READING])
def test_other_families_fail_while_read(checks, kind, function):
    result = checks[kind](function)
    assert not re.match(r"[A-Z]{2}\d\d: ", result), result


def test_an_interrupt_ends_the_check_as_itself(checks, velmora):
    # Ctrl-C while a task input loops without end: the check raises KeyboardInterrupt, not a
    # coded text quoting it. Should it not end, SIGTERM stops the run.
    endless = {"$starlark": "for i in range(1 << 60):\n  pass\n{'x': input['q']}"}
    function = branch_scalar(tasks=[{"type": "placeholder.alpha.scalar.function", "input_schema": obj({"x": STRING}),
                                     "input": endless}])
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    sender = subprocess.Popen(["/bin/sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}; sleep 30; kill -TERM {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            velmora.alpha_check_branch_scalar_function(function, None)
    finally:
        sender.kill()
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert checks["branch_scalar"](branch_scalar()) is None



def test_counts_up_to_2_to_20_are_checked_in_full(checks):
    # 12,000 example inputs, more than a sampled check would draw: the one member whose `skip`
    # fails is met on every run, whatever order the draws take.
    schema = obj({"q": {"type": "string", "enum": [f"m{i}" for i in range(12_000)]}})
    function = leaf_scalar(schema=schema, tasks=[completion(skip={"$starlark": "'x' if input['q'] == 'm6000' else False"})])
    for _ in range(5):
        assert checks["leaf_scalar"](function) == ('CV03: Input {"q":"m6000"}: task compilation failed: starlark '
                                                   'conversion error: expected bool\n\nInput: {"q":"m6000"}')


def nested_arrays(levels, inner=STRING):
    for _ in range(levels):
        inner = {"type": "array", "maxItems": 1, "items": inner}
    return inner


def test_an_interrupt_ends_a_long_example_input_loop(checks, velmora):
    # 2^20 example inputs, each compiled with no Starlark to ask for signals: drawn in full, the
    # check would end in AS19 (the task never changes), so only an interrupt taken between the
    # inputs raises KeyboardInterrupt. The check holds the interpreter lock, so the signal comes
    # from another process; should the check not end, SIGTERM stops the run.
    function = leaf_scalar(schema=obj({"q": nested_arrays(19, {"type": "boolean"})}), tasks=[completion(ASK_FIXED)])
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    sender = subprocess.Popen(["/bin/sh", "-c", f"sleep 0.5; kill -INT {os.getpid()}; sleep 120; kill -TERM {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            velmora.alpha_check_leaf_scalar_function(function)
    finally:
        sender.kill()
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert checks["leaf_scalar"](leaf_scalar()) is None
    assert velmora.check_scalar_fields({"input_schema": {"type": "boolean"}}) is None


# Whether a schema's example inputs fit the generator's bounds is decided from the schema before
# the first draw, so every run gives one answer: over the bound, each check fails at once with its
# own code for "no input"; just inside, it runs as it always did. The schema: a required `a` of ten
# members and an optional `b`, an array of exactly n booleans, whose element states fill the 128 MiB
# near n = 305,000 as a property, and near 14,500 as the items of an input (2, 7 and 12 of them).
BOUND = "{}: input_schema's example inputs need more than 128 MiB of generator state"
ASK_A = {"$jmespath": "[{role: 'user', content: [{type: 'text', text: input.a}]}]"}


def sized(n):
    return obj({"a": {"type": "string", "enum": list("0123456789")},
                "b": {"type": "array", "items": {"type": "boolean"}, "minItems": n, "maxItems": n}}, ["a"])


BOUNDS = [
    ("SF01", lambda v, n: v.check_scalar_fields({"input_schema": sized(n)}), 290_000, 320_000, None),
    ("VF22", lambda v, n: v.check_vector_fields({
        "input_schema": obj({"items": {"type": "array", "items": sized(n), "minItems": 2}}),
        "output_length": {"$jmespath": "`1`"}, "input_split": {"$jmespath": "input"}, "input_merge": {"$jmespath": "input"}}),
     13_800, 15_300, "VF03: Input {input}: output_length must be > 1 for vector functions, got 1. Try setting "
                     "`minItems` to 2 in the `input_schema`."),
    ("AS18", lambda v, n: v.alpha_check_leaf_scalar_function(leaf_scalar(schema=sized(n), tasks=[completion(ASK_A)])),
     290_000, 320_000, None),
    ("AB09", lambda v, n: v.alpha_check_branch_scalar_function(branch_scalar(schema=sized(n), tasks=[
        {"type": "placeholder.alpha.scalar.function", "input_schema": obj({"x": STRING}),
         "input": {"$jmespath": "{x: input.a}"}}]), None),
     290_000, 320_000, None),
    ("AV15", lambda v, n: v.alpha_check_leaf_vector_function(leaf_vector(items=sized(n), tasks=[
        completion(ASK_FIXED, ITEMS_AS_RESPONSES)])),
     13_800, 15_300, "CV03: Input {input}: task compilation failed: data did not match any variant of untagged enum "
                     "OneOrMany\n\nInput: {input}"),
    ("AW17", lambda v, n: v.alpha_check_branch_vector_function({**branch_vector(), "input_schema": {"items": sized(n)}},
                                                               None),
     13_800, 15_300, "CV05: Input {input}, task [0]: compiled input does not match placeholder's input_schema\n\n"
                     "Input: {input}\n\nSchema: {\"type\":\"object\",\"properties\":{\"items\":{\"type\":\"array\","
                     "\"minItems\":2,\"items\":{\"type\":\"string\"}}},\"required\":[\"items\"]}"),
]


@pytest.mark.parametrize("code, check, inside, over, expected", BOUNDS, ids=[b[0] for b in BOUNDS])
def test_example_inputs_over_the_bound(velmora, code, check, inside, over, expected):
    for _ in range(3):
        assert outcome(check, velmora, over) == BOUND.format(code)
    result = outcome(check, velmora, inside)
    if expected is None:
        assert result is None
    else:
        assert loose(expected).match(result), result[:300]
