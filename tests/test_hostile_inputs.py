"""Hostile Python objects thrown at the functions that read their arguments: every case must
end in ValueError (or TypeError) carrying one text, never a crash, a hang, a SystemError or an
exception left behind for the next call.

Each live function is listed with the places where an argument builder puts the hostile
object; a function whose body becomes live later joins by adding its pairs to LIVE."""

import collections.abc
import dataclasses
import math
import os
import pathlib
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

# An isinstance() test that raises is reported as unraisable and the object counts as no
# instance: that report is expected here.
pytestmark = pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")


def user(content):
    return {"role": "user", "content": content}


def agent_chunk(**fields):
    return {"id": "", "agent_instance_hierarchy": "", "agent_id": "", "agent_full_id": "", "created": 0,
            "messages": [], "object": "agent.completion.chunk", "upstream": "unknown", **fields}


def execution_chunk(**fields):
    return {"id": "", "tasks": [], "created": 0, "object": "scalar.function.execution.chunk", **fields}


def profile_chunk(**fields):
    return {"id": "", "executions": [], "created": 0, "object": "function.profile.computation.chunk", **fields}


def vector_chunk(**fields):
    return {"id": "", "completions": [], "votes": [], "scores": [], "weights": [], "created": 0, "swarm": "",
            "object": "vector.completion.chunk", **fields}


ZERO_USAGE = {"completion_tokens": 0, "prompt_tokens": 0, "total_tokens": 0, "cost": 0, "total_cost": 0}


def unary(chunk, **fields):
    """The unary record of a chunk built above: the object tag without ".chunk", a usage."""
    return {**chunk, "object": chunk["object"][:-len(".chunk")], "usage": ZERO_USAGE, **fields}


class Args(tuple):
    """The positional arguments of a function that takes more than one."""


def call(velmora, name, argument):
    if type(argument) is Args:
        return getattr(velmora, name)(*argument)
    return getattr(velmora, name)(argument)


INLINE_FUNCTION = {"type": "scalar.function", "tasks": []}
REMOTE_FUNCTION = {"type": "scalar.function", "description": "d", "input_schema": {"type": "string"}, "tasks": []}
VECTOR_FUNCTION = {"type": "vector.function", "description": "d", "input_schema": {"type": "string"}, "tasks": [],
                   "output_length": {"$special": "input_items_output_length"},
                   "input_split": {"$special": "input_items_optional_context_split"},
                   "input_merge": {"$special": "input_items_optional_context_merge"}}
ALPHA_LEAF = {"type": "alpha.scalar.leaf.function", "description": "d",
              "input_schema": {"type": "object", "properties": {"q": {"type": "string"}}}, "tasks": []}
ALPHA_BRANCH = {"type": "alpha.scalar.branch.function", "description": "d",
                "input_schema": {"type": "object", "properties": {"q": {"type": "string"}}}, "tasks": []}
ALPHA_VECTOR_BRANCH = {"type": "alpha.vector.branch.function", "description": "d", "input_schema": {"items": {"type": "string"}},
                       "tasks": []}
VECTOR_FIELDS = {"input_schema": {"type": "object", "properties": {"items": {"type": "array", "items": {"type": "string"}}}},
                 "output_length": {"$special": "input_items_output_length"},
                 "input_split": {"$special": "input_items_optional_context_split"},
                 "input_merge": {"$special": "input_items_optional_context_merge"}}

# One task mapped over the input's `a`, taking the type of each element as its input (so that
# an element read as NaN still gives answers that compare equal).
MAPPED_FUNCTION = {"type": "scalar.function", "tasks": [
    {"type": "scalar.function", "remote": "mock", "name": "m", "map": {"$jmespath": "length(input.a)"},
     "input": {"$starlark": "type(input['a'][map])"}, "output": {"$special": "output"}}]}


def mock_agent(**fields):
    return {"upstream": "mock", "output_mode": "instruction", **fields}


MOCK_PATH = {"remote": "mock", "name": "a"}
REMOTE_SWARM = {"agents": [MOCK_PATH]}


