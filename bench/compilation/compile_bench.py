"""Speed of `compile_function_tasks`:

1. a function of 20 tasks whose inputs are `$jmespath` expressions over a 1,000-object input,
   beside python3-jmespath evaluating the same 20 expressions on the same parameter object
   (`jmespath.search`, parse included, as the module's side includes its own);
2. one task mapped over 1,000, 10,000 and 100,000 instances, each taking `map` as its input:
   the time per instance should stay flat.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/compilation/compile_bench.py
"""

import sys
import time

import jmespath

import _velmora

EXPRESSIONS = [
    "input.rows[?score > `0.5`].name",
    "length(input.rows)",
    "input.rows[*].id",
    "sort_by(input.rows, &score)[-1].name",
    "max_by(input.rows, &id).id",
    "input.rows[?ok].id | length(@)",
    "input.rows[0]",
    "input.rows[-3:]",
    "input.title",
    "{title: input.title, first: input.rows[0].name}",
    "input.rows[?contains(tags, 'b')].id",
    "sum(input.rows[*].score)",
    "input.rows[*].tags[0]",
    "input.rows[?id < `10`] | [*].{n: name, s: score}",
    "min_by(input.rows, &score).score",
    "join(',', input.rows[:5].name)",
    "input.rows[::100].id",
    "avg(input.rows[*].id)",
    "input.rows[?ok && score < `0.2`].name",
    "sort(keys(input.rows[0]))",
]
INPUT = {"title": "t", "rows": [{"id": i, "name": f"row {i}", "score": (i % 100) / 100, "tags": ["a", "b"][: i % 3],
                                 "ok": i % 2 == 0} for i in range(1000)]}
FUNCTION = {"type": "scalar.function", "tasks": [
    {"type": "placeholder.scalar.function", "input_schema": {"type": "object", "properties": {}},
     "input": {"$jmespath": e}, "output": {"$special": "output"}} for e in EXPRESSIONS]}


def python_side():
    params = {"input": INPUT, "output": None, "map": None}
    return [jmespath.search(e, params) for e in EXPRESSIONS]


def best_time(fn, rounds):
    """The fastest of `rounds` timed calls: on a shared machine the minimum is the steadiest."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def interleaved(a, b, rounds=15, per_round=3):
    """Best times of two functions timed in alternating rounds, so load changes hit both."""
    best_a = best_b = float("inf")
    for _ in range(rounds):
        best_a = min(best_a, best_time(a, per_round))
        best_b = min(best_b, best_time(b, per_round))
    return best_a, best_b


def close(a, b):
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(close(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    if isinstance(a, (int, float)) and not isinstance(a, bool) and isinstance(b, (int, float)):
        return abs(a - b) < 1e-9
    return a == b


def main():
    native_inputs = [t["input"] for t in _velmora.compile_function_tasks(FUNCTION, INPUT)]
    if not close(native_inputs, python_side()):
        sys.exit("the module and python3-jmespath disagree")
    print("compile_function_tasks, 20 $jmespath tasks over a 1,000-object input (best of interleaved rounds):")
    native, python = interleaved(lambda: _velmora.compile_function_tasks(FUNCTION, INPUT), python_side)
    print(f"  _velmora          {native * 1e3:8.2f} ms per call")
    print(f"  python3-jmespath  {python * 1e3:8.2f} ms per call   (module x{python / native:.1f})")
    print("compile_function_tasks, one task mapped over n instances (input = map):")
    for n in (1_000, 10_000, 100_000):
        mapped = {"type": "scalar.function", "tasks": [
            {"type": "scalar.function", "remote": "mock", "name": "m", "map": {"$jmespath": f"`{n}`"},
             "input": {"$jmespath": "map"}, "output": {"$special": "output"}}]}
        elapsed = best_time(lambda: _velmora.compile_function_tasks(mapped, 0), max(5, 200_000 // n))
        print(f"  n = {n:>7,}   {elapsed * 1e3:8.2f} ms   {elapsed / n * 1e6:6.3f} µs per instance")


if __name__ == "__main__":
    main()
