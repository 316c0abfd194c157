"""A first look at the module: what it offers and how it reports errors."""
import _velmora

print(f"_velmora offers {len(_velmora.__all__)} functions:")
for name in _velmora.__all__:
    print(f"  {name}{getattr(_velmora, name).__text_signature__}")

# Arguments bind like any Python function's.
try:
    _velmora.prompt_id()
except TypeError as error:
    print(f"\nTypeError: {error}")

# Every function that is not built yet says so.
for name in _velmora.__all__:
    function = getattr(_velmora, name)
    try:
        function(*([None] * len(function.__text_signature__.split(","))))
    except NotImplementedError as error:
        print(f"not yet: {error}")
    except (TypeError, ValueError) as error:
        print(f"{name}: {type(error).__name__}: {error}")
