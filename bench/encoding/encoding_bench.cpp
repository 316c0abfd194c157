// Cost of the content-addressed identifier (XXH3-128 and base 62) by input size,
// and of base 62 alone. Figures go to stdout.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "velmora/encoding/identifier.hpp"

namespace {

// Uses a 64-bit linear congruential step, so the bytes are the same on every run and need no
// library generator.
std::string input_of(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (auto& c : bytes) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    // Takes the top byte of the state because the low bits of this kind of generator repeat with
    // short periods.
    c = static_cast<char>(x >> 56);
  }
  return bytes;
}

void BM_ContentIdentifier(benchmark::State& state) {
  const std::string bytes = input_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string id = velmora::encoding::content_identifier(bytes);
    benchmark::DoNotOptimize(id);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Sizes of 16 bytes, 1 KiB and 1 MiB cover the short-input path up to bulk hashing.
BENCHMARK(BM_ContentIdentifier)->Arg(16)->Arg(1024)->Arg(1 << 20);

void BM_StreamedIdentifier(benchmark::State& state) {
  const std::string bytes = input_of(static_cast<std::size_t>(state.range(0)));
  velmora::encoding::Xxh3Hasher hasher;
  for (auto _ : state) {
    // The hasher is reset before every update, so each identifier covers the input only once, as
    // in the one-shot call.
    hasher.reset();
    hasher.update(bytes);
    std::string id = hasher.identifier();
    benchmark::DoNotOptimize(id);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StreamedIdentifier)->Arg(16)->Arg(1024)->Arg(1 << 20);

void BM_Base62(benchmark::State& state) {
  velmora::encoding::Hash128 value{0x0123456789abcdefu, 0xfedcba9876543210u};
  std::string out;
  for (auto _ : state) {
    out.clear();
    velmora::encoding::append_base62(out, value);
    benchmark::DoNotOptimize(out);
    // Bumping the low word makes every iteration encode a different value.
    value.low += 1;
  }
}
BENCHMARK(BM_Base62);

}  // namespace

BENCHMARK_MAIN();
