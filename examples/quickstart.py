"""A first look at the module: content-addressed identifiers, agents and swarms, functions whose
steps are expressions, coded checks, and streamed responses merged chunk by chunk."""
import json

import _velmora


def show(label, value):
    print(f"{label}: {json.dumps(value)}")


# Identifiers of prompts: inputs that normalise alike share one identifier.
prompt = [
    {"role": "user", "content": [{"type": "text", "text": "Name a prime."}]},
    {"role": "assistant", "content": "7"},
]
same = [
    {"role": "user", "content": "Name a prime."},
    {"role": "assistant", "content": [{"type": "text", "text": "7"}]},
]
print("prompt_id:", _velmora.prompt_id(prompt), "=", _velmora.prompt_id(same))
print("vector_response_id('7'):", _velmora.vector_response_id("7"))

# Agents and swarms: validated, normalised and given an id computed from their content.
agent = _velmora.validate_agent({"upstream": "openrouter", "model": "openai/gpt-4o-mini"})
show("agent", agent)
swarm = _velmora.validate_swarm({
    "agents": [{"upstream": "openrouter", "model": "openai/gpt-4o-mini", "count": 2},
               {"upstream": "mock", "output_mode": "instruction"}],
    "weights": [0.7, 0.3],
})
print("swarm:", swarm["id"], "members:", [(m["upstream"], m["count"]) for m in swarm["agents"]])

# A vector function: its output length and its input split are expressions over the input.
function = {
    "type": "vector.function",
    "description": "Rank the items.",
    "input_schema": {"type": "object", "properties": {"items": {"type": "array", "items": {"type": "string"}}}},
    "tasks": [],
    "output_length": {"$jmespath": "length(input.items)"},
    "input_split": {"$starlark": "[{'items': [item]} for item in input['items']]"},
    "input_merge": {"$special": "input_items_optional_context_merge"},
}
items = {"items": ["apple", "pear", "fig"]}
print("valid input:", _velmora.validate_function_input(function, items),
      "| invalid input:", _velmora.validate_function_input(function, {"items": [1]}))
print("output length:", _velmora.compile_function_output_length(function, items))
show("input split", _velmora.compile_function_input_split(function, items))

# Compiling a scalar function for one input: its tasks' expressions evaluated against the input.
rate = {
    "type": "alpha.scalar.leaf.function",
    "description": "Rates a question.",
    "input_schema": {"type": "object", "properties": {"q": {"type": "string"}}, "required": ["q"]},
    "tasks": [{
        "type": "vector.completion",
        "messages": {"$jmespath": "[{role: 'user', content: [{type: 'text', text: input.q}]}]"},
        "responses": [[{"type": "text", "text": "yes"}], [{"type": "text", "text": "no"}]],
    }],
}
scalar = {**rate, "type": "scalar.function", "tasks": [{**rate["tasks"][0], "output": {"$jmespath": "output.scores[0]"}}]}
show("compiled tasks", _velmora.compile_function_tasks(scalar, {"q": "Is 7 prime?"}))

# Coded checks over generated example inputs: None when the function passes, else a coded ValueError.
print("boolean schema fields:", _velmora.check_scalar_fields({"input_schema": {"type": "boolean"}}))
print("alpha leaf check:", _velmora.alpha_check_leaf_scalar_function(rate))

# Streams: seeded random chunks, merged into one, turned into a unary response and normalised
# for snapshots (identifiers, times and costs cleared, entries put in one order).
merged = _velmora.generate_agent_completion_chunk(1)
for seed in range(2, 6):
    merged = _velmora.agent_completion_chunk_merged(merged, _velmora.generate_agent_completion_chunk(seed))
unary = _velmora.agent_completion_chunk_to_unary(merged)
print("unary agent completion:", unary["object"], "with", len(unary["messages"]), "messages")
snapshot = _velmora.normalize_agent_completion_for_tests(unary)
print("normalised:", snapshot["id"] == "", snapshot["created"], snapshot["usage"]["cost"])

# Bad input is a ValueError carrying the reader's or the check's text; bad binding a TypeError.
for call in (
    lambda: _velmora.prompt_id([{"role": "robot", "content": "hi"}]),
    lambda: _velmora.validate_swarm({"agents": [agent], "weights": [0.5, 0.5]}),
    lambda: _velmora.check_scalar_fields({"input_schema": {"type": "string", "enum": ["only"]}}),
    lambda: _velmora.alpha_check_leaf_scalar_function({**rate, "description": " "}),
    lambda: _velmora.prompt_id(),
):
    try:
        call()
    except (ValueError, TypeError) as error:
        print(f"{type(error).__name__}: {error}")

print(f"\n{len(_velmora.__all__)} functions:", ", ".join(_velmora.__all__[:4]), "...")
