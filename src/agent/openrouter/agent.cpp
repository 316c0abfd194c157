/*
 * Normalizes and validates the settings of an agent served through OpenRouter. normalize turns
 * each field whose value matches its default (zero penalties, temperature and top_p of 1,
 * verbosity medium, and so on) into absence. It also cleans the nested Provider and Reasoning
 * blocks, dropping each when nothing is left, and sorts or deduplicates lists and the logit bias
 * map, so settings that mean the same thing end up equal. validate checks the fields in a fixed
 * order and returns the first error text. compute_id works on the fields as they stand, so the
 * identifier reflects normalization only if normalize ran first.
 */
#include "agent/openrouter/agent.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "agent/attachments.hpp"
#include "serialization/canonical_form.hpp"
#include "serialization/engine.hpp"

namespace velmora::serialization {
VELMORA_DEFINE_OUT_OF_LINE_FLATTENABLE_ALL_ROADS(agent::openrouter::AgentBase);
}  // namespace velmora::serialization

namespace velmora::agent::openrouter {

namespace {

// Upper bound for token-count fields, as spelled out in the error texts.
constexpr std::uint64_t kMaxTokenCount = 2147483647;
constexpr std::uint64_t kMaxTopLogprobs = 20;
constexpr std::int64_t kMaxBias = 100;

// Resets the optional when it holds the default, so a written default and an omitted field
// normalize to the same thing.
template <class T>
void absent_if(std::optional<T>& value, const T& default_value) {
  if (value && *value == default_value) value.reset();
}

// Compared as numbers: 0 matches -0.0, and NaN matches nothing (it stays for the check).
void absent_if_float(std::optional<double>& value, double default_value) {
  if (value && *value == default_value) value.reset();
}

void absent_if_empty_list(auto& list) {
  if (list && list->empty()) list.reset();
}

// unique removes only adjacent repeats, so the sort must come first; ["b","a","b"] becomes
// ["a","b"].
void sort_unique(std::vector<std::string>& texts) {
  std::stable_sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

void normalize_messages(std::optional<std::vector<msg::Message>>& messages) {
  if (!messages) return;
  // Emptiness is tested after normalize_prompt, so a list it leaves empty also becomes absent.
  if (!messages->empty()) msg::Message::normalize_prompt(*messages);
  if (messages->empty()) messages.reset();
}

// Biases of 0 dropped and the rest ordered by token text; a map that had entries stays
// present even when all of them were 0.
void normalize_logit_bias(std::optional<serialization::OrderedMap<std::int64_t>>& logit_bias) {
  if (!logit_bias) return;
  if (logit_bias->empty()) {
    logit_bias.reset();
    return;
  }
  using Entry = serialization::OrderedMap<std::int64_t>::Entry;
  std::vector<Entry> entries;
  entries.reserve(logit_bias->size());
  for (const Entry& entry : *logit_bias) {
    // Zero biases are dropped before sorting, so {"9":5,"10":0,"2":-1} becomes {"2":-1,"9":5}.
    // Keys compare as text, so "10" would sort before "2".
    if (entry.value != 0) entries.push_back(entry);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  serialization::OrderedMap<std::int64_t> sorted;
  sorted.reserve(entries.size());
  for (Entry& entry : entries) sorted.set(std::move(entry.key), entry.value);
  *logit_bias = std::move(sorted);
}

// The shortest decimal form of the bounds used in the texts below.
std::optional<std::string> check_float_range(std::string_view name, const std::optional<double>& value, double lower,
                                             double upper, std::string_view lower_text, std::string_view upper_text) {
  if (!value) return std::nullopt;
  // Non-finite values are refused first, because a NaN would pass both range comparisons below:
  // every comparison with NaN is false.
  if (!std::isfinite(*value)) return "`" + std::string(name) + "` must be a finite number";
  // The bounds are inclusive, so a penalty of exactly -2 or 2 passes.
  if (*value < lower || *value > upper) {
    return "`" + std::string(name) + "` must be between " + std::string(lower_text) + " and " + std::string(upper_text);
  }
  return std::nullopt;
}

std::optional<std::string> check_penalty(std::string_view name, const std::optional<double>& value) {
  return check_float_range(name, value, -2, 2, "-2", "2");
}
std::optional<std::string> check_unit(std::string_view name, const std::optional<double>& value) {
  return check_float_range(name, value, 0, 1, "0", "1");
}
std::optional<std::string> check_zero_to_two(std::string_view name, const std::optional<double>& value) {
  return check_float_range(name, value, 0, 2, "0", "2");
}

std::optional<std::string> check_integer_limit(std::string_view name, const std::optional<std::uint64_t>& value) {
  // The value is unsigned, so only the upper bound needs a test.
  if (value && *value > kMaxTokenCount) return "`" + std::string(name) + "` must be between 0 and 2147483647";
  return std::nullopt;
}

std::optional<std::string> validate_logit_bias(const serialization::OrderedMap<std::int64_t>& logit_bias) {
  for (const auto& entry : logit_bias) {
    const std::string& key = entry.key;
    if (key.empty()) return "`logit_bias` keys cannot be empty";
    // Only digits are allowed, so signs, spaces and "1e3" are refused.
    if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return "`logit_bias` keys must be stringified token IDs";
    }
    // "0" on its own passes, but "007" does not.
    if (key.size() > 1 && key.front() == '0') return "`logit_bias` keys cannot have leading zeros";
    if (entry.value < -kMaxBias || entry.value > kMaxBias) return "`logit_bias` values must be between -100 and 100";
  }
  return std::nullopt;
}

std::optional<std::string> validate_provider(const Provider& provider) {
  const auto holds_empty = [](const std::optional<std::vector<std::string>>& list) {
    // An empty string anywhere in a present list is refused; an absent list passes.
    return list && std::any_of(list->begin(), list->end(), [](const std::string& t) { return t.empty(); });
  };
  if (holds_empty(provider.order)) return "`provider.order` strings cannot be empty";
  if (holds_empty(provider.only)) return "`provider.only` strings cannot be empty";
  if (holds_empty(provider.ignore)) return "`provider.ignore` strings cannot be empty";
  return std::nullopt;
}

std::optional<std::string> validate_reasoning(const Reasoning& reasoning) {
  const bool disabled = reasoning.enabled == false;
  if (reasoning.max_tokens) {
    // The bound is tested before the enabled conflict, so an oversized max_tokens reports the
    // bound even when reasoning is disabled.
    if (*reasoning.max_tokens > kMaxTokenCount) return "`reasoning.max_tokens` must be at most 2147483647";
    if (disabled) return "`reasoning.enabled` cannot be false if `reasoning.max_tokens` is set";
  } else if (disabled) {
    if (reasoning.effort) return "`reasoning.enabled` cannot be false if `reasoning.effort` is set";
    if (reasoning.summary_verbosity) return "`reasoning.enabled` cannot be false if `reasoning.summary_verbosity` is set";
  }
  return std::nullopt;
}

}  // namespace

void Provider::normalize(std::optional<Provider>& provider) {
  if (!provider) return;
  Provider& p = *provider;
  // The values treated as defaults are allowing fallbacks (true) and not requiring parameters
  // (false).
  absent_if(p.allow_fallbacks, true);
  absent_if(p.require_parameters, false);
  absent_if_empty_list(p.order);
  if (p.order) {
    // Later repeats dropped, first occurrences kept in their order.
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(p.order->size());
    for (std::string& text : *p.order) {
      if (seen.insert(text).second) kept.push_back(std::move(text));
    }
    *p.order = std::move(kept);
  }
  // only and ignore are treated as sets and get sorted and deduplicated. order is different: its
  // sequence is kept.
  for (auto* list : {&p.only, &p.ignore}) {
    absent_if_empty_list(*list);
    if (*list) sort_unique(**list);
  }
  absent_if_empty_list(p.quantizations);
  // quantizations get the same sort-and-deduplicate treatment as only and ignore.
  if (p.quantizations) {
    std::stable_sort(p.quantizations->begin(), p.quantizations->end());
    p.quantizations->erase(std::unique(p.quantizations->begin(), p.quantizations->end()), p.quantizations->end());
  }
  // When nothing is left that differs from a default-built Provider, the whole block becomes
  // absent.
  if (p == Provider{}) provider.reset();
}

void Reasoning::normalize(std::optional<Reasoning>& reasoning) {
  if (!reasoning) return;
  Reasoning& r = *reasoning;
  // Defaults are dropped before the enabled check below, so a max_tokens of 0 does not switch
  // reasoning on.
  absent_if(r.max_tokens, std::uint64_t{0});
  absent_if(r.summary_verbosity, ReasoningSummaryVerbosity::automatic);
  // When enabled tests false as written, any remaining setting turns it on; with no setting left,
  // the whole reasoning block is dropped.
  if (!r.enabled) {
    if (r.max_tokens || r.effort || r.summary_verbosity) {
      r.enabled = true;
    } else {
      reasoning.reset();
    }
  }
}

void AgentBase::normalize() {
  absent_if(synthetic_reasoning, false);
  // A top_logprobs of 0 or 1 is dropped, the same as an absent one.
  if (top_logprobs && *top_logprobs <= 1) top_logprobs.reset();
  normalize_messages(prefix_messages);
  normalize_messages(suffix_messages);
  normalize_attachments(*this);
  absent_if_float(frequency_penalty, 0);
  normalize_logit_bias(logit_bias);
  absent_if(max_completion_tokens, std::uint64_t{0});
  absent_if_float(presence_penalty, 0);
  Stop::normalize(stop);
  absent_if_float(temperature, 1);
  absent_if_float(top_p, 1);
  absent_if(max_tokens, std::uint64_t{0});
  absent_if_float(min_p, 0);
  Provider::normalize(provider);
  Reasoning::normalize(reasoning);
  absent_if_float(repetition_penalty, 1);
  absent_if_float(top_a, 0);
  absent_if(top_k, std::uint64_t{0});
  absent_if(verbosity, Verbosity::medium);
}

std::optional<std::string> AgentBase::validate() const {
  if (model.empty()) return "`model` string cannot be empty";
  // synthetic_reasoning is tested for presence here; normalize leaves it present only when it is
  // true.
  if (synthetic_reasoning && output_mode == OutputMode::instruction) {
    return "`synthetic_reasoning` cannot be true when `output_mode` is \"instruction\"";
  }
  if (top_logprobs && *top_logprobs > kMaxTopLogprobs) return "`top_logprobs` must be at most 20";
  if (auto error = validate_attachments(*this)) return error;
  if (auto error = check_penalty("frequency_penalty", frequency_penalty)) return error;
  if (logit_bias) {
    if (auto error = validate_logit_bias(*logit_bias)) return error;
  }
  if (auto error = check_integer_limit("max_completion_tokens", max_completion_tokens)) return error;
  if (auto error = check_penalty("presence_penalty", presence_penalty)) return error;
  if (stop) {
    if (auto error = stop->validate()) return error;
  }
  if (auto error = check_zero_to_two("temperature", temperature)) return error;
  if (auto error = check_unit("top_p", top_p)) return error;
  if (auto error = check_integer_limit("max_tokens", max_tokens)) return error;
  if (auto error = check_unit("min_p", min_p)) return error;
  if (provider) {
    if (auto error = validate_provider(*provider)) return error;
  }
  if (reasoning) {
    if (auto error = validate_reasoning(*reasoning)) return error;
  }
  if (auto error = check_zero_to_two("repetition_penalty", repetition_penalty)) return error;
  if (auto error = check_unit("top_a", top_a)) return error;
  if (auto error = check_integer_limit("top_k", top_k)) return error;
  // A present system prompt must carry non-empty content.
  if (system_prompt && system_prompt->content.empty()) return "system_prompt.content must not be empty";
  return std::nullopt;
}

std::string AgentBase::compute_id() const { return serialization::canonical_identifier_of(*this); }

}  // namespace velmora::agent::openrouter
