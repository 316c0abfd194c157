"""validate_swarm end to end: members resolved and validated, merged by full identifier,
weighted, ordered and identified; the swarm identifier recomputed here from the members'
agent identifiers."""

import json

import pytest

from identifiers import base62_identifier
from strict import assert_strict_equal

TOTAL = "`swarm.agents` must contain between 1 and 128 total LLMs"


def mock(**fields):
    return {"upstream": "mock", "output_mode": "instruction", **fields}


def openrouter(**fields):
    return {"upstream": "openrouter", "model": "m", **fields}


MOCK_PATH = {"remote": "mock", "name": "a"}
GITHUB_PATH = {"remote": "github", "owner": "o", "repository": "r", "commit": "c"}


def remote_entry(agent, path, description="remote"):
    return ({"description": description, **agent}, path)


def swarm_identifier(members):
    """members: (full_id, count) pairs, in any order."""
    data = b"".join(full_id.encode() + count.to_bytes(8, "little") for full_id, count in sorted(members))
    return base62_identifier(data)


def agent_id(velmora, agent):
    return velmora.validate_agent(agent)["id"]


@pytest.mark.parametrize("swarm, remote_agents, message", [
    ({"agents": [mock()] * 3, "weights": [1, 1]}, None, "weights length (2) does not match agents length (3)"),
    ({"agents": [mock()] * 2, "weights": [1, 1.5]}, None, "weight at index 1 must be between 0 and 1, got 1.5"),
    ({"agents": [mock()] * 2, "weights": [-0.1, 2]}, None, "weight at index 0 must be between 0 and 1, got -0.1"),
    ({"agents": [mock()] * 2, "weights": [{"weight": 0}, {"weight": 0.0, "invert": True}]}, None,
     "weights must have at least one positive value"),
    ({"agents": []}, None, "weights must have at least one positive value"),
    ({"agents": [], "weights": []}, None, "weights must have at least one positive value"),
    ({"agents": [mock(count=0)]}, None, TOTAL),
    ({"agents": [mock(count=129)]}, None, TOTAL),
    ({"agents": [mock(count=2**64 - 1), openrouter(count=2**64 - 1)]}, None, TOTAL),
    ({"agents": [mock()] * 129}, None, TOTAL),
    ({"agents": [mock()] * 128 + [openrouter(model="")]}, None, "`model` string cannot be empty"),
    ({"agents": [MOCK_PATH]}, None, "remote agent reference 'mock/a' but no agents hashmap provided"),
    ({"agents": [MOCK_PATH]}, {}, "remote agent 'mock/a' not found in agents hashmap"),
    ({"agents": [GITHUB_PATH]}, {"github/o/r/c": remote_entry(mock(top_logprobs=21), GITHUB_PATH)},
     "`top_logprobs` must be at most 20"),
    # The table's own path must be the member's: text forms can collide when a field holds "/".
    ({"agents": [{"remote": "github", "owner": "o/r", "repository": "c", "commit": "d"}]},
     {"github/o/r/c/d": remote_entry(mock(), {"remote": "github", "owner": "o", "repository": "r/c", "commit": "d"})},
     "remote agent 'github/o/r/c/d' not found in agents hashmap"),
    ({"agents": [mock()]}, {"mock/a": remote_entry(mock(), {"remote": "client", "owner": "m", "repository": "o",
                                                             "commit": "c"})}, None),
    ({"agents": [mock(fallbacks=[mock(output_mode="json_schema"), mock(top_logprobs=1)])]}, None,
     "Agent cannot have identical primary and fallback IDs: 425mMcWqssOpPRrsDrjB0B"),
    ({"agents": [openrouter(fallbacks=[mock(), mock(error=False), openrouter(top_p=1)])]}, None,
     "Agent cannot have identical primary and fallback IDs: 0wuBwne9ombCa00puaQsF3"),
    ({"agents": [openrouter(fallbacks=[mock(), mock(error=False)])]}, None,
     "Agent cannot have duplicate fallback IDs: 425mMcWqssOpPRrsDrjB0B"),
    ({"agents": [mock(), mock()], "weights": [{"weight": 1, "invert": True}, {"weight": 1, "invert": False}]}, None,
     "conflicting invert flags for merged agent with full_id: 425mMcWqssOpPRrsDrjB0B"),
    # Keys of both forms: the inline form is tried first and reads.
    ({"agents": [{**MOCK_PATH, **mock()}]}, None, None),
    ({"agents": [mock(fallbacks=[mock(upstream={"mock": {}})])]}, None,
     "data did not match any variant of untagged enum SwarmBase"),
    # A member of count 0 is neither resolved nor validated.
    ({"agents": [mock(), {"count": 0, **MOCK_PATH}, openrouter(count=0, model="")]}, None, None),
    # Both arguments broken: the swarm's error.
    ({"agents": 5}, [1], "data did not match any variant of untagged enum SwarmBase"),
    ({"agents": [mock()], "weights": [1, {"weight": 1}]}, None, "data did not match any variant of untagged enum SwarmBase"),
    ({"agents": [mock()], "weights": ["0.5"]}, None, "data did not match any variant of untagged enum SwarmBase"),
    ({"agents": [mock()]}, [("mock/a", remote_entry(mock(), MOCK_PATH))],
     "unexpected type: 'list' object is not an instance of 'Mapping'"),
    ({"agents": [mock()]}, {1: remote_entry(mock(), MOCK_PATH)}, "unexpected type: 'int' object is not an instance of 'str'"),
    ({"agents": [mock()]}, {"mock/a": remote_entry(mock(), MOCK_PATH) + (1,)}, "expected sequence of length 2, got 3"),
    ({"agents": [mock()]}, {"mock/a": (mock(), MOCK_PATH)}, "missing field `description`"),
    ({"agents": [mock()]}, {"mock/a": ({"description": "d", "upstream": "x"}, MOCK_PATH)},
     "data did not match any variant of untagged enum InlineAgentBase"),
    ({"agents": [mock()]}, {"mock/a": ({"description": "d", **mock(), 7: 1}, MOCK_PATH)}, "dict keys must have type str"),
    ({"agents": [mock()]}, {"mock/a": (mock(description="d"), {"remote": "mock"})}, "missing field `name`"),
])
def test_checks(velmora, swarm, remote_agents, message):
    if message is None:
        assert len(velmora.validate_swarm(swarm, remote_agents)["id"]) == 22
        return
    with pytest.raises(ValueError) as info:
        velmora.validate_swarm(swarm, remote_agents)
    assert str(info.value) == message


