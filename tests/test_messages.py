"""prompt_id and vector_response_id end to end: reading, normalisation, canonical JSON and
the identifier, with every reading error text as the ValueError message."""

import collections
import collections.abc
import string
import threading

import pytest

from identifiers import text_identifier

ALPHABET = set(string.digits + string.ascii_uppercase + string.ascii_lowercase)
EMPTY_ID = "1jwYPt2eGVqshDcHJNYU70"  # the identifier of the two bytes []


def user(content):
    return {"role": "user", "content": content}


def text(t):
    return {"type": "text", "text": t}


def image(url, **extra):
    return {"type": "image_url", "image_url": {"url": url, **extra}}


def call(id_, name, arguments):
    return {"type": "function", "id": id_, "function": {"name": name, "arguments": arguments}}


@pytest.mark.parametrize("function, argument, expected", [
    ("prompt_id", [], EMPTY_ID),
    ("vector_response_id", [], EMPTY_ID),
    ("prompt_id", [user("a")], "2FbVhLC6SCR4XEaj81UvKd"),
    ("vector_response_id", "", "2TTdsD0OeOAJ9GhAniHxsS"),
    ("vector_response_id", "q", "00ag0bMDC4nsfAIyLv24G4"),
])
def test_known_identifiers(velmora, function, argument, expected):
    result = getattr(velmora, function)(argument)
    assert type(result) is str and result == expected


PROMPT_EQUIVALENCES = [
    # one user message "a", in every form that reads or normalises to it
    [
        [user("a")],
        [{"content": "a", "role": "user"}],
        [user([text("a")])],
        [user([text(""), text("a"), image("", detail="auto")])],
        [user(b"a")],
        [["user", "a"]],
        (("user", "a"),),
        [{b"role": "user", "content": "a"}],
        [{"role": "user", 0: "a"}],
        [user([{"type": 0, "text": "a"}])],
        [user([["text", "a"]])],
        [{"role": "user", "content": "a", "name": "bob"}],
        [collections.OrderedDict(role="user", content="a")],
        [user("a"), user([])],
    ],
    # consecutive user messages merge, texts joining
    [
        [user("ab")],
        [user("a"), user("b")],
        [user([text("a")]), user([text("b")])],
        [user(""), user("a"), user([text("b")])],
    ],
    # empty assistant fields are absent
    [
        [{"role": "assistant"}],
        [{"role": "assistant", "refusal": None, "tool_calls": None}],
        [{"role": "assistant", "refusal": "", "reasoning": "", "content": "", "tool_calls": []}],
        [["assistant", None, None, None, None]],
        [{"role": "assistant", "content": [text("")], "tool_calls": [call("", "", "")]}],
    ],
    [
        [user([image("u"), text("x")])],
        [user([image("u")]), user("x")],
        [user([image("u", detail="auto")]), user([text("x")])],
    ],
    [
        [user([image("u")])],
        [user(""), user([image("u")])],
    ],
    # the tool call forms
    [
        [{"role": "assistant", "tool_calls": [call("c1", "f", "{}")]}],
        [{"role": "assistant", "tool_calls": [["function", "c1", ["f", "{}"]]]}],
        [{"role": "assistant", "tool_calls": [{"id": "c1", "type": 0, "function": {"arguments": "{}", "name": "f"}}]}],
        [{"role": "assistant", "tool_calls": [call("c1", "f", "{}"), call("", "", "")]}],
    ],
]


@pytest.mark.parametrize("group", PROMPT_EQUIVALENCES)
def test_prompts_that_normalise_alike_share_an_identifier(velmora, group):
    ids = {velmora.prompt_id(prompt) for prompt in group}
    assert len(ids) == 1
    (only,) = ids
    assert len(only) == 22 and set(only) <= ALPHABET


