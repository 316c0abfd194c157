"""validate_agent end to end: the shapes an agent is read from, the normal form it comes back
in, every check with its exact text, and identifiers recomputed here from canonical texts."""

import collections
import json
import math

import pytest

from identifiers import ALPHABET, text_identifier as identifier
from strict import assert_strict_equal

NO_MATCH = "data did not match any variant of untagged enum AgentBase"


def mock(**fields):
    return {"upstream": "mock", "output_mode": "instruction", **fields}


def openrouter(**fields):
    return {"upstream": "openrouter", "model": "m", **fields}


def claude(**fields):
    return {"upstream": "claude_agent_sdk", "model": "m", "output_mode": "instruction", **fields}


def codex(**fields):
    return {"upstream": "codex_sdk", "model": "m", "output_mode": "instruction", **fields}


def script(**fields):
    return {"upstream": "script", "output_mode": "instruction", "type": "python", "python": "p", **fields}


def lab(image=None, **fields):
    return {"image": image or {"containerfile": "FROM x"}, **fields}


def ref(registry="docker.io", name="team/app", **kind):
    return {"registry": registry, "name": name, **(kind or {"tag": "latest"})}


def plugin(owner="o", name="n", version="v1", **fields):
    return {"owner": owner, "name": name, "version": version, **fields}


def text(t):
    return {"type": "text", "text": t}


HEX64 = "0123456789abcdef" * 4


# ---- reading -----------------------------------------------------------------------------

@pytest.mark.parametrize("agent, first_keys", [
    ({0: "openrouter", 1: "m"}, ["id", "upstream", "model", "output_mode"]),
    ({"description": "d", "upstream": "mock", "output_mode": "json_schema"}, ["description", "id", "upstream"]),
    ({b"description": "d", "upstream": "mock", "output_mode": "json_schema"}, ["description", "id", "upstream"]),
    ({"description": 5, "upstream": "mock", "output_mode": "tool_call"}, ["id", "upstream", "output_mode"]),
    ({"id": object, "upstream": "mock", "output_mode": "tool_call"}, None),
    (mock(id={"anything": [1]}), ["id", "upstream", "output_mode"]),
    (["mock", "instruction", None, None, None, None, None], ["id", "upstream", "output_mode"]),
    (collections.OrderedDict(upstream="codex_sdk", model="m", output_mode={"instruction": None}), ["id", "upstream"]),
    (mock(upstream={"mock": None}), ["id", "upstream", "output_mode"]),
])
def test_accepted_shapes(velmora, agent, first_keys):
    if first_keys is None:  # a key of any value beside the base is copied first
        with pytest.raises(ValueError, match="^unsupported type type$"):
            velmora.validate_agent(agent)
        return
    assert list(velmora.validate_agent(agent))[:len(first_keys)] == first_keys


@pytest.mark.parametrize("agent, message", [
    ({"description": "d"}, NO_MATCH),
    ({"upstream": "claude_agent_sdk", "model": "m", "output_mode": "json_schema"}, NO_MATCH),
    ({"upstream": "unknown", "model": "m", "output_mode": "instruction"}, NO_MATCH),
    # Read by reference inside the union, a one-key name form takes no empty map as payload.
    (mock(upstream={"mock": {}}), NO_MATCH),
    (openrouter(top_k=-1), NO_MATCH),
    (mock(plugins=None), NO_MATCH),
    ("mock", NO_MATCH),
    (None, NO_MATCH),
    ([], NO_MATCH),
    (mock(x=object()), "unsupported type object"),
    (2**70, "invalid type: integer `1180591620717411303424` as u128, expected any value"),
    (mock(calls=[{"content": "c", "tool_calls": [{"name": "f", "arguments": 2**200}]}]),
     "OverflowError: int too big to convert"),
])
def test_rejected_shapes(velmora, agent, message):
    with pytest.raises(ValueError) as info:
        velmora.validate_agent(agent)
    assert str(info.value) == message


