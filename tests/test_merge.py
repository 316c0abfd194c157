"""Merging streamed chunks (`*_chunk_merged`) and turning an accumulated chunk into its unary
record (`*_chunk_to_unary`), for the agent and vector completion families. Each case gives
`a` and `b` as dicts and the merged chunk as the writer gives it back; the arguments are never
modified."""

import copy

import pytest

from strict import assert_strict_equal

AGENT = {"id": "c", "agent_instance_hierarchy": "h", "agent_id": "a", "agent_full_id": "f", "created": 1,
         "messages": [], "object": "agent.completion.chunk", "upstream": "openrouter"}
ORDER = ["id", "agent_instance_hierarchy", "agent_id", "agent_full_id", "agent_remote", "created", "messages",
         "object", "usage", "upstream", "error", "continuation", "messages_queued"]
USAGE = {"completion_tokens": 1, "prompt_tokens": 2, "total_tokens": 3, "cost": 0.5, "total_cost": 1.0,
         "upstream_duration_ms": {}}
ZERO_USAGE = {"completion_tokens": 0, "prompt_tokens": 0, "total_tokens": 0, "cost": 0.0, "total_cost": 0.0,
              "upstream_duration_ms": {}}
ASSISTANT_ORDER = ["role", "index", "created", "model", "upstream_id", "reasoning", "tool_calls", "content",
                   "refusal", "finish_reason", "logprobs", "service_tier", "system_fingerprint", "provider", "usage",
                   "request_message_ids"]


def agent(**fields):
    merged = {**AGENT, **fields}
    return {key: merged[key] for key in ORDER if key in merged}


def assistant(index=0, **fields):
    merged = {"role": "assistant", "index": index, "created": 1, "model": "m", "upstream_id": "u",
              "finish_reason": None, **fields}
    return {key: merged[key] for key in ASSISTANT_ORDER if key in merged}


def tool(index=0, **fields):
    return {"role": "tool", "index": index, "content": "t", "tool_call_id": "call", **fields}


USAGE_ORDER = ["completion_tokens", "prompt_tokens", "total_tokens", "completion_tokens_details",
               "prompt_tokens_details", "cost", "cost_details", "total_cost", "upstream_duration_ms", "cost_multiplier",
               "is_byok"]


def usage(**fields):
    merged = {**USAGE, **fields}
    return {key: merged[key] for key in USAGE_ORDER if key in merged}


def upstream_usage(**fields):
    return usage(**{"cost_multiplier": 1.0, "is_byok": False, **fields})


def merged(velmora, name, a, b):
    before_a, before_b = copy.deepcopy(a), copy.deepcopy(b)
    result = getattr(velmora, name)(a, b)
    assert_strict_equal(a, before_a)
    assert_strict_equal(b, before_b)
    return result


def messages(*items):
    return agent(messages=list(items))


