"""Speed of `validate_agent` and `validate_swarm`: calls per second beside `copy.deepcopy` of
the same argument, the pure-Python floor for merely building a fresh result of that size
(validation reads, normalises, checks, hashes and writes a new dict on top of that).

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/agents/validate_bench.py
"""

import copy
import sys
from pathlib import Path

import _velmora

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from timing import rate  # noqa: E402

MOCK = {"upstream": "mock", "output_mode": "instruction"}

OPENROUTER = {
    "upstream": "openrouter", "model": "openai/gpt-4o", "output_mode": "json_schema", "synthetic_reasoning": True,
    "top_logprobs": 5, "system_prompt": {"role": "system", "content": "Answer briefly and cite your sources."},
    "prefix_messages": [{"role": "user", "content": "Hello"}, {"role": "assistant", "content": "Hi, how can I help?"}],
    "suffix_messages": [{"role": "user", "content": [{"type": "text", "text": "Be precise."}]}],
    "mcp_servers": [{"url": "https://mcp.example.com/b"}, {"url": "https://mcp.example.com/a", "authorization": True}],
    "laboratories": [{"image": {"registry": "docker.io", "name": "library/python", "tag": "3.12"},
                      "env": [["LANG", "C.UTF-8"], ["DEBUG", "0"]], "cwd": "/work"}],
    "plugins": [{"owner": "Acme", "name": "Search", "version": "v1.2.3", "arguments": {"depth": 2, "safe": True}}],
    "frequency_penalty": 0.25, "logit_bias": {"50256": -100, "1234": 5}, "max_completion_tokens": 2048,
    "presence_penalty": 0.1, "stop": ["\n\n", "END"], "temperature": 0.7, "top_p": 0.95, "max_tokens": 4096,
    "min_p": 0.05, "provider": {"order": ["openai", "azure"], "only": ["openai", "azure"], "quantizations": ["fp16"]},
    "reasoning": {"effort": "high", "summary_verbosity": "concise"}, "repetition_penalty": 1.1, "top_a": 0.1,
    "top_k": 40, "verbosity": "high", "context_compression": "middle-out",
}

SWARM = {
    "description": "128 members",
    "agents": [dict(OPENROUTER, temperature=(i % 64) / 32, count=1) for i in range(128)],
    "weights": [((i % 10) + 1) / 10 for i in range(128)],
}


def report(title, function, argument):
    native, floor = rate(function, argument), rate(copy.deepcopy, argument)
    print(f"{title}:")
    print(f"  _velmora       {native:12,.0f} calls/s")
    print(f"  copy.deepcopy  {floor:12,.0f} calls/s   (module x{native / floor:.1f})")


def main():
    report("validate_agent, mock agent", _velmora.validate_agent, MOCK)
    report("validate_agent, fully populated openrouter agent", _velmora.validate_agent, OPENROUTER)
    report("validate_swarm, 128 openrouter members", _velmora.validate_swarm, SWARM)


if __name__ == "__main__":
    main()
