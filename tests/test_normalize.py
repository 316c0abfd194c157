"""Normalisation of unary responses for test snapshots (`normalize_*_for_tests`): run-dependent
values overwritten, unordered lists put into one order, everything else returned as read."""

import base64
import copy
import itertools
import json
import random

import pytest

from strict import assert_strict_equal

KINDS = ["agent_completion", "vector_completion", "function_execution", "function_profile_computation"]

USAGE = {"completion_tokens": 1, "prompt_tokens": 2, "total_tokens": 3,
         "completion_tokens_details": {"reasoning_tokens": 4}, "prompt_tokens_details": {"cached_tokens": 5},
         "cost": 0.5, "cost_details": {"upstream_inference_cost": 0.25, "upstream_upstream_inference_cost": 0.125},
         "total_cost": 1.5, "upstream_duration_ms": {"openrouter": 7, "claude_agent_sdk": 8, "codex_sdk": 9,
                                                     "script": 10}}
NORMAL_USAGE = {"completion_tokens": 1, "prompt_tokens": 2, "total_tokens": 3,
                "completion_tokens_details": {"reasoning_tokens": 4}, "prompt_tokens_details": {"cached_tokens": 5},
                "cost": 0.0, "total_cost": 0.0, "upstream_duration_ms": {}}
UPSTREAM_USAGE = {**USAGE, "cost_multiplier": 1.25, "is_byok": True}
NORMAL_UPSTREAM_USAGE = {**NORMAL_USAGE, "cost_multiplier": 1.25, "is_byok": True}


def assistant(**fields):
    return {"role": "assistant", "index": 0, "created": 11, "model": "m", "upstream_id": "up", "tool_calls": None,
            "content": "hi", "refusal": None, "finish_reason": "stop", "logprobs": None, "usage": UPSTREAM_USAGE,
            **fields}


TOOL = {"role": "tool", "index": 1, "content": "result", "tool_call_id": "call"}


AGENT_ORDER = ["id", "agent_instance_hierarchy", "agent_id", "agent_full_id", "agent_remote", "created", "messages",
               "object", "usage", "upstream", "error", "continuation", "messages_queued"]


def agent(**fields):
    merged = {"id": "ac", "agent_instance_hierarchy": "h", "agent_id": "a", "agent_full_id": "f", "created": 3,
              "messages": [], "object": "agent.completion", "usage": USAGE, "upstream": "mock", "error": None,
              "continuation": None, **fields}
    return {key: merged[key] for key in AGENT_ORDER if key in merged}


def normal_agent(**fields):
    return agent(id="", agent_instance_hierarchy="", created=0, usage=NORMAL_USAGE, **fields)


def entry(index, **fields):
    return {"index": index, "request_choice_keys": [], **agent(**fields)}


def normal_entry(index, **fields):
    return {"index": index, "request_choice_keys": [], **normal_agent(**fields)}


def vote(flat_swarm_index, completion_index=None, name="v"):
    out = {"agent_full_id": name, "agent_id": name, "swarm_index": 0, "flat_swarm_index": flat_swarm_index,
           "prompt_id": "p", "responses_ids": [], "vote": [1.0], "weight": 1.0}
    if completion_index is not None:
        out["completion_index"] = completion_index
    return out


def vector(**fields):
    return {"id": "vc", "completions": [], "votes": [], "scores": [0.5], "weights": [2.0], "created": 4, "swarm": "s",
            "object": "vector.completion", "usage": USAGE, **fields}


def normal_vector(**fields):
    return vector(id="", created=0, usage=NORMAL_USAGE, **fields)


def execution(**fields):
    return {"id": "fe", "tasks": [], "tasks_errors": False, "reasoning": None, "output": {"output": 0.5},
            "error": None, "created": 5, "function": None, "profile": None, "object": "scalar.function.execution",
            "usage": USAGE, **fields}


def normal_execution(**fields):
    return execution(id="", created=0, usage=NORMAL_USAGE, **fields)


def task(index, path, own=None, **fields):
    return {"index": index, "task_index": 0, "task_path": path, **(own or {}), **execution(**fields)}


