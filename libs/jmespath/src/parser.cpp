/*
 * Builds a syntax tree from the token vector by Pratt parsing. expression(rbp) parses one prefix
 * form through nud, then hands the result to led while the next token's binding power exceeds rbp.
 * Nodes are appended to the Tree's vector and referred to by index. add records each node's
 * height, so both recursion depth (nesting_) and tree height stay under kMaxExpressionDepth.
 * Projections combine a left side with a right side parsed by projection_rhs, and function names
 * are resolved against the runtime while parsing.
 */
#include "parser.hpp"

#include <algorithm>
#include <numeric>

#include "lexer.hpp"

namespace velmora::jmespath::detail {

namespace {

// Tokens that never continue an expression, such as ',', ']', '}', ')', ':', '&' and Eof, get 0,
// so expression(0) stops at them. Comparisons share 5, and their right side is parsed at 5, so "a
// < b < c" groups as (a < b) < c.
int binding_power(Tok kind) {
  switch (kind) {
    case Tok::Pipe: return 1;
    case Tok::Or: return 2;
    case Tok::And: return 3;
    case Tok::Eq:
    case Tok::Ne:
    case Tok::Lt:
    case Tok::Le:
    case Tok::Gt:
    case Tok::Ge: return 5;
    case Tok::Flatten: return 9;
    case Tok::Star: return 20;
    case Tok::Filter: return 21;
    case Tok::Dot: return 40;
    case Tok::Not: return 45;
    case Tok::LBrace: return 50;
    case Tok::LBracket: return 55;
    case Tok::LParen: return 60;
    default: return 0;
  }
}

// Tokens that end a projection: everything binding looser than '[]'.
constexpr int kProjectionStop = 10;

class Parser {
 public:
  // The whole source is tokenised up front, so lexing errors surface before any parsing. The tree
  // keeps its own copy of the source text.
  Parser(std::string_view source, const Runtime& runtime) : runtime_(runtime) {
    tree_ = std::make_shared<Tree>();
    tree_->source.assign(source);
    tokens_ = tokenize(source);
  }

  std::shared_ptr<Tree> run() {
    tree_->root = expression(0);
    // Leftover input, such as the ')' in "a)", is reported here at its offset.
    if (cur().kind != Tok::Eof) unexpected();
    return std::move(tree_);
  }

 private:
  const Token& cur() const { return tokens_[pos_]; }
  // Lookahead and advance both clamp at the final Eof token, so cur() and ahead() never index past
  // the vector, even when a rule keeps peeking at the end of input.
  const Token& ahead(std::size_t n) const { return tokens_[std::min(pos_ + n, tokens_.size() - 1)]; }
  void advance() {
    if (pos_ + 1 < tokens_.size()) ++pos_;
  }

  [[noreturn]] void fail(std::size_t at, std::string message) { throw ParseFailure{at, std::move(message)}; }
  [[noreturn]] void unexpected() { fail(cur().offset, "Unexpected " + std::string(describe(cur().kind))); }

  void expect(Tok kind) {
    if (cur().kind != kind) {
      fail(cur().offset, "Expected " + std::string(describe(kind)) + ", found " + std::string(describe(cur().kind)));
    }
    advance();
  }

  Node& at(NodeId id) { return tree_->nodes[id]; }

  std::uint32_t height(NodeId id) { return id == kNoNode ? 0 : at(id).depth; }

  // Adds a node, computing its height from its children.
  NodeId add(Node node) {
    // The height is one more than the tallest child, so a leaf gets 1. Ids are indexes into
    // tree_->nodes.
    std::uint32_t h = std::max({height(node.lhs), height(node.rhs), height(node.cond)});
    for (NodeId c : node.children) h = std::max(h, height(c));
    node.depth = h + 1;
    check_height(node.depth, node.offset);
    tree_->nodes.push_back(std::move(node));
    return static_cast<NodeId>(tree_->nodes.size() - 1);
  }

  void check_height(std::uint32_t depth, std::size_t offset) {
    if (depth >= kMaxExpressionDepth) fail(offset, "Expression nested too deeply");
  }

