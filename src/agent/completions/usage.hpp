// What a response consumed: token counts, costs and the time spent in each upstream. `Usage`
// is the usage of a whole response of any of the four families; `UpstreamUsage` is what one
// assistant response reports, the same nine fields and two billing fields of the upstream call.
//
// Token counts are unsigned 64-bit; costs are decimals. No field is derived from another:
// `total_tokens` need not be the sum of the two other counts.
#pragma once

#include <cstdint>
#include <optional>

#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"

namespace velmora::agent::completions {

using serialization::Decimal;

// Every count is optional and left out of the written form when absent, so an all-absent value is
// written as {}.
struct PromptTokensDetails {
  std::optional<std::uint64_t> audio_tokens;
  std::optional<std::uint64_t> cached_tokens;
  std::optional<std::uint64_t> cache_write_tokens;
  std::optional<std::uint64_t> video_tokens;
  friend bool operator==(const PromptTokensDetails&, const PromptTokensDetails&) = default;
};

struct CompletionTokensDetails {
  std::optional<std::uint64_t> accepted_prediction_tokens;
  std::optional<std::uint64_t> audio_tokens;
  std::optional<std::uint64_t> reasoning_tokens;
  std::optional<std::uint64_t> rejected_prediction_tokens;
  friend bool operator==(const CompletionTokensDetails&, const CompletionTokensDetails&) = default;
};

// Neither cost is optional: a map must have both keys, and a two-item sequence fills them by
// position.
struct CostDetails {
  Decimal upstream_inference_cost;
  Decimal upstream_upstream_inference_cost;
  friend bool operator==(const CostDetails&, const CostDetails&) = default;
};

// Milliseconds spent in each upstream kind; the mock kind has no entry.
struct UpstreamDurationMs {
  // Each entry is left out of the written form when absent. A key that names no entry, such as
  // mock, is dropped on read.
  std::optional<std::uint64_t> openrouter;
  std::optional<std::uint64_t> claude_agent_sdk;
  std::optional<std::uint64_t> codex_sdk;
  std::optional<std::uint64_t> script;
  friend bool operator==(const UpstreamDurationMs&, const UpstreamDurationMs&) = default;
};

// Field order fixes both the sequence positions 0 to 8 and the written key order, for example
// position 5 is cost and 7 is total_cost.
struct Usage {
  // The zero defaults hold only for values built in code; reading fails without any of the three
  // counts.
  std::uint64_t completion_tokens = 0;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::optional<CompletionTokensDetails> completion_tokens_details;
  std::optional<PromptTokensDetails> prompt_tokens_details;
  Decimal cost;
  std::optional<CostDetails> cost_details;
  Decimal total_cost;
  // Not optional: a missing key gives every entry absent, but None is refused.
  UpstreamDurationMs upstream_duration_ms;
  friend bool operator==(const Usage&, const Usage&) = default;
};

// Repeats Usage's nine fields in the same order, so positions 0 to 8 agree, then adds
// cost_multiplier at 9 and is_byok at 10.
struct UpstreamUsage {
  std::uint64_t completion_tokens = 0;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::optional<CompletionTokensDetails> completion_tokens_details;
  std::optional<PromptTokensDetails> prompt_tokens_details;
  Decimal cost;
  std::optional<CostDetails> cost_details;
  Decimal total_cost;
  UpstreamDurationMs upstream_duration_ms;
  // Required on read, with no default, unlike upstream_duration_ms.
  Decimal cost_multiplier;
  // A missing key fails as a missing field, and None is refused as not a boolean; the false
  // default is only for values built in code.
  bool is_byok = false;
  friend bool operator==(const UpstreamUsage&, const UpstreamUsage&) = default;
};

}  // namespace velmora::agent::completions

namespace velmora::serialization {

// Each description gives the record name used in error messages, each field's key, and whether an
// absent optional is left out of the written form.
template <>
struct Model<agent::completions::PromptTokensDetails> {
  using T = agent::completions::PromptTokensDetails;
  static constexpr auto description = record<T>(
      "PromptTokensDetails", field("audio_tokens", &T::audio_tokens).omitted_when_absent(),
      field("cached_tokens", &T::cached_tokens).omitted_when_absent(),
      field("cache_write_tokens", &T::cache_write_tokens).omitted_when_absent(),
      field("video_tokens", &T::video_tokens).omitted_when_absent());
};

template <>
struct Model<agent::completions::CompletionTokensDetails> {
  using T = agent::completions::CompletionTokensDetails;
  static constexpr auto description = record<T>(
      "CompletionTokensDetails", field("accepted_prediction_tokens", &T::accepted_prediction_tokens).omitted_when_absent(),
      field("audio_tokens", &T::audio_tokens).omitted_when_absent(),
      field("reasoning_tokens", &T::reasoning_tokens).omitted_when_absent(),
      field("rejected_prediction_tokens", &T::rejected_prediction_tokens).omitted_when_absent());
};

template <>
struct Model<agent::completions::CostDetails> {
  using T = agent::completions::CostDetails;
  // With neither field marked, both keys must be present when reading.
  static constexpr auto description =
      record<T>("CostDetails", field("upstream_inference_cost", &T::upstream_inference_cost),
                field("upstream_upstream_inference_cost", &T::upstream_upstream_inference_cost));
};

template <>
struct Model<agent::completions::UpstreamDurationMs> {
  using T = agent::completions::UpstreamDurationMs;
  static constexpr auto description = record<T>(
      "UpstreamDurationMs", field("openrouter", &T::openrouter).omitted_when_absent(),
      field("claude_agent_sdk", &T::claude_agent_sdk).omitted_when_absent(),
      field("codex_sdk", &T::codex_sdk).omitted_when_absent(), field("script", &T::script).omitted_when_absent());
};

// `upstream_duration_ms` is defaulted: a missing key gives every entry absent, while None
// is refused (it is read as a record, never as an optional).
template <>
struct Model<agent::completions::Usage> {
  using T = agent::completions::Usage;
  // The name "Usage" is the one that appears in length errors, such as "struct Usage with 9
  // elements".
  static constexpr auto description = record<T>(
      "Usage", field("completion_tokens", &T::completion_tokens), field("prompt_tokens", &T::prompt_tokens),
      field("total_tokens", &T::total_tokens),
      field("completion_tokens_details", &T::completion_tokens_details).omitted_when_absent(),
      field("prompt_tokens_details", &T::prompt_tokens_details).omitted_when_absent(), field("cost", &T::cost),
      field("cost_details", &T::cost_details).omitted_when_absent(), field("total_cost", &T::total_cost),
      field("upstream_duration_ms", &T::upstream_duration_ms).defaulted());
};

template <>
struct Model<agent::completions::UpstreamUsage> {
  using T = agent::completions::UpstreamUsage;
  // cost_multiplier and is_byok have no marker, so a read fails unless both are present.
  static constexpr auto description = record<T>(
      "UpstreamUsage", field("completion_tokens", &T::completion_tokens), field("prompt_tokens", &T::prompt_tokens),
      field("total_tokens", &T::total_tokens),
      field("completion_tokens_details", &T::completion_tokens_details).omitted_when_absent(),
      field("prompt_tokens_details", &T::prompt_tokens_details).omitted_when_absent(), field("cost", &T::cost),
      field("cost_details", &T::cost_details).omitted_when_absent(), field("total_cost", &T::total_cost),
      field("upstream_duration_ms", &T::upstream_duration_ms).defaulted(),
      field("cost_multiplier", &T::cost_multiplier), field("is_byok", &T::is_byok));
};

}  // namespace velmora::serialization