def normal_task(path, own=None, **fields):
    return {"index": path[-1] if path else 0, "task_index": 0, "task_path": path, **(own or {}),
            **normal_execution(**fields)}


def vector_task(index, path, **fields):
    return {"index": index, "task_index": 0, "task_path": path, "request_messages": [], "request_choices": [],
            **vector(**fields), "error": None}


def normal_vector_task(path, **fields):
    return {"index": path[-1] if path else 0, "task_index": 0, "task_path": path, "request_messages": [],
            "request_choices": [], **normal_vector(**fields), "error": None}


def continuation(value):
    return base64.b64encode(json.dumps(value, separators=(",", ":")).encode()).decode()


MOCK_CONTINUATION = {"upstream": "mock", "agent_instance_hierarchy": "h/1", "messages": []}
SESSION_CONTINUATION = {"upstream": "claude_agent_sdk", "agent_instance_hierarchy": "h", "session_id": "s"}

CASES = [
    # agent completions: identifiers, times and costs go; token counts, tool messages and the rest stay
    ("agent_completion", agent(), normal_agent()),
    ("agent_completion", agent(messages=[assistant(), TOOL], error={"code": 500, "message": {"b": 1, "a": 2}},
                               agent_remote={"remote": "mock", "name": "n"}, messages_queued=True),
     normal_agent(messages=[assistant(upstream_id="", created=0, usage=NORMAL_UPSTREAM_USAGE), TOOL],
                  error={"code": 500, "message": {"b": 1, "a": 2}}, agent_remote={"remote": "mock", "name": "n"},
                  messages_queued=True)),
    ("agent_completion", agent(continuation=continuation(MOCK_CONTINUATION)),
     normal_agent(continuation=continuation({**MOCK_CONTINUATION, "agent_instance_hierarchy": ""}))),
    ("agent_completion", agent(continuation=continuation(SESSION_CONTINUATION)),
     normal_agent(continuation=continuation({**SESSION_CONTINUATION, "agent_instance_hierarchy": ""}))),
    # re-encoded as compact text in declaration order, whatever the text that came in
    ("agent_completion",
     agent(continuation=base64.b64encode(b'{ "session_id": "s", "agent_instance_hierarchy": "h",'
                                         b' "upstream": "claude_agent_sdk" } ').decode()),
     normal_agent(continuation=continuation({**SESSION_CONTINUATION, "agent_instance_hierarchy": ""}))),
    # continuations that do not decode are kept as they are
    *[("agent_completion", agent(continuation=text), normal_agent(continuation=text))
      for text in ["not base64!", "", continuation({"upstream": "mock"}), continuation([1, 2]),
                   base64.b64encode(b"\xff{").decode(), continuation(MOCK_CONTINUATION)[:-2]]],
    # vector completions: one entry is renumbered 0 and the votes follow it
    ("vector_completion",
     vector(completions=[entry(5)], votes=[vote(2, 5), vote(1), vote(0, 9)]),
     normal_vector(completions=[normal_entry(0)], votes=[vote(0, 9), vote(1), vote(2, 0)])),
    # entries sorted by their normalised completion; the entry's own fields play no part
    ("vector_completion",
     vector(completions=[entry(0, agent_id="b", id="first"), {**entry(1, agent_id="a"), "request_choice_keys": ["z"]}],
            votes=[vote(0, 0), vote(1, 1)]),
     normal_vector(completions=[{**normal_entry(0, agent_id="a"), "request_choice_keys": ["z"]},
                                normal_entry(1, agent_id="b")],
                   votes=[vote(0, 1), vote(1, 0)])),
    # duplicate old indexes: the later entry in the new order takes the votes
    ("vector_completion",
     vector(completions=[entry(3, agent_id="b"), entry(3, agent_id="a")], votes=[vote(0, 3)]),
     normal_vector(completions=[normal_entry(0, agent_id="a"), normal_entry(1, agent_id="b")], votes=[vote(0, 1)])),
    # texts compare as unsigned bytes: a non-ASCII character sorts after every ASCII one
    ("vector_completion",
     vector(completions=[entry(0, agent_id="\u00e9"), entry(1, agent_id="ab"), entry(2, agent_id="a")]),
     normal_vector(completions=[normal_entry(0, agent_id="a"), normal_entry(1, agent_id="ab"),
                                normal_entry(2, agent_id="\u00e9")])),
    # executions: index from the path, tasks sorted by path with a prefix first
    ("function_execution",
     execution(tasks=[task(9, [1]), task(9, [0, 10]), task(9, []), task(9, [0, 2])]),
     normal_execution(tasks=[normal_task([]), normal_task([0, 2]), normal_task([0, 10]), normal_task([1])])),
    # equal paths: absent swiss fields first, then by value, then task_index; a vector task has none
    ("function_execution",
     execution(tasks=[task(0, [2], {"swiss_round": 1}), task(0, [2], {"swiss_pool_index": 0}),
                      task(0, [2], {"split_index": 4}), vector_task(0, [2]),
                      {**task(0, [2], {"split_index": 3}), "task_index": 1}, task(0, [2], {"split_index": 3}),
                      task(0, [2], {"swiss_pool_index": 7, "swiss_round": 0})]),
     normal_execution(tasks=[normal_vector_task([2]), normal_task([2], {"split_index": 3}),
                             {**normal_task([2], {"split_index": 3}), "task_index": 1},
                             normal_task([2], {"split_index": 4}), normal_task([2], {"swiss_pool_index": 0}),
                             normal_task([2], {"swiss_pool_index": 7, "swiss_round": 0}),
                             normal_task([2], {"swiss_round": 1})])),
    # nested executions and vector completions are normalised at every depth; the reasoning is not
    ("function_execution",
     execution(reasoning={**agent(), "error": None},
               tasks=[task(0, [3], tasks=[task(0, [3, 1]), task(0, [3, 0])]),
                      vector_task(0, [0], completions=[entry(4)], votes=[vote(0, 4)])]),
     normal_execution(reasoning={**agent(), "error": None},
                      tasks=[normal_vector_task([0], completions=[normal_entry(0)], votes=[vote(0, 0)]),
                             normal_task([3], tasks=[normal_task([3, 0]), normal_task([3, 1])])])),
]


