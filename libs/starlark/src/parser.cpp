/*
 * Parses a token vector from scan by recursive descent into statement and expression nodes that
 * ProgramData creates and owns. parse_program runs Parser::file over a whole source, and
 * parse_expression reads one expression into an existing program. The parser keeps a cursor, a
 * nesting depth capped at kMaxNesting, and counts of enclosing functions and loops. Those counts
 * decide where return, break, continue, load and top-level if/for are accepted. The program's
 * Dialect can refuse def, lambda, load, keyword-only parameters and annotations. The first error
 * throws SyntaxError with its position, and there is no recovery.
 */
#include <set>

#include "program.hpp"

namespace velmora::starlark::detail {

namespace {

// Lists the eleven compound-assignment tokens.
bool is_aug_op(Tok t) {
  switch (t) {
    case Tok::PlusEq: case Tok::MinusEq: case Tok::StarEq: case Tok::SlashEq:
    case Tok::SlashSlashEq: case Tok::PercentEq: case Tok::AmpEq: case Tok::PipeEq:
    case Tok::CaretEq: case Tok::LtLtEq: case Tok::GtGtEq:
      return true;
    default:
      return false;
  }
}

// Called only after is_aug_op has succeeded, so the default case is the remaining token, >>=.
BinOp aug_to_binop(Tok t) {
  switch (t) {
    case Tok::PlusEq: return BinOp::Add;
    case Tok::MinusEq: return BinOp::Sub;
    case Tok::StarEq: return BinOp::Mul;
    case Tok::SlashEq: return BinOp::Div;
    case Tok::SlashSlashEq: return BinOp::FloorDiv;
    case Tok::PercentEq: return BinOp::Mod;
    case Tok::AmpEq: return BinOp::BitAnd;
    case Tok::PipeEq: return BinOp::BitOr;
    case Tok::CaretEq: return BinOp::BitXor;
    case Tok::LtLtEq: return BinOp::Shl;
    default: return BinOp::Shr;
  }
}

// After a comma, this decides whether another item follows or the comma was trailing.
bool can_start_expr(Tok t) {
  switch (t) {
    case Tok::Ident: case Tok::Int: case Tok::Float: case Tok::String: case Tok::LParen:
    case Tok::LBrack: case Tok::LBrace: case Tok::Minus: case Tok::Plus: case Tok::Tilde:
    case Tok::Not: case Tok::Lambda:
      return true;
    default:
      return false;
  }
}

// Nodes are created through P.stmt, P.expr and P.func, so the program owns them, and the parser
// holds only raw pointers.
class Parser {
 public:
  // cur() reads t_[i_] unchecked, so the vector needs at least one token. Both entry points stop
  // at an Eof token.
  Parser(ProgramData& p, std::vector<Token> toks) : P(p), t_(std::move(toks)) {}

  // Blank lines come through as bare Newline tokens and are skipped. Each statement is appended to
  // the program body.
  void file() {
    while (cur().kind != Tok::Eof) {
      if (accept(Tok::Newline)) continue;
      statement(P.body);
    }
  }

  // Exactly one test() is read, followed by optional newlines; anything else before Eof is an
  // error.
  Expr* lone_expression() {
    Expr* e = test();
    while (accept(Tok::Newline)) {
    }
    if (cur().kind != Tok::Eof) unexpected("end of expression");
    return e;
  }

 private:
  // ---- token helpers ----
  const Token& cur() const { return t_[i_]; }
  // Looking past the end returns the last token, so a lookahead near Eof stays in bounds.
  const Token& ahead(std::size_t k) const {
    return i_ + k < t_.size() ? t_[i_ + k] : t_.back();
  }
  Pos pos() const { return Pos{cur().line, cur().col}; }
  // The cursor never moves past the last token. At Eof, cur() keeps returning Eof, so every loop
  // that checks for Eof ends.
  void advance() {
    if (i_ + 1 < t_.size()) ++i_;
  }
  bool accept(Tok k) {
    if (cur().kind != k) return false;
    advance();
    return true;
  }
  [[noreturn]] void error(const std::string& msg, Pos p) { throw SyntaxError{msg, p.line, p.col}; }
  [[noreturn]] void unexpected(const std::string& want) {
    error(std::string("got ") + token_name(cur().kind) + ", want " + want, pos());
  }
  // Returns a reference into t_, which stays valid because the token vector is never modified
  // after construction.
  const Token& expect(Tok k, const char* want = nullptr) {
    if (cur().kind != k) unexpected(want ? want : token_name(k));
    const Token& t = cur();
    advance();
    return t;
  }

