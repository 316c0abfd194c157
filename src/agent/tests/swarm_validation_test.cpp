// Swarm validation on values built in C++: the cases a Python caller cannot reach cheaply.
#include <gtest/gtest.h>

#include <limits>

#include "agent/swarm/validate.hpp"
#include "agent/tests/cases.hpp"

namespace velmora::agent {
namespace {

using namespace testing;

// Builds a member with the given count, a default mock base and no fallbacks.
InlineAgentBaseWithFallbacksOrRemoteWithCount member(std::uint64_t count) {
  return {count, InlineAgentBaseWithFallbacks{InlineAgentBase(mock::AgentBase{}), std::nullopt}};
}

// Two max counts overflow 64 bits, and max plus 1 does too; both must report the total-range text
// rather than wrap. 127 + 1 = 128 is accepted, and the two identical members merge into one with
// count 128.
TEST(SwarmValidation, CountsBeyondSixtyFourBitsEndWithTheTotalText) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  for (const std::uint64_t second : {most, std::uint64_t{1}}) {
    InlineSwarmBase swarm{{member(most), member(second)}, std::nullopt};
    auto result = validate_swarm_core(SwarmBase(std::move(swarm)), nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "`swarm.agents` must contain between 1 and 128 total LLMs");
  }
  InlineSwarmBase fits{{member(127), member(1)}, std::nullopt};
  auto result = validate_swarm_core(SwarmBase(std::move(fits)), nullptr);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->agents.size(), 1u);
  EXPECT_EQ(result->agents[0].count, 128u);
}

}  // namespace
}  // namespace velmora::agent
