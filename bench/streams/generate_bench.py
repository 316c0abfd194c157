"""Speed of the chunk generators: seeded chunks per second for each kind, beside
`copy.deepcopy` of the same chunks (the cheapest way a Python user gets a dict of that shape)
and the average size of a chunk in keys.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/streams/generate_bench.py
"""

import copy
import sys
from pathlib import Path

import _velmora

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from timing import per_second  # noqa: E402

KINDS = ["agent_completion", "vector_completion", "function_execution", "function_profile_computation"]
SEEDS = range(2000)


def keys(value):
    if isinstance(value, dict):
        return len(value) + sum(keys(v) for v in value.values())
    if isinstance(value, list):
        return sum(keys(v) for v in value)
    return 0


def main():
    for kind in KINDS:
        generate = getattr(_velmora, f"generate_{kind}_chunk")
        seeds = list(SEEDS)
        chunks = [generate(seed) for seed in seeds]
        size = sum(keys(chunk) for chunk in chunks) / len(chunks)
        ours = per_second(generate, seeds)
        theirs = per_second(copy.deepcopy, chunks)
        print(f"generate_{kind}_chunk: {ours:9.0f} chunks/s (avg {size:5.0f} keys); "
              f"copy.deepcopy {theirs:9.0f}/s (module {ours / theirs:.1f}x)")


if __name__ == "__main__":
    main()
