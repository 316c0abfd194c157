"""The four compile functions end to end: compile_function_tasks (skip, map, the five task kinds
and their dict forms), compile_function_output_length, compile_function_input_split and
compile_function_input_merge, with the expression errors raised as ValueError."""

import time

import pytest

from strict import assert_strict_equal


def J(source):
    return {"$jmespath": source}


def S(source):
    return {"$starlark": source}


def SP(name):
    return {"$special": name}


OUT = SP("output")
GITHUB = {"remote": "github", "owner": "o", "repository": "r", "commit": "c"}
SCHEMA = {"type": "object", "properties": {"a": {"type": "integer"}}}


def inline(*tasks, kind="scalar.function", **extra):
    return {"type": kind, "tasks": list(tasks), **extra}


def call(input_=None, kind="scalar.function", **extra):
    return {"type": kind, **GITHUB, "input": J("input") if input_ is None else input_, "output": OUT, **extra}


def placeholder(input_=None, **extra):
    return {"type": "placeholder.scalar.function", "input_schema": SCHEMA,
            "input": J("input") if input_ is None else input_, "output": OUT, **extra}


def compiled_call(input_, kind="scalar.function"):
    return {"type": kind, **GITHUB, "input": input_, "output": OUT}


def compiled_placeholder(input_):
    return {"type": "placeholder.scalar.function", "input_schema": SCHEMA, "input": input_, "output": OUT}


def tasks(velmora, function, input_):
    return velmora.compile_function_tasks(function, input_)


def error_text(fn, *args):
    with pytest.raises(ValueError) as error:
        fn(*args)
    assert len(error.value.args) == 1
    return error.value.args[0]


ONE_OR_MANY = "data did not match any variant of untagged enum OneOrMany"
ONE_VALUE = "expected one value, found many"

# (tasks of an inline scalar function, input, expected result)
COMPILED = [
    ([], 1, []),
    ([call()], {"a": 1}, [compiled_call({"a": 1})]),
    ([call(kind="vector.function")], [1], [compiled_call([1], "vector.function")]),
    ([placeholder()], "x", [compiled_placeholder("x")]),
    ([call(skip=J("`true`"), map=J("nope(")), call()], 1, [None, compiled_call(1)]),
    ([call(skip=J("`false`"))], 1, [compiled_call(1)]),
    ([call(skip=S("input > 5"))], 7, [None]),
    ([call(skip=None, map=None)], 1, [compiled_call(1)]),
    ([call(map=J("`0`"))], 1, [[]]),
    ([call(map=J("`1`"))], 1, [[compiled_call(1)]]),
    ([call(map=J("`[3]`"), input_=J("map"))], 1, [[compiled_call(0), compiled_call(1), compiled_call(2)]]),
    ([call(map=S("len(input)"), input_=S("input[map] * 10"))], [4, 5], [[compiled_call(40), compiled_call(50)]]),
    # `map` is absent (null) outside the instances of a mapped task, also in `skip` and `map`.
    ([call(input_=J("map"), map=J("`1`")), call(input_={"m": J("to_string(map)")}, skip=J("map != null"))], 1,
     [[compiled_call(0)], compiled_call({"m": "null"})]),
    ([call(map=S("1 if map == None else 5"), input_=J("map"))], 1, [[compiled_call(0)]]),
    ([call(input_={"k": [J("input.a"), 2, S("input['a'] + 1")], "p": ["text", "hi"]})], {"a": 1},
     [compiled_call({"k": [1, 2, 2], "p": {"type": "text", "text": "hi"}})]),
    # `output` and a vector placeholder's fields come back as written, even when they could not run.
    ([{"type": "placeholder.vector.function", "input_schema": {"type": "string"}, "output_length": J("x("),
      "input_split": S("]"), "input_merge": SP("input_items_optional_context_merge"), "input": "q",
      "output": J("a.b.(")}], 1,
     [{"type": "placeholder.vector.function", "input_schema": {"type": "string"}, "output_length": J("x("),
       "input_split": S("]"), "input_merge": SP("input_items_optional_context_merge"), "input": "q",
       "output": J("a.b.(")}]),
    ([call(input_="not checked against any schema")], 5, [compiled_call("not checked against any schema")]),
]


