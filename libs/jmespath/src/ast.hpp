// Syntax tree of a parsed expression. Nodes live in one vector owned by the
// tree and refer to each other by index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmora/jmespath/engine.hpp"
#include "velmora/jmespath/value.hpp"

namespace velmora::jmespath::detail {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xffffffffu;

enum class NodeKind : std::uint8_t {
  Identity,         // @, and the implicit right side of a projection
  Field,            // name
  Index,            // index
  Slice,            // start, stop, step (each optional)
  Literal,          // literal
  Chain,            // children evaluated one after another (sub-expressions, index chains, pipes)
  Projection,       // lhs must give an array; rhs applied to each element, nulls dropped
  ValueProjection,  // lhs must give an object; rhs applied to each value, nulls dropped
  Filter,           // lhs must give an array; elements for which cond is truthy, then rhs
  Flatten,          // lhs must give an array; nested arrays merged one level
  Or,               // children: first truthy, else the last
  And,              // children: first falsy, else the last
  Not,              // lhs
  Compare,          // lhs op rhs
  MultiList,        // children
  MultiHash,        // children with keys
  Function,         // name, children as arguments
  Expref,           // lhs
};

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct Node {
  NodeKind kind;
  CompareOp op = CompareOp::Eq;
  bool has_start = false, has_stop = false, has_step = false;
  std::uint32_t offset = 0;  // byte offset in the source
  std::uint32_t depth = 1;   // height of the subtree
  NodeId lhs = kNoNode;
  NodeId rhs = kNoNode;
  NodeId cond = kNoNode;
  std::int64_t index = 0, start = 0, stop = 0, step = 1;
  std::string name;                       // Field, Function
  Value literal;                          // Literal
  std::vector<NodeId> children;           // Chain, Or, And, MultiList, MultiHash, Function
  std::vector<std::string> keys;          // MultiHash: key of each child
  std::vector<std::uint32_t> key_order;   // MultiHash: children by key order, last of equal keys
  const Function* function = nullptr;     // Function, when the runtime has it
  std::uint32_t end = 0;                  // Expref: byte offset just past its text
};

struct Tree {
  std::string source;
  std::vector<Node> nodes;
  NodeId root = kNoNode;
};

}  // namespace velmora::jmespath::detail
