"""Speed of the stream functions beside what a Python user would otherwise run.

- `agent_completion_chunk_normalized` on a chunk of 100 messages holding 100 KB of text, beside
  `copy.deepcopy` of the same dict (the cheapest way to get an independent copy in Python).
- Folding a 1,000-chunk agent completion stream with `agent_completion_chunk_merged`, beside a
  pure-Python fold of the same chunks (text joins, usage sums as decimals, messages and tool
  calls matched by index) under the same contract: each merge leaves its arguments alone and
  returns a new dict (`python_merged`, copying only what changes) equal to the module's, types
  and key order included (checked before timing). Both folds are timed in turns. Then the time
  of single merges into accumulated chunks of growing size.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/streams/streams_bench.py
"""

import copy
import sys
import time
from decimal import Decimal
from pathlib import Path

import _velmora

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from timing import rate  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "tests"))
from strict import assert_strict_equal  # noqa: E402


def usage(**extra):
    return {"completion_tokens": 12, "prompt_tokens": 340, "total_tokens": 352, "cost": 0.00042,
            "total_cost": 0.00042, "upstream_duration_ms": {"openrouter": 812}, **extra}


def assistant(index, text):
    return {"role": "assistant", "index": index, "created": 1_700_000_000, "model": "some/model",
            "upstream_id": f"gen-{index}", "content": text, "reasoning": text[:64],
            "tool_calls": [{"index": 0, "type": "function", "id": f"call_{index}",
                            "function": {"name": "lookup", "arguments": "{\"q\": \"x\"}"}}],
            "finish_reason": "stop", "usage": usage(cost_multiplier=1.0, is_byok=False)}


def tool(index, text):
    return {"role": "tool", "index": index, "content": text, "tool_call_id": f"call_{index - 1}"}


def big_chunk():
    text = "The quick brown fox — “quoted” text with a \"line\"\nbreak. " * 17  # ~1 KB each
    messages = [assistant(i, text) if i % 2 == 0 else tool(i, text) for i in range(100)]
    return {"id": "c", "agent_instance_hierarchy": "h", "agent_id": "a", "agent_full_id": "f", "created": 1,
            "messages": messages, "object": "agent.completion.chunk", "usage": usage(), "upstream": "openrouter"}