@pytest.mark.parametrize("task_list, input_, expected", COMPILED, ids=[str(i) for i in range(len(COMPILED))])
def test_compiled_tasks(velmora, task_list, input_, expected):
    assert_strict_equal(tasks(velmora, inline(*task_list), input_), expected)


def test_entry_forms_and_key_order(velmora):
    function = inline(call(map=J("`3`"), input_=J("map")), call(skip=J("`true`")), placeholder())
    result = tasks(velmora, function, 9)
    assert_strict_equal(result, [[compiled_call(0), compiled_call(1), compiled_call(2)], None,
                                 compiled_placeholder(9)])
    assert list(result[0][0]) == ["type", "remote", "owner", "repository", "commit", "input", "output"]
    mock = tasks(velmora, inline({"type": "vector.function", "remote": "mock", "name": "n", "owner": "x",
                                  "input": 1, "output": OUT}), 0)
    assert_strict_equal(mock, [{"type": "vector.function", "remote": "mock", "name": "n", "input": 1, "output": OUT}])
    vector = tasks(velmora, inline({"type": "placeholder.vector.function", "output": OUT, "input": 1,
                                    "input_merge": OUT, "input_split": OUT, "output_length": OUT,
                                    "input_schema": {"type": "boolean", "description": None}}), 0)
    assert list(vector[0]) == ["type", "input_schema", "output_length", "input_split", "input_merge", "input",
                               "output"]
    assert vector[0]["input_schema"] == {"type": "boolean"}


def test_remote_functions_compile_their_tasks_too(velmora):
    function = {"type": "vector.function", "description": "d", "input_schema": {"type": "integer"},
                "tasks": [call()], "output_length": J("`1`"), "input_split": J("[input]"), "input_merge": J("input")}
    assert_strict_equal(tasks(velmora, function, 3), [compiled_call(3)])


def user(content):
    return {"role": "user", "content": content}


def completion(messages, responses):
    return {"type": "vector.completion", "messages": messages, "responses": responses, "output": OUT}


def test_vector_completion_items_take_their_place(velmora):
    function = inline(completion(
        [user("first"), J("[{role: 'user', content: input.a}, {role: 'assistant', content: input.b}]"),
         user(J("input.a")), J("`null`")],
        ["plain", S("[input['a'], None, [{'type': 'text', 'text': input['b']}]]"),
         [J("input.part"), {"type": "text", "text": "x"}]]))
    result = tasks(velmora, function, {"a": "A", "b": "B", "part": {"type": "text", "text": "A"}})
    assert_strict_equal(result, [{
        "type": "vector.completion",
        "messages": [{"role": "user", "content": "first"}, {"role": "user", "content": "A"},
                     {"role": "assistant", "content": "B"}, {"role": "user", "content": "A"}],
        "responses": ["plain", "A", [{"type": "text", "text": "B"}], [{"type": "text", "text": "A"},
                                                                       {"type": "text", "text": "x"}]],
        "output": OUT}])


FAILURES = [
    ([call(skip=J("`null`"))], 1, ONE_VALUE),
    ([call(map=J("`null`"))], 1, ONE_VALUE),
    ([call(skip=J("`1`"))], 1, ONE_OR_MANY),
    ([call(map=J("`-1`"))], 1, ONE_OR_MANY),
    ([call(map=J("`2.5`"))], 1, ONE_OR_MANY),
    ([call(map=J("`3.0`"))], 1, ONE_OR_MANY),
    ([call(map=S("-1"))], 1, "starlark conversion error: expected non-negative int"),
    ([call(input_=J("input.missing"))], {}, ONE_VALUE),
    ([call(input_=SP("input_items_output_length"))], {}, "unsupported special expression"),
    ([completion(J("`null`"), [])], 1, ONE_VALUE),
    ([completion([], J("`null`"))], 1, ONE_VALUE),
    ([completion(SP("input"), [])], 1, "unsupported special expression"),
    ([completion([SP("input")], [])], 1, "unsupported special expression"),
    # The first failing instance ends the call: here the third.
    ([call(map=J("`5`"), input_=S("[1, 2][map]"))], 1,
     "starlark evaluation error: expression:1:7: list index 2 out of range [-2:1]"),
    ([call(), call(skip=J("`2`"))], 1, ONE_OR_MANY),
]


