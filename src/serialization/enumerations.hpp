// The unit enumerations and fixed tags of the data model, each with its names in declaration
// order (a value's underlying number is its name's position). The types that hold them
// (agent bases, input schemas, response records) belong to their own subsystems and use
// these as field types.
//
// Not here: the image `detail` and the tool-call delta `type`, whose enumerations the message
// model declares; the `Special` names of expressions (expression.hpp).
#pragma once

#include <cstdint>

#include "serialization/enumeration.hpp"

namespace velmora::serialization {

// `output_mode` of the openrouter and mock agent bases.
enum class OutputMode : std::uint8_t { instruction, json_schema, tool_call };
// `output_mode` of the claude_agent_sdk, codex_sdk and script agent bases: one value.
enum class InstructionOutputMode : std::uint8_t { instruction };

// `upstream` of each per-upstream agent base: one value each.
enum class OpenrouterUpstream : std::uint8_t { openrouter };
enum class ClaudeAgentSdkUpstream : std::uint8_t { claude_agent_sdk };
enum class CodexSdkUpstream : std::uint8_t { codex_sdk };
enum class MockUpstream : std::uint8_t { mock };
enum class ScriptUpstream : std::uint8_t { script };

// `upstream` of agent completions and their chunks.
enum class Upstream : std::uint8_t { unknown, openrouter, claude_agent_sdk, codex_sdk, mock, script };

enum class SystemPromptRole : std::uint8_t { system, developer };
enum class ContextCompression : std::uint8_t { middle_out };
enum class ProviderQuantization : std::uint8_t { int4, int8, fp4, fp6, fp8, fp16, bf16, fp32, unknown };
// `effort` of the openrouter `Reasoning`.
enum class ReasoningEffort : std::uint8_t { none, minimal, low, medium, high, xhigh };
enum class ReasoningSummaryVerbosity : std::uint8_t { automatic, concise, detailed };
enum class Verbosity : std::uint8_t { low, medium, high, max };
enum class ClaudeAgentSdkEffort : std::uint8_t { low, medium, high, xhigh, max };
enum class CodexSdkEffort : std::uint8_t { minimal, low, medium, high };
enum class FinishReason : std::uint8_t { stop, length, tool_calls, content_filter, error };

// `type` of each input-schema kind: one value each.
enum class AudioSchemaType : std::uint8_t { audio };
enum class VideoSchemaType : std::uint8_t { video };
enum class FileSchemaType : std::uint8_t { file };
enum class ObjectSchemaType : std::uint8_t { object };
enum class NumberSchemaType : std::uint8_t { number };
enum class BooleanSchemaType : std::uint8_t { boolean };
enum class ImageSchemaType : std::uint8_t { image };
enum class ArraySchemaType : std::uint8_t { array };
enum class StringSchemaType : std::uint8_t { string };
enum class IntegerSchemaType : std::uint8_t { integer };

// `role` of a tool response and of an assistant response (and its chunk): one value each.
enum class ToolRole : std::uint8_t { tool };
enum class AssistantRole : std::uint8_t { assistant };

// `object` of the response records.
enum class AgentCompletionObject : std::uint8_t { agent_completion };
enum class AgentCompletionChunkObject : std::uint8_t { agent_completion_chunk };
enum class VectorCompletionObject : std::uint8_t { vector_completion };
enum class VectorCompletionChunkObject : std::uint8_t { vector_completion_chunk };
enum class FunctionExecutionObject : std::uint8_t { scalar, vector };
enum class FunctionExecutionChunkObject : std::uint8_t { scalar, vector };
enum class FunctionProfileComputationObject : std::uint8_t { function_profile_computation };
enum class FunctionProfileComputationChunkObject : std::uint8_t { function_profile_computation_chunk };

#define VELMORA_ENUMERATION(Type, ...)                                                          \
  template <>                                                                                   \
  struct Model<Type> {                                                                          \
    static constexpr auto description = enumeration<Type>(#Type, __VA_ARGS__);                  \
  }

VELMORA_ENUMERATION(OutputMode, "instruction", "json_schema", "tool_call");
VELMORA_ENUMERATION(InstructionOutputMode, "instruction");
VELMORA_ENUMERATION(OpenrouterUpstream, "openrouter");
VELMORA_ENUMERATION(ClaudeAgentSdkUpstream, "claude_agent_sdk");
VELMORA_ENUMERATION(CodexSdkUpstream, "codex_sdk");
VELMORA_ENUMERATION(MockUpstream, "mock");
VELMORA_ENUMERATION(ScriptUpstream, "script");
VELMORA_ENUMERATION(Upstream, "unknown", "openrouter", "claude_agent_sdk", "codex_sdk", "mock", "script");
VELMORA_ENUMERATION(SystemPromptRole, "system", "developer");
VELMORA_ENUMERATION(ContextCompression, "middle-out");
VELMORA_ENUMERATION(ProviderQuantization, "int4", "int8", "fp4", "fp6", "fp8", "fp16", "bf16", "fp32", "unknown");
VELMORA_ENUMERATION(ReasoningEffort, "none", "minimal", "low", "medium", "high", "xhigh");
VELMORA_ENUMERATION(ReasoningSummaryVerbosity, "auto", "concise", "detailed");
VELMORA_ENUMERATION(Verbosity, "low", "medium", "high", "max");
VELMORA_ENUMERATION(ClaudeAgentSdkEffort, "low", "medium", "high", "xhigh", "max");
VELMORA_ENUMERATION(CodexSdkEffort, "minimal", "low", "medium", "high");
VELMORA_ENUMERATION(FinishReason, "stop", "length", "tool_calls", "content_filter", "error");
VELMORA_ENUMERATION(AudioSchemaType, "audio");
VELMORA_ENUMERATION(VideoSchemaType, "video");
VELMORA_ENUMERATION(FileSchemaType, "file");
VELMORA_ENUMERATION(ObjectSchemaType, "object");
VELMORA_ENUMERATION(NumberSchemaType, "number");
VELMORA_ENUMERATION(BooleanSchemaType, "boolean");
VELMORA_ENUMERATION(ImageSchemaType, "image");
VELMORA_ENUMERATION(ArraySchemaType, "array");
VELMORA_ENUMERATION(StringSchemaType, "string");
VELMORA_ENUMERATION(IntegerSchemaType, "integer");
VELMORA_ENUMERATION(ToolRole, "tool");
VELMORA_ENUMERATION(AssistantRole, "assistant");
VELMORA_ENUMERATION(AgentCompletionObject, "agent.completion");
VELMORA_ENUMERATION(AgentCompletionChunkObject, "agent.completion.chunk");
VELMORA_ENUMERATION(VectorCompletionObject, "vector.completion");
VELMORA_ENUMERATION(VectorCompletionChunkObject, "vector.completion.chunk");
VELMORA_ENUMERATION(FunctionExecutionObject, "scalar.function.execution", "vector.function.execution");
VELMORA_ENUMERATION(FunctionExecutionChunkObject, "scalar.function.execution.chunk", "vector.function.execution.chunk");
VELMORA_ENUMERATION(FunctionProfileComputationObject, "function.profile.computation");
VELMORA_ENUMERATION(FunctionProfileComputationChunkObject, "function.profile.computation.chunk");

#undef VELMORA_ENUMERATION

}  // namespace velmora::serialization