AGENT_MERGES = [
    # usage: the optional-usage rule, then field by field
    (agent(), agent(usage=usage()), agent(usage=usage())),
    (agent(usage=usage()), agent(), agent(usage=usage())),
    (agent(usage=usage()), agent(usage=usage(total_tokens=2 ** 64 - 1, cost=0.25)),
     agent(usage=usage(completion_tokens=2, prompt_tokens=4, total_tokens=2, cost=0.75, total_cost=2.0))),
    (agent(usage=usage()), agent(usage=usage(prompt_tokens_details={"cached_tokens": 5})),
     agent(usage=usage(completion_tokens=2, prompt_tokens=4, total_tokens=6, cost=1.0, total_cost=2.0,
                       prompt_tokens_details={"cached_tokens": 5}))),
    (agent(usage=usage(prompt_tokens_details={"audio_tokens": 1})),
     agent(usage=usage(prompt_tokens_details={"audio_tokens": 2, "video_tokens": 3})),
     agent(usage=usage(completion_tokens=2, prompt_tokens=4, total_tokens=6, cost=1.0, total_cost=2.0,
                       prompt_tokens_details={"audio_tokens": 3, "video_tokens": 3}))),
    (agent(usage=usage(completion_tokens_details={"reasoning_tokens": 1}, upstream_duration_ms={"openrouter": 100})),
     agent(usage=usage(cost_details={"upstream_inference_cost": 0.5, "upstream_upstream_inference_cost": 0.25},
                       upstream_duration_ms={"openrouter": 50, "script": 7})),
     agent(usage=usage(completion_tokens=2, prompt_tokens=4, total_tokens=6, cost=1.0, total_cost=2.0,
                       completion_tokens_details={"reasoning_tokens": 1},
                       cost_details={"upstream_inference_cost": 0.5, "upstream_upstream_inference_cost": 0.25},
                       upstream_duration_ms={"openrouter": 150, "script": 7}))),
    # the replace trio, the kept fields
    (agent(error={"code": 1, "message": "a"}, continuation="x", messages_queued=True),
     agent(id="other", created=9, agent_id="z", upstream="mock", error={"code": 2, "message": None},
           continuation="y", messages_queued=False),
     agent(error={"code": 2, "message": None}, continuation="y", messages_queued=False)),
    (agent(error={"code": 1, "message": "a"}, continuation="x", messages_queued=True), agent(),
     agent(error={"code": 1, "message": "a"}, continuation="x", messages_queued=True)),
    # messages by index: new ones appended in b's order, a repeated new index merged into the first
    (messages(assistant(0, content="a")), messages(assistant(2, content="c"), tool(1), assistant(2, content="d")),
     messages(assistant(0, content="a"), assistant(2, content="cd"), tool(1))),
    (messages(assistant(0, content="a"), assistant(0, content="b")), messages(assistant(0, content="c")),
     messages(assistant(0, content="ac"), assistant(0, content="b"))),
    # a tool response at the index on either side: a unchanged, b's message lost
    (messages(tool(0)), messages(assistant(0, content="x")), messages(tool(0))),
    (messages(assistant(0, content="x")), messages(tool(0)), messages(assistant(0, content="x"))),
    (messages(tool(0)), messages(tool(0, content="other")), messages(tool(0))),
    # assistant fields
    (messages(assistant(reasoning="r", refusal="n", content="a")),
     messages(assistant(reasoning="s", refusal="o", content="b", model="m2", created=7)),
     messages(assistant(reasoning="rs", refusal="no", content="ab"))),
    (messages(assistant(content="a")), messages(assistant(content=[{"type": "text", "text": "b"}])),
     messages(assistant(content=[{"type": "text", "text": "a"}, {"type": "text", "text": "b"}]))),
    (messages(assistant(content=[{"type": "text", "text": "a"}])), messages(assistant(content="b")),
     messages(assistant(content=[{"type": "text", "text": "a"}, {"type": "text", "text": "b"}]))),
    (messages(assistant(upstream_id="", model="")), messages(assistant(upstream_id="x", model="x")),
     messages(assistant(upstream_id="x", model=""))),
    (messages(assistant(upstream_id="a")), messages(assistant(upstream_id="x")), messages(assistant(upstream_id="a"))),
    (messages(assistant(finish_reason="stop", service_tier="s")),
     messages(assistant(finish_reason="length", service_tier="t", provider="p", system_fingerprint="f")),
     messages(assistant(finish_reason="stop", service_tier="s", system_fingerprint="f", provider="p"))),
    (messages(assistant()), messages(assistant(finish_reason="length")), messages(assistant(finish_reason="length"))),
    (messages(assistant(request_message_ids=[1, 2])), messages(assistant(request_message_ids=[2, 3])),
     messages(assistant(request_message_ids=[1, 2, 2, 3]))),
    (messages(assistant(usage=upstream_usage())),
     messages(assistant(usage=upstream_usage(cost_multiplier=2, is_byok=True))),
     messages(assistant(usage=upstream_usage(completion_tokens=2, prompt_tokens=4, total_tokens=6, cost=1.0,
                                            total_cost=2.0)))),
    (messages(assistant()), messages(assistant(usage=upstream_usage())), messages(assistant(usage=upstream_usage()))),
    (messages(assistant(logprobs={"content": [{"token": "x", "logprob": 0, "top_logprobs": []}]})),
     messages(assistant(logprobs={"content": [{"token": "y", "logprob": 0, "top_logprobs": []}], "refusal": []})),
     messages(assistant(logprobs={"content": [{"token": "x", "bytes": None, "logprob": 0.0, "top_logprobs": []},
                                              {"token": "y", "bytes": None, "logprob": 0.0, "top_logprobs": []}],
                                  "refusal": []}))),
    # tool calls: a's absent takes b's list; by index otherwise; name kept, arguments joined
    (messages(assistant()), messages(assistant(tool_calls=[{"index": 0}])), messages(assistant(tool_calls=[{"index": 0}]))),
    (messages(assistant(tool_calls=[{"index": 0, "id": "c", "type": "function",
                                     "function": {"name": "f", "arguments": "{\"a\""}}])),
     messages(assistant(tool_calls=[{"index": 0, "id": "d", "function": {"name": "g", "arguments": ": 1}"}},
                                    {"index": 1, "function": {"arguments": "x"}}])),
     messages(assistant(tool_calls=[{"index": 0, "type": "function", "id": "c",
                                     "function": {"name": "f", "arguments": "{\"a\": 1}"}},
                                    {"index": 1, "function": {"arguments": "x"}}]))),
    (messages(assistant(tool_calls=[{"index": 0}])),
     messages(assistant(tool_calls=[{"index": 0, "type": "function", "id": "i", "function": {"name": "n"}}])),
     messages(assistant(tool_calls=[{"index": 0, "type": "function", "id": "i", "function": {"name": "n"}}]))),
    # nothing to merge
    (messages(assistant(content="a")), agent(), messages(assistant(content="a"))),
]


