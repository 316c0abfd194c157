"""Agent completion chunks re-read through the data model: agent_completion_chunk_normalized
reads its argument straight from Python and writes it back, so every reading rule and every
written key order of the agent completion records shows here."""

import dataclasses

import pytest

from strict import assert_strict_equal

MINIMAL = {"id": "", "agent_instance_hierarchy": "", "agent_id": "", "agent_full_id": "", "created": 0,
           "messages": [], "object": "agent.completion.chunk", "upstream": "unknown"}
USAGE = {"completion_tokens": 10, "prompt_tokens": 20, "total_tokens": 30, "cost": 0.5, "total_cost": 0.5}
UPSTREAM_USAGE = {**USAGE, "cost_multiplier": 1, "is_byok": False}
WRITTEN_USAGE = {**USAGE, "upstream_duration_ms": {}}


ORDER = ["id", "agent_instance_hierarchy", "agent_id", "agent_full_id", "agent_remote", "created", "messages",
         "object", "usage", "upstream", "error", "continuation", "messages_queued"]


def chunk(**fields):
    return {**MINIMAL, **fields}


def written(**fields):
    """A chunk as the writer gives it: its keys in declaration order."""
    merged = chunk(**fields)
    return {key: merged[key] for key in ORDER if key in merged}


def assistant(**fields):
    return {"role": "assistant", "index": 0, "created": 1, "model": "m", "upstream_id": "u", **fields}


def tool(**fields):
    return {"role": "tool", "index": 1, "content": "c", "tool_call_id": "t", **fields}


def normalized(velmora, argument):
    try:
        return velmora.agent_completion_chunk_normalized(argument)
    except ValueError as error:
        assert len(error.args) == 1
        return error.args[0]


def test_smallest_chunk_round_trips_with_its_eight_keys(velmora):
    assert_strict_equal(velmora.agent_completion_chunk_normalized(dict(MINIMAL)), MINIMAL)


WRITTEN = [
    # optional fields given as None read as absent and are left out
    (chunk(error=None, continuation=None, agent_remote=None, messages_queued=None, usage=None), MINIMAL),
    # unknown keys are dropped unread
    (chunk(extra=object()), MINIMAL),
    # tags in the one-key mapping form, the value not looked at
    (chunk(object={"agent.completion.chunk": None}, upstream={"mock": 123}), written(upstream="mock")),
    # key order of the input does not matter
    (dict(reversed(list(chunk(continuation="c").items()))), written(continuation="c")),
    (chunk(messages_queued="no"), written(messages_queued=True)),
    (chunk(messages_queued="false"), written(messages_queued=True)),
    (chunk(messages_queued=0), written(messages_queued=False)),
    (chunk(messages_queued=[]), written(messages_queued=False)),
    (chunk(created=True), written(created=1)),
    (chunk(created=2 ** 64 - 1), written(created=2 ** 64 - 1)),
    (chunk(agent_remote={"commit": "c", "remote": "github", "owner": "o", "repository": "r"}),
     written(agent_remote={"remote": "github", "owner": "o", "repository": "r", "commit": "c"})),
    # usage: None details dropped, durations kept when present, a cost of 2 written as 2.0
    (chunk(usage={**USAGE, "cost_details": None, "prompt_tokens_details": None, "completion_tokens_details": None}),
     written(usage=WRITTEN_USAGE)),
    (chunk(usage={**USAGE, "cost": 2, "upstream_duration_ms": {"openrouter": 1200, "script": None}}),
     written(usage={**USAGE, "cost": 2.0, "upstream_duration_ms": {"openrouter": 1200}})),
    (chunk(usage={**USAGE, "upstream_duration_ms": {"mock": 5}, "cost_multiplier": 3, "is_byok": True,
                  "prompt_tokens_details": {"cached_tokens": None}, "total_tokens": True}),
     written(usage={"completion_tokens": 10, "prompt_tokens": 20, "total_tokens": 1, "prompt_tokens_details": {},
                  "cost": 0.5, "total_cost": 0.5, "upstream_duration_ms": {}})),
    (chunk(usage={"total_cost": 1, "cost": 0, "total_tokens": 3, "prompt_tokens": 2, "completion_tokens": 1,
                  "cost_details": {"upstream_upstream_inference_cost": 0.25, "upstream_inference_cost": 1},
                  "completion_tokens_details": {"rejected_prediction_tokens": 4, "audio_tokens": 2}}),
     written(usage={"completion_tokens": 1, "prompt_tokens": 2, "total_tokens": 3,
                  "completion_tokens_details": {"audio_tokens": 2, "rejected_prediction_tokens": 4}, "cost": 0.0,
                  "cost_details": {"upstream_inference_cost": 1.0, "upstream_upstream_inference_cost": 0.25},
                  "total_cost": 1.0, "upstream_duration_ms": {}})),
    # response errors: any JSON value as message, key order kept, unknown keys dropped
    (chunk(error={"code": 0, "message": None}), written(error={"code": 0, "message": None})),
    (chunk(error={"detail": 5, "message": {"b": 1, "a": [2 ** 64 - 1, -2 ** 63, 1.5, True]}, "code": 65535}),
     written(error={"code": 65535, "message": {"b": 1, "a": [2 ** 64 - 1, -2 ** 63, 1.5, True]}})),
    (chunk(error={"code": True, "message": float("nan")}), written(error={"code": 1, "message": None})),
]


