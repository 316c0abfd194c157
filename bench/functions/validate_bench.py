"""Speed of `validate_function_input` on a 1,000-element array input checked against an
object-of-array schema, beside a pure-Python validator of the same rules: the recursive walk a
user would write over the schema dict (the jsonschema-style keywords `anyOf`, `properties`,
`required`, `items`, `minItems`, `maxItems`, `enum`, `minimum`, `maximum`).

Run with the built module on the path:
    PYTHONPATH=build/<dir>/python /usr/bin/python3 bench/functions/validate_bench.py

Both sides start from the same Python objects and answer the same question; the script checks
that they agree on a valid and an invalid input.
"""

import math
import sys

import _velmora
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from timing import rate  # noqa: E402

PARTS = {"image": ("image_url",), "audio": ("input_audio",), "video": ("input_video", "video_url"),
         "file": ("file",)}


def python_validate(schema, value):
    """The rules of the module's validation, written as a user would in Python."""
    if "anyOf" in schema:
        return any(python_validate(member, value) for member in schema["anyOf"])
    kind = schema["type"]
    if kind == "object":
        if not isinstance(value, dict):
            return False
        properties = schema["properties"]
        if not properties:
            return True
        required = schema.get("required") or ()
        for name, sub in properties.items():
            if name in value:
                if not python_validate(sub, value[name]):
                    return False
            elif name in required:
                return False
        return True
    if kind == "array":
        if not isinstance(value, (list, tuple)):
            return False
        n = len(value)
        if "minItems" in schema and n < schema["minItems"]:
            return False
        if "maxItems" in schema and n > schema["maxItems"]:
            return False
        items = schema["items"]
        return all(python_validate(items, element) for element in value)
    if kind == "string":
        return isinstance(value, str) and ("enum" not in schema or value in schema["enum"])
    if kind == "integer":
        if isinstance(value, bool):
            return False
        if isinstance(value, float):
            if not math.isfinite(value) or value != int(value):
                return False
            value = int(value)
        elif not isinstance(value, int):
            return False
        return not (("minimum" in schema and value < schema["minimum"])
                    or ("maximum" in schema and value > schema["maximum"]))
    if kind == "number":
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            return False
        return not (("minimum" in schema and schema["minimum"] > value)
                    or ("maximum" in schema and value > schema["maximum"]))
    if kind == "boolean":
        return isinstance(value, bool)
    return isinstance(value, dict) and value.get("type") in PARTS[kind]


SCHEMA = {
    "type": "object",
    "properties": {
        "title": {"type": "string"},
        "rows": {
            "type": "array",
            "minItems": 1,
            "items": {
                "type": "object",
                "properties": {
                    "id": {"type": "integer", "minimum": 0},
                    "name": {"type": "string"},
                    "score": {"type": "number", "minimum": 0, "maximum": 1},
                    "tags": {"type": "array", "items": {"type": "string", "enum": ["a", "b", "c"]}},
                    "ok": {"type": "boolean"},
                },
                "required": ["id", "name", "score"],
            },
        },
    },
    "required": ["title", "rows"],
}
FUNCTION = {"type": "scalar.function", "description": "rows", "input_schema": SCHEMA, "tasks": []}
VALID = {"title": "t", "rows": [{"id": i, "name": f"row {i}", "score": (i % 100) / 100, "tags": ["a", "c"],
                                 "ok": i % 2 == 0} for i in range(1000)]}
INVALID = {"title": "t", "rows": VALID["rows"][:-1] + [{"id": 5, "name": "last", "score": 2.0}]}


def main():
    for value, expected in ((VALID, True), (INVALID, False)):
        if _velmora.validate_function_input(FUNCTION, value) is not expected or \
                python_validate(SCHEMA, value) is not expected:
            sys.exit("the module and the pure-Python validator disagree")
    print("validate_function_input, object schema over a 1,000-row array:")
    native = rate(lambda: _velmora.validate_function_input(FUNCTION, VALID))
    python = rate(lambda: python_validate(SCHEMA, VALID))
    print(f"  _velmora      {native:12,.0f} calls/s")
    print(f"  Python walk   {python:12,.0f} calls/s   (module x{native / python:.1f})")


if __name__ == "__main__":
    main()