def test_members_merge_by_full_identifier(velmora):
    result = velmora.validate_swarm({"agents": [mock(count=2), mock(top_logprobs=1)], "weights": [0.5, 0.8]})
    mock_id = agent_id(velmora, mock())
    assert_strict_equal(result, {"id": swarm_identifier([(mock_id, 3)]),
                                 "agents": [{"count": 3, "id": mock_id, "upstream": "mock", "output_mode": "instruction"}],
                                 "weights": [{"weight": 0.6}]})


def test_remote_and_inline_forms(velmora):
    fallback = mock(output_mode="tool_call")
    table = {"mock/a": remote_entry(mock(fallbacks=[fallback]), MOCK_PATH, "from the table")}
    inline_first = velmora.validate_swarm(
        {"description": "d", "agents": [mock(fallbacks=[fallback]), MOCK_PATH, openrouter(count=2)],
         "weights": [{"weight": 1, "invert": True}, {"weight": 0.5, "invert": True}, {"weight": 0.25}]}, table)
    remote_first = velmora.validate_swarm(
        {"agents": [openrouter(count=2), MOCK_PATH, mock(fallbacks=[fallback])],
         "weights": [{"weight": 0.25}, {"weight": 0.5, "invert": True}, {"weight": 1, "invert": True}]}, table)
    full_id = agent_id(velmora, mock()) + agent_id(velmora, fallback)
    router_id = agent_id(velmora, openrouter())
    expected_id = swarm_identifier([(full_id, 2), (router_id, 2)])
    assert inline_first["id"] == remote_first["id"] == expected_id
    assert list(inline_first) == ["description", "id", "agents", "weights"]
    assert list(remote_first) == ["id", "agents", "weights"]
    # The merged member keeps the form of its first occurrence.
    by_full_id = sorted([(full_id, "mock"), (router_id, "openrouter")])
    assert [a["upstream"] for a in inline_first["agents"]] == [u for _, u in by_full_id]
    merged_inline = next(a for a in inline_first["agents"] if a["upstream"] == "mock")
    merged_remote = next(a for a in remote_first["agents"] if a["upstream"] == "mock")
    assert list(merged_inline) == ["count", "id", "upstream", "output_mode", "fallbacks"]
    assert list(merged_remote) == ["count", "description", "id", "upstream", "output_mode", "fallbacks"]
    assert merged_remote["description"] == "from the table"
    assert_strict_equal(merged_inline["fallbacks"], [{"id": agent_id(velmora, fallback), "upstream": "mock",
                                                      "output_mode": "tool_call"}])
    weights = dict(sorted((a["upstream"], w) for a, w in zip(inline_first["agents"], inline_first["weights"])))
    assert_strict_equal(weights, {"mock": {"weight": 0.75, "invert": True}, "openrouter": {"weight": 0.25}})