@pytest.mark.parametrize("kind, record, expected", CASES)
def test_normalized_records(velmora, kind, record, expected):
    before = copy.deepcopy(record)
    result = getattr(velmora, f"normalize_{kind}_for_tests")(record)
    assert_strict_equal(result, expected)
    assert_strict_equal(record, before)


def profile_computation(**fields):
    return {"id": "pc", "executions": [{"index": 0, "dataset": 1, "n": 2, "retry": 0, **execution()}],
            "executions_errors": False, "profile": {"tasks": []},
            "fitting_stats": {"loss": 0.5, "executions": 1, "starts": 2, "rounds": 3, "errors": 0},
            "created": 6, "function": None, "object": "function.profile.computation", "usage": USAGE, **fields}


def test_profile_computation_keeps_all_but_its_own_costs_and_durations(velmora):
    record = profile_computation()
    result = velmora.normalize_function_profile_computation_for_tests(record)
    assert_strict_equal(result, profile_computation(usage=NORMAL_USAGE))
    assert result["id"] == "pc" and result["created"] == 6
    assert result["usage"]["cost"] == 0.0 and "cost_details" not in result["usage"]
    assert result["usage"]["upstream_duration_ms"] == {}


CHUNKS = [
    ("agent_completion", {**agent(), "object": "agent.completion.chunk"}, "`agent.completion`"),
    ("vector_completion", {**vector(), "object": "vector.completion.chunk"}, "`vector.completion`"),
    ("function_execution", {**execution(), "object": "scalar.function.execution.chunk"},
     "`scalar.function.execution` or `vector.function.execution`"),
    ("function_profile_computation", {**profile_computation(), "object": "function.profile.computation.chunk"},
     "`function.profile.computation`"),
]


@pytest.mark.parametrize("kind, chunk, expected", CHUNKS)
def test_a_chunk_is_not_a_unary_record(velmora, kind, chunk, expected):
    with pytest.raises(ValueError) as info:
        getattr(velmora, f"normalize_{kind}_for_tests")(chunk)
    assert info.value.args == (f"unknown variant `{chunk['object']}`, expected {expected}",)


