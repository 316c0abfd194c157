"""Vector completion chunks re-read through the data model: vector_completion_chunk_normalized
reads the chunk straight from Python, each completions entry with its own three keys and the
agent completion chunk flattened beside them (read from buffered values), and writes it back."""

import collections.abc
import dataclasses

import pytest

from strict import assert_strict_equal

AGENT = {"id": "", "agent_instance_hierarchy": "", "agent_id": "", "agent_full_id": "", "created": 0,
         "messages": [], "object": "agent.completion.chunk", "upstream": "unknown"}
MINIMAL = {"id": "v", "completions": [], "votes": [], "scores": [], "weights": [], "created": 0, "swarm": "s",
           "object": "vector.completion.chunk"}
USAGE = {"completion_tokens": 1, "prompt_tokens": 2, "total_tokens": 3, "cost": 0.5, "total_cost": 1}
WRITTEN_USAGE = {**USAGE, "total_cost": 1.0, "upstream_duration_ms": {}}
VOTE = {"agent_full_id": "f", "agent_id": "a", "swarm_index": 1, "flat_swarm_index": 2, "prompt_id": "p",
        "responses_ids": ["r"], "vote": [0.5, 1], "weight": 1}
WRITTEN_VOTE = {**VOTE, "vote": [0.5, 1.0], "weight": 1.0}
AGENT_INLINE = {"id": "x", "upstream": "mock", "output_mode": "instruction"}


def chunk(**fields):
    return {**MINIMAL, **fields}


def entry(**fields):
    return {"index": 0, **AGENT, **fields}


def written_entry(**own):
    """An entry as written: its own keys first, then the agent completion chunk's."""
    return {"index": 0, **own, **AGENT}


def normalized(velmora, argument):
    try:
        return velmora.vector_completion_chunk_normalized(argument)
    except ValueError as error:
        assert len(error.args) == 1
        return error.args[0]


WRITTEN = [
    (MINIMAL, MINIMAL),
    (chunk(usage=None, extra=object()), MINIMAL),
    (chunk(object={"vector.completion.chunk": 5}, scores=[1, 0.5], weights=(0.25,), created=2 ** 64 - 1),
     chunk(scores=[1.0, 0.5], weights=[0.25], created=2 ** 64 - 1)),
    (chunk(usage=USAGE), chunk(usage=WRITTEN_USAGE)),
    (dict(reversed(list(chunk(usage=USAGE).items()))), chunk(usage=WRITTEN_USAGE)),
    (chunk(votes=[VOTE, {**VOTE, "completion_index": None}, {**VOTE, "completion_index": 3, "other": 1}]),
     chunk(votes=[WRITTEN_VOTE, WRITTEN_VOTE, {**WRITTEN_VOTE, "completion_index": 3}])),
    (chunk(votes=[{**VOTE, "vote": [], "responses_ids": []}]),
     chunk(votes=[{**WRITTEN_VOTE, "vote": [], "responses_ids": []}])),
    # entries: own keys first, the flattened completion after them, unknown keys dropped
    (chunk(completions=[{**AGENT, "extra": 1, "index": 4}]), chunk(completions=[{"index": 4, **AGENT}])),
    (chunk(completions=[entry(agent_inline=None, request_choice_keys=None)]), chunk(completions=[written_entry()])),
    (chunk(completions=[entry(request_choice_keys=["b", "a"], agent_inline=AGENT_INLINE)]),
     chunk(completions=[written_entry(agent_inline=AGENT_INLINE, request_choice_keys=["b", "a"])])),
    (chunk(completions=[entry(request_choice_keys=[])]), chunk(completions=[written_entry(request_choice_keys=[])])),
    # the flattened completion is read on the buffered road: tags in the one-key form with a None value
    (chunk(completions=[entry(object={"agent.completion.chunk": None}, upstream={"mock": None},
                              messages_queued=None, continuation=None, error=None, usage=None)]),
     chunk(completions=[{**written_entry(), "upstream": "mock"}])),
    (chunk(completions=[entry(usage=USAGE, error={"code": 2, "message": [1]}, messages_queued=False,
                              agent_remote={"remote": "mock", "name": "n"}, continuation="c")]),
     chunk(completions=[{"index": 0, "id": "", "agent_instance_hierarchy": "", "agent_id": "", "agent_full_id": "",
                         "agent_remote": {"remote": "mock", "name": "n"}, "created": 0, "messages": [],
                         "object": "agent.completion.chunk", "usage": WRITTEN_USAGE, "upstream": "unknown",
                         "error": {"code": 2, "message": [1]}, "continuation": "c", "messages_queued": False}])),
]