  NodeId leaf(NodeKind kind, std::uint32_t offset) {
    Node n;
    n.kind = kind;
    n.offset = offset;
    return add(std::move(n));
  }

  NodeId binary(NodeKind kind, std::uint32_t offset, NodeId lhs, NodeId rhs) {
    Node n;
    n.kind = kind;
    n.offset = offset;
    n.lhs = lhs;
    n.rhs = rhs;
    return add(std::move(n));
  }

  // Chains, ors and ands are kept flat: a long chain is one node with many
  // children rather than a deep left spine.
  NodeId append(NodeKind kind, std::uint32_t offset, NodeId left, NodeId right) {
    // Merging into a node of the same kind keeps the tree shallow. "a.b.c" first makes Chain{a, b}
    // of height 2; appending c only pushes a child, and the height stays max(2, 1 + 1) = 2. The
    // merged node keeps the offset of its first element, not of the operator.
    if (at(left).kind == kind) {
      std::uint32_t depth = std::max(at(left).depth, height(right) + 1);
      check_height(depth, offset);
      at(left).children.push_back(right);
      at(left).depth = depth;
      return left;
    }
    Node n;
    n.kind = kind;
    n.offset = at(left).offset;
    n.children = {left, right};
    return add(std::move(n));
  }

  NodeId expression(int rbp) {
    // nesting_ bounds the recursion itself. Recursion can go deeper than the tree height when
    // parentheses add calls without adding nodes, as in a long run of '('.
    if (++nesting_ >= kMaxExpressionDepth) fail(cur().offset, "Expression nested too deeply");
    NodeId left = nud();
    while (rbp < binding_power(cur().kind)) left = led(left);
    --nesting_;
    return left;
  }

  NodeId nud() {
    const Token& t = cur();
    std::uint32_t offset = t.offset;
    switch (t.kind) {
      case Tok::Literal: {
        Node n;
        n.kind = NodeKind::Literal;
        n.offset = offset;
        n.literal = t.value;
        // The literal's nesting is checked against kMaxValueDepth. Then share marks the literal
        // and everything in it as shared before the tree can reach any search.
        if (n.literal.depth() >= kMaxValueDepth) fail(offset, "Literal nested too deeply");
        share(n.literal);
        advance();
        return add(std::move(n));
      }
      case Tok::Identifier: {
        Node n;
        n.kind = NodeKind::Field;
        n.offset = offset;
        n.name = t.text;
        advance();
        return add(std::move(n));
      }
      case Tok::QuotedIdentifier: {
        Node n;
        n.kind = NodeKind::Field;
        n.offset = offset;
        n.name = t.text;
        advance();
        // A quoted name followed by '(' is rejected here. function_call makes the same check from
        // the token side.
        if (cur().kind == Tok::LParen) fail(offset, "Quoted identifiers cannot name functions");
        return add(std::move(n));
      }
      case Tok::Star: {
        advance();
        NodeId identity = leaf(NodeKind::Identity, offset);
        NodeId rhs = projection_rhs(binding_power(Tok::Star));
        return binary(NodeKind::ValueProjection, offset, identity, rhs);
      }
      case Tok::Filter: {
        advance();
        return filter(leaf(NodeKind::Identity, offset), offset);
      }
      case Tok::LBrace: {
        advance();
        return multi_hash(offset);
      }
      case Tok::LParen: {
        advance();
        NodeId inner = expression(0);
        expect(Tok::RParen);
        return inner;
      }
      case Tok::Flatten: {
        advance();
        NodeId flat = binary(NodeKind::Flatten, offset, leaf(NodeKind::Identity, offset), kNoNode);
        NodeId rhs = projection_rhs(binding_power(Tok::Flatten));
        return binary(NodeKind::Projection, offset, flat, rhs);
      }
      case Tok::Not: {
        advance();
        // At power 45 the operand takes only '{', '[' and '(' continuations. So in "!a.b" the '!'
        // covers just a, and '.b' is applied to the Not result by an enclosing loop whose rbp is
        // below 40.
        NodeId operand = expression(binding_power(Tok::Not));
        return binary(NodeKind::Not, offset, operand, kNoNode);
      }
      case Tok::LBracket: {
        advance();
        // Inside '[', a number or ':' means an index or slice, and a slice then projects its
        // elements like '[*]'. '*' directly followed by ']' is a list projection. Anything else is
        // a multi-select list such as [a, b].
        if (cur().kind == Tok::Number || cur().kind == Tok::Colon) {
          NodeId index = index_or_slice(offset);
          if (at(index).kind == NodeKind::Slice) {
            NodeId rhs = projection_rhs(binding_power(Tok::Star));
            return binary(NodeKind::Projection, offset, index, rhs);
          }
          return index;
        }
        if (cur().kind == Tok::Star && ahead(1).kind == Tok::RBracket) {
          advance();
          advance();
          NodeId rhs = projection_rhs(binding_power(Tok::Star));
          return binary(NodeKind::Projection, offset, leaf(NodeKind::Identity, offset), rhs);
        }
        return multi_list(offset);
      }
      case Tok::Current: {
        advance();
        return leaf(NodeKind::Identity, offset);
      }
      case Tok::Ampersand: {
        advance();
        // '&' has binding power 0, so the reference takes the longest expression the operators
        // allow: "&a | b" refers to "a | b", while ',' or ')' ends it. end records where the last
        // consumed token ended, giving the referenced source span.
        NodeId inner = expression(binding_power(Tok::Ampersand));
        Node n;
        n.kind = NodeKind::Expref;
        n.offset = offset;
        n.lhs = inner;
        n.end = tokens_[pos_ - 1].end;
        return add(std::move(n));
      }
      default: unexpected();
    }
  }