def test_deep_nesting_is_a_value_error(velmora):
    deep = "x"
    for _ in range(10_000):
        deep = {"k": deep}
    with pytest.raises(ValueError, match="^recursion limit exceeded$"):
        velmora.validate_agent(mock(plugins=[plugin(arguments={"a": deep})]))
    cycle = []
    cycle.append(cycle)
    with pytest.raises(ValueError, match="^recursion limit exceeded$"):
        velmora.validate_agent(mock(calls=cycle))


# ---- normal form -------------------------------------------------------------------------

def without_id(result):
    return {k: v for k, v in result.items() if k != "id"}


@pytest.mark.parametrize("agent, expected", [
    # openrouter: defaults dropped, lists in canonical order
    (openrouter(stop=["a", "a"]), openrouter(output_mode="instruction", stop=["a"])),
    (openrouter(stop=["a"]), openrouter(output_mode="instruction", stop="a")),
    (openrouter(stop=[], temperature=1, top_p=1.0, min_p=-0.0, top_k=0, verbosity="medium", top_logprobs=1,
                synthetic_reasoning=False, frequency_penalty=0, presence_penalty=0, repetition_penalty=1, top_a=0,
                max_tokens=0, max_completion_tokens=0, prefix_messages=[], suffix_messages=[],
                mcp_servers=[], laboratories=[], plugins=[], logit_bias={}, provider={"allow_fallbacks": True},
                reasoning={"summary_verbosity": "auto", "max_tokens": 0}),
     openrouter(output_mode="instruction")),
    (openrouter(logit_bias={"5": 0}), openrouter(output_mode="instruction", logit_bias={})),
    (openrouter(logit_bias={"9": 1, "10": 2, "0": 0}), openrouter(output_mode="instruction", logit_bias={"10": 2, "9": 1})),
    (openrouter(provider={"order": ["b", "a", "b"], "only": ["b", "a", "b"], "ignore": [],
                          "quantizations": ["fp8", "int4", "fp8"], "require_parameters": False}),
     openrouter(output_mode="instruction", provider={"order": ["b", "a"], "only": ["a", "b"],
                                                     "quantizations": ["int4", "fp8"]})),
    (openrouter(reasoning={"effort": "none"}), openrouter(output_mode="instruction",
                                                           reasoning={"enabled": True, "effort": "none"})),
    (openrouter(reasoning={"enabled": False}), openrouter(output_mode="instruction", reasoning={"enabled": False})),
    (openrouter(prefix_messages=[{"role": "user", "content": "a"}, {"role": "user", "content": [text("b")]}]),
     openrouter(output_mode="instruction", prefix_messages=[{"role": "user", "content": "ab"}])),
    # claude_agent_sdk and codex_sdk
    (claude(thinking=True, effort="medium", system_prompt="", prefix_content="", suffix_content=[text("")]), claude()),
    (claude(thinking=False, effort="max", prefix_content=[text("a"), text("b")]),
     claude(thinking=False, effort="max", prefix_content="ab")),
    (codex(effort="medium", web_search_enabled=False), codex()),
    (codex(effort="minimal", web_search_enabled=True), codex(effort="minimal", web_search_enabled=True)),
    # mock and script
    (mock(error=True, error_probability=0, top_logprobs=1, calls=[]), mock(calls=[])),
    (mock(error=True, top_logprobs=2, calls=[{"content": "c", "tool_calls": []}]),
     mock(top_logprobs=2, error=True, calls=[{"content": "c"}])),
    (script(python="  ", mcp_servers=None), script(python="  ")),
    # attachments
    (mock(mcp_servers=[{"url": "b"}, {"url": "a", "authorization": True}, {"url": "a"}]),
     mock(mcp_servers=[{"url": "a", "authorization": False}, {"url": "a", "authorization": True},
                       {"url": "b", "authorization": False}])),
    (mock(laboratories=[lab(ref(), cwd="/w"), lab(env=[["B", "2"], ["A", "9"], ["A", "1"]], cwd="/"), lab(env=[])]),
     mock(laboratories=[lab(), lab(env=[("A", "1"), ("A", "9"), ("B", "2")]), lab(ref(), cwd="/w")])),
    (mock(plugins=[plugin("ACME", "ΣOΣ", "vX", arguments={"b": "", "a": {"d": 1, "c": [{"y": "", "x": 2}]}}),
                   plugin("acme", "tool", "v1", arguments={"z": 1}), plugin("Acme", "Tool", "v0", arguments={})]),
     mock(plugins=[plugin("acme", "tool", "v0"), plugin("acme", "tool", "v1", arguments={"z": 1}),
                   plugin("acme", "σoς", "vX", arguments={"a": {"c": [{"x": 2, "y": ""}], "d": 1}, "b": None})])),
])
def test_normal_form(velmora, agent, expected):
    assert_strict_equal(without_id(velmora.validate_agent(agent)), expected)


