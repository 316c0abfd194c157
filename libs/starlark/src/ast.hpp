// Syntax tree. Nodes live in the ProgramData arena and point at each other with raw pointers, so
// a tree of any shape is released without recursion. The resolver fills in the binding of every
// name before evaluation; after that the tree is only read, so that one resolved program can be
// evaluated any number of times, by several evaluations at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmora/starlark/value.hpp"

namespace velmora::starlark::detail {

struct Pos {
  int line = 0;
  int col = 0;
};

struct TypeSpec;

enum class ExprKind : std::uint8_t {
  Ident,
  Int,
  Float,
  String,
  List,
  Tuple,
  Dict,
  Comprehension,
  Unary,
  Binary,  // a left-associative chain of operators of one precedence level
  Logical, // a chain of `and` or `or`
  Cond,
  Lambda,
  Call,
  Dot,
  Index,
  Slice,
};

enum class BinOp : std::uint8_t {
  Add, Sub, Mul, Div, FloorDiv, Mod, BitAnd, BitOr, BitXor, Shl, Shr,
  Eq, Ne, Lt, Gt, Le, Ge, In, NotIn,
};

enum class UnOp : std::uint8_t { Plus, Minus, Invert, Not };

enum class Scope : std::uint8_t { Unresolved, Local, Cell, Free, Global, Predeclared };

struct Expr {
  ExprKind kind;
  Pos pos;
  explicit Expr(ExprKind k, Pos p) : kind(k), pos(p) {}
  virtual ~Expr() = default;
};

struct Ident : Expr {
  std::string name;
  Scope scope = Scope::Unresolved;
  int index = 0;        // slot of a local/cell/free/global
  Value constant;       // the value of a predeclared name (immortal: reading it writes nothing)
  Ident(Pos p, std::string n) : Expr(ExprKind::Ident, p), name(std::move(n)) {}
};

struct IntLit : Expr {
  std::string digits;
  int base = 10;
  bool small = false;        // fits in 64 bits: `value` holds it
  std::int64_t value = 0;
  int constant = -1;  // index in the program's constant table (big ints)
  IntLit(Pos p) : Expr(ExprKind::Int, p) {}
};

struct FloatLit : Expr {
  double value = 0;
  FloatLit(Pos p, double v) : Expr(ExprKind::Float, p), value(v) {}
};

struct StringLit : Expr {
  std::string value;
  int constant = -1;
  StringLit(Pos p, std::string v) : Expr(ExprKind::String, p), value(std::move(v)) {}
};

struct ListExpr : Expr {  // also Tuple
  std::vector<Expr*> items;
  ListExpr(ExprKind k, Pos p) : Expr(k, p) {}
};

struct DictExpr : Expr {
  std::vector<std::pair<Expr*, Expr*>> entries;
  DictExpr(Pos p) : Expr(ExprKind::Dict, p) {}
};

struct CompClause {
  bool is_for = true;
  Expr* target = nullptr;  // for
  Expr* expr = nullptr;    // iterable, or condition
  Pos pos;
};

struct Comprehension : Expr {
  bool is_dict = false;
  Expr* body = nullptr;   // element, or key
  Expr* value = nullptr;  // dict value
  std::vector<CompClause> clauses;
  Comprehension(Pos p) : Expr(ExprKind::Comprehension, p) {}
};

struct UnaryExpr : Expr {
  UnOp op;
  Expr* operand = nullptr;
  UnaryExpr(Pos p, UnOp o) : Expr(ExprKind::Unary, p), op(o) {}
};

struct BinaryExpr : Expr {
  Expr* first = nullptr;
  struct Step {
    BinOp op;
    Pos pos;
    Expr* operand;
  };
  std::vector<Step> rest;
  BinaryExpr(Pos p) : Expr(ExprKind::Binary, p) {}
};

struct LogicalExpr : Expr {
  bool is_and = false;
  std::vector<Expr*> operands;
  LogicalExpr(Pos p, bool a) : Expr(ExprKind::Logical, p), is_and(a) {}
};

struct CondExpr : Expr {
  Expr* cond = nullptr;
  Expr* then = nullptr;
  Expr* otherwise = nullptr;
  CondExpr(Pos p) : Expr(ExprKind::Cond, p) {}
};

struct FuncDef;

struct LambdaExpr : Expr {
  FuncDef* fn = nullptr;
  LambdaExpr(Pos p) : Expr(ExprKind::Lambda, p) {}
};

struct Arg {
  enum Kind : std::uint8_t { Positional, Named, Star, StarStar };
  Kind kind = Positional;
  std::string name;
  Expr* value = nullptr;
  Pos pos;
};

struct CallExpr : Expr {
  Expr* fn = nullptr;
  std::vector<Arg> args;
  bool simple = true;  // only positional arguments
  CallExpr(Pos p) : Expr(ExprKind::Call, p) {}
};

struct DotExpr : Expr {
  Expr* object = nullptr;
  std::string name;
  DotExpr(Pos p) : Expr(ExprKind::Dot, p) {}
};

struct IndexExpr : Expr {
  Expr* object = nullptr;
  Expr* index = nullptr;
  IndexExpr(Pos p) : Expr(ExprKind::Index, p) {}
};

struct SliceExpr : Expr {
  Expr* object = nullptr;
  Expr* lo = nullptr;
  Expr* hi = nullptr;
  Expr* step = nullptr;
  SliceExpr(Pos p) : Expr(ExprKind::Slice, p) {}
};

// ----- statements -----

enum class StmtKind : std::uint8_t { Expr, Assign, AugAssign, If, For, Def, Return, Break, Continue, Pass, Load };

struct Stmt {
  StmtKind kind;
  Pos pos;
  Stmt(StmtKind k, Pos p) : kind(k), pos(p) {}
  virtual ~Stmt() = default;
};

struct ExprStmt : Stmt {
  Expr* expr = nullptr;
  ExprStmt(Pos p) : Stmt(StmtKind::Expr, p) {}
};

struct AssignStmt : Stmt {
  Expr* target = nullptr;
  Expr* value = nullptr;
  Expr* annotation = nullptr;        // `x: T = v`
  const TypeSpec* type = nullptr;    // resolved annotation, when enforced
  AssignStmt(Pos p) : Stmt(StmtKind::Assign, p) {}
};

struct AugAssignStmt : Stmt {
  BinOp op;
  Pos op_pos;
  Expr* target = nullptr;
  Expr* value = nullptr;
  AugAssignStmt(Pos p) : Stmt(StmtKind::AugAssign, p) {}
};

struct IfStmt : Stmt {
  Expr* cond = nullptr;
  std::vector<Stmt*> then;
  std::vector<Stmt*> otherwise;
  IfStmt(Pos p) : Stmt(StmtKind::If, p) {}
};

struct ForStmt : Stmt {
  Expr* target = nullptr;
  Expr* iterable = nullptr;
  std::vector<Stmt*> body;
  ForStmt(Pos p) : Stmt(StmtKind::For, p) {}
};

struct Param {
  enum Kind : std::uint8_t { Normal, Star, StarStar, BareStar };
  Kind kind = Normal;
  std::string name;
  Pos pos;
  Expr* default_value = nullptr;
  Expr* annotation = nullptr;
};

// Where a function finds one of its free variables when it is created: a cell of the enclosing
// frame (local slot) or a free variable of the enclosing function.
struct FreeVarSource {
  bool from_local = true;
  int index = 0;
};

struct FuncDef {
  int id = 0;        // position in the program's function arena
  std::string name;  // "lambda" for lambdas
  Pos pos;
  std::vector<Param> params;
  std::vector<Stmt*> body;
  Expr* return_annotation = nullptr;
  bool is_lambda = false;

