// Builders of the values that random chunks of several kinds share: JSON values, response
// errors, remote paths, usage records, rich content, the message chunks of agent completions
// and plain lists of counts, texts and decimals.
//
// Every builder draws from a RandomReader in the fixed order of its record's fields, so the
// same bytes always give the same value. Running out of bytes is never an error (flags read
// false, numbers 0, texts empty, so lists end and optional values are absent); the one
// failure is OutOfRandomData from the recursion guard that each record builder applies to its
// own type, which ends the whole build. The JSON value, the plain lists and the optional
// values have no guard: each of their levels takes a byte until none is left.
#pragma once

#include <velmora/json/value.hpp>
#include <velmora/random/reader.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "agent/completions/agent_completion.hpp"
#include "agent/completions/message/mod.hpp"
#include "agent/completions/message/rich_content.hpp"
#include "agent/completions/response.hpp"
#include "agent/completions/usage.hpp"
#include "agent/remote_path.hpp"
#include "serialization/decimal.hpp"
#include "serialization/response_records.hpp"

namespace velmora::stream::generate {

using random::Drawn;
using random::OutOfRandomData;
using random::RandomReader;
using serialization::Decimal;

// Runs `build(reader)` under the recursion guard of the type (or alternative) T.
template <class T, class F>
auto guarded(RandomReader& reader, F&& build) {
  return random::generate_guarded<T>(reader, std::forward<F>(build));
}

// A count: one 32-bit draw widened to the field's 64 bits, so at most 4294967295.
inline std::uint64_t draw_count(RandomReader& r) { return r.draw_u32(); }

// A field whose type has a single value (an `object` tag, a role): four bytes are drawn and
// ignored.
inline void draw_tag(RandomReader& r) { (void)r.draw_u32(); }

// The single-precision quotient of the decimal draw, converted by the decimal type's
// conversion from single precision; a NaN or infinite quotient gives zero.
Decimal draw_decimal(RandomReader& r);

// A JSON value: a flag for a container, then a flag for an array (else an object), or a
// scalar chosen by one byte modulo 4: null, a boolean, a signed 32-bit integer, a text.
// Object keys drawn twice keep their first place and take the value drawn last.
json::Value random_json_value(RandomReader& r);

std::vector<std::uint64_t> random_count_list(RandomReader& r);
std::vector<std::int64_t> random_index_list(RandomReader& r);  // counts, as message indexes
std::optional<std::uint64_t> random_optional_count(RandomReader& r);
std::vector<std::string> random_text_list(RandomReader& r);
std::vector<Decimal> random_decimal_list(RandomReader& r);
std::vector<std::vector<Decimal>> random_decimal_lists(RandomReader& r);

Drawn<serialization::ResponseError> random_response_error(RandomReader& r);
Drawn<agent::RemotePath> random_remote_path(RandomReader& r);

Drawn<agent::completions::CompletionTokensDetails> random_completion_tokens_details(RandomReader& r);
Drawn<agent::completions::PromptTokensDetails> random_prompt_tokens_details(RandomReader& r);
Drawn<agent::completions::CostDetails> random_cost_details(RandomReader& r);
Drawn<agent::completions::UpstreamDurationMs> random_upstream_duration_ms(RandomReader& r);
Drawn<agent::completions::Usage> random_usage(RandomReader& r);
Drawn<agent::completions::UpstreamUsage> random_upstream_usage(RandomReader& r);

Drawn<agent::completions::message::RichContent> random_rich_content(RandomReader& r);
Drawn<agent::completions::message::RichContentPart> random_rich_content_part(RandomReader& r);
Drawn<agent::completions::message::ImageUrl> random_image_url(RandomReader& r);
Drawn<agent::completions::message::InputAudio> random_input_audio(RandomReader& r);
Drawn<agent::completions::message::File> random_file(RandomReader& r);

Drawn<agent::completions::message::AssistantToolCallDelta> random_tool_call_delta(RandomReader& r);
Drawn<agent::completions::TopLogprob> random_top_logprob(RandomReader& r);
Drawn<agent::completions::Logprob> random_logprob(RandomReader& r);
Drawn<agent::completions::Logprobs> random_logprobs(RandomReader& r);
Drawn<agent::completions::AssistantResponseChunk> random_assistant_response_chunk(RandomReader& r);
Drawn<agent::completions::ToolResponse> random_tool_response(RandomReader& r);
Drawn<agent::completions::MessageChunk> random_message_chunk(RandomReader& r);

}  // namespace velmora::stream::generate

// Draws `expr` (a Drawn value) into `target`, or ends the enclosing builder with its failure.
#define VELMORA_DRAW(target, expr)                                 \
  do {                                                             \
    auto velmora_drawn_ = (expr);                                  \
    if (!velmora_drawn_) return ::velmora::random::OutOfRandomData{}; \
    (target) = std::move(velmora_drawn_).value();                  \
  } while (0)
