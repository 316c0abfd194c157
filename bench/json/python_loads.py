#!/usr/bin/python3
"""Times Python's json.loads on the document written by `velmora_bench_json --write FILE`.

Usage: /usr/bin/python3 python_loads.py FILE
Prints the best rate over about a second of repeated runs, in MB/s (10^6 bytes),
the same measure the C++ benchmark prints.
"""
import json
import sys
import time


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    text = data.decode("utf-8")
    best = 0.0
    runs = 0
    deadline = time.perf_counter() + 1.0
    while time.perf_counter() < deadline or runs < 5:
        t0 = time.perf_counter()
        json.loads(text)
        elapsed = time.perf_counter() - t0
        best = max(best, len(data) / 1e6 / elapsed)
        runs += 1
    print(f"document: {len(data)} bytes")
    print(f"python json.loads (str): {best:8.1f} MB/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