@pytest.mark.parametrize("task_list, input_, text", FAILURES, ids=[str(i) for i in range(len(FAILURES))])
def test_compilation_errors(velmora, task_list, input_, text):
    assert error_text(velmora.compile_function_tasks, inline(*task_list), input_) == text


def test_huge_map_count_is_refused_at_once(velmora):
    start = time.perf_counter()
    for count in ("18446744073709551615", "1048577"):
        text = error_text(velmora.compile_function_tasks, inline(call(map=J(f"`{count}`"))), 1)
        assert text == f"map count {count} exceeds the largest supported count 1048576"
    assert time.perf_counter() - start < 1.0


def test_map_count_of_several_thousand(velmora):
    result = tasks(velmora, inline(call(map=J("`10000`"), input_=J("map"))), 0)
    assert [t["input"] for t in result[0]] == list(range(10000))


# ---- function-level compilations ----

VECTOR_REMOTE = {"type": "vector.function", "description": "d", "input_schema": {"type": "array", "items": {"anyOf": []}},
                 "tasks": [], "output_length": J("length(input)"), "input_split": J("input[*]"),
                 "input_merge": J("input")}


def test_output_length(velmora):
    assert velmora.compile_function_output_length(VECTOR_REMOTE, [1, 2, 3]) == 3
    big = {**VECTOR_REMOTE, "output_length": J("`18446744073709551615`")}
    assert velmora.compile_function_output_length(big, 0) == 18446744073709551615
    for function in (inline(), inline(kind="vector.function", input_split=J("input"), input_merge=J("input")),
                     {**VECTOR_REMOTE, "type": "scalar.function"}):
        assert velmora.compile_function_output_length(function, 1) is None
    assert error_text(velmora.compile_function_output_length, {**VECTOR_REMOTE, "output_length": J("`-2`")}, 1) \
        == ONE_OR_MANY


def test_input_split(velmora):
    assert_strict_equal(velmora.compile_function_input_split(VECTOR_REMOTE, [1, "b", {"c": 2.5}]),
                        [1, "b", {"c": 2.5}])
    assert_strict_equal(velmora.compile_function_input_split({**VECTOR_REMOTE, "input_split": J("input.rows")},
                                                             {"rows": [3, 2, 1]}), [3, 2, 1])
    assert velmora.compile_function_input_split(inline(kind="vector.function"), [1]) is None
    assert velmora.compile_function_input_split(inline(), [1]) is None
    # Each evaluation reads only its own field.
    broken_merge = {**VECTOR_REMOTE, "input_merge": J("(")}
    assert_strict_equal(velmora.compile_function_input_split(broken_merge, [7]), [7])


def test_input_merge(velmora):
    assert_strict_equal(velmora.compile_function_input_merge(VECTOR_REMOTE, [{"a": 1}, 2]), [{"a": 1}, 2])
    assert_strict_equal(velmora.compile_function_input_merge(VECTOR_REMOTE, ({"a": 1}, 2)), [{"a": 1}, 2])
    assert_strict_equal(velmora.compile_function_input_merge(VECTOR_REMOTE, []), [])
    special = {**VECTOR_REMOTE, "input_merge": SP("input_items_optional_context_merge")}
    assert_strict_equal(velmora.compile_function_input_merge(special, []), {"items": []})
    assert velmora.compile_function_input_merge(inline(kind="vector.function", input_split=J("input")), []) is None
    assert error_text(velmora.compile_function_input_merge, VECTOR_REMOTE, {"a": 1}) == \
        "unexpected type: 'dict' object is not an instance of 'Sequence'"


# ---- expression targets inside the tasks: skip, map, message and response items, fields ----

def mapped(map_expression):
    return call(map=map_expression, input_=J("map"), kind="vector.function")


def text_part(text):
    return completion([user([{"type": "text", "text": text}])], [])


def compiled_text_part(text):
    return {"type": "vector.completion", "messages": [user([{"type": "text", "text": text}])], "responses": [],
            "output": OUT}


def compiled_messages(*messages):
    return {"type": "vector.completion", "messages": list(messages), "responses": [], "output": OUT}