RESPONSE_EQUIVALENCES = [
    ["ab", [text("a"), text("b")], [text("a"), image(""), text("b")], [["text", "ab"]], b"ab"],
    [[image("u")], [image("u", detail="auto")], [image("u", detail={"auto": None})],
     [image("u", detail={"auto": {}})], [["image_url", ["u", None]]], [{"type": 1, "image_url": {"url": "u"}}],
     ({"image_url": {"url": "u", "detail": None}, "type": "image_url"},)],
    [[], [text("")], [{"type": "file", "file": {"file_id": "", "filename": ""}}],
     [{"type": "input_audio", "input_audio": {"data": "", "format": ""}}],
     [{"type": "video_url", "video_url": {"url": ""}}]],
    [[{"type": "file", "file": {"filename": "x"}}], [{"type": "file", "file": {"filename": "x", "file_id": ""}}],
     [{"type": "file", "file": [None, "", "x", None]}]],
]


@pytest.mark.parametrize("group", RESPONSE_EQUIVALENCES)
def test_responses_that_normalise_alike_share_an_identifier(velmora, group):
    assert len({velmora.vector_response_id(response) for response in group}) == 1


def test_an_empty_prompt_and_an_empty_response_hash_the_same_bytes(velmora):
    assert velmora.vector_response_id([text("")]) == velmora.prompt_id([]) == EMPTY_ID


@pytest.mark.parametrize("a, b", [
    ([user("a")], [user("b")]),
    ([user("a")], [{"role": "assistant", "content": "a"}]),
    ([user("ab")], [user("a"), {"role": "assistant"}, user("b")]),
    ([user([image("u")])], [user([image("u", detail="low")])]),
    ([user([{"type": "input_video", "video_url": {"url": "u"}}])],
     [user([{"type": "video_url", "video_url": {"url": "u"}}])]),
    ([user([image("u"), text("x")])], [user([text("x"), image("u")])]),
    ([{"role": "tool", "content": "ok", "tool_call_id": "c"}],
     [{"role": "tool", "content": "ok", "tool_call_id": "c", "metadata": {}}]),
    ([{"role": "tool", "content": "ok", "tool_call_id": "c", "metadata": {}}],
     [{"role": "tool", "content": "ok", "tool_call_id": "c", "metadata": {"notifications": 0}}]),
    ([{"role": "assistant", "tool_calls": [call("", "f", "")]}], [{"role": "assistant"}]),
    ([user(" ")], [user("")]),
    ([user("a\nb")], [user("a\\nb")]),
])
def test_a_meaningful_difference_changes_the_identifier(velmora, a, b):
    assert velmora.prompt_id(a) != velmora.prompt_id(b)


def test_response_details_that_matter(velmora):
    assert velmora.vector_response_id("") != velmora.vector_response_id([])
    assert velmora.vector_response_id([image("u")]) != velmora.vector_response_id([image("u", detail="high")])


TOOL = {"role": "tool", "content": "ok", "tool_call_id": "c1"}
FUNCTION = {"name": "f", "arguments": "{}"}


def assistant_calls(*calls):
    return [{"role": "assistant", "tool_calls": list(calls)}]


