"""Long native work answers signals, and running out of memory raises MemoryError.

Values that share their parts are read as the trees they stand for, so a few levels of
`x = [x, x]` make work without end. Each case here would run for many seconds (or forever)
without the signal checks; a SIGINT sent from a timer must end it with KeyboardInterrupt, and
the module must go on working afterwards.
"""

import faulthandler
import os
import signal
import subprocess
import sys
import textwrap

import pytest

from identifiers import text_identifier

SHARED_LEVELS_SOURCE = "x = 'a'\nfor i in range(40):\n  x = [x, x]\nx"
GITHUB = {"remote": "github", "owner": "o", "repository": "r", "commit": "c"}
PROMPT = [{"role": "user", "content": "a"}]
PROMPT_TEXT = '[{"role":"user","content":"a"}]'


def shared_list(levels):
    x = "a"
    for _ in range(levels):
        x = [x, x]
    return x


def starlark_task_function():
    task = {"type": "scalar.function", **GITHUB, "input": {"$starlark": SHARED_LEVELS_SOURCE},
            "output": {"$special": "output"}}
    return {"type": "scalar.function", "tasks": [task]}


def chunk_of_messages(count):
    messages = [{"role": "assistant", "index": i, "created": 1, "model": "m", "upstream_id": "u",
                 "finish_reason": None, "content": "c"} for i in range(count)]
    return {"id": "c", "agent_instance_hierarchy": "h", "agent_id": "a", "agent_full_id": "f", "created": 1,
            "messages": messages, "object": "agent.completion.chunk", "upstream": "openrouter"}


def under_sanitizer():
    return any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libubsan"))


@pytest.fixture
def watchdog():
    # A call that does not answer signals would run on for minutes or forever: end the test run
    # with the tracebacks instead of hanging.
    faulthandler.dump_traceback_later(120, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


def send_sigint_after(seconds):
    """SIGINT from another process: a Python thread (threading.Timer) could not run while the
    call holds the interpreter lock, as a user's Ctrl-C does not need to."""
    return subprocess.Popen(["/bin/sh", "-c", f"sleep {seconds}; kill -INT {os.getpid()}"])


LONG_CALLS = {
    "vector_response_id of 26 shared levels": lambda v: v.vector_response_id(shared_list(26)),
    "compile_function_tasks of a Starlark result of 40 shared levels":
        lambda v: v.compile_function_tasks(starlark_task_function(), 0),
    "agent_completion_chunk_merged of two chunks of 100,000 messages":
        lambda v: v.agent_completion_chunk_merged(chunk_of_messages(100_000), chunk_of_messages(100_000)),
}


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_sigint_ends_long_native_work(velmora, watchdog, call):
    # A process started in the background ignores SIGINT: install the interpreter's handler.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    sender = send_sigint_after(0.5)
    try:
        with pytest.raises(KeyboardInterrupt):
            call(velmora)
    finally:
        sender.kill()
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert velmora.prompt_id(PROMPT) == text_identifier(PROMPT_TEXT)


MEMORY_CASES = {
    "vector_response_id": "_velmora.vector_response_id(x)",
    "compile_function_tasks": "_velmora.compile_function_tasks(function, 0)",
}


@pytest.mark.skipif(under_sanitizer(), reason="the sanitizers reserve more address space than any limit allows")
@pytest.mark.parametrize("call", MEMORY_CASES.values(), ids=MEMORY_CASES.keys())
def test_out_of_memory_raises_memory_error_and_the_module_goes_on(call):
    script = textwrap.dedent(f"""
        import resource, sys
        sys.path[:0] = {sys.path!r}
        import _velmora
        from test_interrupts import shared_list, starlark_task_function, PROMPT
        x = shared_list(40)
        function = starlark_task_function()
        size = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize:")).split()[1]) * 1024
        limit = size + (384 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            {call}
            print("no error")
        except MemoryError:
            print("MemoryError")
        print(_velmora.prompt_id(PROMPT))
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(__file__), *sys.path]))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError", text_identifier(PROMPT_TEXT)]


class Chunk(dict):
    """Not a plain dict: read on the snapshot road, where signal handlers run."""


def snapshot_chunk(count):
    chunk = chunk_of_messages(count)
    chunk["messages"] = [Chunk(m) for m in chunk["messages"]]
    return chunk


@pytest.mark.parametrize("plain", [True, False], ids=["plain", "snapshot"])
def test_a_handler_that_clears_the_argument_ends_in_a_value_or_an_error(velmora, watchdog, plain):
    a = chunk_of_messages(20_000) if plain else snapshot_chunk(20_000)
    b = chunk_of_messages(20_000) if plain else snapshot_chunk(20_000)
    calls = []

    def clear(signum, frame):
        calls.append(signum)
        for chunk in (a, b):
            for message in chunk.get("messages", ()):
                message.clear()
            chunk.get("messages", []).clear()
            chunk.clear()

    previous = signal.signal(signal.SIGALRM, clear)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002)
        try:
            velmora.agent_completion_chunk_merged(a, b)
        except ValueError:
            pass
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert calls
    assert velmora.prompt_id(PROMPT) == text_identifier(PROMPT_TEXT)