@pytest.mark.parametrize("a, b, expected", AGENT_MERGES, ids=range(len(AGENT_MERGES)))
def test_agent_completion_chunks_merge_by_their_field_rules(velmora, a, b, expected):
    assert_strict_equal(merged(velmora, "agent_completion_chunk_merged", a, b), expected)


VECTOR = {"id": "v", "completions": [], "votes": [], "scores": [], "weights": [], "created": 1, "swarm": "s",
          "object": "vector.completion.chunk"}
VOTE = {"agent_full_id": "f", "agent_id": "a", "swarm_index": 0, "flat_swarm_index": 0, "prompt_id": "p",
        "responses_ids": ["r"], "vote": [1.0], "weight": 1.0}
INLINE = {"id": "x", "upstream": "mock", "output_mode": "instruction"}


def vector(**fields):
    return {**VECTOR, **fields}


def entry(index, **fields):
    """A chunk entry as written: own keys first, then the agent completion chunk's keys."""
    own = {k: fields.pop(k) for k in ("agent_inline", "request_choice_keys") if k in fields}
    return {"index": index, **own, **agent(**fields)}


VECTOR_MERGES = [
    (vector(scores=[0.25, 0.75], weights=[1.0]), vector(scores=[0.5, 0.5], weights=[], id="w", created=9, swarm="t"),
     vector(scores=[0.5, 0.5], weights=[])),
    (vector(votes=[VOTE]), vector(votes=[VOTE, {**VOTE, "completion_index": 1}]),
     vector(votes=[VOTE, VOTE, {**VOTE, "completion_index": 1}])),
    (vector(usage=usage()), vector(usage=usage()),
     vector(usage=usage(completion_tokens=2, prompt_tokens=4, total_tokens=6, cost=1.0, total_cost=2.0))),
    (vector(completions=[entry(0)]),
     vector(completions=[entry(2, agent_inline=INLINE, request_choice_keys=["k"]), entry(1), entry(2, continuation="c")]),
     vector(completions=[entry(0), entry(2, agent_inline=INLINE, request_choice_keys=["k"], continuation="c"),
                         entry(1)])),
    (vector(completions=[entry(0, messages=[assistant(content="a")])]),
     vector(completions=[entry(0, agent_inline=INLINE, request_choice_keys=[], messages=[assistant(content="b")],
                               usage=usage())]),
     vector(completions=[entry(0, agent_inline=INLINE, request_choice_keys=[], messages=[assistant(content="ab")],
                               usage=usage())])),
    (vector(completions=[entry(0, agent_inline=INLINE, request_choice_keys=["a"])]),
     vector(completions=[entry(0, agent_inline={**INLINE, "id": "y"}, request_choice_keys=["b"])]),
     vector(completions=[entry(0, agent_inline=INLINE, request_choice_keys=["a"])])),
]


@pytest.mark.parametrize("a, b, expected", VECTOR_MERGES, ids=range(len(VECTOR_MERGES)))
def test_vector_completion_chunks_merge_by_their_field_rules(velmora, a, b, expected):
    assert_strict_equal(merged(velmora, "vector_completion_chunk_merged", a, b), expected)


