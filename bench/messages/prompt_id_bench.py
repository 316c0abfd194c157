"""Speed of `prompt_id` beside the pure-Python computation of the same identifier a user would
write: normalisation (consecutive user messages merged, text parts joined, empty optional
fields dropped), compact JSON in field order, XXH3-128 (python3-xxhash) and base 62.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/messages/prompt_id_bench.py

Both sides run on the same objects, interleaved round by round after a warm-up that touches
every page either side uses; the best round of each is reported. The script checks first that
both sides give the same identifiers. The 64 MiB case also reports the growth of the peak
resident memory during one call, against the size of the text.
"""

import json
import sys
import time

import xxhash

import _velmora

ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def normal_content(content):
    if isinstance(content, str):
        return content
    kept, pending = [], None
    for part in content:
        if part["type"] == "text":
            if part["text"]:
                pending = part["text"] if pending is None else pending + part["text"]
            continue
        if pending is not None:
            kept.append({"type": "text", "text": pending})
            pending = None
        kept.append(part)
    if pending is not None:
        kept.append({"type": "text", "text": pending})
    if len(kept) == 1 and kept[0]["type"] == "text":
        return kept[0]["text"]
    return kept


def empty(content):
    return content == "" or content == []


def normal_message(m):
    role = m["role"]
    if role == "user":
        return {"role": "user", "content": normal_content(m["content"])}
    if role == "tool":
        out = {"role": "tool", "content": normal_content(m["content"]), "tool_call_id": m["tool_call_id"]}
        if m.get("metadata") is not None:
            out["metadata"] = m["metadata"]
        return out
    out = {"role": "assistant"}
    if m.get("content") is not None and not empty(normal_content(m["content"])):
        out["content"] = normal_content(m["content"])
    if m.get("refusal"):
        out["refusal"] = m["refusal"]
    calls = [{"type": "function", "id": c["id"],
              "function": {"name": c["function"]["name"], "arguments": c["function"]["arguments"]}}
             for c in m.get("tool_calls") or ()
             if c["id"] or c["function"]["name"] or c["function"]["arguments"]]
    if calls:
        out["tool_calls"] = calls
    if m.get("reasoning"):
        out["reasoning"] = m["reasoning"]
    return out


def as_parts(content):
    return [{"type": "text", "text": content}] if isinstance(content, str) else list(content)


def python_prompt_id(prompt):
    messages = []
    for m in map(normal_message, prompt):
        if m["role"] == "user" and messages and messages[-1]["role"] == "user":
            previous = messages[-1]["content"]
            if isinstance(previous, str) and isinstance(m["content"], str):
                messages[-1]["content"] = previous + m["content"]
            else:
                messages[-1]["content"] = normal_content(as_parts(previous) + as_parts(m["content"]))
            continue
        messages.append(m)
    text = json.dumps(messages, ensure_ascii=False, separators=(",", ":"))
    value = xxhash.xxh3_128_intdigest(text.encode("utf-8"))
    digits = []
    while value:
        value, digit = divmod(value, 62)
        digits.append(ALPHABET[digit])
    return "".join(reversed(digits)).rjust(22, "0")


def interleaved(prompt, rounds, calls):
    """Best seconds per call of each side over `rounds` rounds of `calls` calls, alternating."""
    best = {"native": float("inf"), "python": float("inf")}
    sides = {"native": _velmora.prompt_id, "python": python_prompt_id}
    for side in sides.values():  # warm-up: every page either side touches is touched
        side(prompt)
    for _ in range(rounds):
        for name, fn in sides.items():
            start = time.perf_counter()
            for _ in range(calls):
                fn(prompt)
            best[name] = min(best[name], (time.perf_counter() - start) / calls)
    return best["native"], best["python"]


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def peak_growth(fn, arg):
    """Growth of the peak resident memory during fn(arg), in bytes."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak to the current size
    before = status_kib("VmRSS")
    fn(arg)
    return (status_kib("VmHWM") - before) * 1024


def conversation(n):
    out = []
    for i in range(n):
        kind = i % 4
        if kind == 0:
            out.append({"role": "user", "content": f"Question {i}: what is the weather like in Lisbon today?"})
        elif kind == 1:
            out.append({"role": "assistant", "content": "Let me look that up.",
                        "tool_calls": [{"type": "function", "id": f"call_{i}",
                                        "function": {"name": "weather", "arguments": "{\"city\":\"Lisbon\"}"}}]})
        elif kind == 2:
            out.append({"role": "tool", "content": "Sunny, 24 degrees", "tool_call_id": f"call_{i - 1}"})
        else:
            out.append({"role": "assistant", "content": [{"type": "text", "text": "It is sunny, "},
                                                         {"type": "text", "text": "24 degrees."}]})
    return out


def main():
    short = conversation(3)
    twenty = conversation(20)
    # One megabyte of mixed text: ASCII, non-ASCII letters, quotes and line breaks to escape.
    unit = "The quick brown fox — “quoted” text\nwith a \"line\" break. "
    big_text = (unit * (1_000_000 // len(unit.encode()) + 1)).encode()[:1_000_000].decode("utf-8", "ignore")
    big = [{"role": "user", "content": big_text}]
    megabytes = len(big_text.encode()) / 1e6
    # 64 MiB of ASCII text with a quotation mark and a line break every 64 bytes.
    line = "x" * 30 + "\"" + "y" * 31 + "\n"
    huge_text = line * ((64 << 20) // len(line))
    huge = [{"role": "user", "content": huge_text}]

    for prompt in (short, twenty, big, huge):
        if _velmora.prompt_id(prompt) != python_prompt_id(prompt):
            sys.exit("the module and the pure-Python identifier disagree")

    for label, prompt, calls in (("3-message prompt", short, 2000), ("20-message prompt", twenty, 500)):
        native, python = interleaved(prompt, rounds=15, calls=calls)
        print(f"prompt_id, {label}:")
        print(f"  _velmora       {native * 1e6:9.2f} us/call")
        print(f"  pure Python    {python * 1e6:9.2f} us/call   (module x{python / native:.1f})")
    native, python = interleaved(big, rounds=10, calls=20)
    print(f"prompt_id, one {megabytes:.1f} MB text:")
    print(f"  _velmora       {megabytes / native:9,.0f} MB/s")
    print(f"  pure Python    {megabytes / python:9,.0f} MB/s   (module x{python / native:.1f})")
    native, python = interleaved(huge, rounds=3, calls=1)
    size = len(huge_text)
    print(f"prompt_id, one {size / 2**20:.0f} MiB text:")
    print(f"  _velmora       {size / 1e6 / native:9,.0f} MB/s   peak memory growth "
          f"{peak_growth(_velmora.prompt_id, huge) / size:.2f}x the text")
    print(f"  pure Python    {size / 1e6 / python:9,.0f} MB/s   peak memory growth "
          f"{peak_growth(python_prompt_id, huge) / size:.2f}x the text")


if __name__ == "__main__":
    main()
