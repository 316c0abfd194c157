import dataclasses

import pytest

NAMES = [
    "validate_agent", "validate_swarm", "prompt_id", "vector_response_id", "validate_function_input",
    "compile_function_tasks", "compile_function_output_length", "compile_function_input_split",
    "compile_function_input_merge", "check_vector_fields", "check_scalar_fields",
    "alpha_check_leaf_scalar_function", "alpha_check_branch_scalar_function",
    "alpha_check_leaf_vector_function", "alpha_check_branch_vector_function",
    "agent_completion_chunk_merged", "vector_completion_chunk_merged",
    "function_execution_chunk_merged", "function_profile_computation_chunk_merged",
    "agent_completion_chunk_normalized", "vector_completion_chunk_normalized",
    "function_execution_chunk_normalized", "function_profile_computation_chunk_normalized",
    "agent_completion_chunk_to_unary", "vector_completion_chunk_to_unary",
    "function_execution_chunk_to_unary", "function_profile_computation_chunk_to_unary",
    "normalize_agent_completion_for_tests", "normalize_vector_completion_for_tests",
    "normalize_function_execution_for_tests", "normalize_function_profile_computation_for_tests",
    "generate_agent_completion_chunk", "generate_vector_completion_chunk",
    "generate_function_execution_chunk", "generate_function_profile_computation_chunk",
]

SIGNATURES = {
    "validate_agent": "(agent)",
    "validate_swarm": "(swarm, remote_agents=None)",
    "prompt_id": "(prompt)",
    "compile_function_tasks": "(function, input)",
    "alpha_check_branch_vector_function": "(function, children)",
    "function_profile_computation_chunk_merged": "(a, b)",
    "normalize_vector_completion_for_tests": "(a)",
    "generate_function_execution_chunk": "(seed=None)",
}

DOCS = {
    "validate_swarm": "Validates an Swarm configuration and computes its content-addressed ID.\n\n"
                      "Returns the validated Swarm as a Python dict with its computed `id` field.",
    "compile_function_tasks": "Compiles a Function's task expressions for a given input.\n\nReturns a list "
                              "where each element is None (skipped), {\"One\": task}, or {\"Many\": [tasks]}.",
    "check_vector_fields": "Validates vector function fields (output_length, input_split, input_merge).",
    "function_execution_chunk_to_unary":
        "Converts an accumulated FunctionExecutionChunk to a FunctionExecution (unary).",
    "generate_vector_completion_chunk":
        "Generates a random VectorCompletionChunk. Optional seed for reproducibility.",
}


def test_all_lists_the_functions_in_order(velmora):
    assert velmora.__all__ == NAMES
    assert velmora.__doc__ == ""


@pytest.mark.parametrize("name", NAMES)
def test_function_identity(velmora, name):
    f = getattr(velmora, name)
    assert f.__name__ == name
    assert f.__module__ == velmora.__name__
    assert f.__self__ is velmora


@pytest.mark.parametrize("name,signature", SIGNATURES.items())
def test_text_signatures(velmora, name, signature):
    assert getattr(velmora, name).__text_signature__ == signature


@pytest.mark.parametrize("name,doc", DOCS.items())
def test_docstrings(velmora, name, doc):
    assert getattr(velmora, name).__doc__ == doc


BINDING_ERRORS = [
    ("prompt_id", (), {}, "prompt_id() missing 1 required positional argument: 'prompt'"),
    ("compile_function_tasks", (), {},
     "compile_function_tasks() missing 2 required positional arguments: 'function' and 'input'"),
    ("compile_function_tasks", (1,), {}, "compile_function_tasks() missing 1 required positional argument: 'input'"),
    ("compile_function_tasks", (), {"input": 1},
     "compile_function_tasks() missing 1 required positional argument: 'function'"),
    ("prompt_id", (1, 2), {}, "prompt_id() takes 1 positional arguments but 2 were given"),
    ("validate_swarm", (1, 2, 3), {}, "validate_swarm() takes from 1 to 2 positional arguments but 3 were given"),
    ("generate_agent_completion_chunk", (1, 2), {},
     "generate_agent_completion_chunk() takes from 0 to 1 positional arguments but 2 were given"),
    # Too many positionals is reported before any keyword is looked at.
    ("prompt_id", (1, 2), {"bogus": 1}, "prompt_id() takes 1 positional arguments but 2 were given"),
    ("prompt_id", (), {"messages": 1}, "prompt_id() got an unexpected keyword argument 'messages'"),
    ("prompt_id", (), {"Prompt": 1}, "prompt_id() got an unexpected keyword argument 'Prompt'"),
    ("compile_function_tasks", (1,), {"input": 2, "function": 3},
     "compile_function_tasks() got multiple values for argument 'function'"),
    ("alpha_check_branch_scalar_function", (1,), {},
     "alpha_check_branch_scalar_function() missing 1 required positional argument: 'children'"),
]


@pytest.mark.parametrize("name,args,kwargs,message", BINDING_ERRORS)
def test_binding_errors(velmora, name, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        getattr(velmora, name)(*args, **kwargs)
    assert type(info.value) is TypeError
    assert info.value.args == (message,)


def test_seed_that_is_not_an_integer_names_the_argument(velmora):
    with pytest.raises(TypeError) as info:
        velmora.generate_agent_completion_chunk("1")
    assert str(info.value) == "argument 'seed': 'str' object cannot be interpreted as an integer"
    assert info.value.__cause__ is None


def test_seed_out_of_range_is_the_interpreters_overflow(velmora):
    with pytest.raises(OverflowError) as info:
        velmora.generate_vector_completion_chunk(seed=2**64)
    assert not str(info.value).startswith("argument")


class Indexable:
    def __index__(self):
        return 7


@pytest.mark.parametrize("seed", [None, -1, True, 0, 2**63 - 1, -(2**63), Indexable()])
def test_accepted_seeds_reach_the_operation(velmora, seed):
    assert type(velmora.generate_function_execution_chunk(seed)) is dict