def stream_chunks(count):
    """One assistant message streamed in fragments: text, a tool call's arguments, usage."""
    chunks = []
    for i in range(count):
        message = {"role": "assistant", "index": 0, "created": 1_700_000_000, "model": "some/model",
                   "upstream_id": "gen-1" if i == 0 else "", "content": f"fragment {i:04d} of the answer. "}
        if i % 10 == 0:
            message["tool_calls"] = [{"index": i // 100, "function": {"arguments": f"{{\"part\": {i}}}"}}]
        if i % 50 == 0:
            message["usage"] = usage(cost_multiplier=1.0, is_byok=False)
        chunk = {"id": "c", "agent_instance_hierarchy": "h", "agent_id": "a", "agent_full_id": "f",
                 "created": 1, "messages": [message], "object": "agent.completion.chunk",
                 "usage": usage(), "upstream": "openrouter"}
        # In the form the module writes chunks (its key order, `finish_reason` None), as a stream
        # read through the module arrives; so both folds start from the same first chunk.
        chunks.append(_velmora.agent_completion_chunk_normalized(chunk))
    return chunks


def added_cost(a, b):
    """Costs add up exactly, as decimals (float sums drift: 0.00042 added 1,000 times is not 0.42)."""
    return float(Decimal(repr(a)) + Decimal(repr(b)))


def added_usage(a, b):
    """A new usage dict: b's counts and costs added to a's, a's multiplier and byok flag kept."""
    out = dict(a)
    for key in ("completion_tokens", "prompt_tokens", "total_tokens"):
        out[key] = a[key] + b[key]
    for key in ("cost", "total_cost"):
        out[key] = added_cost(a[key], b[key])
    durations = dict(a["upstream_duration_ms"])
    for key, value in b["upstream_duration_ms"].items():
        durations[key] = durations.get(key, 0) + value
    out["upstream_duration_ms"] = durations
    return out


def joined(out, a, b, key):
    if b.get(key) is not None:
        out[key] = a[key] + b[key] if a.get(key) is not None else b[key]


def merged_call(a, b):
    out = dict(a)
    for key in ("type", "id"):
        if out.get(key) is None and b.get(key) is not None:
            out[key] = b[key]
    if b.get("function") is not None:
        if a.get("function") is None:
            out["function"] = dict(b["function"])
        else:
            function = dict(a["function"])
            if function.get("name") is None and b["function"].get("name") is not None:
                function["name"] = b["function"]["name"]
            joined(function, a["function"], b["function"], "arguments")
            out["function"] = function
    return out


def merged_by_index(a, b, merge):
    """b's elements joined to the first element of a's list with their index (elements appended
    earlier in this merge included), or appended as copies."""
    out = list(a)
    for element in b:
        at = next((i for i, x in enumerate(out) if x["index"] == element["index"]), None)
        if at is None:
            out.append(copy.deepcopy(element))
        else:
            out[at] = merge(out[at], element)
    return out


def merged_message(a, b):
    if a["role"] != "assistant" or b["role"] != "assistant":
        return a
    out = dict(a)
    joined(out, a, b, "reasoning")
    if b.get("tool_calls") is not None:
        out["tool_calls"] = merged_by_index(a["tool_calls"], b["tool_calls"], merged_call) \
            if a.get("tool_calls") is not None else copy.deepcopy(b["tool_calls"])
    joined(out, a, b, "content")
    joined(out, a, b, "refusal")
    if a.get("finish_reason") is None:
        out["finish_reason"] = b.get("finish_reason")
    if not a["upstream_id"]:
        out["upstream_id"] = b["upstream_id"]
    if b.get("usage") is not None:
        out["usage"] = added_usage(a["usage"], b["usage"]) if a.get("usage") is not None \
            else copy.deepcopy(b["usage"])
    return out


def python_merged(a, b):
    """The merge a Python user would write for these streams (text joins, usage sums as
    decimals, messages and tool calls matched by index) under the module's contract: neither
    argument is modified and a new dict equal to the module's result is returned. Only what
    changes is copied (the dicts and lists on the way to a change, the joined texts, b's new
    elements); whatever is unchanged is shared with `a`, which the module's result never is."""
    out = dict(a)
    out["messages"] = merged_by_index(a["messages"], b["messages"], merged_message)
    if b.get("usage") is not None:
        out["usage"] = added_usage(a["usage"], b["usage"]) if a.get("usage") is not None \
            else copy.deepcopy(b["usage"])
    return out


def fold_module(chunks):
    acc = chunks[0]
    for chunk in chunks[1:]:
        acc = _velmora.agent_completion_chunk_merged(acc, chunk)
    return acc


def fold_python(chunks):
    acc = chunks[0]
    for chunk in chunks[1:]:
        acc = python_merged(acc, chunk)
    return acc


def interleaved_seconds(ours, theirs, arg, repeat=7):
    """The best time of each side, the two run in turns so that both meet the same load."""
    best = [float("inf"), float("inf")]
    for _ in range(repeat):
        for side, fn in enumerate((ours, theirs)):
            start = time.perf_counter()
            fn(arg)
            best[side] = min(best[side], time.perf_counter() - start)
    return best


def main():
    chunk = big_chunk()
    assert _velmora.agent_completion_chunk_normalized(chunk)["messages"][1]["content"] == chunk["messages"][1]["content"]
    ours = rate(_velmora.agent_completion_chunk_normalized, chunk)
    theirs = rate(copy.deepcopy, chunk)
    print(f"agent_completion_chunk_normalized, 100 messages / ~100 KB: {ours:10.0f} calls/s")
    print(f"copy.deepcopy of the same dict:                          {theirs:10.0f} calls/s  "
          f"(module {ours / theirs:.1f}x)")

    chunks = stream_chunks(1000)
    pristine = copy.deepcopy(chunks)
    module, python = fold_module(chunks), fold_python(chunks)
    assert_strict_equal(chunks, pristine)  # neither fold modified its chunks
    assert_strict_equal(python, module)
    ours, theirs = interleaved_seconds(fold_module, fold_python, chunks)
    print(f"fold of 1,000 chunks with agent_completion_chunk_merged: {ours * 1e3:8.2f} ms")
    print(f"pure-Python fold, new dict per merge (reference):        {theirs * 1e3:8.2f} ms  "
          f"(module {theirs / ours:.1f}x)")
    for size in (10, 100, 1000):
        acc = fold_module(chunks[:size])
        per_merge = 1 / rate(lambda a: _velmora.agent_completion_chunk_merged(a, chunks[1]), acc, min_seconds=0.3)
        print(f"one merge into a chunk accumulated from {size:5d} chunks: {per_merge * 1e6:8.1f} us")


if __name__ == "__main__":
    main()