  NodeId led(NodeId left) {
    const Token& t = cur();
    std::uint32_t offset = t.offset;
    Tok kind = t.kind;
    switch (kind) {
      // '.' followed by '*' becomes an object-value projection. Otherwise the right side joins
      // left in one flat Chain.
      case Tok::Dot: {
        advance();
        if (cur().kind == Tok::Star) {
          advance();
          NodeId rhs = projection_rhs(binding_power(Tok::Dot));
          return binary(NodeKind::ValueProjection, offset, left, rhs);
        }
        NodeId right = dot_rhs(binding_power(Tok::Dot));
        return append(NodeKind::Chain, offset, left, right);
      }
      case Tok::Pipe: {
        advance();
        // The right side is parsed at power 1, so it runs up to the next '|'. Dots and pipes share
        // the Chain kind, so "a.b | c" becomes a single Chain of three.
        NodeId right = expression(binding_power(Tok::Pipe));
        return append(NodeKind::Chain, offset, left, right);
      }
      case Tok::Or: {
        advance();
        NodeId right = expression(binding_power(Tok::Or));
        return append(NodeKind::Or, offset, left, right);
      }
      case Tok::And: {
        advance();
        NodeId right = expression(binding_power(Tok::And));
        return append(NodeKind::And, offset, left, right);
      }
      case Tok::LParen: return function_call(left);
      case Tok::Filter: {
        advance();
        return filter(left, offset);
      }
      case Tok::Flatten: {
        advance();
        NodeId flat = binary(NodeKind::Flatten, offset, left, kNoNode);
        NodeId rhs = projection_rhs(binding_power(Tok::Flatten));
        return binary(NodeKind::Projection, offset, flat, rhs);
      }
      case Tok::Eq:
      case Tok::Ne:
      case Tok::Lt:
      case Tok::Le:
      case Tok::Gt:
      case Tok::Ge: {
        advance();
        NodeId right = expression(binding_power(kind));
        NodeId id = binary(NodeKind::Compare, offset, left, right);
        at(id).op = kind == Tok::Eq   ? CompareOp::Eq
                    : kind == Tok::Ne ? CompareOp::Ne
                    : kind == Tok::Lt ? CompareOp::Lt
                    : kind == Tok::Le ? CompareOp::Le
                    : kind == Tok::Gt ? CompareOp::Gt
                                      : CompareOp::Ge;
        return id;
      }
      // After an expression, '[' allows only an index, a slice or '[*]'. "a[0]" becomes Chain{a,
      // Index 0}, "a[1:]" projects over Chain{a, Slice}, and "a[b]" fails at expect(Tok::Star).
      case Tok::LBracket: {
        advance();
        if (cur().kind == Tok::Number || cur().kind == Tok::Colon) {
          NodeId index = index_or_slice(offset);
          if (at(index).kind == NodeKind::Slice) {
            NodeId sliced = append(NodeKind::Chain, offset, left, index);
            NodeId rhs = projection_rhs(binding_power(Tok::Star));
            return binary(NodeKind::Projection, offset, sliced, rhs);
          }
          return append(NodeKind::Chain, offset, left, index);
        }
        expect(Tok::Star);
        expect(Tok::RBracket);
        NodeId rhs = projection_rhs(binding_power(Tok::Star));
        return binary(NodeKind::Projection, offset, left, rhs);
      }
      default: unexpected();
    }
  }