  // Scoped depth counter. Once the limit is reached, the constructor throws and the whole parse
  // ends, so the missing decrement does not matter.
  struct Nest {
    Parser& p;
    Nest(Parser& parser, Pos at) : p(parser) {
      if (++p.depth_ >= kMaxNesting) p.error("code is nested too deeply", at);
    }
    ~Nest() { --p.depth_; }
  };

  // ---- statements ----
  void statement(std::vector<Stmt*>& out) {
    switch (cur().kind) {
      case Tok::Def: return def_stmt(out);
      case Tok::If: return if_stmt(out);
      case Tok::For: return for_stmt(out);
      default: return simple_stmt(out);
    }
  }

  // A suite is either an indented block after a newline or one simple line after the colon, as in
  // `if x: pass`.
  void suite(std::vector<Stmt*>& out) {
    Nest n(*this, pos());
    if (accept(Tok::Newline)) {
      expect(Tok::Indent, "indented block");
      while (!accept(Tok::Outdent)) {
        if (cur().kind == Tok::Eof) unexpected("outdent");
        statement(out);
      }
    } else {
      simple_stmt(out);
    }
  }

  // The dialect is checked before the keyword is consumed, so the error points at `def`. The
  // DefStmt's target is an Ident for the name, so def binds like an assignment. loop_depth_ is
  // zeroed for the body, so `break` inside a function cannot refer to a loop around the def.
  void def_stmt(std::vector<Stmt*>& out) {
    Pos p = pos();
    if (!P.dialect.allow_def) error("def statements are not allowed", p);
    advance();
    const Token& name = expect(Tok::Ident, "function name");
    auto* st = P.stmt<DefStmt>(p);
    FuncDef* fn = P.func();
    fn->name = name.text;
    fn->pos = p;
    st->fn = fn;
    st->target = P.expr<Ident>(Pos{name.line, name.col}, name.text);
    expect(Tok::LParen);
    params(fn, Tok::RParen, true);
    expect(Tok::RParen);
    if (cur().kind == Tok::Arrow) {
      Pos ap = pos();
      if (P.dialect.annotations == Dialect::Annotations::Refused) error("type annotations are not allowed", ap);
      advance();
      fn->return_annotation = test();
    }
    expect(Tok::Colon);
    ++func_depth_;
    int saved_loops = loop_depth_;
    loop_depth_ = 0;
    suite(fn->body);
    loop_depth_ = saved_loops;
    --func_depth_;
    out.push_back(st);
  }

  // Enforces these rules: nothing may follow **kwargs, only one * is allowed, `/` is refused, and
  // names must not repeat. Before *, a required parameter may not follow an optional one, and a
  // bare * needs a named parameter after it. The loop ends at `end` or at the first missing comma,
  // so a trailing comma is accepted.
  void params(FuncDef* fn, Tok end, bool annotations) {
    std::set<std::string> seen;
    bool seen_star = false, seen_starstar = false, seen_optional = false;
    while (cur().kind != end) {
      Param prm;
      prm.pos = pos();
      if (seen_starstar) error("parameter may not follow **" + fn->params.back().name, prm.pos);
      if (cur().kind == Tok::Slash) error("positional-only parameters (/) are not supported", prm.pos);
      if (accept(Tok::StarStar)) {
        prm.kind = Param::StarStar;
        prm.name = expect(Tok::Ident, "parameter name").text;
        seen_starstar = true;
      } else if (accept(Tok::Star)) {
        if (seen_star) error("multiple * parameters are not allowed", prm.pos);
        seen_star = true;
        if (cur().kind == Tok::Ident) {
          prm.kind = Param::Star;
          prm.name = cur().text;
          advance();
        } else {
          if (!P.dialect.allow_keyword_only) error("keyword-only parameters are not allowed", prm.pos);
          prm.kind = Param::BareStar;
        }
      } else {
        const Token& nt = expect(Tok::Ident, "parameter name");
        prm.name = nt.text;
        // When annotations is false, as for lambda, a colon is not consumed here, because it ends
        // the parameter list.
        if (cur().kind == Tok::Colon && annotations) {
          Pos ap = pos();
          if (P.dialect.annotations == Dialect::Annotations::Refused)
            error("type annotations are not allowed", ap);
          advance();
          prm.annotation = test();
        }
        if (accept(Tok::Assign)) {
          prm.default_value = test();
          // Only defaults before * make a later required parameter an error. Keyword-only
          // parameters after * may be required.
          if (!seen_star) seen_optional = true;
        } else if (seen_optional && !seen_star) {
          error("required parameter " + prm.name + " may not follow optional", prm.pos);
        }
      }
      if (prm.kind == Param::Star || prm.kind == Param::StarStar) {
        if ((cur().kind == Tok::Colon && annotations)) {
          if (P.dialect.annotations == Dialect::Annotations::Refused)
            error("type annotations are not allowed", pos());
          advance();
          prm.annotation = test();
        }
      }
      // A bare * has no name, so it is not entered in the duplicate set.
      if (prm.kind != Param::BareStar) {
        if (!seen.insert(prm.name).second) error("duplicate parameter: " + prm.name, prm.pos);
      }
      fn->params.push_back(std::move(prm));
      if (cur().kind == Tok::Slash) error("positional-only parameters (/) are not supported", pos());
      if (!accept(Tok::Comma)) break;
    }
    if (cur().kind == Tok::Slash) error("positional-only parameters (/) are not supported", pos());
    // A bare `*` must be followed by a keyword-only parameter.
    for (std::size_t k = 0; k < fn->params.size(); ++k) {
      if (fn->params[k].kind == Param::BareStar) {
        if (k + 1 >= fn->params.size() || fn->params[k + 1].kind != Param::Normal)
          error("bare * must be followed by keyword-only parameters", fn->params[k].pos);
      }
    }
  }

