"""Random chunks computed independently of the module, from the byte rules alone: the seed
expanded by PCG32 into a ChaCha12 key, the first 4096 bytes of its keystream, and the reader
draws and field orders of the four chunk builders, written straight into the dicts the writers
give. Decimals are the exact single-precision quotient rounded to 28 places and then to
single precision's digits in one step each; the module drops digits one at a time, so the two
may differ in the last digit (compare them with `assert_close`)."""

import math
import struct
from fractions import Fraction

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1


def pcg32_key(seed):
    state = seed & M64
    words = []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) & M64
        x = (((state >> 18) ^ state) >> 27) & M32
        rot = state >> 59
        words.append(((x >> rot) | (x << ((32 - rot) & 31))) & M32)
    return words


def _rotl(v, c):
    return ((v << c) | (v >> (32 - c))) & M32


def chacha12_block(key, counter):
    start = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574, *key, counter & M32, counter >> 32, 0, 0]
    w = start[:]

    def quarter(a, b, c, d):
        w[a] = (w[a] + w[b]) & M32
        w[d] = _rotl(w[d] ^ w[a], 16)
        w[c] = (w[c] + w[d]) & M32
        w[b] = _rotl(w[b] ^ w[c], 12)
        w[a] = (w[a] + w[b]) & M32
        w[d] = _rotl(w[d] ^ w[a], 8)
        w[c] = (w[c] + w[d]) & M32
        w[b] = _rotl(w[b] ^ w[c], 7)

    for _ in range(6):
        quarter(0, 4, 8, 12), quarter(1, 5, 9, 13), quarter(2, 6, 10, 14), quarter(3, 7, 11, 15)
        quarter(0, 5, 10, 15), quarter(1, 6, 11, 12), quarter(2, 7, 8, 13), quarter(3, 4, 9, 14)
    return [(w[i] + start[i]) & M32 for i in range(16)]


def chunk_bytes(seed):
    key = pcg32_key(seed)
    return b"".join(struct.pack("<16I", *chacha12_block(key, block)) for block in range(64))