# ---- checks ------------------------------------------------------------------------------

CHECKS = [
    # openrouter, in check order
    (openrouter(model="", temperature=5), "`model` string cannot be empty"),
    (openrouter(synthetic_reasoning=True), "`synthetic_reasoning` cannot be true when `output_mode` is \"instruction\""),
    (openrouter(top_logprobs=21), "`top_logprobs` must be at most 20"),
    (openrouter(temperature=5, laboratories=[lab({"containerfile": ""})]),
     "`laboratories` image: containerfile must not be empty"),
    (openrouter(frequency_penalty=math.nan), "`frequency_penalty` must be a finite number"),
    (openrouter(frequency_penalty=-2.5), "`frequency_penalty` must be between -2 and 2"),
    (openrouter(logit_bias={"": 1}), "`logit_bias` keys cannot be empty"),
    (openrouter(logit_bias={"1a": 1, "01": 1}), "`logit_bias` keys cannot have leading zeros"),
    (openrouter(logit_bias={"\u0663": 1}), "`logit_bias` keys must be stringified token IDs"),
    (openrouter(logit_bias={"0": 100, "5": -101}), "`logit_bias` values must be between -100 and 100"),
    (openrouter(max_completion_tokens=2**31), "`max_completion_tokens` must be between 0 and 2147483647"),
    (openrouter(presence_penalty=math.inf), "`presence_penalty` must be a finite number"),
    (openrouter(stop=""), "`stop` string cannot be empty"),
    (openrouter(stop=[""]), "`stop` string cannot be empty"),
    (openrouter(stop=["", "a"]), "`stop` strings cannot be empty"),
    (openrouter(temperature=2.0000001), "`temperature` must be between 0 and 2"),
    (openrouter(top_p=-0.5), "`top_p` must be between 0 and 1"),
    (openrouter(max_tokens=2**64 - 1), "`max_tokens` must be between 0 and 2147483647"),
    (openrouter(min_p=1.5), "`min_p` must be between 0 and 1"),
    (openrouter(provider={"order": ["x", ""], "only": [""]}), "`provider.order` strings cannot be empty"),
    (openrouter(provider={"only": ["", "a"]}), "`provider.only` strings cannot be empty"),
    (openrouter(provider={"ignore": [""]}), "`provider.ignore` strings cannot be empty"),
    (openrouter(reasoning={"max_tokens": 2**31, "enabled": False}), "`reasoning.max_tokens` must be at most 2147483647"),
    (openrouter(reasoning={"enabled": False, "max_tokens": 100}),
     "`reasoning.enabled` cannot be false if `reasoning.max_tokens` is set"),
    (openrouter(reasoning={"enabled": False, "effort": "low", "summary_verbosity": "concise"}),
     "`reasoning.enabled` cannot be false if `reasoning.effort` is set"),
    (openrouter(reasoning={"enabled": False, "summary_verbosity": "concise"}),
     "`reasoning.enabled` cannot be false if `reasoning.summary_verbosity` is set"),
    (openrouter(repetition_penalty=2.5), "`repetition_penalty` must be between 0 and 2"),
    (openrouter(top_a=math.nan), "`top_a` must be a finite number"),
    (openrouter(top_k=2**31), "`top_k` must be between 0 and 2147483647"),
    (openrouter(system_prompt={"role": "developer", "content": ""}), "system_prompt.content must not be empty"),
    # claude_agent_sdk and codex_sdk
    (claude(model="", prefix_content=[{"type": "file", "file": {}}]), "`model` string cannot be empty"),
    (claude(prefix_content=[text("a"), text("b"), {"type": "input_video", "video_url": {"url": "u"}}],
            mcp_servers=[{"url": "u"}, {"url": "u"}]),
     "`prefix_content`: part[1] has unsupported media type `input_video`; only text and image parts are allowed"),
    (codex(prefix_content=[text("a"), {"type": "image_url", "image_url": {"url": "u"}}],
           suffix_content=[{"type": "input_audio", "input_audio": {"data": "d", "format": "wav"}}]),
     "`suffix_content`: part[0] has unsupported media type `input_audio`; only text and image parts are allowed"),
    (codex(suffix_content=[{"type": "video_url", "video_url": {"url": "u"}}]),
     "`suffix_content`: part[0] has unsupported media type `video_url`; only text and image parts are allowed"),
    # mock and script
    (mock(top_logprobs=21, mcp_servers=[{"url": "u"}, {"url": "u"}]), "`top_logprobs` must be at most 20"),
    (mock(error=True, error_probability=101), "`error_probability` must be at most 100"),
    (mock(error=False, error_probability=50), "`error_probability` requires `error` to be true"),
    (mock(error_probability=50, plugins=[plugin(version="")]), "`version` cannot be empty"),
    (script(python=""), "`python` must not be empty"),
    # MCP servers and plugins
    (mock(mcp_servers=[{"url": "u"}, {"url": "v"}, {"url": "u", "authorization": False}]),
     "`mcp_servers` contains duplicate entry: \"u\""),
    (mock(mcp_servers=[{"url": "w"}, {"url": "v", "authorization": True}, {"url": "v"}, {"url": "w"},
                       {"url": "v", "authorization": True}]),
     "`mcp_servers` contains duplicate entry: \"v\""),
    (mock(mcp_servers=[{"url": "u"}, {"url": "u", "authorization": True}]), None),
    (mock(plugins=[plugin(owner="", name="")]), "`owner` cannot be empty"),
    (mock(plugins=[plugin(name="")]), "`name` cannot be empty"),
    (mock(plugins=[plugin(version="V1.2.3")]),
     "`version` \"V1.2.3\" must start with 'v' \u2014 it is the plugin repo's git tag, Go-modules style (v1.2.3)"),
    (mock(plugins=[plugin(version=" v1\"\\\t\x01")]),
     "`version` \" v1\\\"\\\\\\t\\u{1}\" must start with 'v' \u2014 it is the plugin repo's git tag, Go-modules style "
     "(v1.2.3)"),
    (mock(plugins=[plugin(arguments={"": None})]), "`arguments` key cannot be empty"),
    (mock(plugins=[plugin("A"), plugin("a", arguments={"x": 1}), plugin(version="")]), "`version` cannot be empty"),
    (mock(plugins=[plugin("Own", "Nam"), plugin("own", "nam", arguments={"x": 1})]),
     "`plugins` contains duplicate entry: \"own/nam@v1\""),
    (mock(plugins=[plugin("z"), plugin("b"), plugin("c"), plugin("c", version="v2"), plugin("c"), plugin("b")]),
     "`plugins` contains duplicate entry: \"b/n@v1\""),
    # laboratories: images
    (mock(laboratories=[lab({"containerfile": " \n\t"})]), "`laboratories` image: containerfile must not be empty"),
    (mock(laboratories=[lab({"containerfile": "F" * 16384})]), None),
    (mock(laboratories=[lab({"containerfile": " " + "F" * 16384})]),
     "`laboratories` image: containerfile is 16385 bytes; max 16384 (it rides the container label on podman's argv)"),
    (mock(laboratories=[lab({"containerfile": "é" * 8193})]),
     "`laboratories` image: containerfile is 16386 bytes; max 16384 (it rides the container label on podman's argv)"),
    (mock(laboratories=[lab(ref("myhost"))]),
     "`laboratories` image: registry 'myhost' is not a fully-qualified image host \u2014 expected a domain "
     "(e.g. docker.io), a host:port, or localhost"),
    (mock(laboratories=[lab(ref("A.b"))]),
     "`laboratories` image: registry 'A.b': host must be lowercase alphanumerics with interior '.', '_' or '-'"),
    (mock(laboratories=[lab(ref("a..b"))]),
     "`laboratories` image: registry 'a..b': host must be lowercase alphanumerics with interior '.', '_' or '-'"),
    (mock(laboratories=[lab(ref(":5000"))]),
     "`laboratories` image: registry ':5000': host must be lowercase alphanumerics with interior '.', '_' or '-'"),
    (mock(laboratories=[lab(ref("a.b:"))]), "`laboratories` image: registry 'a.b:': port must be digits after ':'"),
    (mock(laboratories=[lab(ref("Bad:x"))]), "`laboratories` image: registry 'Bad:x': port must be digits after ':'"),
    (mock(laboratories=[lab(ref("a:1:2"))]), "`laboratories` image: registry 'a:1:2': port must be digits after ':'"),
    (mock(laboratories=[lab(ref("localhost")), lab(ref("localhost:5000")), lab(ref("myhost:5000")),
                        lab(ref("a_b.c")), lab(ref(name="a.b-c_d/x"))]), None),
    (mock(laboratories=[lab(ref(name=""))]), "`laboratories` image: name must not be empty"),
    (mock(laboratories=[lab(ref(name="a//b"))]),
     "`laboratories` image: name 'a//b': component '' must be lowercase alphanumerics with interior '.', '_' or '-'"),
    (mock(laboratories=[lab(ref(name="Foo/bar"))]),
     "`laboratories` image: name 'Foo/bar': component 'Foo' must be lowercase alphanumerics with interior '.', '_' "
     "or '-'"),
    (mock(laboratories=[lab(ref(name="a/"))]),
     "`laboratories` image: name 'a/': component '' must be lowercase alphanumerics with interior '.', '_' or '-'"),
    (mock(laboratories=[lab(ref(tag="_x")), lab(ref(tag="v1.0-rc_1")), lab(ref(tag="t" * 128))]), None),
    (mock(laboratories=[lab(ref(tag=".x"))]),
     "`laboratories` image: tag '.x': expected [A-Za-z0-9_][A-Za-z0-9._-]{0,127}"),
    (mock(laboratories=[lab(ref(tag="t" * 129))]),
     f"`laboratories` image: tag '{'t' * 129}': expected [A-Za-z0-9_][A-Za-z0-9._-]{{0,127}}"),
    (mock(laboratories=[lab(ref(digest="sha256:" + HEX64.upper()))]), None),
    (mock(laboratories=[lab(ref(digest="sha256:" + HEX64[1:]))]),
     f"`laboratories` image: digest 'sha256:{HEX64[1:]}': expected '<algorithm>:<64 hex>' (e.g. sha256:\u2026)"),
    (mock(laboratories=[lab(ref(digest="SHA256:" + HEX64))]),
     f"`laboratories` image: digest 'SHA256:{HEX64}': expected '<algorithm>:<64 hex>' (e.g. sha256:\u2026)"),
    (mock(laboratories=[lab(ref(digest="a+b:" + HEX64))]),
     f"`laboratories` image: digest 'a+b:{HEX64}': expected '<algorithm>:<64 hex>' (e.g. sha256:\u2026)"),
    # laboratories: environment names, then duplicates
    (mock(laboratories=[lab(env=[["A", "1"], ["BRINDLEWAKE_AGENT_ID", "x"]])]),
     "`laboratories` env \"BRINDLEWAKE_AGENT_ID\" is reserved \u2014 the laboratory host stamps the agent-identity "
     "environment authoritatively"),
    (mock(laboratories=[lab(env=[["brindlewake_agent_id", "x"], ["BRINDLEWAKE_AGENT_IDS", "x"]])]), None),
    (mock(laboratories=[lab(env=[["", "x"]])]),
     "`laboratories` env \"\" is not a valid variable name \u2014 it must be non-empty and hold no '=' or NUL"),
    (mock(laboratories=[lab(env=[["BRINDLEWAKE_AGENT_ID=x", "secret"]])]),
     "`laboratories` env \"BRINDLEWAKE_AGENT_ID=x\" is not a valid variable name \u2014 it must be non-empty and hold "
     "no '=' or NUL"),
    (mock(laboratories=[lab(env=[["A\0B", "secret"]])]),
     "`laboratories` env \"A\\0B\" is not a valid variable name \u2014 it must be non-empty and hold no '=' or NUL"),
    (mock(laboratories=[lab({"containerfile": ""}, env=[["BRINDLEWAKE_RESPONSE_ID", "x"]])]),
     "`laboratories` image: containerfile must not be empty"),
    (mock(laboratories=[lab(env=[["BRINDLEWAKE_PLUGIN_NAME", "x"]]), lab(ref("x"))]),
     "`laboratories` env \"BRINDLEWAKE_PLUGIN_NAME\" is reserved \u2014 the laboratory host stamps the agent-identity "
     "environment authoritatively"),
    (mock(laboratories=[lab(cwd="/w"), lab(ref("x")), lab(cwd="/w")]), "`laboratories` image: registry 'x' is not a "
     "fully-qualified image host \u2014 expected a domain (e.g. docker.io), a host:port, or localhost"),
    (mock(laboratories=[lab(cwd="/w"), lab(), lab(cwd="/w")]), "`laboratories` contains duplicate entries"),
    (mock(laboratories=[lab(env=[["A", "1"]]), lab(ref(tag="t")), lab(ref(tag="t"), cwd="/w"), lab(ref(tag="t"))]),
     "`laboratories` contains duplicate entries"),
    (mock(laboratories=[lab(ref(tag="a")), lab(ref(tag="b")), lab(env=[["A", "1"]]), lab(env=[["A", "2"]]), lab(),
                        lab(env=[["A", "1"]], cwd="/x")]), None),
]