  // An if at the top level is refused unless the dialect allows it. An elif is parsed by calling
  // if_stmt again, whose advance() consumes the elif keyword just as it does `if`. So a chain
  // becomes IfStmts nested in each otherwise branch, and Nest bounds the length of the chain.
  void if_stmt(std::vector<Stmt*>& out) {
    Pos p = pos();
    if (func_depth_ == 0 && !P.dialect.allow_toplevel_control)
      error("if statement not within a function", p);
    advance();
    auto* st = P.stmt<IfStmt>(p);
    st->cond = test();
    expect(Tok::Colon);
    suite(st->then);
    out.push_back(st);
    if (cur().kind == Tok::Elif) {
      // elif is an if nested in the else branch
      Nest n(*this, pos());
      if_stmt(st->otherwise);
    } else if (accept(Tok::Else)) {
      expect(Tok::Colon);
      suite(st->otherwise);
    }
  }

  // The iterable is read with expressions(false), so `for x in a, b:` iterates over a tuple.
  // loop_depth_ is raised only for the body.
  void for_stmt(std::vector<Stmt*>& out) {
    Pos p = pos();
    if (func_depth_ == 0 && !P.dialect.allow_toplevel_control)
      error("for loop not within a function", p);
    advance();
    auto* st = P.stmt<ForStmt>(p);
    st->target = loop_variables();
    expect(Tok::In);
    st->iterable = expressions(false);
    expect(Tok::Colon);
    ++loop_depth_;
    suite(st->body);
    --loop_depth_;
    out.push_back(st);
  }

  // primary() is used instead of test() so that the following `in` is not taken as a membership
  // operator. Any tuple of targets is then validated as an assignment target.
  Expr* loop_variables() {
    Pos p = pos();
    Expr* first = primary();
    if (cur().kind != Tok::Comma) {
      check_target(first, false);
      return first;
    }
    auto* tup = P.expr<ListExpr>(ExprKind::Tuple, p);
    tup->items.push_back(first);
    while (accept(Tok::Comma)) {
      if (cur().kind == Tok::In) error("trailing comma is not allowed in loop variables", pos());
      tup->items.push_back(primary());
    }
    check_target(tup, false);
    return tup;
  }

  // Semicolons separate small statements, and a trailing semicolon before the newline is allowed.
  // A final line with no newline before Eof is accepted.
  void simple_stmt(std::vector<Stmt*>& out) {
    small_stmt(out);
    while (accept(Tok::Semi)) {
      if (cur().kind == Tok::Newline || cur().kind == Tok::Eof) break;
      small_stmt(out);
    }
    if (cur().kind != Tok::Eof) expect(Tok::Newline, "newline");
  }

