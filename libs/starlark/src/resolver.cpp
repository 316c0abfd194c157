// Name resolution: before evaluation, every identifier is bound to a slot. Blocks nest as module,
// function and comprehension blocks; a name bound anywhere in a block denotes that binding in the
// whole block. Locals of a function that an inner function uses become cells, and each function
// records where its free variables come from when it is created. Module variables get slots of
// the program (the host's names first, then those the program binds); each evaluation maps them
// onto the variables of its module.
#include <cerrno>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "internal.hpp"

namespace velmora::starlark::detail {

namespace {

struct FrameInfo;

// A name's binding: a module binding has global set and index naming its module slot, while any
// other binding has index naming its local slot in frame; cell becomes true once a function other
// than the owning one uses the name.
struct Binding {
  bool global = false;
  int index = 0;
  FrameInfo* frame = nullptr;
  bool cell = false;
};

// One per function body or for the module top level; locals lists the frame's bindings in slot
// order, and freevar_index maps each outside binding this function reaches to its position in
// def->freevars, so repeated uses share one entry.
struct FrameInfo {
  FuncDef* def = nullptr;  // nullptr: module top level
  FrameInfo* parent = nullptr;
  int nlocals = 0;
  std::vector<Binding*> locals;
  std::map<Binding*, int> freevar_index;
};

// Comprehension blocks share the frame of their enclosing block, so their loop variables get slots
// in that frame while staying out of the enclosing block's names.
struct Block {
  enum Kind { Module, Function, Comp } kind;
  Block* parent = nullptr;
  FrameInfo* frame = nullptr;
  std::map<std::string, Binding*, std::less<>> names;
};

// A use of a name in the frame that owns it; whether it is Local or Cell is only known after the
// whole program has been walked, so finalize sets it.
struct Use {
  Ident* id;
  Binding* b;
  FrameInfo* frame;
};

// Reports whether the digits fit an int64 in the given base, needing the whole string consumed;
// for example "ff" in base 16 gives 255, while "9223372036854775808" in base 10 exceeds INT64_MAX
// and returns false.
bool parse_small_int(const std::string& digits, int base, std::int64_t& out) {
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits.c_str(), &end, base);
  if (errno == ERANGE || *end != '\0' || v > static_cast<unsigned long long>(INT64_MAX)) return false;
  out = static_cast<std::int64_t>(v);
  return true;
}

class Resolver {
 public:
  // Host module names take the first slots in the order given, and a repeated name keeps its first
  // slot.
  Resolver(ProgramData& p, const GlobalsData& g, std::span<const std::string_view> module_names) : P(p), G(g) {
    for (std::string_view name : module_names) global_slot(std::string(name));
    host_names_ = P.global_names.size();
  }

  // All names of a block are collected before any use is resolved, so a use before the assignment
  // still sees the block's binding; finalize runs last because cell flags may be set by any later
  // use.
  void run() {
    // Constant indexes are assigned as the walk meets literals, starting again from zero each run.
    P.constants.clear();
    FrameInfo* top = new_frame(nullptr, nullptr);
    Block* mod = new_block(Block::Module, nullptr, top);
    module_ = mod;
    collect(P.body, mod);
    stmts(P.body, mod);
    finalize();
    P.toplevel_locals = top->nlocals;
    P.toplevel_cells.clear();
    // Module-level names are globals, so the top frame's locals come only from comprehensions at
    // top level.
    for (Binding* b : top->locals)
      if (b->cell) P.toplevel_cells.push_back(b->index);
  }

 private:
  [[noreturn]] void error(const std::string& msg, Pos p) { throw SyntaxError{msg, p.line, p.col}; }