@pytest.mark.parametrize("argument, expected", WRITTEN, ids=range(len(WRITTEN)))
def test_chunks_are_written_back_in_declaration_order(velmora, argument, expected):
    assert_strict_equal(velmora.agent_completion_chunk_normalized(argument), expected)


SIX = "expected one of `unknown`, `openrouter`, `claude_agent_sdk`, `codex_sdk`, `mock`, `script`"
REFUSED = [
    ({}, "missing field `id`"),
    ({k: v for k, v in MINIMAL.items() if k not in ("object", "upstream")}, "missing field `object`"),
    ({k: v for k, v in MINIMAL.items() if k != "upstream"}, "missing field `upstream`"),
    (chunk(upstream="Mock"), f"unknown variant `Mock`, {SIX}"),
    (chunk(upstream="Script"), f"unknown variant `Script`, {SIX}"),
    (chunk(upstream=3), "expected either a str or dict for enum"),
    (chunk(upstream={"mock": 1, "script": 2}), "expected tagged enum dict to have exactly 1 key"),
    (chunk(upstream={1: None}), "dict keys must have type str"),
    (chunk(object={}), "expected tagged enum dict to have exactly 1 key"),
    (chunk(object=None), "expected either a str or dict for enum"),
    (chunk(object="agent.completion"), "unknown variant `agent.completion`, expected `agent.completion.chunk`"),
    (chunk(id=None), "unexpected type: 'None' is not an instance of 'str'"),
    (chunk(messages=5), "unexpected type: 'int' object is not an instance of 'Sequence'"),
    (chunk(created=None), "TypeError: 'NoneType' object cannot be interpreted as an integer"),
    (chunk(created=-1), "OverflowError: can't convert negative int to unsigned"),
    (chunk(created=2 ** 64), "OverflowError: int too big to convert"),
    (chunk(continuation=5), "unexpected type: 'int' object is not an instance of 'str'"),
    ({**MINIMAL, 1: "x"}, "dict keys must have type str"),
    ({1: "x"}, "dict keys must have type str"),
    ([MINIMAL[k] for k in MINIMAL], "unexpected type: 'list' object is not an instance of 'Mapping'"),
    # the first failing key in the mapping's order is the one reported, before missing fields
    ({"created": "x", "object": "y"}, "TypeError: 'str' object cannot be interpreted as an integer"),
    ({"object": "y", "created": "x"}, "unknown variant `y`, expected `agent.completion.chunk`"),
    # usage
    (chunk(usage={**USAGE, "upstream_duration_ms": None}),
     "unexpected type: 'None' is not an instance of 'Mapping'"),
    (chunk(usage={"prompt_tokens": 1}), "missing field `completion_tokens`"),
    (chunk(usage={**USAGE, "cost_details": {"upstream_inference_cost": 0.1}}),
     "missing field `upstream_upstream_inference_cost`"),
    (chunk(usage={**USAGE, "total_tokens": 10.0}), "TypeError: 'float' object cannot be interpreted as an integer"),
    (chunk(usage={**USAGE, "cost": "0.5"}), "invalid type: string \"0.5\", expected a number"),
    (chunk(usage={**USAGE, "cost": None}), "invalid type: unit value, expected a number"),
    (chunk(usage={**USAGE, "cost": float("inf")}), "Error while converting to Decimal"),
    # errors
    (chunk(error={"code": 65536, "message": "x"}), "OverflowError: out of range integral type conversion attempted"),
    (chunk(error={"code": -1, "message": "x"}), "OverflowError: out of range integral type conversion attempted"),
    (chunk(error={"code": 1, "message": [2 ** 64]}), "JSON number out of range"),
    (chunk(error={"message": "x"}), "missing field `code`"),
    (chunk(error={}), "missing field `code`"),
    (chunk(error={"code": 500}), "missing field `message`"),
    (chunk(error={"code": None, "message": "x"}), "TypeError: 'NoneType' object cannot be interpreted as an integer"),
    (chunk(error=[7, "x"]), "unexpected type: 'list' object is not an instance of 'Mapping'"),
    (chunk(error={"code": 1, "message": {1: "x"}}), "dict keys must have type str"),
]