  // Tokens binding looser than '[]' end the projection, and its right side is just the current
  // element. With '[]' at 9, "a[*].b[]" finishes the projection over b, and the whole result is
  // then flattened. '[' and '[?' continue the projection, and '.' needs a name or multi-select
  // after it. Other tokens of power 10 or more, such as '(' or '{', are errors.
  NodeId projection_rhs(int rbp) {
    Tok kind = cur().kind;
    if (binding_power(kind) < kProjectionStop) return leaf(NodeKind::Identity, cur().offset);
    switch (kind) {
      case Tok::LBracket:
      case Tok::Filter: return expression(rbp);
      case Tok::Dot:
        advance();
        return dot_rhs(rbp);
      default: unexpected();
    }
  }

  NodeId dot_rhs(int rbp) {
    std::uint32_t offset = cur().offset;
    switch (cur().kind) {
      case Tok::Identifier:
      case Tok::QuotedIdentifier:
      // A name or '*' after '.' is parsed at the caller's power, so tighter suffixes such as '('
      // or '[' still attach to it. '[' and '{' here always start multi-selects, as in "a.[b, c]",
      // so no index or slice is parsed after a dot.
      case Tok::Star: return expression(rbp);
      case Tok::LBracket:
        advance();
        return multi_list(offset);
      case Tok::LBrace:
        advance();
        return multi_hash(offset);
      default:
        fail(cur().offset, "Expected identifier, '*', '[' or '{' after '.', found " + std::string(describe(cur().kind)));
    }
  }

  NodeId filter(NodeId left, std::uint32_t offset) {
    // The condition runs to the closing ']' at power 0. The filtered elements then feed a
    // projection right side parsed at the filter's power of 21.
    NodeId cond = expression(0);
    expect(Tok::RBracket);
    NodeId rhs = projection_rhs(binding_power(Tok::Filter));
    Node n;
    n.kind = NodeKind::Filter;
    n.offset = offset;
    n.lhs = left;
    n.rhs = rhs;
    n.cond = cond;
    return add(std::move(n));
  }

  // After '[' with a number or ':' next.
  NodeId index_or_slice(std::uint32_t offset) {
    // Worked cases: "[3]" is Index 3, "[1:5:2]" sets start 1, stop 5 and step 2, and "[::-1]" sets
    // only the step. A third ':' or a second number in one part is unexpected.
    if (cur().kind == Tok::Number && ahead(1).kind == Tok::RBracket) {
      Node n;
      n.kind = NodeKind::Index;
      n.offset = offset;
      n.index = cur().number;
      advance();
      advance();
      return add(std::move(n));
    }
    Node n;
    n.kind = NodeKind::Slice;
    n.offset = offset;
    int part = 0;
    bool seen[3] = {false, false, false};
    while (cur().kind != Tok::RBracket) {
      if (cur().kind == Tok::Colon) {
        if (++part == 3) unexpected();
        advance();
      } else if (cur().kind == Tok::Number && !seen[part]) {
        seen[part] = true;
        std::int64_t v = cur().number;
        if (part == 0) {
          n.has_start = true;
          n.start = v;
        } else if (part == 1) {
          n.has_stop = true;
          n.stop = v;
        } else {
          n.has_step = true;
          n.step = v;
        }
        advance();
      } else {
        unexpected();
      }
    }
    if (part == 0) unexpected();  // a lone number is an index, handled above
    advance();
    return add(std::move(n));
  }

