"""`validate_swarm` on one member with many distinct fallbacks: 10,000 beside 40,000, measured
in one run, the two interleaved round by round (best of the rounds). The duplicate-fallback check is linear, so four times the
fallbacks should cost about four times as long.

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/agents/fallbacks_bench.py
"""

import time

import _velmora

ROUNDS = 7


def swarm(n):
    fallbacks = [{"upstream": "openrouter", "model": f"m{i}"} for i in range(n)]
    return {"agents": [{"upstream": "openrouter", "model": "primary", "fallbacks": fallbacks}]}


def seconds(argument):
    start = time.perf_counter()
    _velmora.validate_swarm(argument)
    return time.perf_counter() - start


def main():
    small, large = swarm(10_000), swarm(40_000)
    t_small = t_large = float("inf")
    for _ in range(ROUNDS):
        t_small = min(t_small, seconds(small))
        t_large = min(t_large, seconds(large))
    print(f"validate_swarm, one member's fallbacks: best of {ROUNDS} rounds")
    print(f"  10,000 fallbacks {t_small * 1e3:9.1f} ms")
    print(f"  40,000 fallbacks {t_large * 1e3:9.1f} ms   ratio {t_large / t_small:5.2f}")


if __name__ == "__main__":
    main()