@pytest.mark.parametrize("argument, expected", REFUSED, ids=[text[:40] for _, text in REFUSED])
def test_refused_chunks_name_the_first_failure(velmora, argument, expected):
    assert normalized(velmora, argument) == expected


def test_a_response_error_message_nests_only_within_the_budget(velmora):
    deep = "x"
    for _ in range(100_000):
        deep = {"m": [deep]}
    assert normalized(velmora, chunk(error={"code": 1, "message": deep})) == "recursion limit exceeded"
    shallow = "x"
    for _ in range(60):
        shallow = [shallow]
    assert velmora.agent_completion_chunk_normalized(chunk(error={"code": 1, "message": shallow}))["error"] == \
        {"code": 1, "message": shallow}


MESSAGES = [
    # an assistant chunk: only finish_reason is written when absent
    (assistant(), assistant(finish_reason=None)),
    (assistant(role={"assistant": None}, finish_reason={"stop": None}, extra=1), assistant(finish_reason="stop")),
    (assistant(reasoning="", tool_calls=[], content=[], refusal="", logprobs={}, service_tier="s",
               system_fingerprint="f", provider="p", usage=UPSTREAM_USAGE, request_message_ids=[3, 5]),
     assistant(reasoning="", tool_calls=[], content=[], refusal="", finish_reason=None,
               logprobs={"content": None, "refusal": None}, service_tier="s", system_fingerprint="f", provider="p",
               usage={**WRITTEN_USAGE, "cost_multiplier": 1.0, "is_byok": False}, request_message_ids=[3, 5])),
    (assistant(request_message_ids=[], finish_reason=None, usage=None), assistant(finish_reason=None)),
    (assistant(tool_calls=[{"index": 0}, {"function": {"arguments": "{"}, "id": "c", "type": "function", "index": 1}]),
     assistant(tool_calls=[{"index": 0}, {"index": 1, "type": "function", "id": "c", "function": {"arguments": "{"}}],
               finish_reason=None)),
    (assistant(content=[{"type": "text", "text": "a"}],
               logprobs={"content": [{"token": "a", "bytes": [104], "logprob": -1,
                                      "top_logprobs": [{"token": "b", "logprob": None}]}]}),
     assistant(content=[{"type": "text", "text": "a"}], finish_reason=None,
               logprobs={"content": [{"token": "a", "bytes": [104], "logprob": -1.0,
                                      "top_logprobs": [{"token": "b", "bytes": None, "logprob": None}]}],
                         "refusal": None})),
    # a tool response: the tool message's keys in place, empty request ids left out
    (tool(metadata={}, request_message_ids=[], extra=2), tool(metadata={})),
    (tool(request_message_ids=None, metadata={"notifications": 3}), tool(metadata={"notifications": 3})),
    (tool(request_message_ids=[-1]), tool(request_message_ids=[-1])),
]


