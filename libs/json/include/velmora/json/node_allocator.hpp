// Memory of the arrays and objects of JSON values.
//
// A parsed document allocates the element blocks of all its arrays and objects from a few
// large chunks carved in order (a bump per block, no call to malloc), and gives them back with
// one count per chunk: a chunk is freed when the last block carved from it is. Each block still
// belongs to its own container, exactly as with the standard allocator: a part moved out of a
// document keeps working after the rest is gone (and keeps its chunk alive until it goes too).
// Containers built outside a parse, and blocks too large to share a chunk, are taken from the
// heap one by one. Blocks may be freed on any thread.
//
// `NodeAllocator` is stateless and every instance is equal, so the containers that use it move,
// swap and copy as with the standard allocator.
#pragma once

#include <cstddef>
#include <new>

namespace velmora::json {

namespace detail {

void* node_allocate(std::size_t bytes);
void node_deallocate(void* block) noexcept;

// While one lives, blocks of this thread come from chunks of the current document; chunk
// sizes start near `expected_bytes` and grow. One made while another lives does nothing.
class DocumentArena {
 public:
  explicit DocumentArena(std::size_t expected_bytes) noexcept;
  ~DocumentArena();
  DocumentArena(const DocumentArena&) = delete;
  DocumentArena& operator=(const DocumentArena&) = delete;

 private:
  bool owner_;
};

}  // namespace detail

template <class T>
struct NodeAllocator {
  using value_type = T;

  NodeAllocator() noexcept = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 16, "blocks are aligned to 16 bytes");
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::node_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { detail::node_deallocate(p); }

  friend bool operator==(const NodeAllocator&, const NodeAllocator&) noexcept { return true; }
};

}  // namespace velmora::json