  FrameInfo* new_frame(FuncDef* def, FrameInfo* parent) {
    frames_.push_back(std::make_unique<FrameInfo>());
    FrameInfo* f = frames_.back().get();
    f->def = def;
    f->parent = parent;
    return f;
  }
  Block* new_block(Block::Kind k, Block* parent, FrameInfo* frame) {
    blocks_.push_back(std::make_unique<Block>());
    Block* b = blocks_.back().get();
    b->kind = k;
    b->parent = parent;
    b->frame = frame;
    return b;
  }

  // Slots follow first sight: with host names a and b, a program binding c gets slot 2.
  int global_slot(const std::string& name) {
    auto [it, added] = globals_.emplace(name, static_cast<int>(P.global_names.size()));
    if (added) P.global_names.push_back(name);
    return it->second;
  }

  // A second bind of the same name in a block returns the existing binding, so several assignments
  // share one slot.
  Binding* bind(Block* block, const std::string& name) {
    auto it = block->names.find(name);
    if (it != block->names.end()) return it->second;
    bindings_.push_back(std::make_unique<Binding>());
    Binding* b = bindings_.back().get();
    if (block->kind == Block::Module) {
      b->global = true;
      b->index = global_slot(name);
    } else {
      b->frame = block->frame;
      b->index = block->frame->nlocals++;
      block->frame->locals.push_back(b);
    }
    block->names.emplace(name, b);
    return b;
  }

  // Names bound by the statements of a block (not inside nested functions or comprehensions).
  void collect(const std::vector<Stmt*>& body, Block* block) {
    for (Stmt* s : body) {
      switch (s->kind) {
        case StmtKind::Assign: collect_target(static_cast<AssignStmt*>(s)->target, block); break;
        case StmtKind::AugAssign: collect_target(static_cast<AugAssignStmt*>(s)->target, block); break;
        case StmtKind::For: {
          auto* f = static_cast<ForStmt*>(s);
          collect_target(f->target, block);
          collect(f->body, block);
          break;
        }
        case StmtKind::If: {
          auto* i = static_cast<IfStmt*>(s);
          collect(i->then, block);
          collect(i->otherwise, block);
          break;
        }
        case StmtKind::Def: bind(block, static_cast<DefStmt*>(s)->target->name); break;
        case StmtKind::Load:
          for (auto& [id, remote] : static_cast<LoadStmt*>(s)->names) bind(block, id->name);
          break;
        default: break;
      }
    }
  }

  // Targets other than names, tuples and lists (such as x[i] or x.f) bind nothing.
  void collect_target(Expr* e, Block* block) {
    if (e->kind == ExprKind::Ident) {
      bind(block, static_cast<Ident*>(e)->name);
    } else if (e->kind == ExprKind::Tuple || e->kind == ExprKind::List) {
      for (Expr* x : static_cast<ListExpr*>(e)->items) collect_target(x, block);
    }
  }

  void stmts(const std::vector<Stmt*>& body, Block* block) {
    for (Stmt* s : body) stmt(s, block);
  }

  void stmt(Stmt* s, Block* block) {
    switch (s->kind) {
      case StmtKind::Expr: expr(static_cast<ExprStmt*>(s)->expr, block); break;
      case StmtKind::Assign: {
        auto* a = static_cast<AssignStmt*>(s);
        expr(a->value, block);
        target(a->target, block);
        // The type is reset first, so a non-enforcing dialect leaves no type from an earlier run.
        a->type = nullptr;
        if (a->annotation && P.dialect.annotations == Dialect::Annotations::Enforced)
          a->type = build_type(P, a->annotation);
        break;
      }
      case StmtKind::AugAssign: {
        auto* a = static_cast<AugAssignStmt*>(s);
        target(a->target, block);
        expr(a->value, block);
        break;
      }
      case StmtKind::If: {
        auto* i = static_cast<IfStmt*>(s);
        expr(i->cond, block);
        stmts(i->then, block);
        stmts(i->otherwise, block);
        break;
      }
      case StmtKind::For: {
        auto* f = static_cast<ForStmt*>(s);
        expr(f->iterable, block);
        target(f->target, block);
        stmts(f->body, block);
        break;
      }
      // The function is resolved before its name, so its defaults and body are handled before the
      // def target's use.
      case StmtKind::Def: {
        auto* d = static_cast<DefStmt*>(s);
        function(d->fn, block);
        use(d->target, block);
        break;
      }
      case StmtKind::Return: {
        auto* r = static_cast<ReturnStmt*>(s);
        if (r->value) expr(r->value, block);
        break;
      }
      case StmtKind::Load:
        for (auto& [id, remote] : static_cast<LoadStmt*>(s)->names) use(id, block);
        break;
      default: break;
    }
  }