PROMPT_ERRORS = [
    ({}, "unexpected type: 'dict' object is not an instance of 'Sequence'"),
    (None, "unexpected type: 'None' is not an instance of 'Sequence'"),
    ([{"content": "hi"}], "missing field `role`"),
    ([[]], "missing field `role`"),
    ([{"role": "system", "content": "hi"}], "unknown variant `system`, expected one of `user`, `assistant`, `tool`"),
    ([{"role": "User", "content": "hi"}], "unknown variant `User`, expected one of `user`, `assistant`, `tool`"),
    ([{"role": 1, "content": "hi"}], "dict keys must have type str"),
    ([{"role": b"user", "content": "hi"}], "dict keys must have type str"),
    ([{"role": "user", b"role": "user", "content": "a"}], "duplicate field `role`"),
    (["hi"], 'invalid type: string "hi", expected internally tagged enum Message'),
    ([5], "invalid type: integer `5`, expected internally tagged enum Message"),
    ([None], "invalid type: unit value, expected internally tagged enum Message"),
    ([{"role": "user"}], "missing field `content`"),
    ([user(None)], "data did not match any variant of untagged enum RichContent"),
    ([user(["a", "b"])], "data did not match any variant of untagged enum RichContent"),
    ([user([{"text": "a"}])], "data did not match any variant of untagged enum RichContent"),
    ([user(object())], "unsupported type object"),
    ([{"role": "user", "content": "a", 0: "b"}], "duplicate field `content`"),
    ([{"role": "user", "content": "a", 1.5: "x"}], "invalid type: floating point `1.5`, expected field identifier"),
    ([["user"]], "invalid length 0, expected struct UserMessage with 1 element"),
    ([["user", "a", "b"]], "invalid length 2, expected 1 element in sequence"),
    ([["assistant", "x"]], "invalid length 1, expected struct AssistantMessage with 4 elements"),
    ([["tool", "x"]], "invalid length 1, expected struct ToolMessage with 3 elements"),
    ([["tool", "x", "c", None, None]], "invalid length 4, expected 3 elements in sequence"),
    ([{"role": "assistant", "refusal": 5}], "invalid type: integer `5`, expected a string"),
    ([{"role": "assistant", "reasoning": b"\xff"}], "invalid value: byte array, expected a string"),
    ([{"role": "tool", "tool_call_id": "c1"}], "missing field `content`"),
    ([{"role": "tool", "content": "ok"}], "missing field `tool_call_id`"),
    ([{"role": "tool", "content": "ok", "tool_call_id": None}], "invalid type: unit value, expected a string"),
    ([{**TOOL, "metadata": {"notifications": -1}}], "invalid value: integer `-1`, expected u64"),
    ([{**TOOL, "metadata": {"notifications": 2.5}}], "invalid type: floating point `2.5`, expected u64"),
    ([{**TOOL, "metadata": "x"}], 'invalid type: string "x", expected struct ToolResponseMetadata'),
    ([{**TOOL, "metadata": []}], "invalid length 0, expected struct ToolResponseMetadata with 1 element"),
    ([{"role": "assistant", "tool_calls": "x"}], 'invalid type: string "x", expected a sequence'),
    (assistant_calls({"id": "c1", "function": FUNCTION}), "missing field `type`"),
    (assistant_calls({"type": "tool", "id": "c1", "function": FUNCTION}), "unknown variant `tool`, expected `function`"),
    (assistant_calls({"type": 1, "id": "c1", "function": FUNCTION}),
     "invalid value: integer `1`, expected variant index 0 <= i < 1"),
    (assistant_calls({"type": 1.0}), "invalid type: floating point `1.0`, expected variant identifier"),
    (assistant_calls({"type": "function", b"type": "function"}), "duplicate field `type`"),
    (assistant_calls(None), "invalid type: unit value, expected internally tagged enum AssistantToolCall"),
    (assistant_calls({"type": "function", "function": FUNCTION}), "missing field `id`"),
    (assistant_calls({"type": "function", "id": "c1"}), "missing field `function`"),
    (assistant_calls(["function", "c1"]),
     "invalid length 1, expected struct variant AssistantToolCall::Function with 2 elements"),
    (assistant_calls(call("c1", "f", "{}") | {"function": {"name": "f"}}), "missing field `arguments`"),
    (assistant_calls(call("c1", "f", "{}") | {"function": {}}), "missing field `name`"),
    (assistant_calls(call("c1", "f", {"a": 1})), "invalid type: map, expected a string"),
    (assistant_calls(call("c1", "f", "{}") | {"function": "f"}),
     'invalid type: string "f", expected struct AssistantToolCallFunction'),
    (assistant_calls(call("c1", "f", "{}") | {"function": ["f"]}),
     "invalid length 1, expected struct AssistantToolCallFunction with 2 elements"),
]


@pytest.mark.parametrize("prompt, message", PROMPT_ERRORS)
def test_prompt_reading_errors(velmora, prompt, message):
    with pytest.raises(ValueError) as info:
        velmora.prompt_id(prompt)
    assert info.value.args == (message,)


def outcome(function, argument):
    try:
        return function(argument)
    except ValueError as error:
        return ("ValueError", error.args)


def fresh(value):
    """The value with every str of two or more characters made anew, so that no key or tag is
    the interned str a literal gives."""
    if isinstance(value, str):
        return "".join(list(value)) if len(value) > 1 else value
    if isinstance(value, dict):
        return type(value)((fresh(k), fresh(v)) for k, v in value.items())
    if isinstance(value, (list, tuple)):
        return type(value)(fresh(item) for item in value)
    return value


