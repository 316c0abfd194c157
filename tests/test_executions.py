"""Function execution and profile computation chunks re-read through the data model
(`function_execution_chunk_normalized`, `function_profile_computation_chunk_normalized`): the
top-level record read straight from Python, its task entries buffered and read as untagged
unions, nested executions on the buffered road."""

import collections.abc

import pytest

from strict import assert_strict_equal

EXECUTION = {"id": "e", "tasks": [], "created": 1, "object": "scalar.function.execution.chunk"}
WRITTEN_EXECUTION = {"id": "e", "tasks": [], "created": 1, "function": None, "profile": None,
                     "object": "scalar.function.execution.chunk"}
ORDER = ["id", "tasks", "tasks_errors", "reasoning", "output", "error", "created", "function", "profile", "object",
         "usage"]
USAGE = {"completion_tokens": 1, "prompt_tokens": 2, "total_tokens": 3, "cost": 0.5, "total_cost": 1.0,
         "upstream_duration_ms": {}}
AGENT = {"id": "c", "agent_instance_hierarchy": "h", "agent_id": "a", "agent_full_id": "f", "created": 1,
         "messages": [], "object": "agent.completion.chunk", "upstream": "openrouter"}
VECTOR = {"id": "v", "completions": [], "votes": [], "scores": [], "weights": [], "created": 1, "swarm": "s",
          "object": "vector.completion.chunk"}
REMOTE = {"remote": "mock", "name": "n"}


def execution(**fields):
    return {**EXECUTION, **fields}


def written(**fields):
    merged = {**WRITTEN_EXECUTION, **fields}
    return {key: merged[key] for key in ORDER if key in merged}


def task(index=0, **fields):
    """A function-execution task entry: own keys, then a nested chunk."""
    return {"index": index, "task_index": 0, "task_path": [index], **EXECUTION, **fields}


def written_task(index=0, own=None, **fields):
    return {"index": index, "task_index": 0, "task_path": [index], **(own or {}), **written(**fields)}


def vector_task(index=0, **fields):
    return {"index": index, "task_index": 1, "task_path": [], **VECTOR, **fields}


def normalized(velmora, name, argument):
    try:
        return getattr(velmora, name)(argument)
    except ValueError as error:
        assert len(error.args) == 1
        return error.args[0]


WRITTEN = [
    (EXECUTION, WRITTEN_EXECUTION),
    (execution(tasks_errors=None, reasoning=None, output=None, error=None, usage=None, function=None, extra=object()),
     WRITTEN_EXECUTION),
    (execution(object={"vector.function.execution.chunk": 1}), written(object="vector.function.execution.chunk")),
    (execution(tasks="", created=True, tasks_errors=[1]), written(created=1, tasks_errors=True)),
    (execution(tasks=(), tasks_errors=0, usage=USAGE, error={"code": 1, "message": "m"}, profile=REMOTE),
     written(tasks_errors=False, usage=USAGE, error={"code": 1, "message": "m"}, profile=REMOTE)),
    (execution(output={"output": 1, "other": 2}), written(output={"output": 1.0})),
    (execution(output={"output": [0.25, 1]}), written(output={"output": [0.25, 1.0]})),
    (execution(output={"output": [[], [2]]}), written(output={"output": [[], [2.0]]})),
    (execution(output={"output": {"error": {"b": 1, "a": None}, "x": 1}}),
     written(output={"output": {"error": {"b": 1, "a": None}}})),
    # tasks: own keys first, the nested execution after; None optionals left out
    (execution(tasks=[task(swiss_round=None, split_index=2)]),
     written(tasks=[written_task(own={"split_index": 2})])),
    (execution(tasks=[task(index=2 ** 64 - 1, request_messages=[], swiss_pool_index=0, swiss_round=1)]),
     written(tasks=[{"index": 2 ** 64 - 1, "task_index": 0, "task_path": [2 ** 64 - 1], "swiss_pool_index": 0,
                     "swiss_round": 1, **WRITTEN_EXECUTION}])),
    (execution(tasks=[{**task(), 7: "x", 4294967296: "y"}]), written(tasks=[written_task()])),
    (execution(tasks=[task(tasks=[task(3, tasks=[task(4)])])]),
     written(tasks=[written_task(tasks=[written_task(3, tasks=[written_task(4)])])])),
    (execution(tasks=[vector_task(swiss_pool_index=1, error=None)]),
     written(tasks=[{"index": 0, "task_index": 1, "task_path": [], **VECTOR}])),
    (execution(tasks=[vector_task(request_messages=[{"role": "user", "content": "q"}], request_choices=["a", []],
                                  error={"code": 3, "message": None})]),
     written(tasks=[{"index": 0, "task_index": 1, "task_path": [], "request_messages": [{"role": "user",
                                                                                         "content": "q"}],
                     "request_choices": ["a", []], **VECTOR, "error": {"code": 3, "message": None}}])),
    # reasoning: the summary's error replaces the completion's in its place, or comes last
    (execution(reasoning={**AGENT, "error": None, "extra": 1}), written(reasoning=AGENT)),
    (execution(reasoning={**AGENT, "error": {"code": 500, "message": "x"}, "continuation": "c"}),
     written(reasoning={**AGENT, "continuation": "c", "error": {"code": 500, "message": "x"}})),
]


