/*
 * Evaluates a parsed expression tree against a value by recursion over node ids. `eval` dispatches
 * on the node kind and hands slices, comparisons and function calls to helpers. Failures are
 * thrown as `EvalFailure` from anywhere in the walk. `Expression::search` and `Context::interpret`
 * catch them and return them as `Result` errors, and `Runtime::compile` does the same with parse
 * failures. Each `eval` counts a step toward the interrupt hook and raises the nesting depth
 * through a guard, and every array or object the search builds goes through `Builder` or `checked`
 * so the size and depth budgets hold.
 */
#include "interpreter.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "nodes.hpp"
#include "parser.hpp"
#include "lexer.hpp"

namespace velmora::jmespath {

namespace detail {

namespace {

// Raises the counter on entry and lowers it in the destructor, so `depth_` is restored even when
// `eval` leaves by throwing `EvalFailure`.
struct DepthGuard {
  std::uint32_t& depth;
  explicit DepthGuard(std::uint32_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

}  // namespace

// Collects the elements of an array the search builds, refusing it as soon as its weight passes
// the budget, before the memory is taken.
struct Interpreter::Builder {
  Interpreter& in;
  const Node& node;
  std::vector<Value> items;
  // Starts at 1 so that the array that will hold the items counts toward the total along with
  // them.
  std::uint64_t weight = 1;
  Builder(Interpreter& i, const Node& n, std::size_t expected) : in(i), node(n) { items.reserve(expected); }
  void push(Value v) {
    weight += v.weight();
    // The budget is checked before `push_back`, so a value that would pass `kMaxSearchValues` is
    // refused without being stored.
    if (weight > kMaxSearchValues) in.fail(ErrorKind::TooLarge, node.offset, "Search builds too many values");
    items.push_back(std::move(v));
  }
  // The weight was already bounded while pushing, but `checked` still enforces the depth limit,
  // since wrapping the items adds one level.
  Value array() { return in.checked(Value::array(std::move(items)), node); }
};

void Interpreter::poll_interrupt(const Node& n) {
  // The countdown is reset before the hook runs, so the next poll comes another
  // `kInterruptInterval` steps later; a hook returning true ends the search with `Interrupted`.
  countdown_ = kInterruptInterval;
  if (options_.interrupt && options_.interrupt()) fail(ErrorKind::Interrupted, n.offset, "Search interrupted");
}

Value Interpreter::eval(NodeId id, const Value& current) {
  const Node& n = tree_->nodes[id];
  // The step is counted before the depth test, so nodes refused for depth still count toward the
  // next interrupt poll.
  step(n);
  DepthGuard guard(depth_);
  // `depth_` already includes this node; the throw unwinds through the guard, which undoes the
  // increment.
  if (depth_ >= kMaxExpressionDepth) fail(ErrorKind::TooDeep, n.offset, "Expression nested too deeply");
  switch (n.kind) {
    case NodeKind::Identity: return current;
    case NodeKind::Field: {
      const Value* v = current.find(n.name);
      // A missing member yields null instead of an error.
      return v != nullptr ? *v : Value();
    }
    case NodeKind::Index: {
      if (!current.is_array()) return Value();
      auto items = current.as_array();
      std::int64_t size = static_cast<std::int64_t>(items.size());
      // A negative index counts from the end: with 3 items, -1 becomes 2 and -4 becomes -1, which
      // fails the range test and yields null.
      std::int64_t i = n.index < 0 ? n.index + size : n.index;
      if (i < 0 || i >= size) return Value();
      return items[static_cast<std::size_t>(i)];
    }
    case NodeKind::Slice: return slice(n, current);
    case NodeKind::Literal: return n.literal;
    case NodeKind::Chain: {
      // Each later child runs on the previous child's result, so a three-part chain feeds the
      // first result to the second and that result to the third.
      Value v = eval(n.children[0], current);
      for (std::size_t i = 1; i < n.children.size(); ++i) v = eval(n.children[i], v);
      return v;
    }
    case NodeKind::Projection: {
      Value base = eval(n.lhs, current);
      // A base that is not an array yields null, not an empty array. Null results of the right
      // side are dropped from the output.
      if (!base.is_array()) return Value();
      Builder out(*this, n, base.as_array().size());
      for (const Value& item : base.as_array()) {
        Value r = eval(n.rhs, item);
        if (!r.is_null()) out.push(std::move(r));
      }
      return out.array();
    }
    case NodeKind::ValueProjection: {
      Value base = eval(n.lhs, current);
      if (!base.is_object()) return Value();
      Builder out(*this, n, base.as_object().size());
      // Projects over the member values in the object's own order; the keys are discarded.
      for (const Member& m : base.as_object()) {
        Value r = eval(n.rhs, m.value);
        if (!r.is_null()) out.push(std::move(r));
      }
      return out.array();
    }
    case NodeKind::Filter: {
      Value base = eval(n.lhs, current);
      if (!base.is_array()) return Value();
      // The number of matches is unknown ahead of time, so nothing is reserved.
      Builder out(*this, n, 0);
      for (const Value& item : base.as_array()) {
        if (!eval(n.cond, item).truthy()) continue;
        Value r = eval(n.rhs, item);
        if (!r.is_null()) out.push(std::move(r));
      }
      return out.array();
    }
    case NodeKind::Flatten: {
      // Flattens one level only: an array inside an inner array stays nested. The budget is
      // checked once, on the finished array.
      Value base = eval(n.lhs, current);
      if (!base.is_array()) return Value();
      std::vector<Value> out;
      out.reserve(base.as_array().size());
      for (const Value& item : base.as_array()) {
        if (item.is_array()) {
          for (const Value& inner : item.as_array()) out.push_back(inner);
        } else {
          out.push_back(item);
        }
      }
      return checked(Value::array(std::move(out)), n);
    }
    case NodeKind::Or: {
      Value v;
      // Returns the first truthy child value; if none is truthy, it returns the last child's value
      // (null when there are no children).
      for (NodeId c : n.children) {
        v = eval(c, current);
        if (v.truthy()) return v;
      }
      return v;
    }
    case NodeKind::And: {
      Value v;
      // Returns the first falsy child value, otherwise the last one; this mirrors `Or`.
      for (NodeId c : n.children) {
        v = eval(c, current);
        if (!v.truthy()) return v;
      }
      return v;
    }
    case NodeKind::Not: return Value::boolean(!eval(n.lhs, current).truthy());
    case NodeKind::Compare: return compare(n, current);
    case NodeKind::MultiList: {
      // Unlike projections, a multi-select keeps null results in place, so the output has exactly
      // one item per child.
      if (current.is_null()) return Value();
      Builder out(*this, n, n.children.size());
      for (NodeId c : n.children) out.push(eval(c, current));
      return out.array();
    }
    case NodeKind::MultiHash: {
      if (current.is_null()) return Value();
      Builder values(*this, n, n.children.size());
      // `keys[i]` names the result of `children[i]`. `key_order` lists those indices in the order
      // `object_from_sorted` requires, so the object is built without a sort here.
      for (NodeId c : n.children) values.push(eval(c, current));
      std::vector<Member> members;
      members.reserve(n.key_order.size());
      for (std::uint32_t i : n.key_order) members.push_back(Member{n.keys[i], std::move(values.items[i])});
      return checked(Value::object_from_sorted(std::move(members)), n);
    }
    case NodeKind::Function: return call(n, current);
    case NodeKind::Expref: {
      // The reference copies the shared tree pointer, so the tree stays alive as long as the
      // reference does. `eval_expref` later runs this node's `lhs`.
      auto* e = new ExprefNode();
      e->tree = *owner_;
      e->node = id;
      return Value::expref(e);
    }
  }
  // Reached only for a kind the switch does not list; it yields null.
  return Value();
}

Value Interpreter::slice(const Node& n, const Value& current) {
  using Wide = __int128;
  // 128-bit arithmetic keeps `index + len` and `i += step` from overflowing when a bound or step
  // is near the 64-bit limits.
  Wide step = n.has_step ? n.step : 1;
  // A zero step is rejected before the array test, so it fails even on input that is not an array.
  if (step == 0) fail(ErrorKind::InvalidSlice, n.offset, "Invalid slice");
  if (!current.is_array()) return Value();
  auto items = current.as_array();
  Wide len = static_cast<Wide>(items.size());
  // Bounds are clamped to [0, len] for a forward step and to [-1, len-1] for a backward one. With
  // len 5, `[::-1]` starts at 4 and stops before -1, giving indices 4 to 0. `[-10:2]` maps -10 to
  // -5, which clamps to 0.
  Wide lower = step > 0 ? 0 : -1;
  Wide upper = step > 0 ? len : len - 1;
  auto bound = [&](bool given, std::int64_t raw, Wide fallback) -> Wide {
    if (!given) return fallback;
    Wide v = raw;
    if (v < 0) {
      v += len;
      if (v < lower) v = lower;
    } else if (v > upper) {
      v = upper;
    }
    return v;
  };
  Wide start = bound(n.has_start, n.start, step > 0 ? lower : upper);
  Wide stop = bound(n.has_stop, n.stop, step > 0 ? upper : lower);
  std::vector<Value> out;
  if (step > 0) {
    for (Wide i = start; i < stop; i += step) out.push_back(items[static_cast<std::size_t>(i)]);
  } else {
    for (Wide i = start; i > stop; i += step) out.push_back(items[static_cast<std::size_t>(i)]);
  }
  return checked(Value::array(std::move(out)), n);
}

Value Interpreter::compare(const Node& n, const Value& current) {
  // Both sides are evaluated before the operator is looked at, even for `==`.
  Value a = eval(n.lhs, current);
  Value b = eval(n.rhs, current);
  switch (n.op) {
    case CompareOp::Eq: return Value::boolean(a == b);
    case CompareOp::Ne: return Value::boolean(!(a == b));
    default: break;
  }
  // Ordering is defined for numbers only.
  if (!a.is_number() || !b.is_number()) return Value();
  // Only floats can be NaN, and `x != x` holds only for NaN. Any ordering against NaN is false.
  auto nan = [](const Value& v) { return v.number_kind() == NumberKind::Float && v.as_f64() != v.as_f64(); };
  if (nan(a) || nan(b)) return Value::boolean(false);
  int c = compare_numbers(a, b);
  switch (n.op) {
    case CompareOp::Lt: return Value::boolean(c < 0);
    case CompareOp::Le: return Value::boolean(c <= 0);
    case CompareOp::Gt: return Value::boolean(c > 0);
    case CompareOp::Ge: return Value::boolean(c >= 0);
    // Reached only for operators other than the six handled above; it yields null.
    default: return Value();
  }
}

namespace {

// The one place where a call is checked against its function's signature.
std::optional<Error> check_arity(const Signature& sig, std::size_t found, const Interpreter& in, std::size_t offset) {
  // With 2 declared parameters and no variadic type, 1 argument fails as not enough and 3 fail as
  // too many. A variadic signature accepts any count from 2 up.
  std::size_t fixed = sig.params.size();
  if (found < fixed) {
    return in.error(ErrorKind::NotEnoughArguments, offset,
                    "Not enough arguments: expected " + std::to_string(fixed) + ", found " + std::to_string(found));
  }
  if (found > fixed && !sig.variadic) {
    return in.error(ErrorKind::TooManyArguments, offset,
                    "Too many arguments: expected " + std::to_string(fixed) + ", found " + std::to_string(found));
  }
  return std::nullopt;
}

std::optional<Error> check_types(const Signature& sig, std::span<const Value> args, const Interpreter& in,
                                 std::size_t offset) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Arguments past the declared parameters take the variadic type. `call` runs `check_arity`
    // first, which guarantees `variadic` is set whenever there are more arguments than parameters.
    const ArgType& type = i < sig.params.size() ? sig.params[i] : *sig.variadic;
    if (!type.accepts(args[i])) {
      return in.error(ErrorKind::InvalidType, offset,
                      "Argument " + std::to_string(i) + " expects type " + type.text() + ", given " +
                          std::string(args[i].type_name()));
    }
  }
  return std::nullopt;
}

}  // namespace

Value Interpreter::call(const Node& n, const Value& current) {
  const Function* fn = n.function;
  // `n.function` is left null for a name the runtime did not know, so an unknown function fails
  // only when the call is evaluated.
  if (fn == nullptr) fail(ErrorKind::UnknownFunction, n.offset, "Call to undefined function " + n.name);
  // Arity is checked before any argument is evaluated, so a malformed call runs none of its
  // argument expressions.
  if (auto e = check_arity(fn->signature, n.children.size(), *this, n.offset)) throw EvalFailure{std::move(*e)};
  // Calls of a few arguments (nearly all) keep them on the stack.
  constexpr std::size_t kInlineArgs = 4;
  std::array<Value, kInlineArgs> inline_args;
  std::vector<Value> heap_args;
  std::span<const Value> args;
  // Arguments are evaluated left to right. `args` views either `inline_args` or `heap_args`, and
  // both live until `fn->body` returns.
  if (n.children.size() <= kInlineArgs) {
    for (std::size_t i = 0; i < n.children.size(); ++i) inline_args[i] = eval(n.children[i], current);
    args = std::span<const Value>(inline_args.data(), n.children.size());
  } else {
    heap_args.reserve(n.children.size());
    for (NodeId c : n.children) heap_args.push_back(eval(c, current));
    args = heap_args;
  }
  if (auto e = check_types(fn->signature, args, *this, n.offset)) throw EvalFailure{std::move(*e)};
  // The context carries the call's offset, so errors raised by the function point at the call.
  Context ctx(*this, n.offset);
  Result<Value> r = fn->body(ctx, args);
  if (!r.ok()) throw EvalFailure{r.error()};
  // The function's result gets the same depth and size checks as any other built value.
  return checked(std::move(r).value(), n);
}

Value Interpreter::eval_expref(const Value& expref, const Value& current) {
  const ExprefNode* e = expref.expref_node();
  // A value that is not a reference fails with offset 0 rather than the offset of any node.
  if (e == nullptr) fail(ErrorKind::InvalidType, 0, "Expected an expression reference");
  // The reference node's `lhs` is the expression the reference wraps.
  NodeId inner = e->tree->nodes[e->node].lhs;
  if (e->tree.get() == tree_) return eval(inner, current);
  // A reference made by another expression runs over its own tree.
  const std::shared_ptr<const Tree>* saved_owner = owner_;
  const Tree* saved_tree = tree_;
  // Node ids and error offsets are relative to the tree being walked, so both pointers switch to
  // the reference's tree. `Restore` switches them back on return or throw. Depth and countdown
  // stay shared with the outer search.
  owner_ = &e->tree;
  tree_ = e->tree.get();
  struct Restore {
    Interpreter& in;
    const std::shared_ptr<const Tree>* owner;
    const Tree* tree;
    ~Restore() {
      in.owner_ = owner;
      in.tree_ = tree;
    }
  } restore{*this, saved_owner, saved_tree};
  return eval(inner, current);
}

}  // namespace detail

// Context

const Runtime& Context::runtime() const noexcept { return interpreter_->runtime(); }
std::string_view Context::source() const noexcept { return interpreter_->source(); }

Result<Value> Context::interpret(const Value& expref, const Value& current) {
  try {
    // Failures inside the referenced expression come back to the function as an error value
    // instead of unwinding through it.
    Value v = interpreter_->eval_expref(expref, current);
    // Adds the result's weight to the per-search total; a `TooLarge` failure from here is caught
    // by the same handler.
    interpreter_->charge_interpreted(v, offset_);
    return v;
  } catch (detail::EvalFailure& f) {
    return std::move(f.error);
  }
}

Error Context::error(ErrorKind kind, std::string message) const {
  // Errors made through the context carry the offset of the function call.
  return interpreter_->error(kind, offset_, std::move(message));
}

Error Context::invalid_type(std::size_t position, std::string_view expected, const Value& given) const {
  return error(ErrorKind::InvalidType, "Argument " + std::to_string(position) + " expects type " +
                                           std::string(expected) + ", given " + std::string(given.type_name()));
}

Error Context::invalid_return_type(std::size_t position, std::string_view expected, std::size_t invocation,
                                   const Value& returned) const {
  return error(ErrorKind::InvalidReturnType, "Argument " + std::to_string(position) + " must return " +
                                                 std::string(expected) + " but invocation " +
                                                 std::to_string(invocation) + " returned " +
                                                 std::string(returned.type_name()));
}

Error Context::not_enough_arguments(std::size_t expected, std::size_t found) const {
  return error(ErrorKind::NotEnoughArguments,
               "Not enough arguments: expected " + std::to_string(expected) + ", found " + std::to_string(found));
}

// Runtime and Expression

void Runtime::register_function(std::string_view name, Signature signature, FunctionBody body) {
  auto it = functions_.find(name);
  if (it != functions_.end()) {
    // Replace in place: parsed expressions keep pointing at the entry.
    it->second->signature = std::move(signature);
    it->second->body = std::move(body);
    return;
  }
  auto fn = std::make_unique<Function>();
  fn->name.assign(name);
  fn->signature = std::move(signature);
  fn->body = std::move(body);
  functions_.emplace(std::string(name), std::move(fn));
}

const Function* Runtime::find(std::string_view name) const noexcept {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : it->second.get();
}

Result<Expression> Runtime::compile(std::string_view source) const {
  try {
    // `Expression::search` later dereferences the runtime passed here, so the runtime has to
    // outlive the expression.
    std::shared_ptr<const detail::Tree> tree = detail::parse(source, *this);
    return Expression(std::move(tree), this);
  } catch (detail::ParseFailure& f) {
    // Parse failures become an `Error` whose line and column are worked out from the offset in the
    // source.
    return Error::parse(source, f.offset, std::move(f.message));
  }
}

std::string_view Expression::source() const noexcept { return tree_->source; }

std::size_t Expression::memory_size() const noexcept {
  constexpr std::size_t kBlock = 16;  // allocator header of each block
  // Strings of capacity 15 or less count as nothing, taken to live inside the string object.
  // Longer ones count the capacity plus the terminator plus a header: capacity 40 counts 57 bytes.
  auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 + kBlock : 0; };
  auto vec = [](const auto& v) { return v.capacity() ? v.capacity() * sizeof(v[0]) + kBlock : 0; };
  const detail::Tree& t = *tree_;
  // Adds two further allocation headers on top of the fixed `Tree` size, plus the source text and
  // the node array.
  std::size_t n = sizeof(detail::Tree) + 2 * kBlock + text(t.source) + vec(t.nodes);
  for (const detail::Node& node : t.nodes) {
    n += text(node.name) + vec(node.children) + vec(node.keys) + vec(node.key_order) + detail::value_bytes(node.literal);
    for (const std::string& key : node.keys) n += text(key);
  }
  return n;
}

Result<Value> Expression::search(const Value& data, const SearchOptions& options) const {
  // Overly deep input is refused at offset 0 before any evaluation.
  if (data.depth() >= kMaxValueDepth) {
    return Error(ErrorKind::TooDeep, tree_->source, 0, "Value nested too deeply");
  }
  // A fresh interpreter per search starts the depth, interrupt countdown and interpreted-weight
  // counters at zero.
  detail::Interpreter in(tree_, *runtime_, options);
  try {
    return in.eval(tree_->root, data);
  } catch (detail::EvalFailure& f) {
    return std::move(f.error);
  }
}

}  // namespace velmora::jmespath