# The stream functions: where a hostile value stands in a chunk.
STREAM_LIVE = [
    ("agent_completion_chunk_normalized", lambda x: x),
    ("agent_completion_chunk_normalized", lambda x: agent_chunk(messages=x)),
    ("agent_completion_chunk_normalized", lambda x: agent_chunk(messages=[x])),
    ("agent_completion_chunk_normalized", lambda x: agent_chunk(error={"code": 1, "message": x})),
    ("agent_completion_chunk_normalized", lambda x: agent_chunk(usage=x)),
    ("vector_completion_chunk_normalized", lambda x: vector_chunk(completions=x, scores=x)),
    ("vector_completion_chunk_normalized", lambda x: vector_chunk(completions=[agent_chunk(index=0, extra=x)])),
    ("vector_completion_chunk_normalized", lambda x: vector_chunk(votes=[x])),
    ("agent_completion_chunk_to_unary", lambda x: agent_chunk(messages=[x])),
    ("function_execution_chunk_normalized", lambda x: x),
    ("function_execution_chunk_normalized", lambda x: execution_chunk(tasks=[x])),
    ("function_execution_chunk_normalized", lambda x: execution_chunk(output={"output": x}, reasoning=x)),
    ("function_execution_chunk_to_unary", lambda x: execution_chunk(tasks=x)),
    ("function_profile_computation_chunk_normalized", lambda x: x),
    ("function_profile_computation_chunk_normalized",
     lambda x: profile_chunk(executions=[{"index": 0, "dataset": 0, "n": 0, "retry": 0, "tasks": [x]}])),
    ("function_profile_computation_chunk_normalized", lambda x: profile_chunk(profile={"tasks": x, "weights": x})),
    ("agent_completion_chunk_merged", lambda x: Args((agent_chunk(), agent_chunk(messages=[x])))),
    ("function_execution_chunk_merged", lambda x: Args((execution_chunk(), execution_chunk(tasks=[x])))),
    ("normalize_agent_completion_for_tests", lambda x: x),
    ("normalize_agent_completion_for_tests", lambda x: unary(agent_chunk(messages=[x]), continuation="e30=")),
    ("normalize_vector_completion_for_tests",
     lambda x: unary(vector_chunk(completions=[unary(agent_chunk(index=0, request_choice_keys=[], extra=x))]))),
    ("normalize_vector_completion_for_tests", lambda x: unary(vector_chunk(votes=x))),
    ("normalize_function_execution_for_tests", lambda x: unary(execution_chunk(tasks=[x]))),
    ("normalize_function_profile_computation_for_tests", lambda x: unary(profile_chunk(), usage=x)),
    ("vector_completion_chunk_merged", lambda x: Args((vector_chunk(completions=[x]), vector_chunk(votes=x)))),
    ("vector_completion_chunk_to_unary", lambda x: vector_chunk(completions=[agent_chunk(index=0, messages=[x])])),
    ("function_profile_computation_chunk_merged", lambda x: Args((profile_chunk(), profile_chunk(usage=x)))),
    ("function_profile_computation_chunk_to_unary", lambda x: profile_chunk(fitting_stats=x)),
]

# (function, argument builder): where the hostile value stands in the argument.
LIVE = [
    *STREAM_LIVE,
    ("prompt_id", lambda x: x),
    ("prompt_id", lambda x: [x]),
    ("prompt_id", lambda x: [user(x)]),
    ("prompt_id", lambda x: [{"role": "assistant", "tool_calls": [x]}]),
    ("prompt_id", lambda x: [{"role": "tool", "content": "c", "tool_call_id": "t", "metadata": x}]),
    ("vector_response_id", lambda x: x),
    ("vector_response_id", lambda x: [x]),
    ("vector_response_id", lambda x: [{"type": "image_url", "image_url": x}]),
    ("validate_function_input", lambda x: Args((x, 1))),
    ("validate_function_input", lambda x: Args(({**REMOTE_FUNCTION, "input_schema": x}, 1))),
    ("validate_function_input", lambda x: Args(({"type": "scalar.function", "tasks": [x]}, 1))),
    ("validate_function_input", lambda x: Args((REMOTE_FUNCTION, x))),
    ("validate_function_input", lambda x: Args((INLINE_FUNCTION, {"a": [x]}))),
    ("check_scalar_fields", lambda x: x),
    ("check_scalar_fields", lambda x: {"input_schema": x}),
    ("check_scalar_fields", lambda x: {"input_schema": {"type": "object", "properties": {"a": x}}}),
    ("compile_function_tasks", lambda x: Args((x, 1))),
    ("compile_function_tasks", lambda x: Args(({"type": "scalar.function", "tasks": [x]}, 1))),
    ("compile_function_tasks", lambda x: Args((MAPPED_FUNCTION, {"a": [x]}))),
    ("alpha_check_leaf_scalar_function", lambda x: x),
    ("alpha_check_leaf_scalar_function", lambda x: {**ALPHA_LEAF, "input_schema": {"type": "object", "properties": {"q": x}}}),
    ("alpha_check_leaf_scalar_function", lambda x: {**ALPHA_LEAF, "tasks": [{"type": "vector.completion", "messages": x,
                                                                             "responses": [x, x]}]}),
    ("alpha_check_branch_scalar_function", lambda x: Args((x, None))),
    ("alpha_check_branch_scalar_function", lambda x: Args((ALPHA_BRANCH, x))),
    ("alpha_check_branch_scalar_function", lambda x: Args((ALPHA_BRANCH, {"mock/c": x}))),
    ("alpha_check_leaf_vector_function", lambda x: x),
    ("alpha_check_leaf_vector_function", lambda x: {**ALPHA_LEAF, "type": "alpha.vector.leaf.function",
                                                    "input_schema": {"items": x}}),
    ("alpha_check_branch_vector_function", lambda x: Args((x, None))),
    ("alpha_check_branch_vector_function", lambda x: Args(({**ALPHA_BRANCH, "type": "alpha.vector.branch.function",
                                                             "input_schema": {"items": x}}, None))),
    ("alpha_check_branch_vector_function", lambda x: Args((ALPHA_VECTOR_BRANCH, {"mock/c": x}))),
    ("check_vector_fields", lambda x: x),
    ("check_vector_fields", lambda x: {**VECTOR_FIELDS, "input_schema": x}),
    ("check_vector_fields", lambda x: {**VECTOR_FIELDS, "input_schema": {"type": "object", "properties": {"items": x}}}),
    ("compile_function_output_length", lambda x: Args((x, 1))),
    ("compile_function_output_length", lambda x: Args((VECTOR_FUNCTION, {"items": x}))),
    ("compile_function_input_split", lambda x: Args((VECTOR_FUNCTION, {"items": x}))),
    ("compile_function_input_merge", lambda x: Args((VECTOR_FUNCTION, x))),
    ("compile_function_input_merge", lambda x: Args((VECTOR_FUNCTION, [{"items": x}]))),
    ("validate_agent", lambda x: x),
    ("validate_agent", lambda x: mock_agent(plugins=[x])),
    ("validate_agent", lambda x: mock_agent(laboratories=[{"image": {"containerfile": "F"}, "env": [x]}])),
    ("validate_agent", lambda x: {"description": "d", "upstream": "openrouter", "model": "m", "prefix_messages": [x]}),
    ("validate_swarm", lambda x: x),
    ("validate_swarm", lambda x: {"agents": [x]}),
    ("validate_swarm", lambda x: {"agents": [mock_agent(fallbacks=[x])], "weights": [x]}),
    ("validate_swarm", lambda x: Args((REMOTE_SWARM, x))),
    ("validate_swarm", lambda x: Args((REMOTE_SWARM, {"mock/a": x}))),
    ("validate_swarm", lambda x: Args((REMOTE_SWARM, {"mock/a": (x, MOCK_PATH)}))),
    ("validate_swarm", lambda x: Args((REMOTE_SWARM, {"mock/a": (mock_agent(description="d", fallbacks=x), MOCK_PATH)}))),
    ("validate_swarm", lambda x: Args((REMOTE_SWARM, {"mock/a": (mock_agent(description="d"), x)}))),
]
LIVE_IDS = [f"{name}-{i}" for i, (name, _) in enumerate(LIVE)]


