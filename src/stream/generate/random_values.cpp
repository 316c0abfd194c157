/*
 * Draws the leaf values and shared records that the chunk builders are made of: decimals, JSON
 * values, typed lists, response errors, remote paths, usage records, rich content and message
 * chunks. Each builder reads the RandomReader strictly in the order its fields are written, so the
 * same bytes give the same value, and most builders run inside guarded for their type. JSON arrays
 * and objects grow one element per true flag. Choices between kinds come from draw_choice,
 * draw_in_range or a pair of flags. The message chunk builders are the bottom layer of the agent
 * completion chunk, and the usage builders serve every usage field of the chunks.
 */
#include "stream/generate/random_values.hpp"

#include <cfloat>

namespace velmora::stream::generate {

namespace ac = agent::completions;
namespace msg = agent::completions::message;

// The decimal draw divides in single precision: wider intermediates would change the bits.
static_assert(FLT_EVAL_METHOD == 0, "single-precision arithmetic must not carry excess precision");

// The float comes from a single-precision draw. When Decimal::from_f32 gives no value for it, a
// default-built Decimal is used instead, so this helper always returns a Decimal.
Decimal draw_decimal(RandomReader& r) {
  const std::optional<Decimal> d = Decimal::from_f32(r.draw_decimal_f32());
  return d ? *d : Decimal();
}

json::Value random_json_value(RandomReader& r) {
  // A first flag chooses container or scalar, a second chooses array or object. Each element
  // recurses into this function, so both depth and length depend on how many true flags the bytes
  // give.
  if (r.draw_flag()) {
    if (r.draw_flag()) {
      json::Array items;
      while (r.draw_flag()) items.push_back(random_json_value(r));
      return json::Value(std::move(items));
    }
    json::Object members;
    while (r.draw_flag()) {
      // The key and value go into locals first, which fixes their draw order. As two arguments of
      // one call, their evaluation order would be unspecified, and the same bytes could give
      // different objects.
      std::string key = r.draw_text();
      json::Value value = random_json_value(r);
      members.set(std::move(key), std::move(value));
    }
    return json::Value(std::move(members));
  }
  // draw_in_range(0, 3) gives four cases: 0 falls to default and gives null, 1 a bool, 2 an
  // integer and 3 a text.
  switch (r.draw_in_range(0, 3)) {
    case 1: return json::Value(r.draw_flag());
    // The signed 32-bit draw is widened through from_i64, so every value from -2147483648 to
    // 2147483647 fits.
    case 2: return json::Value::from_i64(r.draw_i32());
    case 3: return json::Value(r.draw_text());
    default: return json::Value();
  }
}

std::vector<std::uint64_t> random_count_list(RandomReader& r) { return r.draw_list(&draw_count); }

std::vector<std::int64_t> random_index_list(RandomReader& r) {
  // The unsigned 32-bit draw is widened by the cast, so every index lies between 0 and 4294967295
  // and is never negative, even though the element type is signed.
  return r.draw_list([](RandomReader& rr) { return static_cast<std::int64_t>(rr.draw_u32()); });
}

std::optional<std::uint64_t> random_optional_count(RandomReader& r) { return r.draw_optional(&draw_count); }

std::vector<std::string> random_text_list(RandomReader& r) { return r.draw_list(&RandomReader::draw_text); }

std::vector<Decimal> random_decimal_list(RandomReader& r) { return r.draw_list(&draw_decimal); }

std::vector<std::vector<Decimal>> random_decimal_lists(RandomReader& r) { return r.draw_list(&random_decimal_list); }

namespace {

std::optional<std::string> optional_text(RandomReader& r) { return r.draw_optional(&RandomReader::draw_text); }

}  // namespace

Drawn<serialization::ResponseError> random_response_error(RandomReader& r) {
  return guarded<serialization::ResponseError>(r, [](RandomReader& r) {
    serialization::ResponseError e;
    // code is any two-byte draw from 0 to 65535, not only codes a server would send, and message
    // is any JSON value rather than only text.
    e.code = r.draw_u16();
    e.message = random_json_value(r);
    return e;
  });
}

Drawn<agent::RemotePath> random_remote_path(RandomReader& r) {
  return guarded<agent::RemotePath>(r, [](RandomReader& r) -> agent::RemotePath {
    // Choices 0 and 1 fill the same three text fields for two different path kinds. Any other
    // choice gives a mock path built from one text.
    switch (r.draw_choice(3)) {
      case 0: {
        agent::GithubPath p;
        p.owner = r.draw_text();
        p.repository = r.draw_text();
        p.commit = r.draw_text();
        return p;
      }
      case 1: {
        agent::ClientPath p;
        p.owner = r.draw_text();
        p.repository = r.draw_text();
        p.commit = r.draw_text();
        return p;
      }
      default: return agent::MockPath{r.draw_text()};
    }
  });
}

// --- Usage ------------------------------------------------------------------------------------

Drawn<ac::CompletionTokensDetails> random_completion_tokens_details(RandomReader& r) {
  return guarded<ac::CompletionTokensDetails>(r, [](RandomReader& r) {
    ac::CompletionTokensDetails d;
    d.accepted_prediction_tokens = random_optional_count(r);
    d.audio_tokens = random_optional_count(r);
    d.reasoning_tokens = random_optional_count(r);
    d.rejected_prediction_tokens = random_optional_count(r);
    return d;
  });
}

Drawn<ac::PromptTokensDetails> random_prompt_tokens_details(RandomReader& r) {
  return guarded<ac::PromptTokensDetails>(r, [](RandomReader& r) {
    ac::PromptTokensDetails d;
    d.audio_tokens = random_optional_count(r);
    d.cached_tokens = random_optional_count(r);
    d.cache_write_tokens = random_optional_count(r);
    d.video_tokens = random_optional_count(r);
    return d;
  });
}

Drawn<ac::CostDetails> random_cost_details(RandomReader& r) {
  return guarded<ac::CostDetails>(r, [](RandomReader& r) {
    ac::CostDetails d;
    d.upstream_inference_cost = draw_decimal(r);
    d.upstream_upstream_inference_cost = draw_decimal(r);
    return d;
  });
}

Drawn<ac::UpstreamDurationMs> random_upstream_duration_ms(RandomReader& r) {
  return guarded<ac::UpstreamDurationMs>(r, [](RandomReader& r) {
    ac::UpstreamDurationMs d;
    // Each duration is its own optional count, so any mix of present and absent durations can come
    // out.
    d.openrouter = random_optional_count(r);
    d.claude_agent_sdk = random_optional_count(r);
    d.codex_sdk = random_optional_count(r);
    d.script = random_optional_count(r);
    return d;
  });
}

namespace {

// The nine fields that Usage and UpstreamUsage share, in their order. No count or cost is
// derived from another: totals are drawn on their own.
template <class U>
Drawn<U> draw_usage_fields(RandomReader& r) {
  U u;
  u.completion_tokens = draw_count(r);
  u.prompt_tokens = draw_count(r);
  u.total_tokens = draw_count(r);
  VELMORA_DRAW(u.completion_tokens_details, r.draw_optional(&random_completion_tokens_details));
  VELMORA_DRAW(u.prompt_tokens_details, r.draw_optional(&random_prompt_tokens_details));
  u.cost = draw_decimal(r);
  VELMORA_DRAW(u.cost_details, r.draw_optional(&random_cost_details));
  u.total_cost = draw_decimal(r);
  // upstream_duration_ms is drawn as a required record, unlike the optional detail records around
  // it.
  VELMORA_DRAW(u.upstream_duration_ms, random_upstream_duration_ms(r));
  return u;
}

}  // namespace

// Usage is exactly the shared fields, so the guard wraps the function template directly instead of
// a lambda.
Drawn<ac::Usage> random_usage(RandomReader& r) { return guarded<ac::Usage>(r, &draw_usage_fields<ac::Usage>); }

Drawn<ac::UpstreamUsage> random_upstream_usage(RandomReader& r) {
  return guarded<ac::UpstreamUsage>(r, [](RandomReader& r) -> Drawn<ac::UpstreamUsage> {
    ac::UpstreamUsage u;
    // The shared fields fill the whole record first, then cost_multiplier and is_byok follow. An
    // UpstreamUsage therefore reads the same leading bytes as a Usage would.
    VELMORA_DRAW(u, draw_usage_fields<ac::UpstreamUsage>(r));
    u.cost_multiplier = draw_decimal(r);
    u.is_byok = r.draw_flag();
    return u;
  });
}

// --- Rich content -----------------------------------------------------------------------------

Drawn<msg::ImageUrl> random_image_url(RandomReader& r) {
  return guarded<msg::ImageUrl>(r, [](RandomReader& r) {
    msg::ImageUrl image;
    image.url = r.draw_text();
    // detail is either absent or one of three choices cast directly to the detail enumeration.
    image.detail = r.draw_optional([](RandomReader& rr) { return static_cast<msg::ImageUrlDetail>(rr.draw_choice(3)); });
    return image;
  });
}

Drawn<msg::InputAudio> random_input_audio(RandomReader& r) {
  return guarded<msg::InputAudio>(r, [](RandomReader& r) {
    msg::InputAudio audio;
    audio.data = r.draw_text();
    audio.format = r.draw_text();
    return audio;
  });
}

namespace {

Drawn<msg::VideoUrl> random_video_url(RandomReader& r) {
  return guarded<msg::VideoUrl>(r, [](RandomReader& r) { return msg::VideoUrl{r.draw_text()}; });
}

}  // namespace

Drawn<msg::File> random_file(RandomReader& r) {
  return guarded<msg::File>(r, [](RandomReader& r) {
    msg::File file;
    file.file_data = optional_text(r);
    file.file_id = optional_text(r);
    file.filename = optional_text(r);
    file.file_url = optional_text(r);
    return file;
  });
}

Drawn<msg::RichContentPart> random_rich_content_part(RandomReader& r) {
  using Part = msg::RichContentPart;
  return guarded<Part>(r, [](RandomReader& r) -> Drawn<Part> {
    // Cases 0 to 4 name their parts, and every index from 5 up falls to the default file part. A
    // kind added to kKindCount without its own case here is drawn as a file.
    switch (r.draw_choice(Part::kKindCount)) {
      case 0: return Part(Part::Text{r.draw_text()});
      case 1: {
        Part::ImageUrl part;
        VELMORA_DRAW(part.image_url, random_image_url(r));
        return Part(std::move(part));
      }
      case 2: {
        Part::InputAudio part;
        VELMORA_DRAW(part.input_audio, random_input_audio(r));
        return Part(std::move(part));
      }
      case 3: {
        // InputVideo and VideoUrl both hold a video URL drawn the same way; only the part kind
        // differs.
        Part::InputVideo part;
        VELMORA_DRAW(part.video_url, random_video_url(r));
        return Part(std::move(part));
      }
      case 4: {
        Part::VideoUrl part;
        VELMORA_DRAW(part.video_url, random_video_url(r));
        return Part(std::move(part));
      }
      default: {
        Part::File part;
        VELMORA_DRAW(part.file, random_file(r));
        return Part(std::move(part));
      }
    }
  });
}

Drawn<msg::RichContent> random_rich_content(RandomReader& r) {
  return guarded<msg::RichContent>(r, [](RandomReader& r) -> Drawn<msg::RichContent> {
    // A choice of 0 gives plain text content; otherwise the content is a list of parts, each drawn
    // by random_rich_content_part.
    if (r.draw_choice(2) == 0) return msg::RichContent(r.draw_text());
    msg::RichContent::Parts parts;
    VELMORA_DRAW(parts, r.draw_list(&random_rich_content_part));
    return msg::RichContent(std::move(parts));
  });
}

// --- Message chunks ---------------------------------------------------------------------------

namespace {

Drawn<msg::AssistantToolCallFunctionDelta> random_tool_call_function_delta(RandomReader& r) {
  return guarded<msg::AssistantToolCallFunctionDelta>(r, [](RandomReader& r) {
    msg::AssistantToolCallFunctionDelta f;
    f.name = optional_text(r);
    f.arguments = optional_text(r);
    return f;
  });
}

}  // namespace

Drawn<msg::AssistantToolCallDelta> random_tool_call_delta(RandomReader& r) {
  return guarded<msg::AssistantToolCallDelta>(r, [](RandomReader& r) -> Drawn<msg::AssistantToolCallDelta> {
    msg::AssistantToolCallDelta d;
    d.index = draw_count(r);
    // A present type is always Function, and the draw_tag call runs only inside the lambda, that
    // is, only when the type is present.
    d.type = r.draw_optional([](RandomReader& rr) {
      draw_tag(rr);
      return msg::AssistantToolCallType::Function;
    });
    d.id = optional_text(r);
    VELMORA_DRAW(d.function, r.draw_optional(&random_tool_call_function_delta));
    return d;
  });
}

namespace {

std::optional<std::vector<std::uint8_t>> optional_bytes(RandomReader& r) {
  return r.draw_optional(&RandomReader::draw_byte_list);
}

}  // namespace

Drawn<ac::TopLogprob> random_top_logprob(RandomReader& r) {
  return guarded<ac::TopLogprob>(r, [](RandomReader& r) {
    ac::TopLogprob t;
    t.token = r.draw_text();
    t.bytes = optional_bytes(r);
    // Unlike Logprob, a TopLogprob may lack its logprob.
    t.logprob = r.draw_optional(&draw_decimal);
    return t;
  });
}

Drawn<ac::Logprob> random_logprob(RandomReader& r) {
  return guarded<ac::Logprob>(r, [](RandomReader& r) -> Drawn<ac::Logprob> {
    ac::Logprob l;
    l.token = r.draw_text();
    l.bytes = optional_bytes(r);
    l.logprob = draw_decimal(r);
    // TopLogprob holds no list of its own, so the nesting stops one level below each Logprob.
    VELMORA_DRAW(l.top_logprobs, r.draw_list(&random_top_logprob));
    return l;
  });
}

Drawn<ac::Logprobs> random_logprobs(RandomReader& r) {
  return guarded<ac::Logprobs>(r, [](RandomReader& r) -> Drawn<ac::Logprobs> {
    // content and refusal share one list builder, and each is present or absent on its own.
    const auto list = [](RandomReader& rr) { return rr.draw_list(&random_logprob); };
    ac::Logprobs l;
    VELMORA_DRAW(l.content, r.draw_optional(list));
    VELMORA_DRAW(l.refusal, r.draw_optional(list));
    return l;
  });
}

Drawn<ac::AssistantResponseChunk> random_assistant_response_chunk(RandomReader& r) {
  return guarded<ac::AssistantResponseChunk>(r, [](RandomReader& r) -> Drawn<ac::AssistantResponseChunk> {
    ac::AssistantResponseChunk m;
    draw_tag(r);
    m.index = draw_count(r);
    m.created = draw_count(r);
    m.model = r.draw_text();
    m.upstream_id = r.draw_text();
    m.reasoning = optional_text(r);
    // tool_calls, content, logprobs and usage use nested builders and go through VELMORA_DRAW. The
    // other optionals are plain texts or enum casts.
    VELMORA_DRAW(m.tool_calls, r.draw_optional([](RandomReader& rr) { return rr.draw_list(&random_tool_call_delta); }));
    VELMORA_DRAW(m.content, r.draw_optional(&random_rich_content));
    m.refusal = optional_text(r);
    // finish_reason is either absent or one of five choices cast directly to FinishReason.
    m.finish_reason = r.draw_optional([](RandomReader& rr) { return static_cast<ac::FinishReason>(rr.draw_choice(5)); });
    VELMORA_DRAW(m.logprobs, r.draw_optional(&random_logprobs));
    m.service_tier = optional_text(r);
    m.system_fingerprint = optional_text(r);
    m.provider = optional_text(r);
    VELMORA_DRAW(m.usage, r.draw_optional(&random_upstream_usage));
    // These ids come from random_index_list, so they are never negative.
    m.request_message_ids = r.draw_optional(&random_index_list);
    return m;
  });
}

namespace {

Drawn<msg::ToolResponseMetadata> random_tool_response_metadata(RandomReader& r) {
  return guarded<msg::ToolResponseMetadata>(
      r, [](RandomReader& r) { return msg::ToolResponseMetadata{random_optional_count(r)}; });
}

Drawn<msg::ToolMessage> random_tool_message(RandomReader& r) {
  return guarded<msg::ToolMessage>(r, [](RandomReader& r) -> Drawn<msg::ToolMessage> {
    msg::ToolMessage m;
    // A tool message's content is required, while an assistant response's content is optional.
    VELMORA_DRAW(m.content, random_rich_content(r));
    m.tool_call_id = r.draw_text();
    VELMORA_DRAW(m.metadata, r.draw_optional(&random_tool_response_metadata));
    return m;
  });
}

}  // namespace

Drawn<ac::ToolResponse> random_tool_response(RandomReader& r) {
  return guarded<ac::ToolResponse>(r, [](RandomReader& r) -> Drawn<ac::ToolResponse> {
    ac::ToolResponse m;
    draw_tag(r);
    m.index = draw_count(r);
    VELMORA_DRAW(m.message, random_tool_message(r));
    m.request_message_ids = r.draw_optional(&random_index_list);
    return m;
  });
}

Drawn<ac::MessageChunk> random_message_chunk(RandomReader& r) {
  return guarded<ac::MessageChunk>(r, [](RandomReader& r) -> Drawn<ac::MessageChunk> {
    // 0 gives an assistant response chunk and 1 a tool response. The variant is built only from a
    // member that was drawn in full.
    if (r.draw_choice(2) == 0) {
      auto m = random_assistant_response_chunk(r);
      if (!m) return OutOfRandomData{};
      return ac::MessageChunk(std::move(m).value());
    }
    auto m = random_tool_response(r);
    if (!m) return OutOfRandomData{};
    return ac::MessageChunk(std::move(m).value());
  });
}

}  // namespace velmora::stream::generate
