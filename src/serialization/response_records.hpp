// Two small records of the response families whose writers belong with the reading and
// writing machinery: the error of a failed response (all four families) and a vote of a
// vector completion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serialization/decimal.hpp"
#include "serialization/engine.hpp"
#include "serialization/json_value.hpp"

namespace velmora::serialization {

// `code` and `message` of a failed response. From Python the code is converted by the
// interpreter ("OverflowError: out of range integral type conversion attempted" outside 0 to
// 65535) and the message is any JSON value; both are required and always written.
struct ResponseError {
  std::uint16_t code = 0;
  json::Value message;
  friend bool operator==(const ResponseError&, const ResponseError&) = default;
};

struct Vote {
  std::string agent_full_id;
  std::string agent_id;
  std::uint64_t swarm_index = 0;
  std::uint64_t flat_swarm_index = 0;
  std::string prompt_id;
  std::vector<std::string> responses_ids;
  std::vector<Decimal> vote;
  Decimal weight;
  std::optional<std::uint64_t> completion_index;
};

template <>
struct Model<ResponseError> {
  using T = ResponseError;
  static constexpr auto description = record<T>("ResponseError", field("code", &T::code), field("message", &T::message));
};

// `completion_index` may be passed over at the end of the sequence form (eight elements).
template <>
struct Model<Vote> {
  using T = Vote;
  static constexpr auto description = record<T>(
      "Vote", field("agent_full_id", &T::agent_full_id), field("agent_id", &T::agent_id),
      field("swarm_index", &T::swarm_index), field("flat_swarm_index", &T::flat_swarm_index),
      field("prompt_id", &T::prompt_id), field("responses_ids", &T::responses_ids), field("vote", &T::vote),
      field("weight", &T::weight), field("completion_index", &T::completion_index).defaulted().omitted_when_absent());
};

// Appends {"code":N,"message":V} in canonical form, both members always.
void write_json(std::string& out, const ResponseError& error);

}  // namespace velmora::serialization