def tool(**fields):
    return {"role": "tool", **fields}


TOOL = "{'role': 'tool', 'content': 'c', 'tool_call_id': 't'}"

# (task, its compiled entry or the error text)
TARGETS = [
    (call(skip=S("[True]")), None),
    (call(skip=S("None")), ONE_VALUE),
    (call(skip=S("1")), "starlark conversion error: expected bool"),
    (mapped(J("`[null, 2]`")), [compiled_call(0, "vector.function"), compiled_call(1, "vector.function")]),
    (mapped(S("3.0")), "starlark conversion error: expected int"),
    (mapped(S("True")), "starlark conversion error: expected int"),
    (mapped(SP("input")), "unsupported special expression"),
    # Message items: one or many, null or None contributes nothing, the tool-message texts.
    (completion([S(TOOL)], []), compiled_messages(tool(content="c", tool_call_id="t"))),
    (completion([S("{'role': 'tool', 'tool_call_id': 't'}")], []),
     "starlark conversion error: ToolMessageExpression: missing content"),
    (completion([S("{'role': 'tool', 'content': 'c'}")], []),
     "starlark conversion error: ToolMessageExpression: missing tool_call_id"),
    (completion([S("{'role': 'tool', 'content': None, 'tool_call_id': 't'}")], []),
     "starlark conversion error: expected list"),
    (completion([S("{'role': 'tool', 'content': 'c', 'tool_call_id': 7}")], []),
     "starlark conversion error: expected string"),
    (completion([S(TOOL[:-1] + ", 1: 2}")], []), compiled_messages(tool(content="c", tool_call_id="t"))),
    (completion([S("{1: 2, " + TOOL[1:])], []),
     "starlark conversion error: ToolMessageExpression: expected string key"),
    (completion([S(TOOL + ", 1")], []), "starlark conversion error: MessageExpression: expected dict"),
    (completion([S("[]"), S("None"), J("`null`")], []), compiled_messages()),
    (completion([J('`[{"role": "user", "content": "a"}, null, {"role": "user", "content": "b"}]`')], []),
     compiled_messages(user("a"), user("b"))),
    # The messages field: a list is one value, also when its entries are lists themselves.
    (completion(J("`[]`"), []), compiled_messages()),
    (completion(S("[[{'role': 'user', 'content': 'a'}]]"), []), compiled_messages(user("a"))),
    (completion(S("[{'role': 'user', 'content': 'a'}]"), []), compiled_messages(user("a"))),
    # A list that does not convert whole is taken entry by entry: a message is no list.
    (completion(S("[{'role': 'tool', 'content': 'c'}]"), []), "starlark conversion error: expected list"),
    # Text fields: one value; nulls dropped; several or none refused.
    (text_part(J('`["a"]`')), compiled_text_part("a")),
    (text_part(J('`[null, "a"]`')), compiled_text_part("a")),
    (text_part(J('`["a", "b"]`')), ONE_VALUE),
    (text_part(J("`[]`")), ONE_VALUE),
    (text_part(J('`["a", 1]`')), ONE_OR_MANY),
    (text_part(J("`{}`")), ONE_OR_MANY),
    (text_part(S("[None, 'a']")), compiled_text_part("a")),
    (text_part(S("['a', 1]")), "starlark conversion error: expected string"),
    (text_part(S("None")), ONE_VALUE),
    (text_part(SP("input")), "unsupported special expression"),
    (completion([{"role": "assistant", "refusal": J("`null`")}], []), ONE_VALUE),
    (completion([{"role": "assistant", "refusal": J("'r'"), "tool_calls": J("`[]`")}], []),
     compiled_messages({"role": "assistant", "refusal": "r", "tool_calls": []})),
    (completion([user([{"type": "file", "file": J("`{}`")}])], []),
     compiled_messages(user([{"type": "file", "file": {}}]))),
    (completion([], [S("'plain'"), J('`[{"type": "text", "text": "a"}]`')]),
     {"type": "vector.completion", "messages": [], "responses": ["plain", [{"type": "text", "text": "a"}]],
      "output": OUT}),
    (completion([], [S("1.5")]), "starlark conversion error: expected list"),
    (call(input_={"type": "text", "text": SP("input")}), compiled_call({"type": "text", "text": 1})),
    (call(input_=S("(1, 2)")), "starlark conversion error: InputValueExpression: unsupported type: tuple"),
    (call(input_=S("{1: 2}")), "starlark conversion error: InputValueExpression: expected string key"),
    (call(input_=S('f"x"')), "starlark parse error: expression:1:1: f-strings are not supported"),
    (call(input_=S("load('m', 'x')\n1")),
     "starlark evaluation error: expression:1:1: cannot load \"m\": no module loader is available"),
    (call(input_=J("add(input)")),
     "Runtime error: Not enough arguments: expected 2, found 1 (line 0, column 0)\nadd(input)\n^\n"),
]


