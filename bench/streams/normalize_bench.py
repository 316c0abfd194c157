"""Speed of the normalisation for test snapshots beside a pure-Python normaliser of the same
records (what a test suite would otherwise write: copy, clear, sort by compact JSON text,
renumber), which must give the same dict.

- `normalize_vector_completion_for_tests` on a vector completion of 32 completions (3 messages
  each) and 64 votes, both in shuffled order.
- `normalize_function_execution_for_tests` on the unary records of generated execution chunks.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/streams/normalize_bench.py
"""

import copy
import json
import random
import sys
from pathlib import Path

import _velmora

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from timing import per_second  # noqa: E402


# ---- a pure-Python normaliser (continuations left aside: none in these records) ----

def py_usage(u):
    u["cost"] = 0.0
    u["total_cost"] = 0.0
    u.pop("cost_details", None)
    u["upstream_duration_ms"] = {}


def py_agent(c):
    c["id"] = ""
    c["agent_instance_hierarchy"] = ""
    c["created"] = 0
    py_usage(c["usage"])
    for m in c["messages"]:
        if m["role"] == "assistant":
            m["upstream_id"] = ""
            m["created"] = 0
            py_usage(m["usage"])


OWN = ("index", "agent_inline", "request_choice_keys")


def py_vector(v):
    v["id"] = ""
    v["created"] = 0
    py_usage(v["usage"])
    for e in v["completions"]:
        py_agent(e)
    v["votes"].sort(key=lambda vote: vote["flat_swarm_index"])
    keyed = [(json.dumps({k: x for k, x in e.items() if k not in OWN}, separators=(",", ":"),
                         ensure_ascii=False).encode(), i, e) for i, e in enumerate(v["completions"])]
    keyed.sort(key=lambda t: (t[0], t[1]))
    renumber = {}
    for i, (_, _, e) in enumerate(keyed):
        renumber[e["index"]] = i
        e["index"] = i
    v["completions"] = [e for _, _, e in keyed]
    for vote in v["votes"]:
        if "completion_index" in vote and vote["completion_index"] in renumber:
            vote["completion_index"] = renumber[vote["completion_index"]]


def py_task_key(t):
    def opt(name):
        return (0,) if name not in t else (1, t[name])
    return t["task_path"], opt("swiss_round"), opt("swiss_pool_index"), opt("split_index"), t["task_index"]


def py_execution(x):
    x["id"] = ""
    x["created"] = 0
    py_usage(x["usage"])
    for t in x["tasks"]:
        t["index"] = t["task_path"][-1] if t["task_path"] else 0
        if "completions" in t:
            py_vector(t)
        else:
            py_execution(t)
    x["tasks"] = [t for _, _, t in sorted(((py_task_key(t), i, t) for i, t in enumerate(x["tasks"])),
                                          key=lambda k: (k[0], k[1]))]


def py_normalized(fn):
    def run(record):
        out = copy.deepcopy(record)
        fn(out)
        return out
    return run


# ---- records ----

def usage():
    return {"completion_tokens": 12, "prompt_tokens": 340, "total_tokens": 352, "cost": 0.00042,
            "cost_details": {"upstream_inference_cost": 0.0001, "upstream_upstream_inference_cost": 0.0002},
            "total_cost": 0.00042, "upstream_duration_ms": {"openrouter": 812}}


def completion(i, rng):
    text = f"answer {rng.randrange(10 ** 6)} " * 20
    messages = [{"role": "assistant", "index": 0, "created": 1_700_000_000, "model": "m", "upstream_id": f"u{i}",
                 "tool_calls": None, "content": text, "refusal": None, "finish_reason": "tool_calls",
                 "logprobs": None, "usage": {**usage(), "cost_multiplier": 1.0, "is_byok": False}},
                {"role": "tool", "index": 1, "content": text[:50], "tool_call_id": "c"},
                {"role": "assistant", "index": 2, "created": 1_700_000_001, "model": "m", "upstream_id": f"v{i}",
                 "tool_calls": None, "content": text, "refusal": None, "finish_reason": "stop",
                 "logprobs": None, "usage": {**usage(), "cost_multiplier": 1.0, "is_byok": False}}]
    return {"index": i, "request_choice_keys": ["a", "b"], "id": f"c{i}", "agent_instance_hierarchy": f"h{i}",
            "agent_id": f"agent{i % 7}", "agent_full_id": f"full{i % 7}", "created": 1_700_000_000 + i,
            "messages": messages, "object": "agent.completion", "usage": usage(), "upstream": "openrouter",
            "error": None, "continuation": None}


def vector_completion(rng):
    completions = [completion(i, rng) for i in range(32)]
    votes = [{"agent_full_id": "f", "agent_id": "a", "swarm_index": i, "flat_swarm_index": i, "prompt_id": "p",
              "responses_ids": ["r"], "vote": [0.25, 0.75], "weight": 1.0, "completion_index": i % 32}
             for i in range(64)]
    rng.shuffle(completions)
    rng.shuffle(votes)
    return {"id": "v", "completions": completions, "votes": votes, "scores": [0.5, 0.5], "weights": [1.0, 1.0],
            "created": 1_700_000_000, "swarm": "s", "object": "vector.completion", "usage": usage()}


def main():
    rng = random.Random(7)
    vectors = [vector_completion(rng) for _ in range(8)]
    executions = [_velmora.function_execution_chunk_to_unary(_velmora.generate_function_execution_chunk(seed))
                  for seed in range(300)]
    cases = [("normalize_vector_completion_for_tests, 32 completions / 64 votes", vectors,
              _velmora.normalize_vector_completion_for_tests, py_normalized(py_vector)),
             ("normalize_function_execution_for_tests, generated executions", executions,
              _velmora.normalize_function_execution_for_tests, py_normalized(py_execution))]
    for name, records, native, python in cases:
        for record in records[:3]:
            assert native(record) == python(record), name
        print(f"{name}: module {per_second(native, records):,.0f} calls/s, "
              f"pure Python {per_second(python, records):,.0f} calls/s")


if __name__ == "__main__":
    main()