UNARY = [
    (agent(), agent(object="agent.completion", usage=ZERO_USAGE, error=None, continuation=None)),
    (agent(usage=usage(), messages_queued=False, agent_remote={"remote": "mock", "name": "n"},
           messages=[assistant(request_message_ids=[4]), tool(1, request_message_ids=[5])]),
     {**agent(object="agent.completion", usage=usage(), messages_queued=False,
              agent_remote={"remote": "mock", "name": "n"}, error=None, continuation=None),
      "messages": [{"role": "assistant", "index": 0, "created": 1, "model": "m", "upstream_id": "u",
                    "tool_calls": None, "content": None, "refusal": None, "finish_reason": "error", "logprobs": None,
                    "usage": {**ZERO_USAGE, "cost_multiplier": 0.0, "is_byok": False}},
                   tool(1, request_message_ids=[5])]}),
]


@pytest.mark.parametrize("chunk, expected", UNARY, ids=range(len(UNARY)))
def test_agent_chunks_become_unary_completions(velmora, chunk, expected):
    assert_strict_equal(velmora.agent_completion_chunk_to_unary(chunk), expected)


def test_tool_call_deltas_become_whole_calls(velmora):
    chunk = messages(assistant(tool_calls=[{"index": 3}, {"index": 0, "id": "i", "type": "function",
                                                         "function": {"arguments": "{}"}}], reasoning="r",
                               content="c", refusal="", finish_reason="stop", logprobs={}, provider="p",
                               usage=upstream_usage()))
    message = velmora.agent_completion_chunk_to_unary(chunk)["messages"][0]
    assert_strict_equal(message, {
        "role": "assistant", "index": 0, "created": 1, "model": "m", "upstream_id": "u", "reasoning": "r",
        "tool_calls": [{"type": "function", "id": "", "function": {"name": "", "arguments": ""}},
                       {"type": "function", "id": "i", "function": {"name": "", "arguments": "{}"}}],
        "content": "c", "refusal": "", "finish_reason": "stop", "logprobs": {"content": None, "refusal": None},
        "provider": "p", "usage": upstream_usage()})


def test_vector_chunks_become_unary_completions(velmora):
    chunk = vector(votes=[VOTE], scores=[0.5], completions=[entry(2), entry(0, request_choice_keys=["k"],
                                                                            agent_inline=INLINE)])
    unary_agent = agent(object="agent.completion", usage=ZERO_USAGE, error=None, continuation=None)
    assert_strict_equal(velmora.vector_completion_chunk_to_unary(chunk), {
        "id": "v",
        "completions": [{"index": 2, "request_choice_keys": [], **unary_agent},
                        {"index": 0, "agent_inline": INLINE, "request_choice_keys": ["k"], **unary_agent}],
        "votes": [VOTE], "scores": [0.5], "weights": [], "created": 1, "swarm": "s", "object": "vector.completion",
        "usage": ZERO_USAGE})


EXECUTION = {"id": "e", "tasks": [], "created": 1, "function": None, "profile": None,
             "object": "scalar.function.execution.chunk"}
EXECUTION_ORDER = ["id", "tasks", "tasks_errors", "reasoning", "output", "error", "created", "function", "profile",
                   "object", "usage"]


def execution(**fields):
    merged = {**EXECUTION, **fields}
    return {key: merged[key] for key in EXECUTION_ORDER if key in merged}


def execution_task(index, **fields):
    return {"index": index, "task_index": 0, "task_path": [index], **execution(**fields)}


def vector_task(index, own=None, error=None, **fields):
    task = {"index": index, "task_index": 1, "task_path": [], **(own or {}), **vector(**fields)}
    if error is not None:
        task["error"] = error
    return task


def flag_cases(field, make):
    """The error-flag table: b's true turns a's true, nothing else changes a's."""
    return [(make(**a), make(**b), make(**out)) for a, b, out in [
        ({}, {field: False}, {}),
        ({field: False}, {field: True}, {field: True}),
        ({field: True}, {field: False}, {field: True}),
        ({}, {field: True}, {field: True}),
        ({field: False}, {}, {field: False}),
    ]]