@pytest.mark.parametrize("agent, message", CHECKS)
def test_checks(velmora, agent, message):
    if message is None:
        assert len(velmora.validate_agent(agent)["id"]) == 22
        return
    with pytest.raises(ValueError) as info:
        velmora.validate_agent(agent)
    assert str(info.value) == message
    # A remote base fails with the text of its inline part.
    with pytest.raises(ValueError) as remote:
        velmora.validate_agent({"description": "d", **agent})
    assert str(remote.value) == message


def test_environment_values_stay_out_of_messages(velmora):
    for env in ([["", "s3cret"]], [["A=B", "s3cret"]], [["BRINDLEWAKE_AGENT_ID", "s3cret"]]):
        with pytest.raises(ValueError) as info:
            velmora.validate_agent(mock(laboratories=[lab(env=env)]))
        assert "s3cret" not in str(info.value)


# ---- identifiers -------------------------------------------------------------------------

@pytest.mark.parametrize("agent, canonical", [
    (openrouter(temperature=1.0, top_p=0.5, stop=["b", "a", "b"], logit_bias={"50": 0, "7": -5, "10": 3}),
     '{"upstream":"openrouter","model":"m","output_mode":"instruction","logit_bias":{"10":3,"7":-5},'
     '"stop":["a","b"],"top_p":0.5}'),
    (openrouter(output_mode="json_schema", synthetic_reasoning=True, top_logprobs=5,
                mcp_servers=[{"url": "b", "authorization": False}, {"url": "a", "authorization": True}],
                plugins=[plugin("O", "N", "v1")], provider={"allow_fallbacks": False, "order": ["x", "y", "x"],
                                                            "quantizations": ["fp8", "int4"]},
                reasoning={"effort": "high"}, verbosity="high"),
     '{"upstream":"openrouter","model":"m","output_mode":"json_schema","synthetic_reasoning":true,"top_logprobs":5,'
     '"mcp_servers":[{"url":"a","authorization":true},{"url":"b","authorization":false}],'
     '"plugins":[{"owner":"o","name":"n","version":"v1"}],"provider":{"allow_fallbacks":false,"order":["x","y"],'
     '"quantizations":["int4","fp8"]},"reasoning":{"enabled":true,"effort":"high"},"verbosity":"high"}'),
    (openrouter(logit_bias={"5": 0}, temperature=0.7, top_a=1e-7, context_compression="middle-out",
                system_prompt=["developer", "be \"brief\"\n"], prefix_messages=[{"role": "user", "content": "q"}]),
     '{"upstream":"openrouter","model":"m","output_mode":"instruction","system_prompt":{"role":"developer",'
     '"content":"be \\"brief\\"\\n"},"prefix_messages":[{"role":"user","content":"q"}],"logit_bias":{},'
     '"temperature":0.7,"top_a":1e-7,"context_compression":"middle-out"}'),
    (claude(thinking=False, effort="max", system_prompt="s", suffix_content=[text("a"), {"type": "image_url",
                                                                                         "image_url": {"url": "u"}}]),
     '{"upstream":"claude_agent_sdk","model":"m","output_mode":"instruction","thinking":false,"effort":"max",'
     '"system_prompt":"s","suffix_content":[{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"u"}}]}'),
    (codex(effort="high", prefix_content="p"),
     '{"upstream":"codex_sdk","model":"m","output_mode":"instruction","effort":"high","prefix_content":"p"}'),
    (mock(output_mode="tool_call", error=True, error_probability=7, calls=[], plugins=[plugin(arguments={"k": [1, 2.5]})]),
     '{"upstream":"mock","output_mode":"tool_call","error":true,"error_probability":7,'
     '"plugins":[{"owner":"o","name":"n","version":"v1","arguments":{"k":[1,2.5]}}],"calls":[]}'),
    (mock(calls=[{"content": "c", "tool_calls": [{"name": "f", "arguments": "{}"}]}, {"content": "d"}]),
     '{"upstream":"mock","output_mode":"instruction","calls":[{"tool_calls":[{"name":"f","arguments":"{}"}],'
     '"content":"c"},{"content":"d"}]}'),
    (script(laboratories=[lab(ref(digest="sha256:" + HEX64), env=[["B", "1"], ["A", "2"]], cwd="/w"), lab()]),
     '{"upstream":"script","output_mode":"instruction","type":"python","python":"p","laboratories":['
     '{"image":{"containerfile":"FROM x"}},{"image":{"registry":"docker.io","name":"team/app","digest":"sha256:'
     + HEX64 + '"},"env":[["A","2"],["B","1"]],"cwd":"/w"}]}'),
])
def test_identifier_is_the_hash_of_the_canonical_text(velmora, agent, canonical):
    json.loads(canonical)  # the pinned text is itself valid JSON
    assert velmora.validate_agent(agent)["id"] == identifier(canonical)


