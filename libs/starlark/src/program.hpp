// The parsed program: syntax tree arena, dialect, and what resolution and evaluation attach.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast.hpp"
#include "lexer.hpp"
#include "velmora/starlark/starlark.hpp"

namespace velmora::starlark::detail {

struct TypeSpec {
  enum class Kind : std::uint8_t { Any, None, Bool, Int, Float, String, List, Dict, Tuple, Union };
  Kind kind = Kind::Any;
  std::vector<const TypeSpec*> args;  // list[T], dict[K, V], tuple[A, B], union alternatives
  bool bare = true;                   // `list` rather than `list[...]`
};

struct ProgramData {
  std::string file;
  std::size_t source_size = 0;
  Dialect dialect;
  std::vector<std::unique_ptr<Expr>> exprs;
  std::vector<std::unique_ptr<Stmt>> stmts;
  std::vector<std::unique_ptr<FuncDef>> funcs;
  std::vector<std::unique_ptr<TypeSpec>> types;
  std::vector<Stmt*> body;

  // Literals that become heap values (ints beyond 64 bits, strings), by constant index.
  std::vector<Expr*> constants;

  // Filled by resolution.
  bool resolved = false;
  std::optional<Globals> globals;         // the environment resolved against, kept alive
  std::vector<std::string> global_names;  // module variables by slot: the host's, then the program's
  int toplevel_locals = 0;
  std::vector<int> toplevel_cells;

  template <class T, class... A>
  T* expr(A&&... args) {
    auto p = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = p.get();
    exprs.push_back(std::move(p));
    return raw;
  }
  template <class T, class... A>
  T* stmt(A&&... args) {
    auto p = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = p.get();
    stmts.push_back(std::move(p));
    return raw;
  }
  FuncDef* func() {
    funcs.push_back(std::make_unique<FuncDef>());
    funcs.back()->id = static_cast<int>(funcs.size()) - 1;
    return funcs.back().get();
  }
  TypeSpec* type() {
    types.push_back(std::make_unique<TypeSpec>());
    return types.back().get();
  }
};

// Parses a whole file. Throws SyntaxError.
std::unique_ptr<ProgramData> parse_program(std::string file, std::string_view source,
                                           const Dialect& dialect);
// Parses one expression (used for the declared types of native parameters). Throws SyntaxError.
Expr* parse_expression(ProgramData& program, std::string_view source);

// Builds the type an annotation denotes. Throws SyntaxError for an unknown type.
const TypeSpec* build_type(ProgramData& program, const Expr* annotation);
std::string type_text(const TypeSpec& t);
// Whether a value belongs to a type (walks containers with the nesting budget).
bool type_matches(const TypeSpec& t, const Value& v);

}  // namespace velmora::starlark::detail