EXECUTION_MERGES = flag_cases("tasks_errors", execution) + [
    (execution(output={"output": 1.0}, error={"code": 1, "message": None}),
     execution(output={"output": [2.0]}, error={"code": 2, "message": "x"}, id="x", created=5,
               object="vector.function.execution.chunk", function={"remote": "mock", "name": "f"}),
     execution(output={"output": [2.0]}, error={"code": 2, "message": "x"})),
    (execution(output={"output": 1.0}, usage=usage()), execution(usage=usage()),
     execution(output={"output": 1.0}, usage=usage(completion_tokens=2, prompt_tokens=4, total_tokens=6, cost=1.0,
                                                   total_cost=2.0))),
    # tasks by index: a vector task and an execution task at one index leave a unchanged
    (execution(tasks=[vector_task(3)]), execution(tasks=[execution_task(3, output={"output": 1.0})]),
     execution(tasks=[vector_task(3)])),
    (execution(tasks=[execution_task(0)]),
     execution(tasks=[execution_task(1), execution_task(1, tasks_errors=True), vector_task(1)]),
     execution(tasks=[execution_task(0), execution_task(1, tasks_errors=True)])),
    (execution(tasks=[execution_task(0, tasks=[execution_task(5, usage=usage())])]),
     execution(tasks=[execution_task(0, tasks=[execution_task(5, usage=usage()), execution_task(6)])]),
     execution(tasks=[execution_task(0, tasks=[
         execution_task(5, usage=usage(completion_tokens=2, prompt_tokens=4, total_tokens=6, cost=1.0,
                                       total_cost=2.0)), execution_task(6)])])),
    (execution(tasks=[vector_task(0, scores=[1.0], error={"code": 1, "message": None})]),
     execution(tasks=[vector_task(0, own={"request_messages": [], "request_choices": ["c"]}, scores=[],
                                  votes=[VOTE], error={"code": 2, "message": None})]),
     execution(tasks=[vector_task(0, own={"request_messages": [], "request_choices": ["c"]}, votes=[VOTE],
                                  error={"code": 2, "message": None})])),
    (execution(tasks=[vector_task(0, own={"request_messages": [{"role": "user", "content": "a"}]})]),
     execution(tasks=[vector_task(0, own={"request_messages": [{"role": "user", "content": "b"}]})]),
     execution(tasks=[vector_task(0, own={"request_messages": [{"role": "user", "content": "a"}]})])),
    # reasoning: a's absent takes b's; both merge their completions, b's error replaces a's
    (execution(), execution(reasoning={**agent(), "error": {"code": 1, "message": None}}),
     execution(reasoning={**agent(), "error": {"code": 1, "message": None}})),
    (execution(reasoning={**agent(messages=[assistant(content="a")]), "error": {"code": 1, "message": None}}),
     execution(reasoning=agent(messages=[assistant(content="b")], continuation="c")),
     execution(reasoning={**agent(messages=[assistant(content="ab")], continuation="c"),
                          "error": {"code": 1, "message": None}})),
]


@pytest.mark.parametrize("a, b, expected", EXECUTION_MERGES, ids=range(len(EXECUTION_MERGES)))
def test_execution_chunks_merge_by_their_field_rules(velmora, a, b, expected):
    assert_strict_equal(merged(velmora, "function_execution_chunk_merged", a, b), expected)


PROFILE = {"id": "p", "executions": [], "created": 1, "function": None, "object": "function.profile.computation.chunk"}
PROFILE_ORDER = ["id", "executions", "executions_errors", "profile", "fitting_stats", "created", "function", "object",
                 "usage"]
STATS = {"loss": 0.5, "executions": 1, "starts": 2, "rounds": 3, "errors": 4}


def computation(**fields):
    merged = {**PROFILE, **fields}
    return {key: merged[key] for key in PROFILE_ORDER if key in merged}


def profile_entry(index, dataset=0, **fields):
    return {"index": index, "dataset": dataset, "n": 0, "retry": 0, **execution(**fields)}


PROFILE_MERGES = flag_cases("executions_errors", computation) + [
    (computation(profile={"tasks": [{}]}, fitting_stats=STATS),
     computation(profile={"tasks": []}, fitting_stats={**STATS, "loss": 0.0}, id="q", created=9,
                 function={"remote": "mock", "name": "f"}),
     computation(profile={"tasks": []}, fitting_stats={**STATS, "loss": 0.0})),
    (computation(profile={"tasks": [{}]}, fitting_stats=STATS), computation(),
     computation(profile={"tasks": [{}]}, fitting_stats=STATS)),
    (computation(executions=[profile_entry(0, output={"output": 1.0})]),
     computation(executions=[profile_entry(0, dataset=7, tasks_errors=True), profile_entry(2), profile_entry(2, usage=usage())]),
     computation(executions=[profile_entry(0, output={"output": 1.0}, tasks_errors=True),
                             profile_entry(2, usage=usage())])),
]