  void small_stmt(std::vector<Stmt*>& out) {
    Pos p = pos();
    switch (cur().kind) {
      case Tok::Return: {
        // return is legal anywhere inside a def or lambda. Its value is optional and is left unset
        // when the line ends right after the keyword.
        if (func_depth_ == 0) error("return statement not within a function", p);
        advance();
        auto* st = P.stmt<ReturnStmt>(p);
        if (cur().kind != Tok::Newline && cur().kind != Tok::Semi && cur().kind != Tok::Eof)
          st->value = expressions(false);
        out.push_back(st);
        return;
      }
      case Tok::Break:
      case Tok::Continue: {
        bool brk = cur().kind == Tok::Break;
        // A def or lambda resets loop_depth_, so this only counts loops inside the current
        // function.
        if (loop_depth_ == 0) error(std::string(brk ? "break" : "continue") + " not in a loop", p);
        advance();
        out.push_back(P.stmt<SimpleStmt>(brk ? StmtKind::Break : StmtKind::Continue, p));
        return;
      }
      case Tok::Pass:
        advance();
        out.push_back(P.stmt<SimpleStmt>(StmtKind::Pass, p));
        return;
      case Tok::Load:
        return load_stmt(out);
      default:
        break;
    }
    // Only one `=` is taken. In `a = b = c`, the second `=` makes simple_stmt's newline check
    // fail.
    Expr* lhs = expressions(false);
    if (accept(Tok::Assign)) {
      check_target(lhs, false);
      auto* st = P.stmt<AssignStmt>(p);
      st->target = lhs;
      st->value = expressions(false);
      out.push_back(st);
      return;
    }
    if (is_aug_op(cur().kind)) {
      Pos op = pos();
      BinOp bop = aug_to_binop(cur().kind);
      advance();
      // The target is checked only after the operator is consumed, so `(a, b) += x` reports at the
      // tuple's position.
      check_target(lhs, true);
      auto* st = P.stmt<AugAssignStmt>(p);
      st->op = bop;
      st->op_pos = op;
      st->target = lhs;
      st->value = expressions(false);
      out.push_back(st);
      return;
    }
    // An annotated assignment such as `x: int = 1` must target a plain name and must have a value.
    if (cur().kind == Tok::Colon) {
      Pos cp = pos();
      if (lhs->kind != ExprKind::Ident) error("only a variable name may be annotated", cp);
      if (P.dialect.annotations == Dialect::Annotations::Refused) error("type annotations are not allowed", cp);
      advance();
      auto* st = P.stmt<AssignStmt>(p);
      st->target = lhs;
      st->annotation = test();
      expect(Tok::Assign, "= (an annotated variable needs a value)");
      st->value = expressions(false);
      out.push_back(st);
      return;
    }
    auto* st = P.stmt<ExprStmt>(p);
    st->expr = lhs;
    out.push_back(st);
  }

  // Parses `load("mod", "a", b = "c")`, where a bare string imports under its own name and `name =
  // "remote"` renames it. It is accepted only at the top level. A trailing comma is allowed, and
  // at least one name is required.
  void load_stmt(std::vector<Stmt*>& out) {
    Pos p = pos();
    if (!P.dialect.allow_load) error("load statements are not allowed", p);
    if (func_depth_ > 0) error("load statement within a function", p);
    advance();
    auto* st = P.stmt<LoadStmt>(p);
    expect(Tok::LParen);
    st->module = expect(Tok::String, "module name string").text;
    while (accept(Tok::Comma)) {
      if (cur().kind == Tok::RParen) break;
      Pos np = pos();
      std::string local;
      if (cur().kind == Tok::Ident) {
        local = cur().text;
        advance();
        expect(Tok::Assign);
      }
      std::string remote = expect(Tok::String, "name string").text;
      if (local.empty()) local = remote;
      // Only the remote name is checked; a local alias may begin with an underscore.
      if (!remote.empty() && remote[0] == '_') error("load: names with a leading underscore are not exported", np);
      st->names.emplace_back(P.expr<Ident>(np, local), remote);
    }
    expect(Tok::RParen);
    if (st->names.empty()) error("load statement must import at least one name", p);
    out.push_back(st);
  }

  // Validates the target of an assignment (aug: a single name, index or attribute).
  void check_target(Expr* e, bool aug) {
    switch (e->kind) {
      case ExprKind::Ident:
      case ExprKind::Index:
      case ExprKind::Dot:
        return;
      case ExprKind::Tuple:
      case ExprKind::List:
        if (aug) error("cannot use augmented assignment on a sequence", e->pos);
        for (Expr* x : static_cast<ListExpr*>(e)->items) check_target(x, false);
        return;
      default:
        error("cannot assign to this expression", e->pos);
    }
  }