  // After '['.
  NodeId multi_list(std::uint32_t offset) {
    Node n;
    n.kind = NodeKind::MultiList;
    n.offset = offset;
    while (true) {
      n.children.push_back(expression(0));
      if (cur().kind == Tok::Comma) {
        advance();
      } else if (cur().kind == Tok::RBracket) {
        advance();
        break;
      } else {
        unexpected();
      }
    }
    return add(std::move(n));
  }

  // After '{'.
  NodeId multi_hash(std::uint32_t offset) {
    Node n;
    n.kind = NodeKind::MultiHash;
    n.offset = offset;
    while (true) {
      // A key must be a bare or quoted identifier, so "{}" with nothing inside fails here.
      if (cur().kind != Tok::Identifier && cur().kind != Tok::QuotedIdentifier) {
        fail(cur().offset, "Expected a key, found " + std::string(describe(cur().kind)));
      }
      n.keys.push_back(cur().text);
      advance();
      expect(Tok::Colon);
      n.children.push_back(expression(0));
      if (cur().kind == Tok::Comma) {
        advance();
      } else if (cur().kind == Tok::RBrace) {
        advance();
        break;
      } else {
        unexpected();
      }
    }
    // The object comes out sorted by key; of repeated keys the last one wins.
    std::vector<std::uint32_t> order(n.keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return std::string_view(n.keys[a]) < n.keys[b]; });
    for (std::size_t i = 0; i < order.size(); ++i) {
      // stable_sort keeps equal keys in source order, so skipping each entry whose successor has
      // the same key keeps the last one. For example, keys [b, a, b] sort to order [1, 0, 2];
      // index 0 is skipped, and key_order becomes [1, 2]. keys and children stay in source order.
      if (i + 1 < order.size() && n.keys[order[i]] == n.keys[order[i + 1]]) continue;
      n.key_order.push_back(order[i]);
    }
    return add(std::move(n));
  }

  // At '(' after a plain identifier.
  NodeId function_call(NodeId left) {
    std::uint32_t paren = cur().offset;
    // The callee must be a Field built from the Identifier token just before '(' at the same
    // offset. This rejects "(a)(@)", a quoted name, and any other expression before '('.
    if (at(left).kind != NodeKind::Field || pos_ == 0 || tokens_[pos_ - 1].kind != Tok::Identifier ||
        tokens_[pos_ - 1].offset != at(left).offset) {
      fail(paren, "Only a plain identifier can name a function");
    }
    advance();
    Node n;
    n.kind = NodeKind::Function;
    n.offset = at(left).offset;
    n.name = at(left).name;
    // The function is looked up in the runtime during parsing and stored on the node.
    n.function = runtime_.find(n.name);
    // An empty list "f()" is accepted. Otherwise arguments are comma-separated expressions up to
    // ')', and a trailing comma fails inside expression.
    if (cur().kind == Tok::RParen) {
      advance();
    } else {
      while (true) {
        n.children.push_back(expression(0));
        if (cur().kind == Tok::Comma) {
          advance();
        } else if (cur().kind == Tok::RParen) {
          advance();
          break;
        } else {
          unexpected();
        }
      }
    }
    return add(std::move(n));
  }

  // The Parser lives only inside parse, so the runtime passed there must outlive that call.
  const Runtime& runtime_;
  std::shared_ptr<Tree> tree_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  std::uint32_t nesting_ = 0;
};

}  // namespace

std::shared_ptr<Tree> parse(std::string_view source, const Runtime& runtime) {
  return Parser(source, runtime).run();
}

}  // namespace velmora::jmespath::detail