@pytest.mark.parametrize("a, b, expected", PROFILE_MERGES, ids=range(len(PROFILE_MERGES)))
def test_profile_computation_chunks_merge_by_their_field_rules(velmora, a, b, expected):
    assert_strict_equal(merged(velmora, "function_profile_computation_chunk_merged", a, b), expected)


def test_execution_chunks_become_unary_executions(velmora):
    chunk = execution(object="vector.function.execution.chunk",
                      tasks=[execution_task(0, tasks=[vector_task(1)]), vector_task(2, own={"request_choices": ["c"]})],
                      reasoning=agent())
    unary_execution = {"id": "e", "tasks": [], "tasks_errors": False, "reasoning": None,
                       "output": {"output": {"error": None}}, "error": None, "created": 1, "function": None,
                       "profile": None, "object": "scalar.function.execution", "usage": ZERO_USAGE}
    unary_vector = {**vector(object="vector.completion", usage=ZERO_USAGE), "error": None}
    assert_strict_equal(velmora.function_execution_chunk_to_unary(chunk), {
        **unary_execution,
        "tasks": [{"index": 0, "task_index": 0, "task_path": [0], **unary_execution,
                   "tasks": [{"index": 1, "task_index": 1, "task_path": [], "request_messages": [],
                              "request_choices": [], **unary_vector}]},
                  {"index": 2, "task_index": 1, "task_path": [], "request_messages": [], "request_choices": ["c"],
                   **unary_vector}],
        "reasoning": {**agent(object="agent.completion", usage=ZERO_USAGE), "error": None, "continuation": None},
        "object": "vector.function.execution"})


def test_profile_chunks_become_unary_computations(velmora):
    chunk = computation(executions=[profile_entry(4, output={"output": [1.0]}, tasks_errors=True)])
    assert_strict_equal(velmora.function_profile_computation_chunk_to_unary(chunk), {
        "id": "p",
        "executions": [{"index": 4, "dataset": 0, "n": 0, "retry": 0, "id": "e", "tasks": [], "tasks_errors": True,
                        "reasoning": None, "output": {"output": [1.0]}, "error": None, "created": 1,
                        "function": None, "profile": None, "object": "scalar.function.execution",
                        "usage": ZERO_USAGE}],
        "executions_errors": False, "profile": {"tasks": []},
        "fitting_stats": {"loss": 0.0, "executions": 0, "starts": 0, "rounds": 0, "errors": 0}, "created": 1,
        "function": None, "object": "function.profile.computation", "usage": ZERO_USAGE})


VALID = {"agent_completion_chunk_merged": AGENT, "vector_completion_chunk_merged": VECTOR}


@pytest.mark.parametrize("name", ["agent_completion_chunk_merged", "vector_completion_chunk_merged",
                                  "function_execution_chunk_merged", "function_profile_computation_chunk_merged"])
def test_a_failing_first_argument_is_the_one_reported(velmora, name):
    with pytest.raises(ValueError) as error:
        getattr(velmora, name)({}, {1: 2})
    assert error.value.args == ("missing field `id`",)
    valid = VALID.get(name) or (EXECUTION if "execution" in name else PROFILE)
    with pytest.raises(ValueError) as error:
        getattr(velmora, name)(valid, {1: 2})
    assert error.value.args == ("dict keys must have type str",)


def overflowing(name):
    """A pair whose cost sum passes the decimal range somewhere inside, and a harmless pair."""
    big = usage(cost=7e28)
    if name == "agent_completion_chunk_merged":
        return messages(assistant(usage=upstream_usage(cost=7e28))), agent()
    if name == "vector_completion_chunk_merged":
        return vector(completions=[entry(0, usage=big)]), vector()
    if name == "function_execution_chunk_merged":
        return execution(tasks=[execution_task(0, reasoning=agent(usage=big))]), execution()
    return computation(usage=big), computation()


@pytest.mark.parametrize("name", ["agent_completion_chunk_merged", "vector_completion_chunk_merged",
                                  "function_execution_chunk_merged", "function_profile_computation_chunk_merged"])