@pytest.mark.parametrize("argument, expected", WRITTEN, ids=range(len(WRITTEN)))
def test_execution_chunks_are_written_back_in_declaration_order(velmora, argument, expected):
    assert_strict_equal(velmora.function_execution_chunk_normalized(argument), expected)


TASK = "data did not match any variant of untagged enum TaskChunk"
REFUSED = [
    ({}, "missing field `id`"),
    ({"created": "x"}, "TypeError: 'str' object cannot be interpreted as an integer"),
    (execution(object="scalar.function.execution"),
     "unknown variant `scalar.function.execution`, expected `scalar.function.execution.chunk` or "
     "`vector.function.execution.chunk`"),
    (execution(object={}), "expected tagged enum dict to have exactly 1 key"),
    (execution(object=1), "expected either a str or dict for enum"),
    ({**EXECUTION, 1: 2}, "dict keys must have type str"),
    (execution(created=-1), "OverflowError: can't convert negative int to unsigned"),
    (execution(created=2 ** 64), "OverflowError: int too big to convert"),
    (execution(created=1.5), "TypeError: 'float' object cannot be interpreted as an integer"),
    (execution(output={}), "missing field `output`"),
    (execution(output={"output": "0.5"}), "data did not match any variant of untagged enum TaskOutputOwned"),
    (execution(output=[1]), "unexpected type: 'list' object is not an instance of 'Mapping'"),
    (execution(reasoning={**AGENT, "object": "agent.completion"}),
     "unknown variant `agent.completion`, expected `agent.completion.chunk`"),
    (execution(reasoning={"error": None}), "missing field `id`"),
    (execution(reasoning={**AGENT, 1: None}), "dict keys must have type str"),
    (execution(tasks="ab"), TASK),
    (execution(tasks=[[0, 0, []]]), TASK),
    (execution(tasks=[task(created=True)]), TASK),
    (execution(tasks=[task(tasks_errors=1)]), TASK),
    (execution(tasks=[task(index=1.0)]), TASK),
    (execution(tasks=[task(index=True)]), TASK),
    (execution(tasks=[task(swiss_round=-1)]), TASK),
    (execution(tasks=[{**task(), 300: 0}]), TASK),
    (execution(tasks=[{**task(), -1: 0}]), TASK),
    (execution(tasks=[{**task(), b"index": 0}]), TASK),
    (execution(tasks=[vector_task(request_messages=None)]), "ok"),
    (execution(tasks=[{"index": 0}]), TASK),
]


@pytest.mark.parametrize("argument, expected", REFUSED, ids=[text[:40] for _, text in REFUSED])
def test_refused_execution_chunks_name_the_first_failure(velmora, argument, expected):
    result = normalized(velmora, "function_execution_chunk_normalized", argument)
    assert (result if isinstance(result, str) else "ok") == expected


def test_nested_tasks_read_on_the_buffered_road(velmora):
    result = velmora.function_execution_chunk_normalized(execution(tasks=[task(created=7, tasks_errors=True)]))
    assert result["tasks"][0]["created"] == 7 and result["tasks"][0]["tasks_errors"] is True


def deep_tasks(depth):
    tasks = []
    for _ in range(depth):
        tasks = [task(tasks=tasks)]
    return execution(tasks=tasks)


@pytest.mark.parametrize("name", ["function_execution_chunk_normalized", "function_execution_chunk_to_unary",
                                  "function_profile_computation_chunk_normalized"])
