"""Reading inputs whose lists start with a small integer, beside the same shapes built from 300.

A list that starts with an integer from 0 to 5 could be a content part in its sequence form,
so every function that reads an input tries that form first; the try must cost what a failed
tag lookup costs. Times `validate_function_input`, `compile_function_input_split` and
`compile_function_tasks` on `[x] * n`, `[[x]] * n` and `{"k": [x] * n}` for x = 5 and x = 300,
the two sides interleaved round by round in one run, best of the rounds.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/functions/small_int_lists_bench.py [N]
"""

import sys
import time

import _velmora

J = {"$jmespath": "input"}
GITHUB = {"remote": "github", "owner": "o", "repository": "r", "commit": "c"}
CALLS = {
    "validate_function_input": {"type": "scalar.function", "tasks": []},
    "compile_function_input_split": {
        "type": "vector.function", "description": "d", "input_schema": {"type": "array", "items": {"anyOf": []}},
        "tasks": [], "output_length": {"$jmespath": "`1`"}, "input_split": {"$jmespath": "[input]"},
        "input_merge": J},
    "compile_function_tasks": {"type": "scalar.function", "tasks": [
        {"type": "scalar.function", **GITHUB, "input": J, "output": {"$special": "output"}}]},
}
SHAPES = {
    "[x] * n": lambda x, n: [x] * n,
    "[[x]] * n": lambda x, n: [[x]] * n,
    '{"k": [x] * n}': lambda x, n: {"k": [x] * n},
}
ROUNDS = 5


def seconds(fn, *args):
    start = time.perf_counter()
    fn(*args)
    return time.perf_counter() - start


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    print(f"small-integer lists, n = {n:,}: best of {ROUNDS} rounds, x = 5 beside x = 300")
    for name, function in CALLS.items():
        fn = getattr(_velmora, name)
        for label, shape in SHAPES.items():
            small, other = shape(5, n), shape(300, n)
            best_small = best_other = float("inf")
            for _ in range(ROUNDS):
                best_small = min(best_small, seconds(fn, function, small))
                best_other = min(best_other, seconds(fn, function, other))
            print(f"  {name:30} {label:16} x=5 {best_small * 1e3:8.2f} ms   x=300 {best_other * 1e3:8.2f} ms"
                  f"   ratio {best_small / best_other:5.2f}")


if __name__ == "__main__":
    main()