  void target(Expr* e, Block* block) {
    switch (e->kind) {
      case ExprKind::Ident: use(static_cast<Ident*>(e), block); break;
      case ExprKind::Tuple:
      case ExprKind::List:
        for (Expr* x : static_cast<ListExpr*>(e)->items) target(x, block);
        break;
      // Index and attribute targets are resolved as ordinary expressions.
      default: expr(e, block); break;
    }
  }

  // Every field derived here is cleared first, so resolving the same tree again does not append to
  // old results.
  void function(FuncDef* def, Block* block) {
    // Defaults and annotations belong to the enclosing block.
    def->param_types.clear();
    def->return_type = nullptr;
    def->freevars.clear();
    def->freevar_names.clear();
    def->cells.clear();
    bool enforce = P.dialect.annotations == Dialect::Annotations::Enforced;
    for (Param& prm : def->params) {
      if (prm.default_value) expr(prm.default_value, block);
    }
    // The new frame's parent is the enclosing block's frame, which for a def inside a
    // comprehension is the comprehension's surrounding frame.
    FrameInfo* frame = new_frame(def, block->frame);
    Block* fb = new_block(Block::Function, block, frame);
    // Slots: positional parameters, keyword-only parameters, *args, **kwargs.
    int npos = 0, nkw = 0;
    bool after_star = false;
    def->named.clear();
    // For def f(a, b, *, c, **kw): a gets slot 0, b slot 1, c slot 2 as keyword-only, kw slot 3,
    // giving num_positional 2 and num_params 3; for def g(a, *rest, b): a 0, b 1, rest 2.
    for (Param& prm : def->params) {
      if (prm.kind == Param::Star || prm.kind == Param::BareStar) after_star = true;
      if (prm.kind != Param::Normal) continue;
      bind(fb, prm.name);
      def->named.push_back(&prm);
      def->param_types.push_back(enforce && prm.annotation ? build_type(P, prm.annotation) : nullptr);
      if (after_star) ++nkw;
      else ++npos;
    }
    def->num_positional = npos;
    def->num_kwonly = nkw;
    def->num_params = npos + nkw;
    def->varargs_slot = -1;
    def->kwargs_slot = -1;
    for (Param& prm : def->params) {
      if (prm.kind == Param::Star) def->varargs_slot = bind(fb, prm.name)->index;
    }
    for (Param& prm : def->params) {
      if (prm.kind == Param::StarStar) def->kwargs_slot = bind(fb, prm.name)->index;
    }
    if (enforce && def->return_annotation) def->return_type = build_type(P, def->return_annotation);
    collect(def->body, fb);
    stmts(def->body, fb);
    // Recorded after the body, so nested functions enter funcs_ before their parent; finalize does
    // not depend on this order.
    funcs_.push_back(frame);
  }

