"""Speed of the stream functions beside what a Python user would otherwise run.

- `agent_completion_chunk_normalized` on a chunk of 100 messages holding 100 KB of text, beside
  `copy.deepcopy` of the same dict (the cheapest way to get an independent copy in Python).

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/streams/streams_bench.py
"""

import copy
import time

import _velmora


def rate(fn, arg, min_seconds=1.0):
    """Calls per second of fn(arg), timed over at least min_seconds."""
    calls, start = 0, time.perf_counter()
    batch = 1
    while True:
        for _ in range(batch):
            fn(arg)
        calls += batch
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return calls / elapsed
        batch *= 2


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


def main():
    chunk = big_chunk()
    assert _velmora.agent_completion_chunk_normalized(chunk)["messages"][1]["content"] == chunk["messages"][1]["content"]
    ours = rate(_velmora.agent_completion_chunk_normalized, chunk)
    theirs = rate(copy.deepcopy, chunk)
    print(f"agent_completion_chunk_normalized, 100 messages / ~100 KB: {ours:10.0f} calls/s")
    print(f"copy.deepcopy of the same dict:                          {theirs:10.0f} calls/s  "
          f"(module {ours / theirs:.1f}x)")


if __name__ == "__main__":
    main()