@pytest.mark.parametrize("group", [
    [openrouter(), openrouter(temperature=1, synthetic_reasoning=False), dict(reversed(openrouter().items())),
     {"description": "d", **openrouter()}, {"model": "m", "upstream": {"openrouter": None}, "id": "ignored"},
     ["openrouter", "m", "instruction"] + [None] * 7 + [[]] + [None] * 16],
    [openrouter(stop=["b", "a"]), openrouter(stop=["a", "b", "a"])],
    [mock(error=True, error_probability=0), mock(), mock(top_logprobs=1, mcp_servers=[], laboratories=[])],
    [mock(mcp_servers=[{"url": "b"}, {"url": "a"}]), mock(mcp_servers=[{"url": "a"}, {"url": "b", "authorization": False}])],
    [mock(plugins=[plugin("A", "B"), plugin("c", "d")]), mock(plugins=[plugin("c", "D"), plugin("a", "b")])],
])
def test_agents_that_normalise_alike_share_an_identifier(velmora, group):
    ids = {velmora.validate_agent(agent)["id"] for agent in group}
    assert len(ids) == 1 and set(next(iter(ids))) <= set(ALPHABET)


@pytest.mark.parametrize("a, b", [
    (openrouter(stop=["a"]), openrouter(stop=["a", "a"])),
    (openrouter(logit_bias={"5": 0}), openrouter()),
    (mock(calls=[]), mock()),
    (mock(plugins=[plugin()]), mock(plugins=[plugin(arguments={"k": None})])),
    (openrouter(output_mode="tool_call"), openrouter(output_mode="json_schema")),
])
def test_a_meaningful_difference_changes_the_identifier(velmora, a, b):
    assert velmora.validate_agent(a)["id"] != velmora.validate_agent(b)["id"]


