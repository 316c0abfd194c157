// Pratt parser from tokens to a syntax tree.
#pragma once

#include <memory>
#include <string_view>

#include "ast.hpp"

namespace velmora::jmespath::detail {

// Parses source text into a tree whose function calls are resolved against
// `runtime`. Throws ParseFailure. Nesting of the parse and height of the tree
// are both bounded by kMaxExpressionDepth.
std::shared_ptr<Tree> parse(std::string_view source, const Runtime& runtime);

}  // namespace velmora::jmespath::detail