  // ---- expressions ----

  // A comma-separated list; several items (or a trailing comma, when allowed) make a tuple.
  Expr* expressions(bool trailing_comma) {
    Pos p = pos();
    Expr* first = test();
    if (cur().kind != Tok::Comma) return first;
    auto* tup = P.expr<ListExpr>(ExprKind::Tuple, p);
    tup->items.push_back(first);
    while (accept(Tok::Comma)) {
      if (!can_start_expr(cur().kind)) {
        if (trailing_comma) break;
        error("trailing comma is not allowed without parentheses", pos());
      }
      tup->items.push_back(test());
    }
    return tup;
  }

  // Parses `a if c else b`, where the value comes before the condition. The else branch recurses
  // into test(), so `a if x else b if y else c` groups to the right.
  Expr* test() {
    if (cur().kind == Tok::Lambda) return lambda(false);
    Pos p = pos();
    Expr* e = or_test();
    if (cur().kind == Tok::If) {
      Nest n(*this, pos());
      advance();
      auto* c = P.expr<CondExpr>(p);
      c->then = e;
      c->cond = or_test();
      expect(Tok::Else, "else");
      c->otherwise = test();
      return c;
    }
    return e;
  }

  // The condition of a comprehension `if` clause: no conditional expression.
  Expr* test_nocond() {
    if (cur().kind == Tok::Lambda) return lambda(true);
    return or_test();
  }

  // The body is a single expression wrapped in a ReturnStmt, so a lambda runs like a def whose
  // only statement is a return. The nocond flag reaches the body, so a lambda inside a
  // comprehension condition leaves a following `if` to the clause parser.
  Expr* lambda(bool nocond) {
    Pos p = pos();
    if (!P.dialect.allow_lambda) error("lambda expressions are not allowed", p);
    Nest n(*this, p);
    advance();
    auto* le = P.expr<LambdaExpr>(p);
    FuncDef* fn = P.func();
    fn->name = "lambda";
    fn->pos = p;
    fn->is_lambda = true;
    params(fn, Tok::Colon, false);
    expect(Tok::Colon);
    ++func_depth_;
    int saved_loops = loop_depth_;
    loop_depth_ = 0;
    Pos bp = pos();
    Expr* body = nocond ? test_nocond() : test();
    loop_depth_ = saved_loops;
    --func_depth_;
    auto* ret = P.stmt<ReturnStmt>(bp);
    ret->value = body;
    fn->body.push_back(ret);
    le->fn = fn;
    return le;
  }

  // A chain of `or` becomes one flat LogicalExpr with all its operands in order, not nested binary
  // nodes. The flag is false for or and true for and.
  Expr* or_test() {
    Pos p = pos();
    Expr* e = and_test();
    if (cur().kind != Tok::Or) return e;
    auto* l = P.expr<LogicalExpr>(p, false);
    l->operands.push_back(e);
    while (accept(Tok::Or)) l->operands.push_back(and_test());
    return l;
  }

  Expr* and_test() {
    Pos p = pos();
    Expr* e = not_test();
    if (cur().kind != Tok::And) return e;
    auto* l = P.expr<LogicalExpr>(p, true);
    l->operands.push_back(e);
    while (accept(Tok::And)) l->operands.push_back(not_test());
    return l;
  }

  // Recursion handles `not not x`, with each level counted by Nest.
  Expr* not_test() {
    if (cur().kind == Tok::Not) {
      Pos p = pos();
      Nest n(*this, p);
      advance();
      auto* u = P.expr<UnaryExpr>(p, UnOp::Not);
      u->operand = not_test();
      return u;
    }
    return comparison();
  }

