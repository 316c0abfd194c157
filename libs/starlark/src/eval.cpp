// The evaluator: walks the resolved syntax tree.
#include <pthread.h>

#include <cstdio>

#include "internal.hpp"

namespace velmora::starlark {

using namespace detail;

namespace {

// Lowest usable address of the calling thread's stack (nullptr when unknown), cached per thread.
char* thread_stack_low() {
  // known is set before the query, so a failed query is not retried on this thread.
  // pthread_getattr_np reports the lowest address and size of the thread's stack.
  thread_local char* low = nullptr;
  thread_local bool known = false;
  if (!known) {
    known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = static_cast<char*>(addr);
      pthread_attr_destroy(&attr);
    }
  }
  return low;
}

// Stack sizes in bytes used by the Evaluator constructor to place stack_limit_.
constexpr std::size_t kStackMargin = 256 * 1024;          // left for built-ins and the host
constexpr std::size_t kStackFallback = 1024 * 1024;       // used when the stack bounds are unknown
constexpr std::size_t kStackMaxUse = 64 * 1024 * 1024;    // even when the stack is unlimited

// Message format: "fn: parameter `p` must be of type `T`, got <repr> of type `<type>`".
[[noreturn]] void fail_param_type(const std::string& fn, const std::string& param, const TypeSpec& t,
                                  const Value& v) {
  fail(fn + ": parameter `" + param + "` must be of type `" + type_text(t) + "`, got " + repr_of(v) +
       " of type `" + std::string(type_name(v)) + "`");
}

}  // namespace

// locals points into storage owned by whoever runs the frame: a vector in run, or a small array or
// vector in call_function. freevars points into the FunctionObj's freevars. ret carries the value
// of a return statement back to call_function. pos is the latest position, used for error traces.
struct Evaluator::Frame {
  Value* locals = nullptr;
  Value* freevars = nullptr;
  const FuncDef* def = nullptr;
  Pos pos;
  Value ret;
};

// Assumes a downward-growing stack. Normally the limit is 256 KiB above the stack's low end,
// capped at 64 MiB below this frame; with 8 MiB of stack left, about 7.75 MiB is usable. When the
// bounds are unknown, or fewer than 256 KiB remain, the limit is 1 MiB below here. The limit is
// relative to this thread, so check_stack is only meaningful on the constructing thread.
Evaluator::Evaluator(ModuleData& module, const EvalOptions& options) : module_(module), options_(options) {
  char* here = static_cast<char*>(__builtin_frame_address(0));
  char* low = thread_stack_low();
  if (low && here > low + kStackMargin) {
    stack_limit_ = low + kStackMargin;
    if (static_cast<std::size_t>(here - stack_limit_) > kStackMaxUse) stack_limit_ = here - kStackMaxUse;
  } else {
    stack_limit_ = here - kStackFallback;
  }
}

Evaluator::~Evaluator() = default;

// Compares the current frame address with the limit fixed at construction and fails, rather than
// letting deep recursion overflow the native stack.
void Evaluator::check_stack() {
  char* here = static_cast<char*>(__builtin_frame_address(0));
  if (here < stack_limit_) fail("evaluation nested too deeply (stack exhausted)");
}

// Resets countdown_ to kInterruptInterval, then asks the host callback whether to stop, throwing
// Interrupted if it says yes.
void Evaluator::poll_interrupt() {
  countdown_ = kInterruptInterval;
  if (options_.interrupt && options_.interrupt()) throw Interrupted{};
}

