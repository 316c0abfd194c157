// Tree-walking evaluation of a parsed expression.
#pragma once

#include <memory>
#include <string>

#include "ast.hpp"
#include "velmora/jmespath/engine.hpp"

namespace velmora::jmespath::detail {

// Carries an error out of the recursive walk; caught at the public boundary.
struct EvalFailure {
  Error error;
};

class Interpreter {
 public:
  Interpreter(const std::shared_ptr<const Tree>& tree, const Runtime& runtime) noexcept
      : owner_(&tree), tree_(tree.get()), runtime_(runtime) {}

  // Throws EvalFailure.
  Value eval(NodeId id, const Value& current);
  // Runs the expression behind an expression reference. Throws EvalFailure.
  Value eval_expref(const Value& expref, const Value& current);

  const Runtime& runtime() const noexcept { return runtime_; }
  std::string_view source() const noexcept { return tree_->source; }
  Error error(ErrorKind kind, std::size_t offset, std::string message) const {
    return Error(kind, tree_->source, offset, std::move(message));
  }

 private:
  [[noreturn]] void fail(ErrorKind kind, std::size_t offset, std::string message) const {
    throw EvalFailure{error(kind, offset, std::move(message))};
  }
  Value checked(Value v, const Node& n) const {
    if (v.depth() >= kMaxValueDepth) fail(ErrorKind::TooDeep, n.offset, "Value nested too deeply");
    return v;
  }
  Value slice(const Node& n, const Value& current);
  Value call(const Node& n, const Value& current);
  Value compare(const Node& n, const Value& current);

  const std::shared_ptr<const Tree>* owner_;
  const Tree* tree_;
  const Runtime& runtime_;
  std::uint32_t depth_ = 0;
};

}  // namespace velmora::jmespath::detail