# ---- the returned dict -------------------------------------------------------------------

FULL_OPENROUTER = openrouter(
    output_mode="json_schema", synthetic_reasoning=True, top_logprobs=3,
    system_prompt={"role": "system", "content": "s"}, prefix_messages=[{"role": "user", "content": "a"}],
    suffix_messages=[{"role": "assistant", "content": "b"}], mcp_servers=[{"url": "u"}],
    laboratories=[lab(ref(), env=[["A", "1"]], cwd="/w")], plugins=[plugin(arguments={"k": 1})],
    frequency_penalty=0.5, logit_bias={"1": 2}, max_completion_tokens=10, presence_penalty=-0.5, stop=["x", "y"],
    temperature=0.5, top_p=0.9, max_tokens=20, min_p=0.1, provider={"allow_fallbacks": False, "order": ["p"]},
    reasoning={"max_tokens": 5, "summary_verbosity": "concise"}, repetition_penalty=1.5, top_a=0.2, top_k=40,
    verbosity="low", context_compression="middle-out")


def test_key_orders_and_value_kinds(velmora):
    result = velmora.validate_agent(dict(reversed(FULL_OPENROUTER.items())))
    assert list(result) == ["id", "upstream", "model", "output_mode", "synthetic_reasoning", "top_logprobs",
                            "system_prompt", "prefix_messages", "suffix_messages", "mcp_servers", "laboratories",
                            "plugins", "frequency_penalty", "logit_bias", "max_completion_tokens", "presence_penalty",
                            "stop", "temperature", "top_p", "max_tokens", "min_p", "provider", "reasoning",
                            "repetition_penalty", "top_a", "top_k", "verbosity", "context_compression"]
    assert_strict_equal(result["laboratories"], [{"image": ref(), "env": [("A", "1")], "cwd": "/w"}])
    assert_strict_equal(result["reasoning"], {"enabled": True, "max_tokens": 5, "summary_verbosity": "concise"})
    assert_strict_equal(result["mcp_servers"], [{"url": "u", "authorization": False}])
    remote = velmora.validate_agent({"description": "d", **script(plugins=[plugin()])})
    assert list(remote) == ["description", "id", "upstream", "output_mode", "type", "python", "plugins"]