class OutOfRandomData(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.start, self.end = bytes(data), 0, len(data)

    def left(self):
        return self.end - self.start

    def take(self, n):
        k = min(n, self.left())
        out = self.data[self.start:self.start + k]
        self.start += k
        return out

    def flag(self):
        return bool(self.left()) and bool(self.take(1)[0] & 1)

    def byte(self):
        return int.from_bytes(self.take(1), "little")

    def u16(self):
        return int.from_bytes(self.take(2), "little")

    def u32(self):
        return int.from_bytes(self.take(4), "little")

    def i32(self):
        v = self.u32()
        return v - (1 << 32) if v >> 31 else v

    def choice(self, n):
        return (self.u32() * n) >> 32

    def scalar_kind(self):  # the range 0 .. 3: one byte, modulo 4
        return self.byte() % 4 if self.left() else 0

    def text(self):
        r = self.left()
        if r == 0:
            length = 0
        elif r <= 256:
            self.end -= 1
            length = self.data[self.end] % r if r > 1 else 0
        else:
            self.end -= 2
            b1, b2 = self.data[self.end], self.data[self.end + 1]
            length = b1 if r == 257 else (256 * b1 + b2) % (r - 1)
        raw = self.data[self.start:self.start + length]
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            text = raw[:error.start].decode("utf-8")
        self.start += len(text.encode())
        return text

    def optional(self, draw):
        return draw(self) if self.flag() else None

    def list(self, draw):
        items = []
        while self.flag():
            items.append(draw(self))
        return items


_counters = {}


def guarded(name):
    """One counter per type: raised only for a build entered with no byte left."""
    def wrap(build):
        def run(r):
            if r.left():
                return build(r)
            if _counters.get(name):
                raise OutOfRandomData(name)
            _counters[name] = 1
            try:
                return build(r)
            finally:
                _counters[name] = 0
        return run
    return wrap


def _nearest_single(exact):
    if exact == 0:
        return Fraction(0)
    magnitude = abs(exact)
    e = magnitude.numerator.bit_length() - magnitude.denominator.bit_length()
    if Fraction(2) ** e > magnitude:
        e -= 1
    quantum = Fraction(2) ** (-149 if e < -126 else e - 23)
    n = magnitude / quantum
    m = math.floor(n)
    if n - m > Fraction(1, 2) or (n - m == Fraction(1, 2) and m % 2):
        m += 1
    return (m * quantum) * (1 if exact > 0 else -1)


def decimal(r):
    x = struct.unpack("<f", struct.pack("<I", r.u32()))[0]
    if not math.isfinite(x):
        return 0.0
    q = _nearest_single(Fraction(x) / 9999999827968)
    if abs(q) >= Fraction(2) ** 128:
        return 0.0
    scaled = abs(q) * 10 ** 28
    coefficient, scale = math.floor(scaled), 28
    if (scaled - coefficient) * 10 >= 5:
        coefficient += 1
    while scale and coefficient >= 1 << 24:
        digit, coefficient, scale = coefficient % 10, coefficient // 10, scale - 1
        coefficient += digit >= 5
    value = float(Fraction(coefficient, 10 ** scale))
    return -value if q < 0 else value


def count(r):
    return r.u32()


def put(record, key, value):
    if value is not None:
        record[key] = value
    return record


def json_value(r):
    if r.flag():
        if r.flag():
            return r.list(json_value)
        members = {}
        while r.flag():
            key = r.text()
            members[key] = json_value(r)
        return members
    kind = r.scalar_kind()
    return [None, r.flag, r.i32, r.text][kind]() if kind else None


@guarded("ResponseError")
def response_error(r):
    code = r.u16()
    return {"code": code, "message": json_value(r)}


@guarded("RemotePath")
def remote_path(r):
    kind = r.choice(3)
    if kind == 2:
        return {"remote": "mock", "name": r.text()}
    owner, repository, commit = r.text(), r.text(), r.text()
    return {"remote": ["github", "client"][kind], "owner": owner, "repository": repository, "commit": commit}


def _optional_counts(name, keys):
    @guarded(name)
    def build(r):
        record = {}
        for key in keys:
            put(record, key, r.optional(count))
        return record
    return build


completion_tokens_details = _optional_counts(
    "CompletionTokensDetails",
    ["accepted_prediction_tokens", "audio_tokens", "reasoning_tokens", "rejected_prediction_tokens"])
prompt_tokens_details = _optional_counts(
    "PromptTokensDetails", ["audio_tokens", "cached_tokens", "cache_write_tokens", "video_tokens"])
upstream_duration_ms = _optional_counts("UpstreamDurationMs", ["openrouter", "claude_agent_sdk", "codex_sdk", "script"])


@guarded("CostDetails")
def cost_details(r):
    first = decimal(r)
    return {"upstream_inference_cost": first, "upstream_upstream_inference_cost": decimal(r)}


def _usage_fields(r):
    u = {"completion_tokens": count(r), "prompt_tokens": count(r), "total_tokens": count(r)}
    put(u, "completion_tokens_details", r.optional(completion_tokens_details))
    put(u, "prompt_tokens_details", r.optional(prompt_tokens_details))
    u["cost"] = decimal(r)
    put(u, "cost_details", r.optional(cost_details))
    u["total_cost"] = decimal(r)
    u["upstream_duration_ms"] = upstream_duration_ms(r)
    return u


usage = guarded("Usage")(_usage_fields)


@guarded("UpstreamUsage")
def upstream_usage(r):
    u = _usage_fields(r)
    u["cost_multiplier"] = decimal(r)
    u["is_byok"] = r.flag()
    return u


@guarded("ImageUrl")
def image_url(r):
    return put({"url": r.text()}, "detail", r.optional(lambda rr: ["auto", "low", "high"][rr.choice(3)]))


@guarded("InputAudio")
def input_audio(r):
    data = r.text()
    return {"data": data, "format": r.text()}


@guarded("VideoUrl")
def video_url(r):
    return {"url": r.text()}


@guarded("File")
def file(r):
    record = {}
    for key in ["file_data", "file_id", "filename", "file_url"]:
        put(record, key, r.optional(Reader.text))
    return record


@guarded("RichContentPart")
def rich_content_part(r):
    kind, key, body = [("text", "text", Reader.text), ("image_url", "image_url", image_url),
                       ("input_audio", "input_audio", input_audio), ("input_video", "video_url", video_url),
                       ("video_url", "video_url", video_url), ("file", "file", file)][r.choice(6)]
    return {"type": kind, key: body(r)}


@guarded("RichContent")
def rich_content(r):
    return r.text() if r.choice(2) == 0 else r.list(rich_content_part)


@guarded("AssistantToolCallFunctionDelta")
def tool_call_function_delta(r):
    record = put({}, "name", r.optional(Reader.text))
    return put(record, "arguments", r.optional(Reader.text))


@guarded("AssistantToolCallDelta")
def tool_call_delta(r):
    record = {"index": count(r)}
    put(record, "type", r.optional(lambda rr: (rr.u32(), "function")[1]))  # a tag: four bytes, one value
    put(record, "id", r.optional(Reader.text))
    return put(record, "function", r.optional(tool_call_function_delta))


def byte_list(r):
    return r.list(Reader.byte)


@guarded("TopLogprob")
def top_logprob(r):
    token, raw = r.text(), r.optional(byte_list)
    return {"token": token, "bytes": raw, "logprob": r.optional(decimal)}


@guarded("Logprob")
def logprob(r):
    token, raw, value = r.text(), r.optional(byte_list), decimal(r)
    return {"token": token, "bytes": raw, "logprob": value, "top_logprobs": r.list(top_logprob)}


@guarded("Logprobs")
def logprobs(r):
    content = r.optional(lambda rr: rr.list(logprob))
    return {"content": content, "refusal": r.optional(lambda rr: rr.list(logprob))}


def message_ids(r):
    return r.optional(lambda rr: rr.list(count)) or None  # an empty list is left out too


@guarded("AssistantResponseChunk")
def assistant_response_chunk(r):
    r.u32()
    m = {"role": "assistant", "index": count(r), "created": count(r), "model": r.text(), "upstream_id": r.text()}
    put(m, "reasoning", r.optional(Reader.text))
    put(m, "tool_calls", r.optional(lambda rr: rr.list(tool_call_delta)))
    put(m, "content", r.optional(rich_content))
    put(m, "refusal", r.optional(Reader.text))
    m["finish_reason"] = r.optional(lambda rr: ["stop", "length", "tool_calls", "content_filter", "error"][rr.choice(5)])
    put(m, "logprobs", r.optional(logprobs))
    for key in ["service_tier", "system_fingerprint", "provider"]:
        put(m, key, r.optional(Reader.text))
    put(m, "usage", r.optional(upstream_usage))
    return put(m, "request_message_ids", message_ids(r))


@guarded("ToolResponseMetadata")
def tool_response_metadata(r):
    return put({}, "notifications", r.optional(count))


@guarded("ToolMessage")
def tool_message(r):
    content, tool_call_id = rich_content(r), r.text()
    return put({"content": content, "tool_call_id": tool_call_id}, "metadata", r.optional(tool_response_metadata))


@guarded("ToolResponse")
def tool_response(r):
    r.u32()
    m = {"role": "tool", "index": count(r), **tool_message(r)}
    return put(m, "request_message_ids", message_ids(r))


@guarded("MessageChunk")
def message_chunk(r):
    return assistant_response_chunk(r) if r.choice(2) == 0 else tool_response(r)


@guarded("AgentCompletionChunk")
def agent_completion_chunk(r):
    c = {"id": r.text(), "agent_instance_hierarchy": r.text(), "agent_id": r.text(), "agent_full_id": r.text()}
    put(c, "agent_remote", r.optional(remote_path))
    c["created"] = count(r)
    c["messages"] = r.list(message_chunk)
    r.u32()
    c["object"] = "agent.completion.chunk"
    put(c, "usage", r.optional(usage))
    c["upstream"] = ["unknown", "openrouter", "claude_agent_sdk", "codex_sdk", "mock", "script"][r.choice(6)]
    put(c, "error", r.optional(response_error))
    put(c, "continuation", r.optional(Reader.text))
    return put(c, "messages_queued", r.optional(Reader.flag))


@guarded("VectorCompletionEntry")
def vector_completion_entry(r):
    index = count(r)
    return {"index": index, **agent_completion_chunk(r)}


@guarded("Vote")
def vote(r):
    v = {"agent_full_id": r.text(), "agent_id": r.text(), "swarm_index": count(r), "flat_swarm_index": count(r),
         "prompt_id": r.text(), "responses_ids": r.list(Reader.text), "vote": r.list(decimal), "weight": decimal(r)}
    return put(v, "completion_index", r.optional(count))


@guarded("VectorCompletionChunk")
def vector_completion_chunk(r):
    c = {"id": r.text(), "completions": r.list(vector_completion_entry), "votes": r.list(vote),
         "scores": r.list(decimal), "weights": r.list(decimal), "created": count(r), "swarm": r.text()}
    r.u32()
    c["object"] = "vector.completion.chunk"
    return put(c, "usage", r.optional(usage))


@guarded("TaskOutputOwned")
def task_output(r):
    kind = r.choice(4)
    if kind == 0:
        return decimal(r)
    if kind == 1:
        return r.list(decimal)
    if kind == 2:
        return r.list(lambda rr: rr.list(decimal))
    return {"error": json_value(r)}


@guarded("Output")
def output(r):
    return {"output": task_output(r)}


@guarded("ReasoningSummaryChunk")
def reasoning_summary_chunk(r):
    summary = agent_completion_chunk(r)
    # the summary's own error takes the key of the completion's, or comes last
    return put(summary, "error", r.optional(response_error))


def _task_place(r):
    return {"index": count(r), "task_index": count(r), "task_path": r.list(count)}


@guarded("FunctionExecutionTaskChunk")
def function_execution_task_chunk(r):
    t = _task_place(r)
    for key in ["swiss_pool_index", "swiss_round", "split_index"]:
        put(t, key, r.optional(count))
    return {**t, **function_execution_chunk(r)}


@guarded("VectorCompletionTaskChunk")
def vector_completion_task_chunk(r):
    t = {**_task_place(r), **vector_completion_chunk(r)}
    return put(t, "error", r.optional(response_error))


@guarded("TaskChunk")
def task_chunk(r):
    return function_execution_task_chunk(r) if r.choice(2) == 0 else vector_completion_task_chunk(r)


@guarded("FunctionExecutionChunk")
def function_execution_chunk(r):
    c = {"id": r.text(), "tasks": r.list(task_chunk)}
    put(c, "tasks_errors", r.optional(Reader.flag))
    put(c, "reasoning", r.optional(reasoning_summary_chunk))
    put(c, "output", r.optional(output))
    put(c, "error", r.optional(response_error))
    c["created"] = count(r)
    c["function"] = r.optional(remote_path)
    c["profile"] = r.optional(remote_path)
    c["object"] = ["scalar.function.execution.chunk", "vector.function.execution.chunk"][r.choice(2)]
    return put(c, "usage", r.optional(usage))


@guarded("ProfileExecutionEntryChunk")
def profile_execution_entry(r):
    entry = {"index": count(r), "dataset": count(r), "n": count(r), "retry": count(r)}
    return {**entry, **function_execution_chunk(r)}


@guarded("WeightsEntry")
def weights_entry(r):
    weight = decimal(r)
    return put({"weight": weight}, "invert", r.optional(Reader.flag))


@guarded("Weights")
def weights(r):
    return r.list(decimal) if r.choice(2) == 0 else r.list(weights_entry)


def task_profile(r):  # no guard of its own
    if r.flag():
        return inline_tasks_profile(r)
    if r.flag():
        return remote_path(r)
    return {}


@guarded("InlineTasksProfile")
def inline_tasks_profile(r):
    profile = {"tasks": r.list(task_profile)}
    return put(profile, "weights", r.optional(weights))


@guarded("FittingStats")
def fitting_stats(r):
    return {"loss": decimal(r), "executions": r.u16(), "starts": r.u16(), "rounds": r.u16(), "errors": r.u16()}


@guarded("FunctionProfileComputationChunk")
def function_profile_computation_chunk(r):
    c = {"id": r.text(), "executions": r.list(profile_execution_entry)}
    put(c, "executions_errors", r.optional(Reader.flag))
    put(c, "profile", r.optional(inline_tasks_profile))
    put(c, "fitting_stats", r.optional(fitting_stats))
    c["created"] = count(r)
    c["function"] = r.optional(remote_path)
    r.u32()
    c["object"] = "function.profile.computation.chunk"
    return put(c, "usage", r.optional(usage))


BUILDERS = {"agent_completion": agent_completion_chunk, "vector_completion": vector_completion_chunk,
            "function_execution": function_execution_chunk,
            "function_profile_computation": function_profile_computation_chunk}


def generate(kind, seed):
    """The chunk dict of `kind` for a signed or unsigned 64-bit seed."""
    return BUILDERS[kind](Reader(chunk_bytes(seed & M64)))


def assert_close(actual, expected, path="$"):
    """Strict equality (types, key order), except floats, which may differ in the last digit."""
    if type(actual) is not type(expected):
        raise AssertionError(f"{path}: {type(actual).__name__} != {type(expected).__name__}"
                             f" ({actual!r} vs {expected!r})")
    if isinstance(expected, dict):
        if list(actual) != list(expected):
            raise AssertionError(f"{path}: keys {list(actual)} != {list(expected)}")
        for key in expected:
            assert_close(actual[key], expected[key], f"{path}.{key}")
    elif isinstance(expected, list):
        if len(actual) != len(expected):
            raise AssertionError(f"{path}: length {len(actual)} != {len(expected)}")
        for i, (a, e) in enumerate(zip(actual, expected)):
            assert_close(a, e, f"{path}[{i}]")
    elif isinstance(expected, float):
        if not math.isclose(actual, expected, rel_tol=1e-6, abs_tol=2e-28):
            raise AssertionError(f"{path}: {actual!r} != {expected!r}")
    elif actual != expected:
        raise AssertionError(f"{path}: {actual!r} != {expected!r}")