@pytest.mark.parametrize("kind", KINDS)
def test_normalising_twice_changes_nothing(velmora, kind):
    generate = getattr(velmora, f"generate_{kind}_chunk")
    to_unary = getattr(velmora, f"{kind}_chunk_to_unary")
    normalize = getattr(velmora, f"normalize_{kind}_for_tests")
    for seed in range(200):
        once = normalize(to_unary(generate(seed)))
        assert_strict_equal(normalize(once), once)


def test_generated_continuations_are_normalised_when_they_decode(velmora):
    record = agent(continuation=continuation({**MOCK_CONTINUATION, "messages": [{"role": "user", "content": "q"}]}))
    once = velmora.normalize_agent_completion_for_tests(record)
    decoded = json.loads(base64.b64decode(once["continuation"]))
    assert decoded["agent_instance_hierarchy"] == ""
    assert_strict_equal(velmora.normalize_agent_completion_for_tests(once), once)


def test_distinct_keys_make_the_input_order_irrelevant(velmora):
    completions = [entry(i, agent_id=name) for i, name in enumerate("cab")]
    votes = [vote(i, i, name=str(i)) for i in range(3)]
    tasks = [task(0, [1]), task(0, [0, 5]), task(0, [0, 5], {"split_index": 1}), vector_task(0, [0])]
    expected_vector = velmora.normalize_vector_completion_for_tests(vector(completions=completions, votes=votes))
    expected_execution = velmora.normalize_function_execution_for_tests(execution(tasks=tasks))
    for order in itertools.permutations(range(3)):
        shuffled = vector(completions=[completions[i] for i in order], votes=[votes[i] for i in order])
        assert_strict_equal(velmora.normalize_vector_completion_for_tests(shuffled), expected_vector)
    for order in itertools.permutations(range(4)):
        shuffled = execution(tasks=[tasks[i] for i in order])
        assert_strict_equal(velmora.normalize_function_execution_for_tests(shuffled), expected_execution)


def task_sort_key(task):
    def optional(name):
        return (0,) if name not in task else (1, task[name])
    return task["task_path"], optional("swiss_round"), optional("swiss_pool_index"), optional("split_index"), \
        task["task_index"]


def test_generated_tasks_come_out_in_key_order_whatever_their_input_order(velmora):
    checked = 0
    for seed in range(300):
        record = velmora.function_execution_chunk_to_unary(velmora.generate_function_execution_chunk(seed))
        keys = [task_sort_key(t) for t in record["tasks"]]
        if len(keys) < 2 or len(set(map(repr, keys))) != len(keys):
            continue
        checked += 1
        expected = velmora.normalize_function_execution_for_tests(record)
        assert [task_sort_key(t) for t in expected["tasks"]] == sorted(keys)
        shuffled = copy.deepcopy(record)
        random.Random(seed).shuffle(shuffled["tasks"])
        assert_strict_equal(velmora.normalize_function_execution_for_tests(shuffled), expected)
    assert checked > 0


def test_equal_keys_keep_the_input_order(velmora):
    # identical normalised completions told apart only by their request choice keys
    first, second = {**entry(0), "request_choice_keys": ["1"]}, {**entry(1, id="other"), "request_choice_keys": ["2"]}
    votes = [vote(1, 0, name="x"), vote(0, 1, name="y"), vote(1, 1, name="z")]
    for completions in ([first, second], [second, first]):
        result = velmora.normalize_vector_completion_for_tests(vector(completions=completions, votes=votes))
        assert [c["request_choice_keys"] for c in result["completions"]] == \
            [c["request_choice_keys"] for c in completions]
        assert [v["agent_id"] for v in result["votes"]] == ["y", "x", "z"]
    # tasks with equal keys keep their order: told apart by their output
    a, b = task(0, [1], output={"output": 1.0}), task(0, [1], output={"output": 2.0})
    for tasks in ([a, b], [b, a]):
        result = velmora.normalize_function_execution_for_tests(execution(tasks=tasks))
        assert [t["output"] for t in result["tasks"]] == [t["output"] for t in tasks]
