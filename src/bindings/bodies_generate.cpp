// The chunk generators: the seed (or a fresh one from the thread's generator) becomes 4096
// random bytes, the kind's builder draws the chunk from them and the chunk's writer returns it.
#include <velmora/random/reader.hpp>

#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies.hpp"
#include "stream/generate/generate.hpp"

namespace velmora::bindings::bodies {

namespace {

namespace gen = velmora::stream::generate;

template <auto build>
Outcome generate(const BoundArgs& args) {
  auto seed = read_seed(args[0]);
  if (!seed) return std::move(seed.error());
  auto chunk = [&] {
    const std::vector<std::uint8_t> bytes = random::random_chunk_bytes(seed.value());
    random::RandomReader reader(bytes);
    return build(reader);
  }();
  if (!chunk) return PendingError::value_error(std::string(random::OutOfRandomData::kMessage));
  return outcome_of(to_python(chunk.value()));
}

}  // namespace

Outcome generate_agent_completion_chunk(const BoundArgs& args) {
  return generate<&gen::random_agent_completion_chunk>(args);
}

Outcome generate_vector_completion_chunk(const BoundArgs& args) {
  return generate<&gen::random_vector_completion_chunk>(args);
}

Outcome generate_function_execution_chunk(const BoundArgs& args) {
  return generate<&gen::random_function_execution_chunk>(args);
}

Outcome generate_function_profile_computation_chunk(const BoundArgs& args) {
  return generate<&gen::random_function_profile_computation_chunk>(args);
}

}  // namespace velmora::bindings::bodies
