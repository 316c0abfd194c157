#!/usr/bin/python3
"""Times Debian's python3-jmespath on the queries of `velmora_bench_jmespath`.

Usage: /usr/bin/python3 python_jmespath.py PEOPLE_FILE [BENCHMARKS_JSON]
PEOPLE_FILE is the document written by `velmora_bench_jmespath --write FILE`;
BENCHMARKS_JSON defaults to the shared conformance file. For every query it
prints, in microseconds, the best time of searching an already compiled
expression and of `jmespath.search` (which compiles through the package's own
cache of parsed expressions).
"""
import json
import os
import sys
import time

import jmespath

PEOPLE_QUERY = "people[?active && age >= `30`] | sort_by(@, &name) | [*].name | join(', ', @)"


def best_us_per_op(op):
    n = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(n):
            op()
        if time.perf_counter() - t0 > 0.005 or n >= 1 << 24:
            break
        n *= 2
    best = float("inf")
    for _ in range(15):
        t0 = time.perf_counter()
        for _ in range(n):
            op()
        best = min(best, (time.perf_counter() - t0) / n)
    return best * 1e6


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    cases_path = sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        here, "..", "..", "..", "shared", "conformance", "jmespath", "benchmarks.json")
    with open(cases_path, encoding="utf-8") as f:
        suites = json.load(f)
    with open(sys.argv[1], encoding="utf-8") as f:
        people = json.load(f)

    queries = []
    for suite in suites:
        for case in suite["cases"]:
            label = case.get("comment", case["expression"])[:34]
            queries.append((label, case["expression"], suite["given"]))
    queries.append(("1,000 objects: filter-sort-join", PEOPLE_QUERY, people))

    print(f"{'query':34} {'search':>10} {'jmespath.search':>16}   (microseconds per query)")
    for label, expression, data in queries:
        compiled = jmespath.compile(expression)
        search = best_us_per_op(lambda: compiled.search(data))
        full = best_us_per_op(lambda: jmespath.search(expression, data))
        print(f"{label:34} {search:10.3f} {full:16.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
