#include "velmora/json/node_allocator.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_JSON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_JSON_ASAN 1
#endif
#endif

namespace velmora::json::detail {

namespace {

// The start of a chunk: how many of its blocks are alive, offset by kBias while the chunk is
// still being carved (so that frees meanwhile never bring it to zero), and its size.
struct Chunk {
  std::atomic<std::size_t> live;
  std::size_t size;
};

// Before every block: the chunk it was carved from (null for a block of its own from the heap)
// and the size asked for.
struct Header {
  Chunk* chunk;
  std::size_t bytes;
};

constexpr std::size_t kAlign = 16;
static_assert(sizeof(Chunk) == kAlign && sizeof(Header) == kAlign);
constexpr std::size_t kBias = std::size_t{1} << 62;
constexpr std::size_t kMinChunk = std::size_t{1} << 12;
constexpr std::size_t kMaxChunk = std::size_t{1} << 22;
// Larger blocks are taken from the heap on their own, so that a chunk never wastes much.
constexpr std::size_t kMaxShared = std::size_t{1} << 16;
#if defined(VELMORA_JSON_ASAN)
// Poisoned bytes between blocks, so that the sanitizer sees an overrun as it would on the heap.
constexpr std::size_t kRedzone = kAlign;
#else
constexpr std::size_t kRedzone = 0;
#endif

constexpr std::size_t round_up(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// The chunk this thread is carving for the document being parsed.
struct Carving {
  bool active = false;
  Chunk* chunk = nullptr;
  char* next = nullptr;
  char* end = nullptr;
  std::size_t carved = 0;  // blocks carved from `chunk`
  std::size_t next_size = 0;
};
constinit thread_local Carving carving;

void free_chunk(Chunk* chunk) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(chunk, chunk->size);
  ::operator delete(chunk);
}

// Stops carving the current chunk: from now on its count is that of its live blocks.
void retire() noexcept {
  Chunk* chunk = carving.chunk;
  if (chunk == nullptr) return;
  carving.chunk = nullptr;
  carving.next = carving.end = nullptr;
  const std::size_t delta = carving.carved - kBias;  // wraps: adds `carved`, removes the bias
  carving.carved = 0;
  if (chunk->live.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) free_chunk(chunk);
}

void start_chunk(std::size_t need) {
  const std::size_t size = std::max(carving.next_size, round_up(sizeof(Chunk) + need));
  void* memory = ::operator new(size);
  Chunk* chunk = ::new (memory) Chunk{{kBias}, size};
  carving.chunk = chunk;
  carving.next = static_cast<char*>(memory) + sizeof(Chunk);
  carving.end = static_cast<char*>(memory) + size;
  carving.carved = 0;
  carving.next_size = std::min(kMaxChunk, carving.next_size * 2);
  ASAN_POISON_MEMORY_REGION(carving.next, static_cast<std::size_t>(carving.end - carving.next));
}

}  // namespace

void* node_allocate(std::size_t bytes) {
  const std::size_t need = sizeof(Header) + round_up(bytes) + kRedzone;
  if (carving.active && need <= kMaxShared) {
    if (need > static_cast<std::size_t>(carving.end - carving.next)) {
      retire();
      start_chunk(need);
    }
    char* at = carving.next;
    carving.next += need;
    ++carving.carved;
    ASAN_UNPOISON_MEMORY_REGION(at, sizeof(Header) + bytes);
    ::new (at) Header{carving.chunk, bytes};
    return at + sizeof(Header);
  }
  void* memory = ::operator new(sizeof(Header) + bytes);
  ::new (memory) Header{nullptr, bytes};
  return static_cast<char*>(memory) + sizeof(Header);
}

void node_deallocate(void* block) noexcept {
  Header* header = reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header));
  Chunk* chunk = header->chunk;
  if (chunk == nullptr) {
    ::operator delete(header);
    return;
  }
  ASAN_POISON_MEMORY_REGION(header, sizeof(Header) + round_up(header->bytes));
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) free_chunk(chunk);
}

DocumentArena::DocumentArena(std::size_t expected_bytes) noexcept : owner_(!carving.active) {
  if (!owner_) return;
  carving.active = true;
  carving.next_size = std::clamp(round_up(expected_bytes), kMinChunk, kMaxChunk);
}

DocumentArena::~DocumentArena() {
  if (!owner_) return;
  retire();
  carving.active = false;
}

}  // namespace velmora::json::detail