def test_a_cost_sum_past_the_decimal_range_panics_and_the_module_stays_usable(velmora, name):
    big, small = overflowing(name)
    before = copy.deepcopy(big)
    with pytest.raises(BaseException) as raised:
        getattr(velmora, name)(big, big)
    assert not isinstance(raised.value, Exception)
    assert raised.value.args == ("Addition overflowed",)
    assert_strict_equal(big, before)
    assert_strict_equal(getattr(velmora, name)(small, small), small)


GENERATED = [("agent_completion_chunk_merged", "generate_agent_completion_chunk"),
             ("vector_completion_chunk_merged", "generate_vector_completion_chunk"),
             ("function_execution_chunk_merged", "generate_function_execution_chunk"),
             ("function_profile_computation_chunk_merged", "generate_function_profile_computation_chunk")]


@pytest.mark.parametrize("name, generator", GENERATED)
def test_folding_generated_streams_never_fails_nor_modifies_its_arguments(velmora, name, generator):
    merge, generate = getattr(velmora, name), getattr(velmora, generator)
    try:
        generate(0)
    except NotImplementedError:
        pytest.skip(f"{generator} is not built yet")
    to_unary = getattr(velmora, name.replace("_merged", "_to_unary"))
    for stream in range(6):
        chunks = [generate(stream * 100 + i) for i in range(5)]
        accumulated = chunks[0]
        for chunk in chunks[1:]:
            before_a, before_b = copy.deepcopy(accumulated), copy.deepcopy(chunk)
            result = merge(accumulated, chunk)
            assert_strict_equal(accumulated, before_a)
            assert_strict_equal(chunk, before_b)
            # Merging is not associative when a chunk holds an index twice, so only the shape
            # of the result is checked: every element of a keeps its place.
            key = next(k for k in ("messages", "completions", "tasks", "executions") if k in result)
            assert len(result[key]) >= len(accumulated[key])
            accumulated = result
        to_unary(accumulated)


# Exact dicts made of plain values are merged on the plain road, with the texts of `a` shared
# with the result; any other mapping on the straight road. Both roads give the same result and
# the same error; the same dict as an instance of a dict subclass takes the straight road.
class Straight(dict):
    pass


def both_roads(velmora, name, a, b):
    outcomes = []
    for first in (a, Straight(a)):
        try:
            outcomes.append(("value", merged(velmora, name, first, b)))
        except ValueError as error:
            outcomes.append(("error", error.args))
    assert_strict_equal(outcomes[0], outcomes[1])
    return outcomes[0]


@pytest.mark.parametrize("a, b, expected", AGENT_MERGES, ids=range(len(AGENT_MERGES)))
def test_both_roads_merge_agent_chunks_alike(velmora, a, b, expected):
    assert_strict_equal(both_roads(velmora, "agent_completion_chunk_merged", a, b), ("value", expected))


STRAIGHT_ONLY = [
    # accepted by the straight road only: a boolean count, any truth value for messages_queued
    (agent(created=True), ("value", agent(created=1))),
    (agent(messages_queued=1), ("value", agent(messages_queued=True))),
    # refused by the straight road, which the buffered copy would accept: bytes as a text, the
    # sequence form of a record, a one-key map as enumeration value
    (agent(id=b"c"), None),
    (agent(continuation=b"x"), None),
    (agent(usage=[1, 2, 3, None, None, 0.5, None, 1.0]), None),
    (messages(assistant(content=b"x")), None),
    (agent(object={"agent.completion.chunk": None}), None),
    # texts the plain road cannot view (a lone surrogate), in a and in b
    (agent(id="\ud800"), None),
    (messages(assistant(content="a\udfffb")), None),
]


@pytest.mark.parametrize("a, expected", STRAIGHT_ONLY, ids=range(len(STRAIGHT_ONLY)))
def test_what_only_the_straight_road_reads_is_read_as_before(velmora, a, expected):
    outcome = both_roads(velmora, "agent_completion_chunk_merged", a, agent())
    if expected is not None:
        assert_strict_equal(outcome, expected)
    # b read on either road after a plain a
    assert_strict_equal(both_roads(velmora, "agent_completion_chunk_merged", agent(), a)[0], outcome[0])