@pytest.mark.parametrize("message, expected", MESSAGES, ids=range(len(MESSAGES)))
def test_messages_are_written_in_their_own_form(velmora, message, expected):
    assert_strict_equal(velmora.agent_completion_chunk_normalized(chunk(messages=[message]))["messages"], [expected])


def test_messages_keep_their_order_from_any_sequence(velmora):
    result = velmora.agent_completion_chunk_normalized(chunk(messages=(tool(index=7), assistant(index=2))))
    assert [m["index"] for m in result["messages"]] == [7, 2]


UNMATCHED = "data did not match any variant of untagged enum MessageChunk"
REFUSED_MESSAGES = [
    {"role": "user", "content": "c"},
    tool(tool_call_id=None),
    {k: v for k, v in tool().items() if k != "tool_call_id"},
    ["tool", 1, "c", "t"],
    assistant(created=True),
    assistant(index=-1),
    assistant(role="Assistant"),
    assistant(finish_reason="STOP"),
    assistant(usage={**USAGE}),
    assistant(request_message_ids=[2 ** 63]),
    assistant(logprobs={"content": [{"token": "a", "logprob": None, "top_logprobs": []}]}),
    assistant(tool_calls=[{"type": "function"}]),
    5,
]


@pytest.mark.parametrize("message", REFUSED_MESSAGES, ids=range(len(REFUSED_MESSAGES)))
def test_a_message_that_fits_no_member_reports_only_the_union(velmora, message):
    assert normalized(velmora, chunk(messages=[message])) == UNMATCHED


def test_a_message_that_cannot_be_buffered_reports_the_copy(velmora):
    assert normalized(velmora, chunk(messages=[tool(content=object())])) == "unsupported type object"


@dataclasses.dataclass
class ChunkDataClass:
    id: str
    agent_instance_hierarchy: str
    agent_id: str
    agent_full_id: str
    agent_remote: object
    created: int
    messages: list
    object: str
    usage: object
    upstream: str
    error: object
    continuation: object
    messages_queued: object


def test_a_data_class_reads_like_its_dict(velmora):
    value = ChunkDataClass("", "", "", "", None, 0, [], "agent.completion.chunk", None, "unknown", None, None, None)
    assert_strict_equal(velmora.agent_completion_chunk_normalized(value), MINIMAL)


class SubDict(dict):
    """A dict subclass: read only through the buffered copy, never straight from the dict."""


def through_copy(value):
    if isinstance(value, dict):
        return SubDict({key: through_copy(item) for key, item in value.items()})
    if isinstance(value, list):
        return [through_copy(item) for item in value]
    return value


@pytest.mark.parametrize("message", [m for m, _ in MESSAGES] + REFUSED_MESSAGES + [
    assistant(usage={**UPSTREAM_USAGE, "is_byok": 1}),
    assistant(usage={**UPSTREAM_USAGE, "cost": True}),
    assistant(usage={**UPSTREAM_USAGE, "cost": 2 ** 64 - 1, "total_cost": -2 ** 63}),
    assistant(index=2 ** 64 - 1, created=2 ** 64),
    assistant(tool_calls=[{"index": 0, "function": {"name": None, "arguments": "x"}, "id": None, "type": None}]),
    assistant(content=[{"type": "text", "text": "a"}], refusal=None, reasoning="\u00e9\u4e2d"),
    assistant(request_message_ids=[-2 ** 63, 2 ** 63 - 1]),
    assistant(extra="x"),
    assistant(finish_reason="tool_calls", model="\ud800"),
], ids=range(len(MESSAGES) + len(REFUSED_MESSAGES) + 9))
def test_plain_dicts_read_as_their_buffered_copies_do(velmora, message):
    assert_strict_equal(normalized(velmora, chunk(messages=[message])),
                        normalized(velmora, chunk(messages=[through_copy(message)])))
