"""Per-thread state: the module's thread-local block stays small enough for the loader to place
it in the spare static room it keeps for dlopen'd modules (glibc keeps 512 bytes by default),
where a thread-local access is a plain load instead of a call into the loader; larger per-thread
state lives on the heap, made on a thread's first use and freed at its exit."""

import struct
import threading

import pytest

from strict import assert_strict_equal

PT_TLS = 7
# Three quarters of glibc's default spare room, leaving the rest to other modules of the process.
BUDGET = 384


def tls_segment(path):
    """(memsz, align) of the PT_TLS program header of a 64-bit little-endian ELF file, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return "not a 64-bit little-endian ELF file"
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    for i in range(phnum):
        at = phoff + i * phentsize
        p_type, = struct.unpack_from("<I", data, at)
        if p_type == PT_TLS:
            memsz, align = struct.unpack_from("<QQ", data, at + 40)
            return memsz, align
    return None


def test_thread_local_block_fits_the_spare_static_room(velmora):
    segment = tls_segment(velmora.__file__)
    if isinstance(segment, str):
        pytest.skip(segment)
    if segment is None:
        return
    memsz, align = segment
    assert align <= 64
    assert memsz <= BUDGET, (
        f"the module's thread-local block is {memsz} bytes (at most {BUDGET}): keep large "
        "per-thread state on the heap, behind one thread-local pointer")


def test_per_thread_state_on_short_lived_threads(velmora):
    prompt = [{"role": "user", "content": "hello"}, {"role": "assistant", "content": "hi"}]
    expected_id = velmora.prompt_id(prompt)
    expected_chunk = velmora.generate_function_execution_chunk(11)
    results, errors = [], []

    def work():
        try:
            for _ in range(3):
                fresh = velmora.generate_agent_completion_chunk()
                results.append((velmora.prompt_id(prompt), velmora.generate_function_execution_chunk(11),
                                velmora.agent_completion_chunk_merged(fresh, fresh) is not None))
        except BaseException as e:  # reported on the main thread
            errors.append(e)

    for _ in range(4):
        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert errors == []
    assert len(results) == 48
    for prompt_id, chunk, merged in results:
        assert prompt_id == expected_id
        assert_strict_equal(chunk, expected_chunk)
        assert merged