def reversed_keys(value):
    if isinstance(value, dict):
        return type(value)((k, reversed_keys(v)) for k, v in reversed(value.items()))
    if isinstance(value, (list, tuple)):
        return type(value)(reversed_keys(item) for item in value)
    return value


ALL_PROMPTS = [prompt for group in PROMPT_EQUIVALENCES for prompt in group] + [prompt for prompt, _ in PROMPT_ERRORS]


@pytest.mark.parametrize("prompt", ALL_PROMPTS, ids=range(len(ALL_PROMPTS)))
def test_keys_and_tags_read_alike_whether_interned_or_not(velmora, prompt):
    assert fresh(prompt) == prompt
    assert outcome(velmora.prompt_id, fresh(prompt)) == outcome(velmora.prompt_id, prompt)


@pytest.mark.parametrize("group", PROMPT_EQUIVALENCES)
def test_the_tag_may_stand_anywhere(velmora, group):
    for prompt in group:
        assert velmora.prompt_id(reversed_keys(prompt)) == velmora.prompt_id(prompt)
        assert velmora.prompt_id(reversed_keys(fresh(prompt))) == velmora.prompt_id(prompt)


RESPONSE_ERRORS = [
    (None, "data did not match any variant of untagged enum RichContent"),
    (5, "data did not match any variant of untagged enum RichContent"),
    (["a", "b"], "data did not match any variant of untagged enum RichContent"),
    ([{"type": "text"}], "data did not match any variant of untagged enum RichContent"),
    ([{"type": "IMAGE_URL", "image_url": {"url": "u"}}], "data did not match any variant of untagged enum RichContent"),
    ([image("u", detail="medium")], "data did not match any variant of untagged enum RichContent"),
    ([{"type": "input_video", "input_video": {"url": "u"}}],
     "data did not match any variant of untagged enum RichContent"),
    (object(), "unsupported type object"),
    ([text(object())], "unsupported type object"),
    (bytearray(b"a"), "unexpected type: 'bytearray' object is not an instance of 'bytes'"),
]


@pytest.mark.parametrize("response, message", RESPONSE_ERRORS)
def test_response_reading_errors(velmora, response, message):
    with pytest.raises(ValueError) as info:
        velmora.vector_response_id(response)
    assert info.value.args == (message,)


def nested(depth, leaf):
    for _ in range(depth):
        leaf = [leaf]
    return leaf


def cyclic_list():
    items = []
    items.append(items)
    return items


def cyclic_message():
    message = {"role": "user"}
    message["content"] = message
    return message


@pytest.mark.parametrize("call_with", [
    lambda v: v.prompt_id([user(nested(200, "x"))]),
    lambda v: v.prompt_id([cyclic_message()]),
    lambda v: v.prompt_id([user(cyclic_list())]),
    lambda v: v.prompt_id(cyclic_list()),
    lambda v: v.vector_response_id(nested(200, "x")),
    lambda v: v.vector_response_id(cyclic_list()),
    lambda v: v.vector_response_id([{"type": "file", "file": {"file_id": nested(200, "x")}}]),
])
def test_deep_or_cyclic_input_is_a_value_error(velmora, call_with):
    with pytest.raises(ValueError):
        call_with(velmora)


def test_inputs_are_not_modified(velmora):
    prompt = [user([text("a")]), user("b"), {"role": "assistant", "refusal": ""}]
    before = repr(prompt)
    velmora.prompt_id(prompt)
    assert repr(prompt) == before


def test_a_prompt_read_while_another_is_read_on_the_same_thread(velmora):
    # A message that runs Python code while it is read: each read of its content computes
    # the identifier of another prompt, so calls nest on one thread.
    inner = [user("inner"), {"role": "assistant", "content": [text("x"), text("y")]}]
    seen = []

    class Reentrant(collections.abc.Mapping):
        def __init__(self, items):
            self.items = items

        def __getitem__(self, key):
            seen.append(velmora.prompt_id(inner))
            return self.items[key]

        def __iter__(self):
            return iter(self.items)

        def __len__(self):
            return len(self.items)

    outer = [user("a"), {"role": "tool", "content": "t", "tool_call_id": "c"}, user("b")]
    nested_prompt = [outer[0], Reentrant(outer[1]), outer[2]]
    assert velmora.prompt_id(nested_prompt) == velmora.prompt_id(outer)
    assert seen and set(seen) == {velmora.prompt_id(inner)}