  // `not in` spans two tokens and sets width to 2. A `not` that is not followed by `in` is not a
  // comparison operator.
  bool comparison_op(BinOp& op, int& width) {
    width = 1;
    switch (cur().kind) {
      case Tok::EqEq: op = BinOp::Eq; return true;
      case Tok::Ne: op = BinOp::Ne; return true;
      case Tok::Lt: op = BinOp::Lt; return true;
      case Tok::Gt: op = BinOp::Gt; return true;
      case Tok::Le: op = BinOp::Le; return true;
      case Tok::Ge: op = BinOp::Ge; return true;
      case Tok::In: op = BinOp::In; return true;
      case Tok::Not:
        if (ahead(1).kind == Tok::In) {
          op = BinOp::NotIn;
          width = 2;
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  // At most one comparison operator is allowed, so `a < b < c` fails and asks for parentheses. The
  // result is a BinaryExpr with exactly one entry in rest.
  Expr* comparison() {
    Pos p = pos();
    Expr* left = binary(0);
    BinOp op;
    int width;
    if (!comparison_op(op, width)) return left;
    Pos op_pos = pos();
    for (int k = 0; k < width; ++k) advance();
    Expr* right = binary(0);
    auto* b = P.expr<BinaryExpr>(p);
    b->first = left;
    b->rest.push_back({op, op_pos, right});
    if (comparison_op(op, width))
      error("comparison operators are not associative; use parentheses", pos());
    return b;
  }

  // Precedence levels from | (0) to the multiplicative operators (5).
  bool level_op(int level, BinOp& op) {
    Tok k = cur().kind;
    switch (level) {
      case 0: if (k == Tok::Pipe) { op = BinOp::BitOr; return true; } return false;
      case 1: if (k == Tok::Caret) { op = BinOp::BitXor; return true; } return false;
      case 2: if (k == Tok::Amp) { op = BinOp::BitAnd; return true; } return false;
      case 3:
        if (k == Tok::LtLt) { op = BinOp::Shl; return true; }
        if (k == Tok::GtGt) { op = BinOp::Shr; return true; }
        return false;
      case 4:
        if (k == Tok::Plus) { op = BinOp::Add; return true; }
        if (k == Tok::Minus) { op = BinOp::Sub; return true; }
        return false;
      default:
        if (k == Tok::Star) { op = BinOp::Mul; return true; }
        if (k == Tok::Slash) { op = BinOp::Div; return true; }
        if (k == Tok::SlashSlash) { op = BinOp::FloorDiv; return true; }
        if (k == Tok::Percent) { op = BinOp::Mod; return true; }
        return false;
    }
  }

  // Each level recurses into the next tighter one and ends at factor. Operators of one level are
  // gathered left to right into rest, so `a - b - c` is first = a with rest [(-, b), (-, c)]. The
  // first level_op call only peeks; the while loop checks the same token again and consumes it.
  Expr* binary(int level) {
    if (level > 5) return factor();
    Pos p = pos();
    Expr* left = binary(level + 1);
    BinOp op;
    if (!level_op(level, op)) return left;
    auto* b = P.expr<BinaryExpr>(p);
    b->first = left;
    while (level_op(level, op)) {
      Pos op_pos = pos();
      advance();
      b->rest.push_back({op, op_pos, binary(level + 1)});
    }
    return b;
  }

  // A prefix operator applies to a whole primary, so `-x.y` negates x.y. Repeated prefixes recurse
  // under Nest.
  Expr* factor() {
    Tok k = cur().kind;
    if (k == Tok::Plus || k == Tok::Minus || k == Tok::Tilde) {
      Pos p = pos();
      Nest n(*this, p);
      advance();
      auto* u = P.expr<UnaryExpr>(p, k == Tok::Plus ? UnOp::Plus : k == Tok::Minus ? UnOp::Minus : UnOp::Invert);
      u->operand = factor();
      return u;
    }
    return primary();
  }

  // depth_ is raised once per suffix rather than by a scoped Nest, so a long chain like a.b.c()[0]
  // counts fully toward kMaxNesting. Expressions inside call arguments or brackets also see that
  // raised depth. The total is subtracted when the chain ends.
  Expr* primary() {
    Expr* e = operand();
    int suffixes = 0;
    while (true) {
      Pos p = pos();
      if (cur().kind == Tok::Dot) {
        if (++depth_ >= kMaxNesting) error("code is nested too deeply", p);
        ++suffixes;
        advance();
        auto* d = P.expr<DotExpr>(p);
        d->object = e;
        d->name = expect(Tok::Ident, "attribute name").text;
        e = d;
      } else if (cur().kind == Tok::LParen) {
        if (++depth_ >= kMaxNesting) error("code is nested too deeply", p);
        ++suffixes;
        advance();
        e = call(e, p);
      } else if (cur().kind == Tok::LBrack) {
        if (++depth_ >= kMaxNesting) error("code is nested too deeply", p);
        ++suffixes;
        advance();
        e = index(e, p);
      } else {
        break;
      }
    }
    depth_ -= suffixes;
    return e;
  }

  // Arguments must appear in this order: positional, named, *args, **kwargs. A named argument is
  // recognised by an identifier followed by `=`. Repeated keywords are refused. Any argument that
  // is not positional clears c->simple. A trailing comma before `)` is accepted.
  Expr* call(Expr* fn, Pos p) {
    auto* c = P.expr<CallExpr>(p);
    c->fn = fn;
    bool seen_named = false, seen_star = false, seen_starstar = false;
    std::set<std::string> names;
    while (cur().kind != Tok::RParen) {
      Arg a;
      a.pos = pos();
      if (accept(Tok::StarStar)) {
        if (seen_starstar) error("multiple **kwargs arguments are not allowed", a.pos);
        a.kind = Arg::StarStar;
        a.value = test();
        seen_starstar = true;
      } else if (accept(Tok::Star)) {
        if (seen_star) error("multiple *args arguments are not allowed", a.pos);
        if (seen_starstar) error("*args may not follow **kwargs", a.pos);
        a.kind = Arg::Star;
        a.value = test();
        seen_star = true;
      } else if (cur().kind == Tok::Ident && ahead(1).kind == Tok::Assign) {
        if (seen_star || seen_starstar) error("keyword argument may not follow *args or **kwargs", a.pos);
        a.kind = Arg::Named;
        a.name = cur().text;
        advance();
        advance();
        if (!names.insert(a.name).second) error("keyword argument " + a.name + " is repeated", a.pos);
        a.value = test();
        seen_named = true;
      } else {
        if (seen_named) error("positional argument may not follow named argument", a.pos);
        if (seen_star || seen_starstar) error("positional argument may not follow *args or **kwargs", a.pos);
        a.kind = Arg::Positional;
        a.value = test();
      }
      if (a.kind != Arg::Positional) c->simple = false;
      c->args.push_back(std::move(a));
      if (!accept(Tok::Comma)) break;
    }
    expect(Tok::RParen, ")");
    return c;
  }

  // Handles `a[i]`, `a[i, j]`, where the comma-separated items become a tuple index, and
  // `a[lo:hi:step]`. Any part of a slice may be omitted and is then left null.
  Expr* index(Expr* obj, Pos p) {
    Expr* lo = nullptr;
    if (cur().kind != Tok::Colon) {
      Pos ip = pos();
      lo = test();
      if (cur().kind == Tok::Comma) {
        auto* tup = P.expr<ListExpr>(ExprKind::Tuple, ip);
        tup->items.push_back(lo);
        while (accept(Tok::Comma)) {
          if (cur().kind == Tok::RBrack) break;
          tup->items.push_back(test());
        }
        lo = tup;
      }
      if (cur().kind != Tok::Colon) {
        expect(Tok::RBrack, "]");
        auto* ix = P.expr<IndexExpr>(p);
        ix->object = obj;
        ix->index = lo;
        return ix;
      }
    }
    auto* sl = P.expr<SliceExpr>(p);
    sl->object = obj;
    sl->lo = lo;
    expect(Tok::Colon);
    if (cur().kind != Tok::Colon && cur().kind != Tok::RBrack) sl->hi = test();
    if (accept(Tok::Colon)) {
      if (cur().kind != Tok::RBrack) sl->step = test();
    }
    expect(Tok::RBrack, "]");
    return sl;
  }

  Expr* operand() {
    Pos p = pos();
    switch (cur().kind) {
      case Tok::Ident: {
        auto* id = P.expr<Ident>(p, cur().text);
        advance();
        return id;
      }
      // The literal keeps its digit text and base, so its value is not computed at this point.
      case Tok::Int: {
        auto* lit = P.expr<IntLit>(p);
        lit->digits = cur().text;
        lit->base = cur().base;
        advance();
        return lit;
      }
      case Tok::Float: {
        auto* lit = P.expr<FloatLit>(p, cur().fvalue);
        advance();
        return lit;
      }
      case Tok::String: {
        auto* lit = P.expr<StringLit>(p, cur().text);
        advance();
        // A second string directly after a string is refused rather than joined.
        if (cur().kind == Tok::String)
          error("adjacent string literals are not concatenated; use +", pos());
        return lit;
      }
      case Tok::LParen: {
        Nest n(*this, p);
        advance();
        // `()` is the empty tuple, `(x)` is x itself, and `(x,)` is a one-element tuple. `(x for
        // ...)` is refused.
        if (accept(Tok::RParen)) return P.expr<ListExpr>(ExprKind::Tuple, p);
        Expr* e = test();
        if (cur().kind == Tok::Comma) {
          auto* tup = P.expr<ListExpr>(ExprKind::Tuple, p);
          tup->items.push_back(e);
          while (accept(Tok::Comma)) {
            if (cur().kind == Tok::RParen) break;
            tup->items.push_back(test());
          }
          e = tup;
        } else if (cur().kind == Tok::For) {
          error("generator expressions are not supported; use a list comprehension", pos());
        }
        expect(Tok::RParen, ")");
        return e;
      }
      case Tok::LBrack: {
        Nest n(*this, p);
        advance();
        auto* list = P.expr<ListExpr>(ExprKind::List, p);
        if (accept(Tok::RBrack)) return list;
        Expr* first = test();
        // A `for` after the first item turns the list display into a list comprehension with that
        // item as its body.
        if (cur().kind == Tok::For) {
          auto* comp = P.expr<Comprehension>(p);
          comp->body = first;
          clauses(comp);
          expect(Tok::RBrack, "]");
          return comp;
        }
        list->items.push_back(first);
        while (accept(Tok::Comma)) {
          if (cur().kind == Tok::RBrack) break;
          list->items.push_back(test());
        }
        expect(Tok::RBrack, "]");
        return list;
      }
      case Tok::LBrace: {
        Nest n(*this, p);
        advance();
        auto* dict = P.expr<DictExpr>(p);
        if (accept(Tok::RBrace)) return dict;
        Expr* k = test();
        expect(Tok::Colon, ":");
        Expr* v = test();
        // A dict comprehension keeps the key in body and the value in value.
        if (cur().kind == Tok::For) {
          auto* comp = P.expr<Comprehension>(p);
          comp->is_dict = true;
          comp->body = k;
          comp->value = v;
          clauses(comp);
          expect(Tok::RBrace, "}");
          return comp;
        }
        dict->entries.emplace_back(k, v);
        while (accept(Tok::Comma)) {
          if (cur().kind == Tok::RBrace) break;
          Expr* k2 = test();
          expect(Tok::Colon, ":");
          dict->entries.emplace_back(k2, test());
        }
        expect(Tok::RBrace, "}");
        return dict;
      }
      default:
        // unexpected throws, so no case of this switch returns without a node.
        unexpected("expression");
    }
  }

  // Clauses are kept in source order. The first one is a for, because both callers enter only on
  // Tok::For. A for clause's operand uses or_test, so a conditional or a bare tuple is not taken
  // there.
  void clauses(Comprehension* comp) {
    while (cur().kind == Tok::For || cur().kind == Tok::If) {
      CompClause c;
      c.pos = pos();
      if (accept(Tok::For)) {
        c.is_for = true;
        c.target = loop_variables();
        expect(Tok::In, "in");
        c.expr = or_test();
        if (cur().kind == Tok::Comma)
          error("an unparenthesized tuple is not allowed as the operand of a comprehension", pos());
      } else {
        advance();
        c.is_for = false;
        c.expr = test_nocond();
      }
      comp->clauses.push_back(c);
    }
  }

  // P receives every node. i_ is the cursor into t_, and depth_ is the current nesting.
  // func_depth_ is positive inside a def or lambda, and loop_depth_ counts the loops in the
  // current function.
  ProgramData& P;
  std::vector<Token> t_;
  std::size_t i_ = 0;
  int depth_ = 0;
  int func_depth_ = 0;
  int loop_depth_ = 0;
};

}  // namespace

// The dialect is copied in before parsing, because the parser reads P.dialect throughout. If scan
// or the parser throws, the partly built program is freed by the unique_ptr.
std::unique_ptr<ProgramData> parse_program(std::string file, std::string_view source,
                                           const Dialect& dialect) {
  auto prog = std::make_unique<ProgramData>();
  prog->file = std::move(file);
  prog->dialect = dialect;
  Parser parser(*prog, scan(source));
  parser.file();
  return prog;
}

// Nodes are added to the given program under its existing dialect. func_depth_ starts at 0, so the
// expression is treated as top-level code.
Expr* parse_expression(ProgramData& program, std::string_view source) {
  Parser parser(program, scan(source));
  return parser.lone_expression();
}

}  // namespace velmora::starlark::detail