def test_a_deep_task_chain_ends_within_the_nesting_budget(velmora, name):
    chain = deep_tasks(100_000)
    argument = chain if "execution" in name else profile(executions=[{**OWN, **chain}])
    assert normalized(velmora, name, argument) == "recursion limit exceeded"


PROFILE = {"id": "p", "executions": [], "created": 2, "object": "function.profile.computation.chunk"}
WRITTEN_PROFILE = {"id": "p", "executions": [], "created": 2, "function": None,
                   "object": "function.profile.computation.chunk"}
OWN = {"index": 0, "dataset": 1, "n": 2, "retry": 3}
STATS = {"loss": 0.5, "executions": 1, "starts": 2, "rounds": 3, "errors": 4}
TASK_PROFILE = {"tasks": [{"remote": "mock", "name": "t"}, {"tasks": []}, {}], "weights": [{"weight": 0.5}, {"invert": True, "weight": 1}]}


def profile(**fields):
    return {**PROFILE, **fields}


PROFILES = [
    (PROFILE, WRITTEN_PROFILE),
    (profile(executions_errors=None, profile=None, fitting_stats=None, usage=None, function=None, extra=object()),
     WRITTEN_PROFILE),
    (profile(executions_errors="yes", fitting_stats={**STATS, "loss": 1}, function=REMOTE, usage=USAGE,
             object={"function.profile.computation.chunk": None}),
     {"id": "p", "executions": [], "executions_errors": True, "fitting_stats": {**STATS, "loss": 1.0}, "created": 2,
      "function": REMOTE, "object": "function.profile.computation.chunk", "usage": USAGE}),
    (profile(profile={"tasks": []}), {"id": "p", "executions": [], "profile": {"tasks": []}, "created": 2,
                                      "function": None, "object": "function.profile.computation.chunk"}),
    (profile(profile=TASK_PROFILE),
     {"id": "p", "executions": [], "profile": {"tasks": [{"remote": "mock", "name": "t"}, {"tasks": []}, {}],
                                               "weights": [{"weight": 0.5}, {"weight": 1.0, "invert": True}]},
      "created": 2, "function": None, "object": "function.profile.computation.chunk"}),
    (profile(executions=[{**EXECUTION, **OWN, "extra": 1, "": 2}]),
     {**WRITTEN_PROFILE, "executions": [{**OWN, **WRITTEN_EXECUTION}]}),
]


@pytest.mark.parametrize("argument, expected", PROFILES, ids=range(len(PROFILES)))
def test_profile_chunks_are_written_back_in_declaration_order(velmora, argument, expected):
    assert_strict_equal(velmora.function_profile_computation_chunk_normalized(argument), expected)


PROFILES_REFUSED = [
    ({}, "missing field `id`"),
    ({"created": 3.0}, "TypeError: 'float' object cannot be interpreted as an integer"),
    (profile(object="function.profile.computation"),
     "unknown variant `function.profile.computation`, expected `function.profile.computation.chunk`"),
    (profile(fitting_stats={**STATS, "loss": float("nan")}), "Error while converting to Decimal"),
    (profile(fitting_stats={**STATS, "loss": "0.5"}), "invalid type: string \"0.5\", expected a number"),
    (profile(fitting_stats={"loss": 1}), "missing field `executions`"),
    (profile(profile={"weights": []}), "missing field `tasks`"),
    (profile(profile={"tasks": [1]}), "data did not match any variant of untagged enum TaskProfile"),
    (profile(profile={"tasks": [], "weights": "x"}), "data did not match any variant of untagged enum Weights"),
    (profile(executions=[{**EXECUTION}]), "missing field `index`"),
    (profile(executions=[{**OWN}]), "missing field `id`"),
    (profile(executions=[{**OWN, **EXECUTION, "bad": object()}]), "unsupported type object"),
    (profile(executions=[{**OWN, **EXECUTION, "created": True}]), "invalid type: boolean `true`, expected u64"),
    (profile(executions=[{**OWN, **EXECUTION, 5: 1}]), "dict keys must have type str"),
]


@pytest.mark.parametrize("argument, expected", PROFILES_REFUSED, ids=[text[:40] for _, text in PROFILES_REFUSED])
def test_refused_profile_chunks_name_the_first_failure(velmora, argument, expected):
    assert normalized(velmora, "function_profile_computation_chunk_normalized", argument) == expected
