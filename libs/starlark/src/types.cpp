// Types written in annotations (`x: int`, `-> list[str]`, `dict[str, int] | None`) and in the
// declared parameters of native functions, and the run-time test of a value against them.
#include "internal.hpp"

namespace velmora::starlark::detail {

namespace {

// The problem is reported as a syntax error at the line and column of the offending expression.
[[noreturn]] void bad_type(const Expr* e, const std::string& what) {
  throw SyntaxError{"unsupported type annotation: " + what, e->pos.line, e->pos.col};
}

// ok is false for any unrecognised name; the Any returned then must be ignored.
TypeSpec::Kind named_kind(const std::string& name, bool& ok) {
  ok = true;
  if (name == "int") return TypeSpec::Kind::Int;
  if (name == "float") return TypeSpec::Kind::Float;
  if (name == "str") return TypeSpec::Kind::String;
  if (name == "bool") return TypeSpec::Kind::Bool;
  if (name == "list") return TypeSpec::Kind::List;
  if (name == "dict") return TypeSpec::Kind::Dict;
  if (name == "tuple") return TypeSpec::Kind::Tuple;
  if (name == "None" || name == "NoneType") return TypeSpec::Kind::None;
  if (name == "Any") return TypeSpec::Kind::Any;
  ok = false;
  return TypeSpec::Kind::Any;
}

// A union is a binary chain whose every operator is |, so int | str | None qualifies but int | str
// + x does not.
bool is_union(const Expr* e) {
  if (e->kind != ExprKind::Binary) return false;
  for (const auto& s : static_cast<const BinaryExpr*>(e)->rest)
    if (s.op != BinOp::BitOr) return false;
  return true;
}

// Flattens nested unions into u's single member list, so (int | str) | None yields three members
// rather than a union inside a union.
void union_members(ProgramData& p, const Expr* e, TypeSpec* u) {
  if (is_union(e)) {
    const auto* b = static_cast<const BinaryExpr*>(e);
    union_members(p, b->first, u);
    for (const auto& s : b->rest) union_members(p, s.operand, u);
    return;
  }
  u->args.push_back(build_type(p, e));
}

}  // namespace

const TypeSpec* build_type(ProgramData& p, const Expr* e) {
  switch (e->kind) {
    case ExprKind::Ident: {
      const auto* id = static_cast<const Ident*>(e);
      bool ok;
      TypeSpec::Kind k = named_kind(id->name, ok);
      if (!ok) bad_type(e, "unknown type `" + id->name + "`");
      TypeSpec* t = p.type();
      t->kind = k;
      return t;
    }
    case ExprKind::Index: {
      const auto* ix = static_cast<const IndexExpr*>(e);
      // Type arguments are accepted only after a plain name such as list or dict.
      if (ix->object->kind != ExprKind::Ident) bad_type(e, "expected a type name before [");
      const std::string& name = static_cast<const Ident*>(ix->object)->name;
      bool ok;
      TypeSpec::Kind k = named_kind(name, ok);
      if (!ok || (k != TypeSpec::Kind::List && k != TypeSpec::Kind::Dict && k != TypeSpec::Kind::Tuple))
        bad_type(e, "`" + name + "` takes no type arguments");
      std::vector<const Expr*> args;
      // dict[str, int] arrives as one tuple index whose items become the arguments; list[int] has
      // a single non-tuple index.
      if (ix->index->kind == ExprKind::Tuple) {
        for (const Expr* a : static_cast<const ListExpr*>(ix->index)->items) args.push_back(a);
      } else {
        args.push_back(ix->index);
      }
      // tuple takes any number of arguments, each matching the item at the same position.
      if (k == TypeSpec::Kind::List && args.size() != 1) bad_type(e, "list takes one type argument");
      if (k == TypeSpec::Kind::Dict && args.size() != 2) bad_type(e, "dict takes two type arguments");
      TypeSpec* t = p.type();
      t->kind = k;
      // Marks the type as parameterised, so type_text prints its arguments and matches checks
      // them.
      t->bare = false;
      for (const Expr* a : args) t->args.push_back(build_type(p, a));
      return t;
    }
    case ExprKind::Binary: {
      if (!is_union(e)) bad_type(e, "only | may combine types");
      TypeSpec* u = p.type();
      u->kind = TypeSpec::Kind::Union;
      union_members(p, e, u);
      // A binary expression without any | operand flattens to one member, which is not a union.
      if (u->args.size() < 2) bad_type(e, "only | may combine types");
      return u;
    }
    case ExprKind::String: {
      // A quoted type, as in "list[int]".
      const auto* s = static_cast<const StringLit*>(e);
      // The string's text is parsed and built like an unquoted annotation, so "list[int]" and
      // list[int] give equal types.
      return build_type(p, parse_expression(p, s->value));
    }
    default:
      bad_type(e, "not a type");
  }
}

// Renders a type as written in an annotation; a union of dict[str, int] and None prints as
// "dict[str, int] | None".
std::string type_text(const TypeSpec& t) {
  switch (t.kind) {
    case TypeSpec::Kind::Any: return "Any";
    case TypeSpec::Kind::None: return "None";
    case TypeSpec::Kind::Bool: return "bool";
    case TypeSpec::Kind::Int: return "int";
    case TypeSpec::Kind::Float: return "float";
    case TypeSpec::Kind::String: return "str";
    case TypeSpec::Kind::Union: {
      std::string out;
      for (std::size_t i = 0; i < t.args.size(); ++i) {
        if (i) out += " | ";
        out += type_text(*t.args[i]);
      }
      return out;
    }
    case TypeSpec::Kind::List:
    case TypeSpec::Kind::Dict:
    case TypeSpec::Kind::Tuple: {
      std::string out = t.kind == TypeSpec::Kind::List ? "list" : t.kind == TypeSpec::Kind::Dict ? "dict" : "tuple";
      if (t.bare) return out;
      out += "[";
      for (std::size_t i = 0; i < t.args.size(); ++i) {
        if (i) out += ", ";
        out += type_text(*t.args[i]);
      }
      return out + "]";
    }
  }
  return "?";
}

namespace {

// depth counts the container levels entered so far. Reaching kMaxNesting raises the recursion
// failure instead of letting deeply nested values exhaust the C++ stack.
bool matches(const TypeSpec& t, const Value& v, int depth) {
  switch (t.kind) {
    case TypeSpec::Kind::Any: return true;
    case TypeSpec::Kind::None: return v.is_none();
    case TypeSpec::Kind::Bool: return v.is_bool();
    case TypeSpec::Kind::Int: return v.is_int();
    case TypeSpec::Kind::Float: return v.is_float();
    case TypeSpec::Kind::String: return v.is_string();
    case TypeSpec::Kind::Union:
      // Union members are tried in order at the same depth, since no container level is entered.
      for (const TypeSpec* a : t.args)
        if (matches(*a, v, depth)) return true;
      return false;
    case TypeSpec::Kind::List: {
      if (!v.is_list()) return false;
      // A bare list accepts any items without inspecting them.
      if (t.bare) return true;
      if (depth + 1 >= kMaxNesting) fail_recursion();
      for (const Value& x : v.items())
        if (!matches(*t.args[0], x, depth + 1)) return false;
      return true;
    }
    case TypeSpec::Kind::Tuple: {
      if (!v.is_tuple()) return false;
      if (t.bare) return true;
      if (depth + 1 >= kMaxNesting) fail_recursion();
      auto items = v.items();
      // A typed tuple needs exactly one item per argument, so tuple[int, str] rejects both (1,)
      // and (1, "a", 2).
      if (items.size() != t.args.size()) return false;
      for (std::size_t i = 0; i < items.size(); ++i)
        if (!matches(*t.args[i], items[i], depth + 1)) return false;
      return true;
    }
    case TypeSpec::Kind::Dict: {
      if (!v.is_dict()) return false;
      if (t.bare) return true;
      if (depth + 1 >= kMaxNesting) fail_recursion();
      for (const auto& e : as_dict(v)->entries) {
        // Deleted entries are skipped; both key and value of each live entry must match.
        if (!e.live) continue;
        if (!matches(*t.args[0], e.key, depth + 1) || !matches(*t.args[1], e.value, depth + 1)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

bool type_matches(const TypeSpec& t, const Value& v) { return matches(t, v, 0); }

}  // namespace velmora::starlark::detail