  void expr(Expr* e, Block* block) {
    switch (e->kind) {
      case ExprKind::Ident: use(static_cast<Ident*>(e), block); break;
      // Values that fit an int64 stay inline in the literal; larger ones get a constant index.
      case ExprKind::Int: {
        auto* lit = static_cast<IntLit*>(e);
        lit->small = parse_small_int(lit->digits, lit->base, lit->value);
        if (!lit->small) {
          lit->constant = static_cast<int>(P.constants.size());
          P.constants.push_back(lit);
        }
        break;
      }
      case ExprKind::Float: break;
      // Every string literal gets its own constant index, even when the same text occurs again.
      case ExprKind::String: {
        auto* lit = static_cast<StringLit*>(e);
        lit->constant = static_cast<int>(P.constants.size());
        P.constants.push_back(lit);
        break;
      }
      case ExprKind::List:
      case ExprKind::Tuple:
        for (Expr* x : static_cast<ListExpr*>(e)->items) expr(x, block);
        break;
      case ExprKind::Dict:
        for (auto& [k, v] : static_cast<DictExpr*>(e)->entries) {
          expr(k, block);
          expr(v, block);
        }
        break;
      case ExprKind::Comprehension: comprehension(static_cast<Comprehension*>(e), block); break;
      case ExprKind::Unary: expr(static_cast<UnaryExpr*>(e)->operand, block); break;
      case ExprKind::Binary: {
        auto* b = static_cast<BinaryExpr*>(e);
        expr(b->first, block);
        for (auto& st : b->rest) expr(st.operand, block);
        break;
      }
      case ExprKind::Logical:
        for (Expr* x : static_cast<LogicalExpr*>(e)->operands) expr(x, block);
        break;
      case ExprKind::Cond: {
        auto* c = static_cast<CondExpr*>(e);
        expr(c->cond, block);
        expr(c->then, block);
        expr(c->otherwise, block);
        break;
      }
      case ExprKind::Lambda: function(static_cast<LambdaExpr*>(e)->fn, block); break;
      case ExprKind::Call: {
        auto* c = static_cast<CallExpr*>(e);
        expr(c->fn, block);
        for (Arg& a : c->args) expr(a.value, block);
        break;
      }
      case ExprKind::Dot: expr(static_cast<DotExpr*>(e)->object, block); break;
      case ExprKind::Index: {
        auto* ix = static_cast<IndexExpr*>(e);
        expr(ix->object, block);
        expr(ix->index, block);
        break;
      }
      case ExprKind::Slice: {
        auto* sl = static_cast<SliceExpr*>(e);
        expr(sl->object, block);
        if (sl->lo) expr(sl->lo, block);
        if (sl->hi) expr(sl->hi, block);
        if (sl->step) expr(sl->step, block);
        break;
      }
    }
  }

  // With [x for x in x], the iterable x is looked up in the enclosing block and the other two in
  // the comprehension block; since all loop variables are collected first, a condition sees
  // variables of later clauses too.
  void comprehension(Comprehension* c, Block* block) {
    // The first iterable is evaluated in the enclosing block; everything else in the
    // comprehension's own block, whose names are the loop variables of all its clauses.
    expr(c->clauses[0].expr, block);
    Block* cb = new_block(Block::Comp, block, block->frame);
    for (auto& cl : c->clauses)
      if (cl.is_for) collect_target(cl.target, cb);
    for (std::size_t k = 0; k < c->clauses.size(); ++k) {
      auto& cl = c->clauses[k];
      if (cl.is_for) {
        if (k > 0) expr(cl.expr, cb);
        target(cl.target, cb);
      } else {
        expr(cl.expr, cb);
      }
    }
    expr(c->body, cb);
    if (c->value) expr(c->value, cb);
  }

  // Walks outward until the frame owning the binding is the parent, adding an entry to each frame
  // in between: if h owns x, f is in h and g is in f, then f gets freevar 0 from h's local slot of
  // x, and g gets an entry taken from f's freevar 0.
  int freevar(FrameInfo* f, Binding* b) {
    auto it = f->freevar_index.find(b);
    if (it != f->freevar_index.end()) return it->second;
    FreeVarSource src;
    if (f->parent == b->frame) {
      src.from_local = true;
      src.index = b->index;
    } else {
      src.from_local = false;
      src.index = freevar(f->parent, b);
    }
    f->def->freevars.push_back(src);
    int idx = static_cast<int>(f->def->freevars.size()) - 1;
    f->freevar_index.emplace(b, idx);
    return idx;
  }

