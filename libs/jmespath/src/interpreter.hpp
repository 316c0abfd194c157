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
  Interpreter(const std::shared_ptr<const Tree>& tree, const Runtime& runtime,
              const SearchOptions& options) noexcept
      : owner_(&tree), tree_(tree.get()), runtime_(runtime), options_(options) {}

  // Throws EvalFailure.
  Value eval(NodeId id, const Value& current);
  // Runs the expression behind an expression reference. Throws EvalFailure.
  Value eval_expref(const Value& expref, const Value& current);

  const Runtime& runtime() const noexcept { return runtime_; }
  std::string_view source() const noexcept { return tree_->source; }
  Error error(ErrorKind kind, std::size_t offset, std::string message) const {
    return Error(kind, tree_->source, offset, std::move(message));
  }

  // Functions such as map keep what they get from expression references: the weights of those
  // results add up, per search, against the same budget.
  void charge_interpreted(const Value& v, std::size_t offset) {
    interpreted_weight_ += v.weight();
    if (interpreted_weight_ > kMaxSearchValues) fail(ErrorKind::TooLarge, offset, "Search builds too many values");
  }

 private:
  [[noreturn]] void fail(ErrorKind kind, std::size_t offset, std::string message) const {
    throw EvalFailure{error(kind, offset, std::move(message))};
  }
  // Every value the search builds passes here: nested less deeply than kMaxValueDepth, and
  // weighing at most kMaxSearchValues (so that no later walk over it, shared parts counted each
  // time, can run away).
  Value checked(Value v, const Node& n) const {
    if (v.depth() >= kMaxValueDepth) fail(ErrorKind::TooDeep, n.offset, "Value nested too deeply");
    if (v.weight() > kMaxSearchValues) fail(ErrorKind::TooLarge, n.offset, "Search builds too many values");
    return v;
  }
  struct Builder;

  // Counts one step; every kInterruptInterval steps asks the hook.
  void step(const Node& n) {
    if (--countdown_ == 0) poll_interrupt(n);
  }
  void poll_interrupt(const Node& n);
  Value slice(const Node& n, const Value& current);
  Value call(const Node& n, const Value& current);
  Value compare(const Node& n, const Value& current);

  const std::shared_ptr<const Tree>* owner_;
  const Tree* tree_;
  const Runtime& runtime_;
  const SearchOptions& options_;
  std::uint32_t depth_ = 0;
  std::uint32_t countdown_ = kInterruptInterval;
  std::uint64_t interpreted_weight_ = 0;
};

}  // namespace velmora::jmespath::detail