@pytest.mark.parametrize("task, expected", TARGETS, ids=[str(i) for i in range(len(TARGETS))])
def test_expression_targets_in_tasks(velmora, task, expected):
    try:
        result = tasks(velmora, inline(task), 1)[0]
    except ValueError as error:
        result = error.args[0]
    assert_strict_equal(result, expected)


def test_text_part_input(velmora):
    # A content part whose text is the input; the input is "hi".
    result = tasks(velmora, inline(call(input_={"type": "text", "text": SP("input")})), "hi")
    assert_strict_equal(result, [compiled_call({"type": "text", "text": "hi"})])


class IntSub(int):
    pass


def nested(depth, leaf, kind):
    value = leaf
    for _ in range(depth):
        value = [value] if kind == "list" else {"k": value}
    return value


@pytest.mark.parametrize("kind", ["list", "dict"])
def test_plain_inputs_read_like_any_other(velmora, kind):
    # Plain inputs are built straight from their objects; a leaf that is an int subclass sends
    # the same shape through the reading engine. Both give the same value or the same error,
    # also around the nesting budget.
    function = inline(call(input_=SP("input")))
    for depth in range(118, 134):
        outcomes = []
        for leaf in (1, IntSub(1)):
            try:
                outcomes.append(tasks(velmora, function, nested(depth, leaf, kind)))
            except ValueError as error:
                outcomes.append(error.args[0])
        assert outcomes[0] == outcomes[1], depth
    mixed = {"b": [1, 2.5, True, "x", (3, 4)], "a": {"z": -0.0, "y": -(2 ** 63)}, "n": 2 ** 64 - 1}
    assert_strict_equal(tasks(velmora, function, mixed)[0]["input"],
                        {"b": [1, 2.5, True, "x", [3, 4]], "a": {"z": -0.0, "y": -(2 ** 63)},
                         "n": 18446744073709551615.0})


PLAIN_ROAD_INPUTS = [
    {"b": 1, "a": {"d": [1, {"z": 1, "y": 2}], "c": "x"}, "": True, "B": -(2 ** 63), "é": 2 ** 63},
    [{"z": float("nan")}, float("inf"), {"m": [float("-inf"), -0.0], "a": float("nan")}, 2.5],
    {"k": {}, "j": [], "i": (1, "t", ()), "h": {"x": {"w": {"v": "deep"}}, "a": 0}},
    float("-inf"),
    {"rows": [{"id": i, "name": f"r{i}", "ok": i % 2 == 0, "s": i / 3} for i in range(40)], "title": "t"},
]


def leaf_through_engine(value):
    """The same input with one int as an int subclass: it then takes the reading engine."""
    return [value, IntSub(0)]


@pytest.mark.parametrize("input_", PLAIN_ROAD_INPUTS, ids=[str(i) for i in range(len(PLAIN_ROAD_INPUTS))])
def test_plain_input_held_for_searching_reads_as_given(velmora, input_):
    # A plain input is held as the value expressions search and given back (to specials and
    # Starlark) from it: same keys in the same order, same numbers (non-finite ones too) as the
    # reading engine gives for the same input.
    function = inline(*(call(input_=e) for e in (
        J("input[0]"), S("input[0]"), SP("input"), J("input[0] | [@]"), S("[input[0], input[0]]"))))
    outcomes = []
    for road in (leaf_through_engine(input_), [input_, 0]):
        try:
            outcomes.append(repr(tasks(velmora, function, road)))
        except ValueError as error:
            outcomes.append(error.args[0])
    assert outcomes[0] == outcomes[1]
