"""Speed of `prompt_id`: calls per second for a short prompt and MB/s for one large text,
beside a pure-Python computation of the same identifier (json + xxhash + base 62).

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/messages/prompt_id_bench.py

The pure-Python side writes the prompt as compact JSON with `json.dumps` and hashes it with
python3-xxhash. It does no normalisation, so it is only comparable on prompts that are
already in normal form, as both inputs here are; the script checks that both sides agree.
"""

import json
import sys
import time

import xxhash

import _velmora

ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def python_prompt_id(prompt):
    text = json.dumps(prompt, ensure_ascii=False, separators=(",", ":"))
    value = xxhash.xxh3_128_intdigest(text.encode("utf-8"))
    digits = []
    while value:
        value, digit = divmod(value, 62)
        digits.append(ALPHABET[digit])
    return "".join(reversed(digits)).rjust(22, "0")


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


def main():
    short = [
        {"role": "user", "content": "What is the weather like in Lisbon today?"},
        {"role": "assistant", "content": "Let me look that up.",
         "tool_calls": [{"type": "function", "id": "call_1",
                         "function": {"name": "weather", "arguments": "{\"city\":\"Lisbon\"}"}}]},
        {"role": "tool", "content": "Sunny, 24 degrees", "tool_call_id": "call_1"},
    ]
    # One megabyte of mixed text: ASCII, non-ASCII letters, quotes and line breaks to escape.
    unit = "The quick brown fox — “quoted” text\nwith a \"line\" break. "
    big_text = (unit * (1_000_000 // len(unit.encode()) + 1)).encode()[:1_000_000].decode("utf-8", "ignore")
    big = [{"role": "user", "content": big_text}]
    megabytes = len(big_text.encode()) / 1e6

    for prompt in (short, big):
        if _velmora.prompt_id(prompt) != python_prompt_id(prompt):
            sys.exit("the module and the pure-Python identifier disagree")

    print("prompt_id, 3-message prompt:")
    native, python = rate(_velmora.prompt_id, short), rate(python_prompt_id, short)
    print(f"  _velmora      {native:12,.0f} calls/s")
    print(f"  json+xxhash   {python:12,.0f} calls/s   (module x{native / python:.1f})")
    print(f"prompt_id, one {megabytes:.1f} MB text:")
    native, python = rate(_velmora.prompt_id, big) * megabytes, rate(python_prompt_id, big) * megabytes
    print(f"  _velmora      {native:12,.0f} MB/s")
    print(f"  json+xxhash   {python:12,.0f} MB/s      (module x{native / python:.1f})")


if __name__ == "__main__":
    main()
