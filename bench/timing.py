"""Timing loops shared by the Python benchmark scripts in bench/<name>/."""
import time


def rate(fn, *args, min_seconds=1.0):
    """Calls per second of fn(*args), in doubling batches until min_seconds have passed."""
    calls, start, batch = 0, time.perf_counter(), 1
    while True:
        for _ in range(batch):
            fn(*args)
        calls += batch
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return calls / elapsed
        batch *= 2


def per_second(fn, items, min_seconds=1.0):
    """Calls per second of fn over items, the whole list repeated until min_seconds have passed."""
    calls, start = 0, time.perf_counter()
    while True:
        for item in items:
            fn(item)
        calls += len(items)
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return calls / elapsed