def test_shared_texts_are_joined_kept_or_replaced(velmora):
    long = "é" * 5000 + "\U0001F600"
    a = messages(assistant(content=long, reasoning="r", tool_calls=[{"index": 0, "function": {"arguments": long}}]),
                 tool(1, content=long))
    b = messages(assistant(content="ü", upstream_id="x", tool_calls=[{"index": 0, "function": {"name": "n"}}]))
    a = {**agent(continuation=long), **a}
    _, result = both_roads(velmora, "agent_completion_chunk_merged", a, {**b, "continuation": "c"})
    first = result["messages"][0]
    assert first["content"] == long + "ü"
    assert first["reasoning"] == "r" and first["upstream_id"] == "u"
    assert first["tool_calls"] == [{"index": 0, "function": {"name": "n", "arguments": long}}]
    assert result["continuation"] == "c"
    assert result["messages"][1]["content"] == long
    # the containers of the result are its own
    assert result["messages"] is not a["messages"] and first["tool_calls"] is not a["messages"][0]["tool_calls"]


@pytest.mark.parametrize("name, generator", GENERATED[:1])
def test_both_roads_fold_generated_streams_alike(velmora, name, generator):
    generate = getattr(velmora, generator)
    for stream in range(8):
        chunks = [generate(stream * 100 + i) for i in range(6)]
        accumulated = chunks[0]
        for chunk in chunks[1:]:
            accumulated = both_roads(velmora, name, accumulated, chunk)[1]


def test_chunks_holding_tool_responses_share_their_texts_too(velmora):
    a = messages(assistant(content="x" * 100), tool(1, content="t" * 100))
    b = messages(assistant(content="y"), tool(1, content="u"))
    _, result = both_roads(velmora, "agent_completion_chunk_merged", a, b)
    assert result["messages"][0]["content"] == "x" * 100 + "y"
    assert result["messages"][1] == a["messages"][1]
    # read on the plain road: the texts of a stand in the result as the same str objects
    assert velmora.agent_completion_chunk_merged(a, agent())["messages"][0]["content"] is a["messages"][0]["content"]


def containers(value, path=()):
    """Every dict and list of a value, with its place."""
    if isinstance(value, (dict, list)):
        yield path, value
        for key, item in (value.items() if isinstance(value, dict) else enumerate(value)):
            yield from containers(item, path + (key,))


# The plain road writes the merged chunk beside `a`: a's dicts and lists in the writer's form
# are copied and a's immutable values kept where unchanged. `a` in forms the writer does not
# give (keys in another order, unknown keys, ints where floats are written, keys made at run
# time rather than interned) must give what the straight road gives.
WRITTEN_BESIDE = [
    messages(assistant(content="x", usage=upstream_usage(), tool_calls=[{"index": 0, "function": {"arguments": "{"}}])),
    {**dict(reversed(list(agent().items()))), "messages": [dict(reversed(list(assistant(content="x").items())))]},
    {**agent(usage={**usage(), "unknown": [1]}), "extra": 1},
    agent(usage=usage(cost=1, total_cost=-0.0, upstream_duration_ms={"script": 2})),
    messages(assistant(**{"".join(["con", "tent"]): "x", "".join(["ind", "ex"]): 0})),
    messages(assistant(content="x", request_message_ids=[]), tool(1, request_message_ids=[3])),
]


@pytest.mark.parametrize("a", WRITTEN_BESIDE, ids=range(len(WRITTEN_BESIDE)))
@pytest.mark.parametrize("b", [agent(), messages(assistant(content="y", usage=upstream_usage()), tool(2))])
def test_the_merge_written_beside_a_is_the_straight_roads_and_shares_no_container(velmora, a, b):
    _, result = both_roads(velmora, "agent_completion_chunk_merged", a, b)
    before = copy.deepcopy(a)
    held = {id(container) for _, container in containers(a)}
    for path, container in containers(result):
        assert id(container) not in held, path
        if isinstance(container, dict):
            container["mutated"] = True
        else:
            container.append("mutated")
    assert_strict_equal(a, before)


def test_an_unchanged_a_in_the_writers_form_comes_back_equal(velmora):
    a = velmora.agent_completion_chunk_normalized(
        messages(assistant(content="x", usage=upstream_usage(cost=0.1), tool_calls=[{"index": 0, "id": "i"}])))
    result = velmora.agent_completion_chunk_merged(a, agent())
    assert_strict_equal(result, a)
    assert result["messages"][0]["usage"]["cost"] is a["messages"][0]["usage"]["cost"]