class Boom(Exception):
    pass


class UnprintableBoom(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def raises(exc=Boom):
    def method(self, *args, **kwargs):
        raise exc("hostile")
    return method


# ---- objects that raise or lie -----------------------------------------------------------

class MappingBase(collections.abc.Mapping):
    """A Mapping over a dict; subclasses break one protocol method."""

    def __init__(self, data=None):
        self.data = dict(data or {"role": "user", "content": "a"})

    def __getitem__(self, key):
        return self.data[key]

    def __iter__(self):
        return iter(self.data)

    def __len__(self):
        return len(self.data)


class KeysRaise(MappingBase):
    keys = raises()


class ValuesRaise(MappingBase):
    values = raises()


class LenRaises(MappingBase):
    __len__ = raises()


class GetitemRaises(MappingBase):
    __getitem__ = raises()


class IterRaises(MappingBase):
    __iter__ = raises()


class FewerValues(MappingBase):
    def values(self):
        return list(self.data.values())[:-1]


class MoreValues(MappingBase):
    def values(self):
        return list(self.data.values()) + ["extra"]


class KeysNotIterable(MappingBase):
    def keys(self):
        return 5


class KeysGeneratorRaises(MappingBase):
    def keys(self):
        yield "role"
        raise Boom("midway")


class KeysUnprintableError(MappingBase):
    keys = raises(UnprintableBoom)


class SequenceBase(collections.abc.Sequence):
    def __init__(self, items=("user", "a")):
        self.items = list(items)

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        return len(self.items)


class LenLiesLonger(SequenceBase):
    def __len__(self):
        return len(self.items) + 3


class LenLiesShorter(SequenceBase):
    def __len__(self):
        return 1


class LenNegative(SequenceBase):
    def __len__(self):
        return -1


class LenNotInt(SequenceBase):
    def __len__(self):
        return "two"


class LenHuge(SequenceBase):
    def __len__(self):
        return 2 ** 70


class SequenceGetitemRaises(SequenceBase):
    __getitem__ = raises()


class SequenceLenRaises(SequenceBase):
    __len__ = raises()


class Shrinking(SequenceBase):
    """Loses an item every time one is fetched."""

    def __getitem__(self, i):
        value = self.items[i]
        self.items.pop()
        return value


class HostileKey(str):
    """A str key whose own comparison and hashing raise: read by its text alone."""

    __eq__ = raises()
    __ne__ = raises()
    __hash__ = str.__hash__


class HashFlip:
    """Hashable while the dict is built, then its hash and equality raise."""

    armed = False

    def __hash__(self):
        if HashFlip.armed:
            raise Boom("hash")
        return 1

    def __eq__(self, other):
        if HashFlip.armed:
            raise Boom("eq")
        return self is other


class LyingStr:
    __str__ = raises()
    __repr__ = raises()
    __len__ = raises()
    __iter__ = raises()
    __eq__ = raises()
    __hash__ = raises()


class ClassRaises:
    """isinstance() against an ABC reads __class__, which raises here."""

    @property
    def __class__(self):
        raise Boom("class")


class BadQualname:
    pass


BadQualname.__qualname__ = "bad\ud800name"


class FieldsProperty:
    @property
    def __dataclass_fields__(self):
        raise Boom("fields")


class FieldsNotDict:
    __dataclass_fields__ = ["role"]


class DictNotDict:
    __dataclass_fields__ = {"role": None}

    def __getattribute__(self, name):
        if name == "__dict__":
            return ["not", "a", "dict"]
        return object.__getattribute__(self, name)


class FieldKeyHashRaises:
    pass


@dataclasses.dataclass
class Message:
    role: str
    content: object


def dataclass_missing_attribute():
    m = Message("user", "a")
    del m.content
    return m


def dataclass_with_hostile_field_key():
    obj = FieldKeyHashRaises()
    key = HashFlip()
    obj.__dict__["role"] = "user"
    FieldKeyHashRaises.__dataclass_fields__ = {key: None}
    HashFlip.armed = True
    return obj


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


class IntSub(int):
    def __index__(self):
        raise Boom("index")


class FloatSub(float):
    def __float__(self):
        raise Boom("float")


def self_list():
    x = []
    x.append(x)
    return x


def self_dict():
    d = {"role": "user"}
    d["content"] = d
    return d


def mutual():
    a, b = [], {"type": "text"}
    a.append(b)
    b["text"] = a
    return a


def deep(kind, depth=10_000):
    value = "x"
    for _ in range(depth):
        value = [value] if kind == "list" else (value,) if kind == "tuple" else {"content": value, "role": "user"}
    return value


class MutatesParent(collections.abc.Sequence):
    """An item that adds to the set it stands in while it is read."""

    def __init__(self, parent):
        self.parent = parent

    def __len__(self):
        return 1

    def __getitem__(self, i):
        self.parent.add(len(self.parent))
        return "x"


def set_mutated_while_read():
    parent = {1, 2}
    parent.add(MutatesParent(parent))
    return parent


def released_memoryview():
    view = memoryview(b"ab")
    view.release()
    return view


class RunsWhenRead(collections.abc.Sequence):
    """A one-item sequence that runs `action` when its item is fetched."""

    def __init__(self, action, item):
        self.action, self.item = action, item

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        self.action()
        return self.item


def fresh(text):
    """A str not shared with any code object, freed as soon as its last holder lets go."""
    return "".join(list(text))


class KeepsItsLists(collections.abc.Mapping):
    """keys() and values() hand out the lists the mapping keeps, not copies."""

    __getitem__ = __iter__ = None

    def __init__(self, data):
        self.k = [fresh(key) for key in data]
        self.v = list(data.values())

    def keys(self):
        return self.k

    def values(self):
        return self.v

    def __len__(self):
        return len(self.k)


PART = {"type": "text", "text": "t"}
PLAIN_MESSAGE = {"role": "user", "content": [PART], "name": "n"}


def kept_lists(change):
    """The plain message as a mapping whose content, once fetched, applies `change` to it."""
    mapping = KeepsItsLists({"role": "user", "content": None, "name": "n"})
    mapping.v[1] = RunsWhenRead(lambda: change(mapping), PART)
    return mapping


def rewrite(mapping):
    mapping.k[:] = [fresh("other" * 20) for _ in mapping.k]
    mapping.v[:] = [fresh("value" * 20) for _ in mapping.v]


def dict_changed_mid_read(change):
    d = {fresh("role"): "user", fresh("content"): None, fresh("name"): "n"}
    d["content"] = RunsWhenRead(lambda: change(d), PART)
    return d


# Objects changed by Python code that runs while they are read: each reads as the snapshot
# taken before its first entry, the plain message.
CHANGED_WHILE_READ = {
    "keys list emptied": lambda: kept_lists(lambda m: m.k.clear()),
    "keys and values lists emptied": lambda: kept_lists(lambda m: (m.k.clear(), m.v.clear())),
    "keys and values lists rewritten": lambda: kept_lists(rewrite),
    "dict emptied": lambda: dict_changed_mid_read(dict.clear),
    "dict grown": lambda: dict_changed_mid_read(lambda d: d.update({fresh(str(i)): i for i in range(50)})),
    "dict values replaced": lambda: dict_changed_mid_read(lambda d: d.update(role="tool", name=5)),
}


HOSTILE = {
    "self list": self_list,
    "self dict": self_dict,
    "list and dict in a cycle": mutual,
    "deep list": lambda: deep("list"),
    "deep tuple": lambda: deep("tuple"),
    "deep dict": lambda: deep("dict"),
    "keys raise": KeysRaise,
    "values raise": ValuesRaise,
    "len raises": LenRaises,
    "getitem raises": GetitemRaises,
    "iter raises": IterRaises,
    "fewer values than keys": FewerValues,
    "more values than keys": MoreValues,
    "keys not iterable": KeysNotIterable,
    "keys stop midway": KeysGeneratorRaises,
    "unprintable error": KeysUnprintableError,
    "len lies longer": LenLiesLonger,
    "len lies shorter": LenLiesShorter,
    "negative len": LenNegative,
    "len not an int": LenNotInt,
    "len beyond ssize_t": LenHuge,
    "sequence getitem raises": SequenceGetitemRaises,
    "sequence len raises": SequenceLenRaises,
    "shrinking sequence": lambda: Shrinking(["user", "a", "b", "c"]),
    "hostile str keys": lambda: {HostileKey("role"): HostileKey("user"), HostileKey("content"): HostileKey("a")},
    "object that lies everywhere": LyingStr,
    "isinstance raises": ClassRaises,
    "unreadable type name": BadQualname,
    "data-class fields raise": FieldsProperty,
    "data-class fields not a dict": FieldsNotDict,
    "__dict__ not a dict": DictNotDict,
    "data class missing a field": dataclass_missing_attribute,
    "str subclass": lambda: StrSub("a"),
    "lone surrogate": lambda: "\ud800",
    "surrogate key": lambda: {"role": "user", "\udfff": "a", "content": "b"},
    "surrogate role": lambda: {"role": "us\ud800er", "content": "a"},
    "huge int": lambda: 2 ** 64,
    "huger int": lambda: 2 ** 200,
    "negative huge int": lambda: -(2 ** 100),
    "int subclass": lambda: IntSub(3),
    "float subclass": lambda: FloatSub(1.5),
    "nan": lambda: math.nan,
    "inf": lambda: -math.inf,
    "bytes": lambda: b"\xff\xfe",
    "bytes subclass": lambda: BytesSub(b"a"),
    "bytearray": lambda: bytearray(b"a"),
    "memoryview": lambda: memoryview(b"ab"),
    "2-d memoryview": lambda: memoryview(b"abcd").cast("B", (2, 2)),
    "released memoryview": released_memoryview,
    "generator": lambda: (i for i in range(3)),
    "set of frozensets": lambda: {frozenset({1}), frozenset()},
    "set mutated while read": set_mutated_while_read,
    "range": lambda: range(5),
    "type object": lambda: dict,
    "module-level function": lambda: deep,
    **{f"changed while read: {name}": build for name, build in CHANGED_WHILE_READ.items()},
}


def outcome(velmora, name, argument):
    """The identifier, record or answer, or the one text of the ValueError/TypeError raised."""
    try:
        result = call(velmora, name, argument)
    except (ValueError, TypeError) as error:
        assert type(error) in (ValueError, TypeError), repr(error)
        assert len(error.args) == 1 and type(error.args[0]) is str, repr(error.args)
        return ("error", error.args[0])
    if type(result) is dict:
        return ("record", result)
    if result is None or type(result) in (bool, int, list):
        return ("answer", result)
    assert type(result) is str and len(result) == 22, repr(result)
    return ("id", result)


@pytest.mark.parametrize("name, build", LIVE, ids=LIVE_IDS)
@pytest.mark.parametrize("hostile", list(HOSTILE), ids=list(HOSTILE))
def test_hostile_objects_end_in_an_error_value_or_an_identifier(velmora, name, build, hostile):
    HashFlip.armed = False
    first = outcome(velmora, name, build(HOSTILE[hostile]()))
    # Nothing is left behind: a plain call right after succeeds.
    assert outcome(velmora, name, build("a"))[0] in ("id", "record", "answer", "error")
    assert outcome(velmora, "prompt_id", [user("a")]) == ("id", "2FbVhLC6SCR4XEaj81UvKd")
    if hostile not in ("shrinking sequence", "set mutated while read"):
        assert outcome(velmora, name, build(HOSTILE[hostile]())) == first


# Exact texts where the reading rules fix them.
EXACT = [
    ("vector_response_id", self_list(), "recursion limit exceeded"),
    ("vector_response_id", deep("list"), "recursion limit exceeded"),
    ("vector_response_id", deep("tuple"), "recursion limit exceeded"),
    ("prompt_id", [self_dict()], "recursion limit exceeded"),
    ("prompt_id", [deep("dict")], "recursion limit exceeded"),
    ("prompt_id", self_list(), "dict keys must have type str"),
    ("prompt_id", [user(mutual())], "recursion limit exceeded"),
    ("prompt_id", [KeysRaise()], "Boom: hostile"),
    ("prompt_id", [ValuesRaise()], "Boom: hostile"),
    ("prompt_id", [FewerValues()], "IndexError: list index out of range"),
    ("prompt_id", [MoreValues()], "2FbVhLC6SCR4XEaj81UvKd"),
    ("prompt_id", [KeysNotIterable()], "TypeError: KeysNotIterable.keys() returned a non-iterable (type int)"),
    ("prompt_id", [KeysGeneratorRaises()], "Boom: midway"),
    ("prompt_id", [KeysUnprintableError()], "UnprintableBoom: <exception str() failed>"),
    ("prompt_id", LenLiesLonger([user("a")]), "IndexError: list index out of range"),
    ("prompt_id", LenLiesShorter([user("a"), 5]), "2FbVhLC6SCR4XEaj81UvKd"),
    ("prompt_id", LenNegative(), "ValueError: __len__() should return >= 0"),
    ("prompt_id", LenNotInt(), "TypeError: 'str' object cannot be interpreted as an integer"),
    ("prompt_id", LenHuge(), "OverflowError: cannot fit 'int' into an index-sized integer"),
    ("prompt_id", SequenceGetitemRaises([user("a")]), "Boom: hostile"),
    ("prompt_id", [SequenceBase(["user", "a"])], "2FbVhLC6SCR4XEaj81UvKd"),
    ("prompt_id", [Shrinking(["user", "a", "b"])], "IndexError: list index out of range"),
    ("prompt_id", [{HostileKey("role"): HostileKey("user"), HostileKey("content"): HostileKey("a")}],
     "2FbVhLC6SCR4XEaj81UvKd"),
    ("prompt_id", [user(LyingStr())], "unsupported type LyingStr"),
    ("prompt_id", [user(ClassRaises())], "unsupported type ClassRaises"),
    ("prompt_id", [user(BadQualname())], "unsupported type unknown"),
    ("prompt_id", [user(FieldsProperty())], "unsupported type FieldsProperty"),
    ("prompt_id", [user(FieldsNotDict())], "unexpected type: 'list' object is not an instance of 'dict'"),
    ("prompt_id", [DictNotDict()], "unexpected type: 'list' object is not an instance of 'dict'"),
    ("prompt_id", [dataclass_missing_attribute()], "KeyError: 'content'"),
    ("prompt_id", [Message("user", "a")], "2FbVhLC6SCR4XEaj81UvKd"),
    ("prompt_id", [user(StrSub("a"))], "2FbVhLC6SCR4XEaj81UvKd"),
    ("prompt_id", [{StrSub("role"): StrSub("user"), "content": "a"}], "2FbVhLC6SCR4XEaj81UvKd"),
    ("prompt_id", [user("\ud800")],
     "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
    ("prompt_id", [{"role": "us\ud800er", "content": "a"}],
     "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 2: surrogates not allowed"),
    ("prompt_id", [user(2 ** 64)], "invalid type: integer `18446744073709551616` as u128, expected any value"),
    ("prompt_id", [user(-(2 ** 100))],
     "invalid type: integer `-1267650600228229401496703205376` as i128, expected any value"),
    ("prompt_id", [user(2 ** 128)], "OverflowError: int too big to convert"),
    ("prompt_id", [user(IntSub(3))], "data did not match any variant of untagged enum RichContent"),
    ("prompt_id", [math.nan], "invalid type: floating point `NaN`, expected internally tagged enum Message"),
    ("prompt_id", [-math.inf], "invalid type: floating point `-inf`, expected internally tagged enum Message"),
    ("prompt_id", [FloatSub(2.5)], "invalid type: floating point `2.5`, expected internally tagged enum Message"),
    ("prompt_id", [b"user"], "invalid type: byte array, expected internally tagged enum Message"),
    ("prompt_id", [bytearray(b"a")], "unexpected type: 'bytearray' object is not an instance of 'bytes'"),
    ("prompt_id", [memoryview(b"ab")], "dict keys must have type str"),
    ("prompt_id", [user(memoryview(b"ab"))], "data did not match any variant of untagged enum RichContent"),
    ("prompt_id", [user(memoryview(b"abcd").cast("B", (2, 2)))],
     "NotImplementedError: multi-dimensional sub-views are not implemented"),
    ("prompt_id", [user(released_memoryview())], "ValueError: operation forbidden on released memoryview object"),
    ("prompt_id", (i for i in range(3)), "unexpected type: 'generator' object is not an instance of 'Sequence'"),
    ("prompt_id", [user((i for i in range(3)))], "unsupported type generator"),
    ("prompt_id", [{"role": "user", 10 ** 30: "x"}],
     "invalid type: integer `1000000000000000000000000000000` as u128, expected any value"),
    ("prompt_id", [{"role": "user", -(10 ** 40): "x"}], "OverflowError: int too big to convert"),
    ("vector_response_id", {frozenset({1}), frozenset()},
     "data did not match any variant of untagged enum RichContent"),
    ("vector_response_id", set_mutated_while_read(), "RuntimeError: Set changed size during iteration"),
    ("vector_response_id", range(5), "data did not match any variant of untagged enum RichContent"),
    ("vector_response_id", dict, "unsupported type type"),
    ("validate_function_input", Args((self_dict(), 1)), "recursion limit exceeded"),
    ("validate_function_input", Args((INLINE_FUNCTION, self_list())), "recursion limit exceeded"),
    ("validate_function_input", Args((INLINE_FUNCTION, {"a": KeysRaise()})), "Boom: hostile"),
]


@pytest.mark.parametrize("name, argument, expected", EXACT, ids=[text[:40] for _, _, text in EXACT])
def test_hostile_objects_with_fixed_texts(velmora, name, argument, expected):
    result = outcome(velmora, name, argument)
    assert result[1] == expected


GENERATORS = ["generate_agent_completion_chunk", "generate_vector_completion_chunk",
              "generate_function_execution_chunk", "generate_function_profile_computation_chunk"]


@pytest.mark.parametrize("hostile", list(HOSTILE), ids=list(HOSTILE))
def test_hostile_seeds_are_refused_by_the_binding(velmora, hostile):
    # Only integers within 64 signed bits are seeds; int subclasses count by their value.
    for name in GENERATORS:
        try:
            result = getattr(velmora, name)(HOSTILE[hostile]())
        except OverflowError as error:
            assert type(error) is OverflowError
        except TypeError as error:
            assert type(error) is TypeError and str(error).startswith("argument 'seed': ")
        else:
            assert type(result) is dict and hostile == "int subclass"


def test_subclasses_read_as_their_base(velmora):
    assert velmora.vector_response_id(BytesSub(b"ab")) == velmora.vector_response_id(StrSub("ab")) == \
        velmora.vector_response_id("ab")


def test_data_class_field_whose_hash_raises(velmora):
    try:
        assert outcome(velmora, "prompt_id", [dataclass_with_hostile_field_key()]) == ("error", "Boom: hash")
    finally:
        HashFlip.armed = False


class Reentrant(collections.abc.Sequence):
    """Each item fetch calls the function being read again, with this very object in the same
    place of its argument."""

    def __init__(self, name, build):
        self.name = name
        self.build = build

    def __len__(self):
        return 1

    def __getitem__(self, i):
        import _velmora
        return call(_velmora, self.name, self.build(self))


@pytest.mark.parametrize("name, build", LIVE, ids=LIVE_IDS)
def test_reentrant_calls_share_the_nesting_budget(velmora, name, build):
    kind, text = outcome(velmora, name, build(Reentrant(name, build)))
    # A sequence where a mapping must stand, or of a length a pair cannot have, is refused
    # before any item is fetched.
    refused = ("unexpected type: 'Reentrant' object is not an instance of 'Mapping'",
               "expected sequence of length 2, got 1")
    assert kind == "error" and (text.endswith("recursion limit exceeded") or text in refused), text


FIRST_CALLS_FROM_THREADS = """
import _thread, sys, time
sys.setswitchinterval(1e-6)
import _velmora
done = []
def work():
    for argument in ({}, [{"role": "user", "content": "a"}], range(2)):
        try:
            _velmora.prompt_id(argument)
            _velmora.vector_response_id(argument)
        except ValueError:
            pass
    done.append(1)
for _ in range(8):
    _thread.start_new_thread(work, ())
while len(done) < 8:
    time.sleep(0.001)
print("done")
"""


def test_first_calls_from_several_threads_do_not_deadlock(velmora):
    # The first list test imports collections.abc, which runs Python code and lets other
    # threads in; a fresh interpreter (-I) has not imported it yet, and the low-level thread
    # module does not import collections either.
    path = str(pathlib.Path(velmora.__file__).parent)
    for _ in range(3):
        run = subprocess.run([sys.executable, "-I", "-c", f"import sys; sys.path.insert(0, {path!r})\n"
                              + FIRST_CALLS_FROM_THREADS], capture_output=True, text=True, timeout=30)
        assert run.stdout.strip() == "done", run.stderr


# ---- bounded, deterministic fuzz -----------------------------------------------------------

WORDS = ["role", "user", "assistant", "tool", "content", "type", "text", "image_url", "url", "detail", "auto",
         "file", "file_id", "input_audio", "data", "format", "video_url", "input_video", "tool_calls", "id",
         "function", "name", "arguments", "refusal", "reasoning", "metadata", "notifications", "tool_call_id",
         "", "x", "\u00e9\u6f22", "\ud800", "\x00\n\""]
LEAVES = [None, True, False, 0, 1, 2, 5, 6, 255, 256, -1, -129, 2 ** 63, 2 ** 64, -(2 ** 63) - 1, 2 ** 130, 0.5,
          math.nan, math.inf, -0.0, b"", b"text", b"\xff", bytearray(b"x")]


def fuzz_value(rng, depth):
    roll = rng.random()
    if depth <= 0 or roll < 0.35:
        return rng.choice(WORDS) if rng.random() < 0.6 else rng.choice(LEAVES)
    if roll < 0.55:
        return [fuzz_value(rng, depth - 1) for _ in range(rng.randrange(4))]
    if roll < 0.6:
        return tuple(fuzz_value(rng, depth - 1) for _ in range(rng.randrange(3)))
    if roll < 0.95:
        out = {}
        for _ in range(rng.randrange(5)):
            key = rng.choice(WORDS) if rng.random() < 0.85 else rng.choice([0, 1, 3, 300, b"role", b"type", 1.5])
            out[key] = fuzz_value(rng, depth - 1)
        return out
    return rng.choice([frozenset(), {1, 2}, object(), SequenceBase(["user", "a"]), MappingBase(), FewerValues()])


def fuzz_message(rng):
    base = {"role": rng.choice(["user", "assistant", "tool"]), "content": fuzz_value(rng, 3)}
    for key in rng.sample(["refusal", "tool_calls", "reasoning", "tool_call_id", "metadata"], rng.randrange(3)):
        base[key] = fuzz_value(rng, 3)
    return base


def test_seeded_fuzz_of_nested_structures(velmora):
    rng = random.Random(20240611)
    seen = collections.Counter()
    for _ in range(3000):
        argument = rng.choice([
            lambda: fuzz_value(rng, 5),
            lambda: [fuzz_message(rng) for _ in range(rng.randrange(4))],
        ])()
        for name in ("prompt_id", "vector_response_id"):
            first = outcome(velmora, name, argument)
            assert outcome(velmora, name, argument) == first
            seen[first[0]] += 1
    # The generator reaches both the success and the failure paths.
    assert seen["id"] > 100 and seen["error"] > 100


# ---- objects changed while they are read ---------------------------------------------------

@pytest.mark.parametrize("change", list(CHANGED_WHILE_READ), ids=list(CHANGED_WHILE_READ))
def test_objects_changed_while_read_read_as_their_snapshot(velmora, change):
    assert velmora.prompt_id([CHANGED_WHILE_READ[change]()]) == velmora.prompt_id([PLAIN_MESSAGE])


def test_list_emptied_by_its_own_item_fails_at_the_next_fetch(velmora):
    outer = []
    outer.extend([user(RunsWhenRead(outer.clear, PART)), user("b")])
    assert outcome(velmora, "prompt_id", outer) == ("error", "IndexError: list index out of range")


class Refreshed(collections.abc.Mapping):
    """Caches its keys and values in lists that another thread refreshes in place."""

    __getitem__ = __iter__ = None

    def __init__(self):
        self.k, self.v = [], []
        self.refresh()

    def refresh(self):
        self.k[:] = [fresh("role"), fresh("content"), fresh("name")]
        self.v[:] = ["user", SequenceBase([PART, PART]), fresh("n" * 40)]

    def keys(self):
        return self.k

    def values(self):
        return self.v

    def __len__(self):
        return 3


def test_mapping_refreshed_from_another_thread(velmora):
    mappings = [Refreshed() for _ in range(4)]
    stop = threading.Event()

    def refresh():
        while not stop.is_set():
            for mapping in mappings:
                mapping.refresh()
                mapping.k.clear()
                mapping.refresh()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    thread = threading.Thread(target=refresh)
    thread.start()
    try:
        seen = set()
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            seen.add(outcome(velmora, "prompt_id", mappings)[0])
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)
    assert seen <= {"id", "error"} and seen


# ---- interrupts ------------------------------------------------------------------------------

# Raised by Python code run during a read, these reach the caller unchanged; every other
# exception becomes the reader's ValueError (see EXACT).
INTERRUPTS = [KeyboardInterrupt, SystemExit, MemoryError, GeneratorExit]


def raising_class_check(exc):
    class ClassCheckInterrupted:
        @property
        def __class__(self):
            raise exc("hostile")
    return ClassCheckInterrupted()


def raising_fields_lookup(exc):
    class FieldsInterrupted:
        @property
        def __dataclass_fields__(self):
            raise exc("hostile")
    return FieldsInterrupted()


INTERRUPT_PLACES = {
    "sequence item": lambda exc: ("prompt_id", [user(type("S", (SequenceBase,), {"__getitem__": raises(exc)})())]),
    "mapping keys()": lambda exc: ("prompt_id", [type("M", (MappingBase,), {"keys": raises(exc)})()]),
    "mapping values()": lambda exc: ("prompt_id", [{"role": "tool", "content": "c", "tool_call_id": "t",
                                                    "metadata": type("M", (MappingBase,), {"values": raises(exc)})()}]),
    "isinstance of a message": lambda exc: ("prompt_id", [raising_class_check(exc)]),
    "isinstance of content": lambda exc: ("vector_response_id", [raising_class_check(exc)]),
    "isinstance of a tool call": lambda exc: ("prompt_id", [{"role": "assistant",
                                                             "tool_calls": [raising_class_check(exc)]}]),
    "data-class fields lookup": lambda exc: ("prompt_id", [user(raising_fields_lookup(exc))]),
    "data-class fields of a record": lambda exc: ("prompt_id", [raising_fields_lookup(exc)]),
}


@pytest.mark.parametrize("place", list(INTERRUPT_PLACES), ids=list(INTERRUPT_PLACES))
@pytest.mark.parametrize("exc", INTERRUPTS, ids=[e.__name__ for e in INTERRUPTS])
def test_interrupts_reach_the_caller_unchanged(velmora, exc, place):
    name, argument = INTERRUPT_PLACES[place](exc)
    with pytest.raises(BaseException) as info:
        getattr(velmora, name)(argument)
    assert type(info.value) is exc and info.value.args == ("hostile",)
    assert outcome(velmora, "prompt_id", [user("a")]) == ("id", "2FbVhLC6SCR4XEaj81UvKd")


def test_sigint_during_a_long_read_is_a_keyboard_interrupt(velmora):
    deadline = time.monotonic() + 10

    class Slow(collections.abc.Sequence):
        def __len__(self):
            return 10 ** 6

        def __getitem__(self, i):
            if time.monotonic() > deadline:
                raise Boom("no interrupt arrived")
            time.sleep(0.001)
            return user("a")

    # A process started in the background ignores SIGINT: install the interpreter's handler.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            velmora.prompt_id(Slow())
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