def test_order_of_members_never_changes_the_identifier(velmora):
    members = [mock(count=1), openrouter(count=2), mock(output_mode="json_schema", count=5)]
    ids = {velmora.validate_swarm({"agents": order})["id"] for order in
           (members, members[::-1], members[1:] + members[:1])}
    assert ids == {swarm_identifier([(agent_id(velmora, mock()), 1), (agent_id(velmora, openrouter()), 2),
                                     (agent_id(velmora, mock(output_mode="json_schema")), 5)])}
    result = velmora.validate_swarm({"agents": members})
    assert [w for w in result["weights"]] == [{"weight": 1.0}] * 3
    assert [a["id"] for a in result["agents"]] == sorted(a["id"] for a in result["agents"])


def test_fallbacks_in_another_order_are_another_member(velmora):
    a, b = mock(output_mode="json_schema"), mock(output_mode="tool_call")
    result = velmora.validate_swarm({"agents": [mock(fallbacks=[a, b]), mock(fallbacks=[b, a]), mock(fallbacks=[])]})
    assert [a.get("fallbacks") is None for a in result["agents"]].count(True) == 1
    assert len(result["agents"]) == 3


# The reported fallback is the earliest one that has a later equal one, whichever pair of
# equal fallbacks comes first; a fallback equal to the primary is reported before any of them.
@pytest.mark.parametrize("models, reported", [
    (["a", "b", "c", "b", "a"], "a"),
    (["a", "b", "c", "c", "b"], "b"),
    (["a", "b", "b", "a"], "a"),
    (["d", "b", "c", "a", "c", "b"], "b"),
    ([f"m{i}" for i in range(300)] + ["m299", "m5"], "m5"),
    (["a", "a", "m"], "m"),
    (["a", "b", "c"], None),
])
def test_first_duplicate_fallback(velmora, models, reported):
    primary = openrouter()
    swarm = {"agents": [{**primary, "fallbacks": [openrouter(model=m) for m in models]}]}
    if reported is None:
        assert len(velmora.validate_swarm(swarm)["id"]) == 22
        return
    with pytest.raises(ValueError) as info:
        velmora.validate_swarm(swarm)
    if reported == "m":
        assert str(info.value) == "Agent cannot have identical primary and fallback IDs: " + agent_id(velmora, primary)
    else:
        assert str(info.value) == "Agent cannot have duplicate fallback IDs: " + \
            agent_id(velmora, openrouter(model=reported))


def test_zero_weight_member_beside_a_skipped_one(velmora):
    result = velmora.validate_swarm({"agents": [mock(count=0), openrouter()], "weights": [1, 0]})
    assert_strict_equal(result["weights"], [{"weight": 0.0}])
    assert [a["count"] for a in result["agents"]] == [1]


@pytest.mark.parametrize("swarm", [
    {"agents": [mock(count=3), openrouter(fallbacks=[mock(output_mode="json_schema")])],
     "weights": [{"weight": 0.2, "invert": True}, {"weight": 0.7}]},
    {"description": "d", "agents": [openrouter(temperature=0.5, stop=["x", "y"])] * 128},
])
def test_result_reads_back_to_itself(velmora, swarm):
    result = velmora.validate_swarm(swarm)
    assert_strict_equal(velmora.validate_swarm(result), result)
    assert_strict_equal(velmora.validate_swarm(json.loads(json.dumps(result))), result)
