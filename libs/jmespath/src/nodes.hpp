// Heap nodes behind the shared values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ast.hpp"
#include "velmora/jmespath/value.hpp"

namespace velmora::jmespath::detail {

struct HeapNode {
  std::uint32_t refs = 1;
  std::uint32_t depth : 31 = 0;
  // Part of a parsed expression's literal, which several searches may hold at once: counted
  // atomically. Set before the expression is shared and never changed afterwards.
  std::uint32_t shared : 1 = 0;
  std::uint64_t weight = 1;  // Value::weight()
};

// Marks a literal and everything in it as shared (see HeapNode::shared).
void share(const Value& v) noexcept;
// Approximate heap bytes a value owns (shared parts counted each time they are reached).
std::size_t value_bytes(const Value& v) noexcept;

// The characters follow the header in the same allocation.
struct StringNode : HeapNode {
  std::size_t size = 0;
  char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
  const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};

// The elements follow the header in the same allocation.
struct ArrayNode : HeapNode {
  std::size_t size = 0;
  Value* data() noexcept { return reinterpret_cast<Value*>(this + 1); }
  const Value* data() const noexcept { return reinterpret_cast<const Value*>(this + 1); }
};

// The members follow the header in the same allocation, in strictly increasing byte order of
// their keys.
struct ObjectNode : HeapNode {
  std::size_t size = 0;
  Member* data() noexcept { return reinterpret_cast<Member*>(this + 1); }
  const Member* data() const noexcept { return reinterpret_cast<const Member*>(this + 1); }
};
static_assert(sizeof(ArrayNode) % alignof(Value) == 0);
static_assert(sizeof(ObjectNode) % alignof(Member) == 0);

struct ExprefNode : HeapNode {
  std::shared_ptr<const Tree> tree;
  NodeId node = kNoNode;
};

}  // namespace velmora::jmespath::detail
