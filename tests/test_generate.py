"""Random chunks from a seed: reproducible on every thread and in every process, fresh
without a seed, and always chunks that the stream functions accept."""

import pathlib
import subprocess
import sys
import threading

import pytest

from strict import assert_strict_equal

KINDS = ["agent_completion", "vector_completion", "function_execution", "function_profile_computation"]


def generator(velmora, kind):
    return getattr(velmora, f"generate_{kind}_chunk")


@pytest.mark.parametrize("kind", KINDS)
def test_same_seed_same_chunk_on_every_thread(velmora, kind):
    generate = generator(velmora, kind)
    first = generate(7)
    assert_strict_equal(generate(seed=7), first)
    from_thread = []
    thread = threading.Thread(target=lambda: from_thread.append(generate(7)))
    thread.start()
    thread.join()
    assert_strict_equal(from_thread[0], first)
    assert generate(8) != first


def test_same_seed_same_chunk_in_another_process(velmora):
    path = str(pathlib.Path(velmora.__file__).parent)
    script = (f"import sys; sys.path.insert(0, {path!r}); import _velmora\n"
              f"print(repr([getattr(_velmora, f'generate_{{k}}_chunk')(7) for k in {KINDS!r}]))")
    run = subprocess.run([sys.executable, "-I", "-c", script], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == repr([generator(velmora, kind)(7) for kind in KINDS])


@pytest.mark.parametrize("kind", KINDS)
def test_without_a_seed_each_call_draws_a_fresh_one(velmora, kind):
    generate = generator(velmora, kind)
    assert generate() != generate(None)


@pytest.mark.parametrize("kind", KINDS)
def test_negative_seeds_are_ordinary_seeds(velmora, kind):
    generate = generator(velmora, kind)
    chunks = [generate(seed) for seed in (0, 1, -1, -(2 ** 63), 2 ** 63 - 1)]
    assert all(chunks[i] != chunks[j] for i in range(len(chunks)) for j in range(i))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed, error, message", [
    (2 ** 64 - 1, OverflowError, None),
    (-(2 ** 63) - 1, OverflowError, None),
    ("1", TypeError, "argument 'seed': 'str' object cannot be interpreted as an integer"),
    (1.5, TypeError, "argument 'seed': 'float' object cannot be interpreted as an integer"),
])
def test_seeds_outside_the_signed_64_bit_integers_are_refused(velmora, kind, seed, error, message):
    with pytest.raises(error) as info:
        generator(velmora, kind)(seed)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message


# Keys a generated chunk never holds: the request of a vector completion task, and the
# inline agent and request choices of a completions entry, are never drawn.
NEVER_DRAWN = {"request_messages", "request_choices", "agent_inline", "request_choice_keys"}


def check_drawn_values(value, key=None):
    """Counts are 32-bit draws, fitting-stats counters 16-bit ones, JSON numbers signed 32-bit."""
    if isinstance(value, dict):
        assert not NEVER_DRAWN & value.keys()
        if key == "fitting_stats":
            assert all(0 <= value[k] <= 65535 for k in ("executions", "starts", "rounds", "errors"))
        for k, v in value.items():
            check_drawn_values(v, k)
    elif isinstance(value, list):
        for v in value:
            check_drawn_values(v, key)
    elif type(value) is int:
        assert -(2 ** 31) <= value <= 2 ** 32 - 1


def reasoning_error_last(value):
    """The chunk with the `error` of every reasoning summary moved to the end of its dict.

    A summary chunk writes the error of its embedded agent completion in that completion's
    place, but reading the dict back gives the error to the summary, which writes it last."""
    if isinstance(value, dict):
        out = {k: reasoning_error_last(v) for k, v in value.items()}
        summary = out.get("reasoning")
        if isinstance(summary, dict) and "error" in summary:
            summary["error"] = summary.pop("error")
        return out
    if isinstance(value, list):
        return [reasoning_error_last(v) for v in value]
    return value


@pytest.mark.parametrize("kind", KINDS)
def test_generated_chunks_are_canonical_and_mergeable(velmora, kind):
    generate = generator(velmora, kind)
    normalized = getattr(velmora, f"{kind}_chunk_normalized")
    merged = getattr(velmora, f"{kind}_chunk_merged")
    to_unary = getattr(velmora, f"{kind}_chunk_to_unary")
    for seed in range(500):
        chunk = generate(seed)
        check_drawn_values(chunk)
        assert_strict_equal(reasoning_error_last(normalized(chunk)), reasoning_error_last(chunk))
        assert type(merged(chunk, chunk)) is dict
        assert type(to_unary(chunk)) is dict



def test_random_bytes_are_the_recorded_chacha12_keystream():
    import json

    from conftest import conformance_path
    from random_reference import chunk_bytes, pcg32_key

    cases = json.loads(conformance_path("rand/chacha12_seed_from_u64_rand0.8.5.json").read_text())["cases"]
    for case in cases:
        seed = int(case["seed_u64"])
        assert bytes().join(w.to_bytes(4, "little") for w in pcg32_key(seed)).hex() == case["seed_bytes_hex"]
        data = chunk_bytes(seed)
        assert [int.from_bytes(data[4 * i:4 * i + 4], "little") for i in range(70)] == case["next_u32_x70"]


@pytest.mark.parametrize("kind", KINDS)
def test_chunks_follow_the_byte_rules_draw_by_draw(velmora, kind):
    # The whole dict, recomputed from the seed by an independent reader and builders.
    from random_reference import assert_close, generate

    for seed in [*range(60), -1, 2 ** 63 - 1, -(2 ** 63)]:
        assert_close(generator(velmora, kind)(seed), generate(kind, seed))
