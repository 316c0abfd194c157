#!/usr/bin/python3
"""Times compile+eval of the expressions and text cases of starlark_bench.cpp with the system Python.

Run: /usr/bin/python3 bench/starlark/python_eval.py
"""
import timeit

EXPRESSIONS = [
    "1 + 2",
    "[x * 2 for x in range(100)]",
    "{str(i): i for i in range(100)}",
    "\",\".join([str(i) for i in range(100)])",
    "sum([x * 0.5 for x in range(100) if x % 3 == 0])",
]

# The text cases of starlark_bench.cpp that Python can run (it would build the oversized
# replacement that the interpreter refuses).
TEXT_CASES = [
    "('a' * 1000000 + 'b').find('a' * 500000 + 'b')",
    "('a' * 1000000).rfind('a' * 500000 + 'b')",
    "('a' * 500000 + 'b') in ('a' * 1000000 + 'b')",
    "('ab' * 500000).count('ab' * 1000 + 'b')",
    "len(('a' * 1000000 + 'b').split('a' * 500000 + 'b'))",
    "len(('word ' * 3000000).split())",
]


def main():
    for source in EXPRESSIONS:
        number = 20000
        total = min(timeit.repeat(lambda: eval(compile(source, "expression", "eval"), {}), number=number, repeat=5))
        print(f"{total / number * 1e9:10.0f} ns  compile+eval  {source}")
    data = {f"k{i}": i for i in range(20)}
    source = "[input[k] * 2 for k in input if input[k] % 2 == 0]"
    number = 20000
    total = min(timeit.repeat(lambda: eval(compile(source, "expression", "eval"), {"input": dict(data)}), number=number,
                              repeat=5))
    print(f"{total / number * 1e9:10.0f} ns  compile+eval  {source} (input of 20 entries)")
    for source in TEXT_CASES:
        total = min(timeit.repeat(lambda: eval(compile(source, "expression", "eval"), {}), number=1, repeat=5))
        print(f"{total * 1e3:10.2f} ms  compile+eval  {source}")


if __name__ == "__main__":
    main()
