// Throughput of the generator, the thread generator, the uniform draws and the byte reader.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "velmora/random/chacha.hpp"
#include "velmora/random/draws.hpp"
#include "velmora/random/reader.hpp"

namespace {

using namespace velmora::random;

// Each next_u64 produces 8 bytes, which is where the byte throughput comes from.
void BM_NextU64(benchmark::State& state) {
  auto rng = ChaCha12Rng::seed_from_u64(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.next_u64());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(BM_NextU64);

void BM_ThreadNextU64(benchmark::State& state) {
  // The thread generator is fetched once outside the loop, so only the draws are timed.
  auto rng = thread_rng();
  for (auto _ : state) benchmark::DoNotOptimize(rng.next_u64());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
BENCHMARK(BM_ThreadNextU64);

void BM_ChunkBytes(benchmark::State& state) {
  std::uint64_t seed = 0;
  // The seed rises on every call, so each iteration builds a fresh chunk of kRandomChunkBytes
  // bytes.
  for (auto _ : state) benchmark::DoNotOptimize(random_chunk_bytes(seed++));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRandomChunkBytes));
}
BENCHMARK(BM_ChunkBytes);

void BM_UniformIntSmall(benchmark::State& state) {
  auto rng = ChaCha12Rng::seed_from_u64(2);
  // A narrow range exercises the small-range path of uniform_int.
  for (auto _ : state) benchmark::DoNotOptimize(uniform_int(rng, 1, 32));
}
BENCHMARK(BM_UniformIntSmall);

void BM_UniformF64(benchmark::State& state) {
  auto rng = ChaCha12Rng::seed_from_u64(3);
  for (auto _ : state) benchmark::DoNotOptimize(uniform_f64(rng, 0.01, 1.0));
}
BENCHMARK(BM_UniformF64);

void BM_ReaderTexts(benchmark::State& state) {
  // One fixed chunk is drawn from seed 4, and each iteration builds a new reader over it. As a
  // result, every pass reads texts from the start until the bytes run out.
  const std::vector<std::uint8_t> bytes = random_chunk_bytes(4);
  for (auto _ : state) {
    RandomReader r(bytes);
    while (!r.empty()) benchmark::DoNotOptimize(r.draw_text());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReaderTexts);

}  // namespace