// The host callback receives the text without a newline. The default path adds one and flushes
// stderr, so output appears immediately.
void Evaluator::print(std::string_view text) {
  if (options_.print) {
    options_.print(text);
    return;
  }
  std::string line(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Global names are resolved to module slots once, in program order, so global(index) can index
// them directly. active_ holds one recursion flag per function. String literals and ints that do
// not fit inline are built here, and eval reads them from constants_ by index.
Value Evaluator::run(const ProgramData& program) {
  program_ = &program;
  global_slots_.clear();
  global_slots_.reserve(program.global_names.size());
  for (const std::string& name : program.global_names) global_slots_.push_back(module_.slot(name));
  active_.assign(program.funcs.size(), 0);
  constants_.clear();
  constants_.reserve(program.constants.size());
  for (Expr* e : program.constants) {
    if (e->kind == ExprKind::String) {
      constants_.push_back(make_string(heap(), static_cast<StringLit*>(e)->value));
    } else {
      auto* lit = static_cast<IntLit*>(e);
      constants_.push_back(int_parse(heap(), lit->digits, lit->base));
    }
  }
  std::vector<Value> locals(static_cast<std::size_t>(program.toplevel_locals), Value::unbound());
  // Cell slots get a fresh CellObj before any statement runs, so closures defined at top level can
  // capture them.
  for (int slot : program.toplevel_cells) locals[static_cast<std::size_t>(slot)] = Value::object(heap().make<CellObj>());
  Frame fr;
  fr.locals = locals.data();
  Value result;
  try {
    const auto& body = program.body;
    for (std::size_t i = 0; i < body.size(); ++i) {
      const Stmt* s = body[i];
      // When the last statement is an expression, its value becomes the result of run. Otherwise
      // the result stays Value(), which is None.
      if (i + 1 == body.size() && s->kind == StmtKind::Expr) {
        fr.pos = s->pos;
        result = eval(static_cast<const ExprStmt*>(s)->expr, fr);
      } else {
        exec_stmt(s, fr);
      }
    }
  } catch (Failure& f) {
    // The top-level frame is appended last, after any entries added by functions the failure
    // passed through.
    f.trace.push_back({"<toplevel>", fr.pos.line, fr.pos.col});
    throw;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Statements

Evaluator::Flow Evaluator::exec(const std::vector<Stmt*>& body, Frame& fr) {
  for (const Stmt* s : body) {
    Flow f = exec_stmt(s, fr);
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Evaluator::Flow Evaluator::exec_stmt(const Stmt* s, Frame& fr) {
  // Checked on every statement, and fr.pos is updated, so errors and traces point at the statement
  // being run.
  check_stack();
  fr.pos = s->pos;
  switch (s->kind) {
    case StmtKind::Expr:
      eval(static_cast<const ExprStmt*>(s)->expr, fr);
      return Flow::Normal;
    case StmtKind::Assign: {
      const auto* a = static_cast<const AssignStmt*>(s);
      // The value is evaluated before the target's own subexpressions, which assign evaluates
      // later. A type annotation is checked before storing, and a typed target is read as an
      // Ident.
      Value v = eval(a->value, fr);
      if (a->type && !type_matches(*a->type, v)) {
        fr.pos = a->pos;
        fail("variable `" + static_cast<const Ident*>(a->target)->name + "` must be of type `" +
             type_text(*a->type) + "`, got " + repr_of(v) + " of type `" + std::string(type_name(v)) + "`");
      }
      assign(a->target, v, fr);
      return Flow::Normal;
    }
    case StmtKind::AugAssign: {
      const auto* a = static_cast<const AugAssignStmt*>(s);
      const Expr* t = a->target;
      if (t->kind == ExprKind::Ident) {
        const auto* id = static_cast<const Ident*>(t);
        Value cur = load_ident(id, fr);
        Value rhs = eval(a->value, fr);
        fr.pos = a->op_pos;
        // list += iterable extends the list in place, so aliases see the change: after a = [1]; b
        // = a; a += (2, 3), b is [1, 2, 3]. dict |= dict also updates in place. Every other case
        // builds a new value and rebinds the name.
        if (cur.is_list() && a->op == BinOp::Add && is_iterable(rhs)) {
          check_list_mutable(as_list(cur), "apply += to");
          std::vector<Value> add = iterate_to_vector(heap(), rhs);
          auto& items = as_list(cur)->items;
          check_size(items.size() + add.size(), sizeof(Value), "list");
          items.insert(items.end(), add.begin(), add.end());
        } else if (cur.is_dict() && a->op == BinOp::BitOr && rhs.is_dict()) {
          check_dict_mutable(as_dict(cur), "apply |= to");
          for (const auto& e : as_dict(rhs)->entries)
            if (e.live) as_dict(cur)->put_hashed(e.key, e.hash, e.value);
        } else {
          if (cur.is_list() && a->op == BinOp::Add && rhs.is_list()) {
            check_list_mutable(as_list(cur), "apply += to");
          }
          store_ident(id, binary_op(heap(), a->op, cur, rhs), fr);
        }
        return Flow::Normal;
      }
      // The object and key are evaluated once each. The current element is read, the right side is
      // evaluated, and the result is stored back with set_index, even after an in-place list
      // extension where r is the same list.
      if (t->kind == ExprKind::Index) {
        const auto* ix = static_cast<const IndexExpr*>(t);
        Value obj = eval(ix->object, fr);
        Value key = eval(ix->index, fr);
        fr.pos = ix->pos;
        Value cur = index_value(heap(), obj, key);
        Value rhs = eval(a->value, fr);
        fr.pos = a->op_pos;
        Value r;
        if (cur.is_list() && a->op == BinOp::Add && is_iterable(rhs)) {
          check_list_mutable(as_list(cur), "apply += to");
          std::vector<Value> add = iterate_to_vector(heap(), rhs);
          as_list(cur)->items.insert(as_list(cur)->items.end(), add.begin(), add.end());
          r = cur;
        } else {
          r = binary_op(heap(), a->op, cur, rhs);
        }
        set_index(obj, key, r);
        return Flow::Normal;
      }
      // attribute
      const auto* d = static_cast<const DotExpr*>(t);
      // get_attr runs first, so a missing attribute reports that error. Otherwise the right side
      // is still evaluated, and then the statement always fails because fields cannot be set.
      Value obj = eval(d->object, fr);
      fr.pos = d->pos;
      get_attr(heap(), obj, d->name);
      eval(a->value, fr);
      fail("cannot set ." + d->name + " field of " + std::string(type_name(obj)) + " value");
    }
    case StmtKind::If: {
      const auto* i = static_cast<const IfStmt*>(s);
      if (truth(eval(i->cond, fr))) return exec(i->then, fr);
      return exec(i->otherwise, fr);
    }
    // step() is called on every iteration. Continue falls through like Normal, Break leaves the
    // loop, and Return propagates to the caller.
    case StmtKind::For: {
      const auto* f = static_cast<const ForStmt*>(s);
      Value seq = eval(f->iterable, fr);
      fr.pos = f->pos;
      Iteration it(heap(), seq);
      Value x;
      while (it.next(x)) {
        step();
        assign(f->target, x, fr);
        Flow fl = exec(f->body, fr);
        if (fl == Flow::Break) break;
        if (fl == Flow::Return) return fl;
      }
      return Flow::Normal;
    }
    case StmtKind::Def: {
      const auto* d = static_cast<const DefStmt*>(s);
      // Defaults are evaluated now, when def runs, not at each call (see make_function).
      store_ident(d->target, make_function(d->fn, fr), fr);
      return Flow::Normal;
    }
    case StmtKind::Return: {
      const auto* r = static_cast<const ReturnStmt*>(s);
      // A bare return stores None. call_function reads fr.ret once the body ends.
      fr.ret = r->value ? eval(r->value, fr) : Value();
      return Flow::Return;
    }
    case StmtKind::Break: return Flow::Break;
    case StmtKind::Continue: return Flow::Continue;
    case StmtKind::Pass: return Flow::Normal;
    case StmtKind::Load: {
      const auto* l = static_cast<const LoadStmt*>(s);
      std::string m;
      quote_string(m, l->module);
      // load statements always fail, because this evaluator has no module loader.
      fail("cannot load " + m + ": no module loader is available");
    }
  }
  return Flow::Normal;
}

// For index targets, the object and key are evaluated after the value, which the caller has
// already computed.
void Evaluator::assign(const Expr* target, const Value& v, Frame& fr) {
  switch (target->kind) {
    case ExprKind::Ident:
      store_ident(static_cast<const Ident*>(target), v, fr);
      return;
    case ExprKind::Index: {
      const auto* ix = static_cast<const IndexExpr*>(target);
      Value obj = eval(ix->object, fr);
      Value key = eval(ix->index, fr);
      fr.pos = ix->pos;
      set_index(obj, key, v);
      return;
    }
    case ExprKind::Dot: {
      const auto* d = static_cast<const DotExpr*>(target);
      Value obj = eval(d->object, fr);
      fr.pos = d->pos;
      fail("cannot set ." + d->name + " field of " + std::string(type_name(obj)) + " value");
    }
    // The value is materialised and its count must match exactly: (a, b) = [1] fails with "too few
    // values to unpack (got 1, want 2)". Nested targets recurse, as in (a, (b, c)) = [1, [2, 3]].
    case ExprKind::Tuple:
    case ExprKind::List: {
      const auto& targets = static_cast<const ListExpr*>(target)->items;
      fr.pos = target->pos;
      if (!is_iterable(v)) fail("got " + std::string(type_name(v)) + " in sequence assignment");
      std::vector<Value> items = iterate_to_vector(heap(), v);
      if (items.size() < targets.size())
        fail("too few values to unpack (got " + std::to_string(items.size()) + ", want " +
             std::to_string(targets.size()) + ")");
      if (items.size() > targets.size())
        fail("too many values to unpack (got " + std::to_string(items.size()) + ", want " +
             std::to_string(targets.size()) + ")");
      for (std::size_t i = 0; i < targets.size(); ++i) assign(targets[i], items[i], fr);
      return;
    }
    default:
      fail("cannot assign to this expression");
  }
}

// For Cell and Free, the slot holds a CellObj and the write goes into the cell, so every closure
// sharing it sees the new value.
void Evaluator::store_ident(const Ident* id, const Value& v, Frame& fr) {
  switch (id->scope) {
    case Scope::Local: fr.locals[id->index] = v; return;
    case Scope::Cell: static_cast<CellObj*>(fr.locals[id->index].obj())->v = v; return;
    case Scope::Global: global(id->index) = v; return;
    case Scope::Free: static_cast<CellObj*>(fr.freevars[id->index].obj())->v = v; return;
    default: throw InternalFault("assignment to an unresolved name " + id->name);
  }
}

// Unbound means assigned nowhere yet. Globals and locals fail with different messages. Predeclared
// names return the constant stored on the Ident.
Value Evaluator::load_ident(const Ident* id, Frame& fr) {
  const Value* v;
  switch (id->scope) {
    case Scope::Local: v = &fr.locals[id->index]; break;
    case Scope::Cell: v = &static_cast<CellObj*>(fr.locals[id->index].obj())->v; break;
    case Scope::Free: v = &static_cast<CellObj*>(fr.freevars[id->index].obj())->v; break;
    case Scope::Global: {
      const Value& g = global(id->index);
      if (g.is_unbound()) {
        fr.pos = id->pos;
        fail("global variable " + id->name + " referenced before assignment");
      }
      return g;
    }
    case Scope::Predeclared: return id->constant;
    default: throw InternalFault("unresolved name " + id->name);
  }
  if (v->is_unbound()) {
    fr.pos = id->pos;
    fail("local variable " + id->name + " referenced before assignment");
  }
  return *v;
}

// ---------------------------------------------------------------------------------------------
// Expressions

Value Evaluator::eval(const Expr* e, Frame& fr) {
  // Literals and identifiers are answered before check_stack, so leaf nodes skip the stack probe.
  // Large ints and strings come from constants_ built by run.
  switch (e->kind) {
    case ExprKind::Ident: return load_ident(static_cast<const Ident*>(e), fr);
    case ExprKind::Int: {
      const auto* lit = static_cast<const IntLit*>(e);
      if (lit->small) return Value::integer(lit->value);
      return constants_[static_cast<std::size_t>(lit->constant)];
    }
    case ExprKind::Float: return Value::floating(static_cast<const FloatLit*>(e)->value);
    case ExprKind::String: return constants_[static_cast<std::size_t>(static_cast<const StringLit*>(e)->constant)];
    default: break;
  }
  check_stack();
  switch (e->kind) {
    case ExprKind::List:
    case ExprKind::Tuple: {
      const auto& items = static_cast<const ListExpr*>(e)->items;
      std::vector<Value> out;
      out.reserve(items.size());
      for (const Expr* x : items) out.push_back(eval(x, fr));
      return e->kind == ExprKind::List ? make_list(heap(), std::move(out)) : make_tuple(heap(), std::move(out));
    }
    // Unlike a dict comprehension, a literal rejects repeated keys, so {"a": 1, "a": 2} fails. The
    // hash is computed once and used for both find and put_hashed.
    case ExprKind::Dict: {
      const auto* d = static_cast<const DictExpr*>(e);
      Value r = make_dict(heap());
      DictObj* dict = as_dict(r);
      for (const auto& [ke, ve] : d->entries) {
        Value k = eval(ke, fr);
        Value v = eval(ve, fr);
        fr.pos = ke->pos;
        std::uint64_t h = hash_value(k);
        if (dict->find(k, h) >= 0) fail("duplicate key: " + repr_of(k));
        dict->put_hashed(k, h, v);
      }
      return r;
    }
    case ExprKind::Comprehension: return eval_comprehension(static_cast<const Comprehension*>(e), fr);
    case ExprKind::Unary: {
      const auto* u = static_cast<const UnaryExpr*>(e);
      Value x = eval(u->operand, fr);
      fr.pos = u->pos;
      return unary_op(heap(), u->op, x);
    }
    // Operands are folded left to right into acc. For two small ints, add, sub and mul use the
    // overflow builtins, and on overflow, for example INT64_MAX + 1, they fall through to
    // binary_op for a big-int result. Comparisons are answered directly.
    case ExprKind::Binary: {
      const auto* b = static_cast<const BinaryExpr*>(e);
      Value acc = eval(b->first, fr);
      for (const auto& st : b->rest) {
        Value rhs = eval(st.operand, fr);
        fr.pos = st.pos;
        if (acc.is_small_int() && rhs.is_small_int()) {
          std::int64_t x = acc.small_int(), y = rhs.small_int(), r;
          switch (st.op) {
            case BinOp::Add:
              if (!__builtin_add_overflow(x, y, &r)) { acc = Value::integer(r); continue; }
              break;
            case BinOp::Sub:
              if (!__builtin_sub_overflow(x, y, &r)) { acc = Value::integer(r); continue; }
              break;
            case BinOp::Mul:
              if (!__builtin_mul_overflow(x, y, &r)) { acc = Value::integer(r); continue; }
              break;
            case BinOp::Lt: acc = Value::boolean(x < y); continue;
            case BinOp::Gt: acc = Value::boolean(x > y); continue;
            case BinOp::Le: acc = Value::boolean(x <= y); continue;
            case BinOp::Ge: acc = Value::boolean(x >= y); continue;
            case BinOp::Eq: acc = Value::boolean(x == y); continue;
            case BinOp::Ne: acc = Value::boolean(x != y); continue;
            default: break;
          }
        }
        acc = binary_op(heap(), st.op, acc, rhs);
      }
      return acc;
    }
    case ExprKind::Logical: {
      const auto* l = static_cast<const LogicalExpr*>(e);
      Value v;
      for (const Expr* x : l->operands) {
        v = eval(x, fr);
        // The deciding operand is returned as it is, not as a bool: 0 or "" or 5 gives 5, and 1
        // and 0 and 2 gives 0. When no operand decides, the last one is returned.
        if (truth(v) != l->is_and) return v;
      }
      return v;
    }
    case ExprKind::Cond: {
      const auto* c = static_cast<const CondExpr*>(e);
      // Only the chosen branch is evaluated.
      return truth(eval(c->cond, fr)) ? eval(c->then, fr) : eval(c->otherwise, fr);
    }
    case ExprKind::Lambda: return make_function(static_cast<const LambdaExpr*>(e)->fn, fr);
    case ExprKind::Call: return eval_call(static_cast<const CallExpr*>(e), fr);
    case ExprKind::Dot: {
      const auto* d = static_cast<const DotExpr*>(e);
      Value obj = eval(d->object, fr);
      fr.pos = d->pos;
      return get_attr(heap(), obj, d->name);
    }
    case ExprKind::Index: {
      const auto* ix = static_cast<const IndexExpr*>(e);
      Value obj = eval(ix->object, fr);
      Value key = eval(ix->index, fr);
      fr.pos = ix->pos;
      return index_value(heap(), obj, key);
    }
    case ExprKind::Slice: {
      const auto* sl = static_cast<const SliceExpr*>(e);
      Value obj = eval(sl->object, fr);
      // Omitted bounds and step are passed to slice_value as None.
      Value lo = sl->lo ? eval(sl->lo, fr) : Value();
      Value hi = sl->hi ? eval(sl->hi, fr) : Value();
      Value st = sl->step ? eval(sl->step, fr) : Value();
      fr.pos = sl->pos;
      return slice_value(heap(), obj, lo, hi, st);
    }
    default: break;
  }
  throw InternalFault("unknown expression kind");
}

// The result container is created first. comp_clause adds to it in place as the clauses recurse.
Value Evaluator::eval_comprehension(const Comprehension* c, Frame& fr) {
  Value result = c->is_dict ? make_dict(heap()) : make_list(heap(), {});
  comp_clause(c, 0, fr, result);
  return result;
}

// k is the next clause to process. Once every clause has been consumed, the body is evaluated and
// added. An if clause gates the rest. A for clause reruns the rest for each element, assigning
// loop targets in the current frame.
void Evaluator::comp_clause(const Comprehension* c, std::size_t k, Frame& fr, const Value& result) {
  if (k == c->clauses.size()) {
    if (c->is_dict) {
      Value key = eval(c->body, fr);
      Value val = eval(c->value, fr);
      fr.pos = c->body->pos;
      // put overwrites, so a later repeated key replaces the earlier one.
      as_dict(result)->put(key, val);
    } else {
      auto& items = as_list(result)->items;
      // check_size runs only once the list nears the kMaxMaterialisedBytes cap, to keep the
      // per-element cost low.
      if (items.size() >= kMaxMaterialisedBytes / sizeof(Value)) check_size(items.size() + 1, sizeof(Value), "list");
      items.push_back(eval(c->body, fr));
    }
    return;
  }
  const CompClause& cl = c->clauses[k];
  if (!cl.is_for) {
    if (truth(eval(cl.expr, fr))) comp_clause(c, k + 1, fr, result);
    return;
  }
  Value seq = eval(cl.expr, fr);
  fr.pos = cl.pos;
  Iteration it(heap(), seq);
  Value x;
  while (it.next(x)) {
    step();
    assign(cl.target, x, fr);
    comp_clause(c, k + 1, fr, result);
  }
}

// ---------------------------------------------------------------------------------------------
// Calls

void Evaluator::eval_args(const CallExpr* c, Frame& fr, CallArgs& args) {
  args.pos.reserve(c->args.size());
  for (const Arg& a : c->args) {
    switch (a.kind) {
      case Arg::Positional: args.pos.push_back(eval(a.value, fr)); break;
      case Arg::Named: args.named.emplace_back(a.name, eval(a.value, fr)); break;
      case Arg::Star: {
        Value v = eval(a.value, fr);
        fr.pos = a.pos;
        if (!is_iterable(v)) fail("argument after * must be iterable, not " + std::string(type_name(v)));
        std::vector<Value> items = iterate_to_vector(heap(), v);
        args.pos.append(items.begin(), items.end());
        break;
      }
      case Arg::StarStar: {
        Value v = eval(a.value, fr);
        fr.pos = a.pos;
        if (!v.is_dict()) fail("argument after ** must be a dict, not " + std::string(type_name(v)));
        for (const auto& e : as_dict(v)->entries) {
          if (!e.live) continue;
          if (!e.key.is_string()) fail("keywords must be strings, not " + std::string(type_name(e.key)));
          // The name is stored as a string_view into the key's text, so keeping the key in
          // args.keep keeps that view valid.
          args.keep.push_back(e.key);  // owns the name's text for the duration of the call
          args.named.emplace_back(as_str(e.key)->s, e.value);
        }
        break;
      }
    }
  }
}

// A receiver.method(...) call looks the method up directly on the receiver instead of creating a
// BoundMethodObj. The receiver is evaluated before the arguments.
Value Evaluator::eval_call(const CallExpr* c, Frame& fr) {
  if (c->fn->kind == ExprKind::Dot) {
    // A method call: no bound method is made.
    const auto* d = static_cast<const DotExpr*>(c->fn);
    Value obj = eval(d->object, fr);
    const MethodDesc* m = find_method(obj, d->name);
    if (!m) {
      fr.pos = d->pos;
      // If get_attr unexpectedly succeeds, for example on a non-method attribute, the
      // InternalFault below is thrown instead.
      get_attr(heap(), obj, d->name);  // fails with the attribute error
      throw InternalFault("method lookup disagrees with attribute lookup");
    }
    CallArgs args;
    eval_args(c, fr, args);
    fr.pos = c->pos;
    step();
    Bound b;
    bind_args(m->sig, args, b);
    return m->fn(*this, obj, b);
  }
  // The callee is evaluated before its arguments.
  Value f = eval(c->fn, fr);
  CallArgs args;
  eval_args(c, fr, args);
  fr.pos = c->pos;
  return call(f, args);
}

Value Evaluator::call(const Value& f, CallArgs& args) {
  step();
  if (f.is_object()) {
    switch (f.obj()->kind) {
      case ObjectKind::Function: return call_function(static_cast<FunctionObj*>(f.obj()), args);
      case ObjectKind::Builtin: {
        auto* b = static_cast<BuiltinObj*>(f.obj());
        Bound bound;
        bind_args(*b->sig, args, bound);
        // Table built-ins have fn set. Otherwise the call goes to a native entry. Unbound slots
        // there take the default values from public_sig, and keyword names are copied into owned
        // strings.
        if (b->fn) return b->fn(*this, bound);
        NativeEntry& n = *b->native;
        BoundArguments ba;
        ba.params.reserve(bound.slots.size());
        for (std::size_t i = 0; i < bound.slots.size(); ++i)
          ba.params.push_back(bound.has(i) ? bound.slots[i] : n.public_sig.params[i].default_value);
        ba.varargs = std::move(bound.varargs);
        for (auto& [k, v] : bound.kwargs) ba.kwargs.emplace_back(std::string(k), v);
        CallContext ctx(*this);
        return n.fn(ctx, ba);
      }
      case ObjectKind::BoundMethod: {
        auto* m = static_cast<BoundMethodObj*>(f.obj());
        Bound bound;
        bind_args(m->method->sig, args, bound);
        // The stored receiver is passed ahead of the bound arguments.
        return m->method->fn(*this, m->receiver, bound);
      }
      default: break;
    }
  }
  fail("invalid call of non-function (" + std::string(type_name(f)) + ")");
}

// Defaults are evaluated in the defining frame, and unbound marks a parameter with no default.
// Free variables copy the CellObj values from the defining frame's locals or its own freevars, so
// the closure shares those cells with it.
Value Evaluator::make_function(const FuncDef* def, Frame& fr) {
  auto* fn = heap().make<FunctionObj>();
  Value result = Value::object(fn);
  fn->def = def;
  fn->module = &module_;
  fn->defaults.assign(def->named.size(), Value::unbound());
  for (std::size_t j = 0; j < def->named.size(); ++j)
    if (def->named[j]->default_value) fn->defaults[j] = eval(def->named[j]->default_value, fr);
  fn->freevars.reserve(def->freevars.size());
  for (const FreeVarSource& src : def->freevars)
    fn->freevars.push_back(src.from_local ? fr.locals[src.index] : fr.freevars[src.index]);
  return result;
}

namespace {

// Sets the function's active flag and raises the depth, and the destructor undoes both, even when
// a Failure propagates. A failed call therefore never leaves its function marked active.
struct ActiveCall {
  std::uint8_t& active;
  int& depth;
  ActiveCall(std::uint8_t& a, int& dep) : active(a), depth(dep) {
    active = 1;
    ++depth;
  }
  ~ActiveCall() {
    active = 0;
    --depth;
  }
};

// plural(1, "argument") gives "1 argument", and plural(2, "argument") gives "2 arguments".
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

Value Evaluator::call_function(FunctionObj* fn, CallArgs& args) {
  const FuncDef* d = fn->def;
  auto fname = [d] { return "function " + d->name; };
  std::uint8_t& active = active_[static_cast<std::size_t>(d->id)];
  // Recursion through any path is rejected: the flag is per FuncDef, so f calling g calling f
  // fails here.
  if (active) fail(fname() + " called recursively");
  if (depth_ >= kMaxCallDepth) fail("call stack too deep (more than " + std::to_string(kMaxCallDepth) + " calls)");
  check_stack();

  const std::size_t nlocals = static_cast<std::size_t>(d->num_locals);
  // Up to 8 locals live in a stack array to avoid a heap allocation. Larger frames use the vector.
  Value small[8];
  std::vector<Value> big;
  Value* locals = small;
  if (nlocals > 8) {
    big.assign(nlocals, Value::unbound());
    locals = big.data();
  } else {
    for (std::size_t i = 0; i < nlocals; ++i) small[i] = Value::unbound();
  }

  // Bind arguments to parameters.
  const std::size_t npos = static_cast<std::size_t>(d->num_positional);
  const std::size_t nparams = static_cast<std::size_t>(d->num_params);
  // Parameters occupy slots 0 to nparams-1 in d->named order. Surplus positional arguments go into
  // the *args tuple, or fail: def f(a, b) called with three gives "function f accepts 2 positional
  // arguments (3 given)".
  std::size_t k = std::min(args.pos.size(), npos);
  for (std::size_t i = 0; i < k; ++i) locals[i] = std::move(args.pos[i]);
  if (args.pos.size() > npos) {
    if (d->varargs_slot < 0)
      fail(fname() + " accepts " + plural(npos, "positional argument") + " (" + std::to_string(args.pos.size()) +
           " given)");
    std::vector<Value> rest(std::make_move_iterator(args.pos.begin() + static_cast<std::ptrdiff_t>(npos)),
                            std::make_move_iterator(args.pos.end()));
    locals[d->varargs_slot] = make_tuple(heap(), std::move(rest));
  } else if (d->varargs_slot >= 0) {
    locals[d->varargs_slot] = make_tuple(heap(), {});
  }
  Value kwargs;
  if (d->kwargs_slot >= 0) {
    kwargs = make_dict(heap());
    locals[d->kwargs_slot] = kwargs;
  }
  // A name can fill any named parameter, but not one already filled by position. Unknown names go
  // to **kwargs if there is one, and otherwise fail, suggesting a close parameter name when one
  // exists.
  for (auto& [name, v] : args.named) {
    std::size_t j = 0;
    while (j < nparams && d->named[j]->name != name) ++j;
    if (j < nparams) {
      if (!locals[j].is_unbound()) fail(fname() + " got multiple values for parameter \"" + std::string(name) + "\"");
      locals[j] = v;
      continue;
    }
    if (d->kwargs_slot >= 0) {
      Value key = make_string(heap(), std::string(name));
      if (as_dict(kwargs)->get(key)) fail(fname() + " got multiple values for parameter \"" + std::string(name) + "\"");
      as_dict(kwargs)->put(key, v);
      continue;
    }
    std::vector<std::string_view> names;
    for (const Param* p : d->named) names.push_back(p->name);
    std::string s = suggest(name, names);
    fail(fname() + " got an unexpected keyword argument \"" + std::string(name) + "\"" +
         (s.empty() ? "" : " (did you mean " + s + "?)"));
  }
  // Defaults fill the remaining parameters. Those still empty are reported in parameter order, for
  // example "function f missing 2 arguments (a, b)".
  std::vector<std::string> missing;
  for (std::size_t j = 0; j < nparams; ++j) {
    if (!locals[j].is_unbound()) continue;
    if (!fn->defaults[j].is_unbound()) locals[j] = fn->defaults[j];
    else missing.push_back(d->named[j]->name);
  }
  if (!missing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) list += (i ? ", " : "") + missing[i];
    fail(fname() + " missing " + plural(missing.size(), "argument") + " (" + list + ")");
  }
  // Runs after defaults are applied, so default values are type-checked too.
  for (std::size_t j = 0; j < nparams; ++j) {
    const TypeSpec* t = d->param_types[j];
    if (t && !type_matches(*t, locals[j])) fail_param_type(fname(), d->named[j]->name, *t, locals[j]);
  }
  // Captured parameters and locals are moved into fresh cells only after binding, so nested
  // functions made in the body share them.
  for (int slot : d->cells) {
    auto* cell = heap().make<CellObj>();
    cell->v = std::move(locals[slot]);
    locals[slot] = Value::object(cell);
  }

  Frame fr;
  fr.locals = locals;
  fr.freevars = fn->freevars.data();
  fr.def = d;
  fr.pos = d->pos;
  // The guard starts only after binding has succeeded, so argument errors leave the active flag
  // and depth untouched.
  ActiveCall call_guard(active, depth_);
  try {
    exec(d->body, fr);
  } catch (Failure& f) {
    f.trace.push_back({d->name, fr.pos.line, fr.pos.col});
    throw;
  }
  // A body that ends without return leaves fr.ret as None. The return-type failure is built and
  // thrown here, outside the try block, so its trace entry is added by hand.
  Value result = std::move(fr.ret);
  if (d->return_type && !type_matches(*d->return_type, result)) {
    Failure f(fname() + ": return value must be of type `" + type_text(*d->return_type) + "`, got " +
              repr_of(result) + " of type `" + std::string(type_name(result)) + "`");
    f.trace.push_back({d->name, fr.pos.line, fr.pos.col});
    throw f;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Argument binding of built-ins

namespace detail {

// The positional prefix is every parameter before the first kKwOnly one. Surplus positional
// arguments go to varargs only when the signature allows them. Names match only kKeyword or
// kKwOnly parameters, so range(stop=3) is an unexpected keyword. Stored kwargs reuse the
// string_views from args.named, so they depend on the same backing text.
void bind_args(const Signature& sig, CallArgs& args, Bound& out) {
  const std::size_t n = sig.params.size();
  out.slots.assign(n, Value::unbound());
  std::size_t npos = 0;
  while (npos < n && !(sig.params[npos].flags & kKwOnly)) ++npos;
  auto fn = [&sig] { return std::string(sig.name); };
  if (args.pos.size() > npos && !sig.varargs) {
    if (npos == 0) fail(fn() + ": got " + plural(args.pos.size(), "positional argument") + ", want none");
    fail(fn() + ": got " + plural(args.pos.size(), "positional argument") + ", want at most " + std::to_string(npos));
  }
  for (std::size_t i = 0; i < args.pos.size(); ++i) {
    if (i < npos) out.slots[i] = std::move(args.pos[i]);
    else out.varargs.push_back(std::move(args.pos[i]));
  }
  for (auto& [name, v] : args.named) {
    std::size_t j = 0;
    while (j < n && !(sig.params[j].name == name && (sig.params[j].flags & (kKeyword | kKwOnly)))) ++j;
    if (j < n) {
      if (out.has(j)) fail(fn() + ": got multiple values for parameter \"" + std::string(name) + "\"");
      out.slots[j] = v;
      continue;
    }
    if (sig.kwargs) {
      for (const auto& [k2, v2] : out.kwargs)
        if (k2 == name) fail(fn() + ": duplicate keyword arg: \"" + std::string(name) + "\"");
      out.kwargs.emplace_back(name, v);
      continue;
    }
    if (!sig.any_keyword()) fail(fn() + ": unexpected keyword arguments");
    std::vector<std::string_view> names;
    for (const auto& p : sig.params)
      if (p.flags & (kKeyword | kKwOnly)) names.push_back(p.name);
    std::string s = suggest(name, names);
    fail(fn() + ": unexpected keyword argument \"" + std::string(name) + "\"" +
         (s.empty() ? "" : " (did you mean " + s + "?)"));
  }
  // Omitted optional parameters stay unbound for the built-in to test with has(). Only supplied
  // values are type-checked.
  for (std::size_t j = 0; j < n; ++j) {
    if (!out.has(j)) {
      if (!(sig.params[j].flags & kOptional)) fail(fn() + ": missing argument for " + std::string(sig.params[j].name));
      continue;
    }
    const TypeSpec* t = sig.params[j].type;
    if (t && !type_matches(*t, out.slots[j])) fail_param_type(fn(), std::string(sig.params[j].name), *t, out.slots[j]);
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// CallContext

Heap& CallContext::heap() { return ev_.heap(); }

// The spans are copied into CallArgs. Named string_views must stay valid until the call returns.
Value CallContext::call(const Value& callable, std::span<const Value> positional,
                        std::span<const std::pair<std::string_view, Value>> named) {
  CallArgs args;
  args.pos.append(positional.begin(), positional.end());
  args.named.assign(named.begin(), named.end());
  return ev_.call(callable, args);
}

// Only Failure is converted, into an Evaluation error holding the message, without the trace. Any
// other exception propagates.
Result<Value> CallContext::try_call(const Value& callable, std::span<const Value> positional) {
  try {
    return call(callable, positional);
  } catch (Failure& f) {
    Error e;
    e.kind = Error::Kind::Evaluation;
    e.message = f.message();
    return e;
  }
}

void CallContext::print(std::string_view text) { ev_.print(text); }

}  // namespace velmora::starlark
