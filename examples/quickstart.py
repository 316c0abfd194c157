"""A first look at the module: content-addressed identifiers of prompts and response options,
how errors reach Python, and what is not built yet."""
import _velmora

prompt = [
    {"role": "user", "content": [{"type": "text", "text": "Name a prime."}]},
    {"role": "assistant", "content": "7"},
]
print("prompt_id:", _velmora.prompt_id(prompt))

# Inputs that normalise alike share one identifier: a text part list and a plain text.
same = [
    {"role": "user", "content": "Name a prime."},
    {"role": "assistant", "content": [{"type": "text", "text": "7"}]},
]
print("same prompt, other form:", _velmora.prompt_id(same))
print("vector_response_id('7'):", _velmora.vector_response_id("7"))

# Bad input is a ValueError carrying the reader's text; bad binding a TypeError.
for call in (
    lambda: _velmora.prompt_id([{"role": "robot", "content": "hi"}]),
    lambda: _velmora.prompt_id({"role": "user"}),
    lambda: _velmora.prompt_id(),
):
    try:
        call()
    except (ValueError, TypeError) as error:
        print(f"{type(error).__name__}: {error}")

not_yet = []
for name in _velmora.__all__:
    function = getattr(_velmora, name)
    try:
        function(*([None] * len(function.__text_signature__.split(","))))
    except NotImplementedError:
        not_yet.append(name)
    except Exception:
        pass
print(f"\n{len(_velmora.__all__)} functions; not built yet: {', '.join(not_yet)}")