@pytest.mark.parametrize("agent", [
    FULL_OPENROUTER, {"description": "d", **FULL_OPENROUTER},
    claude(thinking=False, effort="low", system_prompt="s", prefix_content=[text("a"), {"type": "image_url",
                                                                                        "image_url": {"url": "u"}}]),
    codex(effort="low", web_search_enabled=True, suffix_content="s", mcp_servers=[{"url": "u", "authorization": True}]),
    mock(output_mode="tool_call", top_logprobs=5, error=True, error_probability=50,
         calls=[{"content": "c", "tool_calls": [{"name": "f", "arguments": "{}"}]}]),
    {"description": "", **script(laboratories=[lab(ref(digest="sha256:" + HEX64))])},
])
def test_result_reads_back_to_itself(velmora, agent):
    result = velmora.validate_agent(agent)
    assert_strict_equal(velmora.validate_agent(result), result)
    assert_strict_equal(velmora.validate_agent(json.loads(json.dumps(result))), result)


def test_arguments_are_not_modified(velmora):
    agent = mock(plugins=[plugin("B", arguments={"b": "", "a": 1}), plugin("A")], mcp_servers=[{"url": "b"}, {"url": "a"}])
    before = json.dumps(agent)
    velmora.validate_agent(agent)
    assert json.dumps(agent) == before
