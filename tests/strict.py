"""Strict comparison of module results: `==` treats 1, 1.0 and True alike and ignores key
order, but the module's results are specified down to both."""


def _walk(actual, expected, path):
    if type(actual) is not type(expected):
        raise AssertionError(f"{path}: type {type(actual).__name__} != {type(expected).__name__}"
                             f" ({actual!r} vs {expected!r})")
    if isinstance(expected, dict):
        if list(actual) != list(expected):
            raise AssertionError(f"{path}: keys {list(actual)} != {list(expected)}")
        for key in expected:
            _walk(actual[key], expected[key], f"{path}.{key}")
    elif isinstance(expected, (list, tuple)):
        if len(actual) != len(expected):
            raise AssertionError(f"{path}: length {len(actual)} != {len(expected)}")
        for i, (a, e) in enumerate(zip(actual, expected)):
            _walk(a, e, f"{path}[{i}]")
    elif actual != expected:
        raise AssertionError(f"{path}: {actual!r} != {expected!r}")


def assert_strict_equal(actual, expected):
    """Equal values, same types at every level (bool, int and float kept apart), same key order."""
    _walk(actual, expected, "$")