  // Searches the function and comprehension blocks from innermost outward; a binding in another
  // frame becomes a free variable and its owner a cell, while one in this frame is deferred to
  // finalize.
  void use(Ident* id, Block* block) {
    for (Block* b = block; b && b->kind != Block::Module; b = b->parent) {
      auto it = b->names.find(id->name);
      if (it == b->names.end()) continue;
      Binding* bd = it->second;
      if (bd->frame != block->frame) {
        bd->cell = true;
        id->scope = Scope::Free;
        id->index = freevar(block->frame, bd);
        // Keeps freevar_names indexed like freevars, since freevar may have just added an entry.
        block->frame->def->freevar_names.resize(block->frame->def->freevars.size());
        block->frame->def->freevar_names[static_cast<std::size_t>(id->index)] = id->name;
        return;
      }
      uses_.push_back(Use{id, bd, block->frame});
      return;
    }
    // Past the function blocks, lookup order is program module bindings, then host names, then
    // predeclared values, whose value is copied into the identifier.
    auto it = module_->names.find(id->name);
    if (it != module_->names.end()) {
      id->scope = Scope::Global;
      id->index = it->second->index;
      return;
    }
    auto mi = globals_.find(id->name);
    // globals_ also holds slots for program-bound names; only the host's first slots count here,
    // because program bindings were checked just above.
    if (mi != globals_.end() && static_cast<std::size_t>(mi->second) < host_names_) {
      id->scope = Scope::Global;
      id->index = mi->second;
      return;
    }
    if (const Value* v = G.find(id->name)) {
      id->scope = Scope::Predeclared;
      id->constant = *v;
      return;
    }
    // The suggestion draws on names of every enclosing block, the host names and the predeclared
    // entries.
    std::vector<std::string_view> names;
    for (Block* b = block; b; b = b->parent)
      for (auto& [n, bd] : b->names) names.push_back(n);
    for (std::size_t k = 0; k < host_names_; ++k) names.push_back(P.global_names[k]);
    for (auto& [n, v] : G.entries) names.push_back(n);
    std::string s = suggest(id->name, names);
    error("undefined: " + id->name + (s.empty() ? "" : " (did you mean " + s + "?)"), id->pos);
  }

  // Each deferred use becomes Cell or Local now that every inner function has been seen; each
  // function then records its local count and the slots it must allocate as cells.
  void finalize() {
    for (Use& u : uses_) {
      u.id->scope = u.b->cell ? Scope::Cell : Scope::Local;
      u.id->index = u.b->index;
    }
    for (FrameInfo* f : funcs_) {
      f->def->num_locals = f->nlocals;
      f->def->cells.clear();
      for (Binding* b : f->locals)
        if (b->cell) f->def->cells.push_back(b->index);
    }
  }

  ProgramData& P;
  const GlobalsData& G;
  // Maps host names and program-bound module names alike to slots.
  std::unordered_map<std::string, int> globals_;  // slot of every module variable
  std::size_t host_names_ = 0;                    // the first slots hold the host's names
  Block* module_ = nullptr;
  // Owns every binding, frame and block, so the raw pointers stored in them stay valid for the
  // whole resolution.
  std::vector<std::unique_ptr<Binding>> bindings_;
  std::vector<std::unique_ptr<FrameInfo>> frames_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<Use> uses_;
  // Function frames in the order their bodies finished, for finalize to fill in locals and cells.
  std::vector<FrameInfo*> funcs_;
};

}  // namespace

// global_names is cleared before the Resolver is built, so the host names start again at slot 0.
void resolve_program(ProgramData& program, const GlobalsData& globals, std::span<const std::string_view> module_names) {
  program.global_names.clear();
  Resolver(program, globals, module_names).run();
}

}  // namespace velmora::starlark::detail
