"""Speed of the stream functions beside what a Python user would otherwise run.

- `agent_completion_chunk_normalized` on a chunk of 100 messages holding 100 KB of text, beside
  `copy.deepcopy` of the same dict (the cheapest way to get an independent copy in Python).
- Folding a 1,000-chunk agent completion stream with `agent_completion_chunk_merged`, beside a
  pure-Python fold of the same chunks (text joins, usage sums, messages and tool calls matched
  by index) under the same contract: each merge leaves its arguments alone and returns a new
  dict (`python_merged`, copying only what changes). An in-place fold that mutates one
  accumulated dict is printed too, for information; it is not what the function promises.
  Then the time of single merges into accumulated chunks of growing size.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/streams/streams_bench.py
"""

import copy
import math
import sys
import time
from pathlib import Path

import _velmora

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from timing import rate  # noqa: E402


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
        chunks.append({"id": "c", "agent_instance_hierarchy": "h", "agent_id": "a", "agent_full_id": "f",
                       "created": 1, "messages": [message], "object": "agent.completion.chunk",
                       "usage": usage(), "upstream": "openrouter"})
    return chunks


def added_usage(a, b):
    """A new usage dict: b's counts and costs added to a's, a's multiplier and byok flag kept."""
    out = dict(a)
    for key in ("completion_tokens", "prompt_tokens", "total_tokens", "cost", "total_cost"):
        out[key] = a[key] + b[key]
    durations = dict(a.get("upstream_duration_ms", {}))
    for key, value in b.get("upstream_duration_ms", {}).items():
        durations[key] = durations.get(key, 0) + value
    out["upstream_duration_ms"] = durations
    return out


def merged_call(a, b):
    out = dict(a)
    if "function" in b:
        function = dict(a.get("function") or {})
        if "name" not in function and "name" in b["function"]:
            function["name"] = b["function"]["name"]
        if "arguments" in b["function"]:
            function["arguments"] = function.get("arguments", "") + b["function"]["arguments"]
        out["function"] = function
    for key in ("type", "id"):
        if key not in out and key in b:
            out[key] = b[key]
    return out


def merged_message(a, b):
    out = dict(a)
    if "content" in b:
        out["content"] = a.get("content", "") + b["content"]
    if "tool_calls" in b:
        calls = list(a.get("tool_calls", ()))
        for call in b["tool_calls"]:
            at = next((i for i, c in enumerate(calls) if c["index"] == call["index"]), None)
            if at is None:
                calls.append(copy.deepcopy(call))
            else:
                calls[at] = merged_call(calls[at], call)
        out["tool_calls"] = calls
    if "usage" in b:
        out["usage"] = added_usage(a["usage"], b["usage"]) if "usage" in a else copy.deepcopy(b["usage"])
    if not a["upstream_id"]:
        out["upstream_id"] = b["upstream_id"]
    return out


def python_merged(a, b):
    """The merge a Python user would write for the same streams (text joins, usage sums, messages
    and tool calls matched by index) under the module's contract: neither argument is modified and
    a new dict is returned. Only what changes is copied (the dicts and lists on the way to a
    change, the joined texts, b's new elements); whatever is unchanged is shared with `a`, so this
    does less work than the module, which returns a value sharing nothing with its arguments."""
    out = dict(a)
    messages = list(a["messages"])
    for message in b["messages"]:
        at = next((i for i, m in enumerate(messages) if m["index"] == message["index"]), None)
        if at is None:
            messages.append(copy.deepcopy(message))
        else:
            messages[at] = merged_message(messages[at], message)
    out["messages"] = messages
    if "usage" in b:
        out["usage"] = added_usage(a["usage"], b["usage"]) if "usage" in a else copy.deepcopy(b["usage"])
    return out


def python_push(a, b):
    """The same merge in place on one accumulated dict (what a user who owns `a` might write)."""
    for message in b["messages"]:
        target = next((m for m in a["messages"] if m["index"] == message["index"]), None)
        if target is None:
            a["messages"].append(copy.deepcopy(message))
            continue
        if "content" in message:
            target["content"] = target.get("content", "") + message["content"]
        for call in message.get("tool_calls", ()):
            calls = target.setdefault("tool_calls", [])
            found = next((c for c in calls if c["index"] == call["index"]), None)
            if found is None:
                calls.append(copy.deepcopy(call))
            else:
                function = found.setdefault("function", {})
                function["arguments"] = function.get("arguments", "") + call["function"].get("arguments", "")
        if "usage" in message:
            target["usage"] = added_usage(target["usage"], message["usage"]) if "usage" in target \
                else copy.deepcopy(message["usage"])
        if not target["upstream_id"]:
            target["upstream_id"] = message["upstream_id"]
    if "usage" in b:
        a["usage"] = added_usage(a["usage"], b["usage"]) if "usage" in a else copy.deepcopy(b["usage"])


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


def fold_python_in_place(chunks):
    acc = copy.deepcopy(chunks[0])
    for chunk in chunks[1:]:
        python_push(acc, chunk)
    return acc


def seconds(fn, arg, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn(arg)
        best = min(best, time.perf_counter() - start)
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
    module, python, in_place = fold_module(chunks), fold_python(chunks), fold_python_in_place(chunks)
    assert chunks == pristine, "a fold modified its chunks"
    for other in (python, in_place):
        assert module["messages"][0]["content"] == other["messages"][0]["content"]
        assert module["messages"][0]["tool_calls"] == other["messages"][0]["tool_calls"]
        assert math.isclose(module["messages"][0]["usage"]["cost"], other["messages"][0]["usage"]["cost"])
        assert module["usage"]["total_tokens"] == other["usage"]["total_tokens"]
    ours, theirs = seconds(fold_module, chunks), seconds(fold_python, chunks)
    mutating = seconds(fold_python_in_place, chunks)
    print(f"fold of 1,000 chunks with agent_completion_chunk_merged: {ours * 1e3:8.2f} ms")
    print(f"pure-Python fold, new dict per merge (reference):        {theirs * 1e3:8.2f} ms  "
          f"(module {theirs / ours:.1f}x)")
    print(f"pure-Python fold in place on one dict (mutates):         {mutating * 1e3:8.2f} ms  "
          f"(module {mutating / ours:.1f}x)")
    for size in (10, 100, 1000):
        acc = fold_module(chunks[:size])
        per_merge = 1 / rate(lambda a: _velmora.agent_completion_chunk_merged(a, chunks[1]), acc, min_seconds=0.3)
        print(f"one merge into a chunk accumulated from {size:5d} chunks: {per_merge * 1e6:8.1f} us")


if __name__ == "__main__":
    main()