@pytest.mark.parametrize("argument, expected", WRITTEN, ids=range(len(WRITTEN)))
def test_chunks_are_written_back_in_declaration_order(velmora, argument, expected):
    assert_strict_equal(velmora.vector_completion_chunk_normalized(argument), expected)


class RepeatedKeys(collections.abc.Mapping):
    """A mapping whose keys() names one key twice, as only such an object can."""

    def __init__(self, pairs):
        self.pairs = pairs

    def __getitem__(self, key):
        return dict(self.pairs)[key]

    def __iter__(self):
        return iter(dict(self.pairs))

    def __len__(self):
        return len(self.pairs)

    def keys(self):
        return [k for k, _ in self.pairs]

    def values(self):
        return [v for _, v in self.pairs]


REFUSED = [
    ({}, "missing field `id`"),
    ({k: v for k, v in MINIMAL.items() if k != "votes"}, "missing field `votes`"),
    (chunk(object="vector.completion"), "unknown variant `vector.completion`, expected `vector.completion.chunk`"),
    (chunk(object="VECTOR.COMPLETION.CHUNK"),
     "unknown variant `VECTOR.COMPLETION.CHUNK`, expected `vector.completion.chunk`"),
    (chunk(object={}), "expected tagged enum dict to have exactly 1 key"),
    (chunk(object=None), "expected either a str or dict for enum"),
    ({**MINIMAL, 1: None}, "dict keys must have type str"),
    (chunk(scores=[1, "0.25"]), "invalid type: string \"0.25\", expected a number"),
    (chunk(weights=[True]), "invalid type: boolean `true`, expected a number"),
    (chunk(created=-1), "OverflowError: can't convert negative int to unsigned"),
    (chunk(created=2 ** 64), "OverflowError: int too big to convert"),
    (chunk(swarm=b"s"), "unexpected type: 'bytes' object is not an instance of 'str'"),
    # the first failing key in the mapping's order is the one reported
    ({**{k: v for k, v in MINIMAL.items() if k not in ("created", "object")}, "created": -1, "object": "x"},
     "OverflowError: can't convert negative int to unsigned"),
    ({**{k: v for k, v in MINIMAL.items() if k not in ("created", "object")}, "object": "x", "created": -1},
     "unknown variant `x`, expected `vector.completion.chunk`"),
    # votes
    (chunk(votes=[[VOTE[k] for k in VOTE]]), "unexpected type: 'list' object is not an instance of 'Mapping'"),
    (chunk(votes=[{}]), "missing field `agent_full_id`"),
    (chunk(votes=[{k: v for k, v in VOTE.items() if k not in ("agent_id", "weight")}]), "missing field `agent_id`"),
    (chunk(votes=[{**VOTE, 7: 1}]), "dict keys must have type str"),
    (chunk(votes=[{**VOTE, "swarm_index": -1}]), "OverflowError: can't convert negative int to unsigned"),
    (chunk(votes=[{**VOTE, "Weight": 1, "weight": None}]), "invalid type: unit value, expected a number"),
    # entries
    (chunk(completions=[{}]), "missing field `index`"),
    (chunk(completions=[{**AGENT}]), "missing field `index`"),
    (chunk(completions=[{"index": 0}]), "missing field `id`"),
    (chunk(completions=[entry(index=-1)]), "OverflowError: can't convert negative int to unsigned"),
    (chunk(completions=[entry(extra=object())]), "unsupported type object"),
    (chunk(completions=[{**entry(), 5: 2}]), "dict keys must have type str"),
    (chunk(completions=[entry(request_choice_keys="ab", agent_inline={"id": "x"})]),
     "data did not match any variant of untagged enum InlineAgent"),
    (chunk(completions=[entry(request_choice_keys=[1])]), "unexpected type: 'int' object is not an instance of 'str'"),
    (chunk(completions=[[0, "", "", "", "", 0, [], "agent.completion.chunk", "unknown"]]),
     "unexpected type: 'list' object is not an instance of 'Mapping'"),
    # the flattened completion follows the buffered rules
    (chunk(completions=[{k: v for k, v in entry().items() if k != "upstream"}]), "missing field `upstream`"),
    (chunk(completions=[{**{k: v for k, v in entry().items() if k != "object"}, "Object": "x"}]),
     "missing field `object`"),
    (chunk(completions=[entry(object="agent.completion")]),
     "unknown variant `agent.completion`, expected `agent.completion.chunk`"),
    (chunk(completions=[entry(object={})]), "invalid value: map, expected map with a single key"),
    (chunk(completions=[entry(object=5)]), "invalid type: integer `5`, expected string or map"),
    (chunk(completions=[entry(upstream={"mock": 1})]), "invalid type: integer `1`, expected unit"),
    (chunk(completions=[entry(upstream="Unknown")]),
     "unknown variant `Unknown`, expected one of `unknown`, `openrouter`, `claude_agent_sdk`, `codex_sdk`, `mock`, "
     "`script`"),
    (chunk(completions=[entry(created=True)]), "invalid type: boolean `true`, expected u64"),
    (chunk(completions=[entry(created=-1)]), "invalid value: integer `-1`, expected u64"),
    (chunk(completions=[entry(messages_queued="no")]), "invalid type: string \"no\", expected a boolean"),
    (chunk(completions=[entry(id=b"\xff")]), "invalid value: byte array, expected a string"),
    (chunk(completions=[entry(usage={**USAGE, "total_tokens": True})]), "invalid type: boolean `true`, expected u64"),
    (chunk(completions=[entry(error=[7])]), "invalid length 1, expected struct ResponseError with 2 elements"),
    (chunk(completions=[entry(error={"code": 70000, "message": "x"})]), "invalid value: integer `70000`, expected u16"),
    (chunk(completions=[RepeatedKeys(list(entry().items()) + [("continuation", None), ("continuation", "c")])]),
     "duplicate field `continuation`"),
    (chunk(completions=[RepeatedKeys(list(entry().items()) + [("index", 1)])]), "duplicate field `index`"),
]


@pytest.mark.parametrize("argument, expected", REFUSED, ids=[text[:40] for _, text in REFUSED])
def test_refused_chunks_name_the_first_failure(velmora, argument, expected):
    assert normalized(velmora, argument) == expected


def test_the_buffered_road_takes_byte_texts_the_direct_road_refuses(velmora):
    result = velmora.vector_completion_chunk_normalized(chunk(completions=[entry(id=b"ab", agent_id=b"c")]))
    assert result["completions"][0]["id"] == "ab" and result["completions"][0]["agent_id"] == "c"


@dataclasses.dataclass
class VectorChunk:
    id: str
    completions: list
    votes: list
    scores: list
    weights: list
    created: int
    swarm: str
    object: str
    usage: object = None


def test_a_data_class_reads_like_its_dict(velmora):
    value = VectorChunk("v", [entry()], [], [0.5], [], 0, "s", "vector.completion.chunk")
    assert_strict_equal(velmora.vector_completion_chunk_normalized(value),
                        chunk(completions=[written_entry()], scores=[0.5]))