RICH_PROMPTS = [
    [user("q" * 40), {"role": "assistant", "content": [text("a" * 30), image("u")], "refusal": "no" * 20,
                      "tool_calls": [call("c" * 20, "f" * 20, "{}" * 20), call("d", "g", "[]")], "reasoning": "r" * 50},
     {"role": "tool", "content": [text("t" * 33), text("u")], "tool_call_id": "c" * 20, "metadata": {"notifications": 3}},
     user([image("v", detail="high"), text("w" * 17)])],
    [{"role": "tool", "content": "x", "tool_call_id": "y"}, {"role": "assistant", "tool_calls": [call("", "", "")]},
     user("z")],
    [{"role": "assistant", "content": "long " * 20000}],
]


def in_new_thread(function, argument):
    result = []
    worker = threading.Thread(target=lambda: result.append(outcome(function, argument)))
    worker.start()
    worker.join()
    return result[0]


def test_a_prompt_reads_alike_whatever_was_read_before_on_the_thread(velmora):
    # A thread keeps the memory of its last prompt and reads the next one into it.
    prompts = RICH_PROMPTS + ALL_PROMPTS
    first_on_a_thread = [in_new_thread(velmora.prompt_id, prompt) for prompt in prompts]
    for before in prompts:
        for prompt, expected in zip(prompts, first_on_a_thread):
            outcome(velmora.prompt_id, before)
            assert outcome(velmora.prompt_id, prompt) == expected


# Contents given as lists of texts, with the canonical text of each prompt. A content read
# again switches between the joined text and the list, reusing the memory it kept of each:
# long and short joins, lone texts, empty parts, lists that stay lists, merged user messages.
TEXT_PART_PROMPTS = [
    ([user([text("It is sunny, "), text("24 degrees.")])],
     '[{"role":"user","content":"It is sunny, 24 degrees."}]'),
    ([user([text("x" * 40)])], '[{"role":"user","content":"' + "x" * 40 + '"}]'),
    ([user([text(""), text("a" * 20), text(""), text("bbb")])],
     '[{"role":"user","content":"' + "a" * 20 + 'bbb"}]'),
    ([user([text(""), text("")])], '[{"role":"user","content":[]}]'),
    ([user("plain " * 5)], '[{"role":"user","content":"' + "plain " * 5 + '"}]'),
    ([{"role": "assistant", "content": [text("p"), text("q")]}], '[{"role":"assistant","content":"pq"}]'),
    ([user([text("a" * 20), image("u"), text("b"), text("c")])],
     '[{"role":"user","content":[{"type":"text","text":"' + "a" * 20 + '"},'
     '{"type":"image_url","image_url":{"url":"u"}},{"type":"text","text":"bc"}]}]'),
    ([user([text("m" * 20)]), user([text("n"), image("v")]), user("o")],
     '[{"role":"user","content":[{"type":"text","text":"' + "m" * 20 + 'n"},'
     '{"type":"image_url","image_url":{"url":"v"}},{"type":"text","text":"o"}]}]'),
    ([user([image(""), text("k" * 20), text("")])], '[{"role":"user","content":"' + "k" * 20 + '"}]'),
    ([{"role": "tool", "content": [text("t" * 17), text("u" * 17)], "tool_call_id": "c"},
      user([text("s"), text("")])],
     '[{"role":"tool","content":"' + "t" * 17 + "u" * 17 + '","tool_call_id":"c"},{"role":"user","content":"s"}]'),
]


def test_text_part_lists_read_alike_after_any_two_prompts_on_the_thread(velmora):
    expected = [text_identifier(canonical) for _, canonical in TEXT_PART_PROMPTS]
    prompts = [prompt for prompt, _ in TEXT_PART_PROMPTS]
    for first in prompts:
        for second in prompts:
            for prompt, identifier in zip(prompts, expected):
                velmora.prompt_id(first)
                velmora.prompt_id(second)
                assert velmora.prompt_id(prompt) == identifier