  // resolved
  std::vector<const Param*> named;  // the named parameters, in slot order
  int num_params = 0;          // named parameters (without *args / **kwargs)
  int num_positional = 0;      // parameters that may be given by position
  int num_kwonly = 0;
  int varargs_slot = -1;
  int kwargs_slot = -1;
  int num_locals = 0;
  std::vector<int> cells;            // local slots that hold cells
  std::vector<FreeVarSource> freevars;
  std::vector<std::string> freevar_names;
  std::vector<const TypeSpec*> param_types;  // per named parameter (nullptr: unchecked)
  const TypeSpec* return_type = nullptr;
};

struct DefStmt : Stmt {
  FuncDef* fn = nullptr;
  Ident* target = nullptr;
  DefStmt(Pos p) : Stmt(StmtKind::Def, p) {}
};

struct ReturnStmt : Stmt {
  Expr* value = nullptr;
  ReturnStmt(Pos p) : Stmt(StmtKind::Return, p) {}
};

struct SimpleStmt : Stmt {  // break, continue, pass
  SimpleStmt(StmtKind k, Pos p) : Stmt(k, p) {}
};

struct LoadStmt : Stmt {
  std::string module;
  std::vector<std::pair<Ident*, std::string>> names;  // local binding, name in the module
  LoadStmt(Pos p) : Stmt(StmtKind::Load, p) {}
};

}  // namespace velmora::starlark::detail
