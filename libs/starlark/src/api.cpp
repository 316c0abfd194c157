// Public entry points: programs, modules, global environments and evaluation.
#include <cmath>

#include "internal.hpp"
#include "velmora/starlark/once.hpp"

namespace velmora::starlark {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Errors

std::string Error::render() const {
  // The text starts with "file:line:column: " when a location is known, then the message, and adds
  // a traceback only when the stack holds at least two frames, each line naming the file position
  // and the function, outermost first as the stack is stored.
  std::string out;
  if (location) {
    out += location->file + ":" + std::to_string(location->line) + ":" + std::to_string(location->column) + ": ";
  }
  out += message;
  if (stack.size() > 1) {
    out += "\nTraceback (most recent call last):";
    for (const StackFrame& f : stack) {
      out += "\n  " + f.location.file + ":" + std::to_string(f.location.line) + ":" +
             std::to_string(f.location.column) + ": in " + f.function;
    }
  }
  return out;
}

namespace {

// The caller picks the kind: Program::parse reports Parse, Program::resolve reports Evaluation,
// though both come from a SyntaxError carrying a line and column.
Error syntax_error(const SyntaxError& e, const std::string& file, Error::Kind kind) {
  Error err;
  err.kind = kind;
  err.message = e.message;
  err.location = Location{file, e.line, e.col};
  return err;
}

// Every frame is placed in `file`, the program's own file name. Example: trace [g at 5:3, f at
// 9:1] (innermost first) gives stack [f 9:1, g 5:3], matching "most recent call last", and
// location 5:3, the innermost frame.
Error failure_error(const Failure& f, const std::string& file) {
  Error err;
  err.kind = Error::Kind::Evaluation;
  err.message = f.message();
  for (auto it = f.trace.rbegin(); it != f.trace.rend(); ++it)
    err.stack.push_back(StackFrame{it->function, Location{file, it->line, it->column}});
  // With an empty trace the error keeps no location and render prints only the message.
  if (!f.trace.empty()) err.location = Location{file, f.trace.front().line, f.trace.front().column};
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Program

Program::Program(std::unique_ptr<ProgramData> d) : data_(std::move(d)) {}
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::~Program() = default;
const std::string& Program::file_name() const { return data_->file; }

// A SyntaxError becomes a Parse error rather than an exception; any other exception from the
// parser propagates.
Result<Program> Program::parse(std::string file_name, std::string source, const Dialect& dialect) {
  try {
    auto data = parse_program(file_name, source, dialect);
    data->source_size = source.size();
    return Program(std::move(data));
  } catch (const SyntaxError& e) {
    return syntax_error(e, file_name, Error::Kind::Parse);
  }
}

std::optional<Error> Program::resolve(const Globals& globals, std::span<const std::string_view> module_names) {
  // Resolving twice is treated as a programming error and thrown, not returned as a Result.
  if (data_->resolved) throw InternalFault("a Starlark program is resolved twice");
  try {
    resolve_program(*data_, globals.data(), module_names);
  } catch (const SyntaxError& e) {
    return syntax_error(e, data_->file, Error::Kind::Evaluation);
  }
  // The globals and the resolved flag are stored only after resolution succeeds, so a program
  // whose resolution failed stays unresolved. The stored globals let the second evaluate overload
  // check that evaluation uses the same environment.
  data_->globals = globals;
  data_->resolved = true;
  return std::nullopt;
}

bool Program::resolved() const { return data_->resolved; }

namespace {

// Heap bytes of what an arena vector, a string or a node owns beyond its own size. Each block
// from the allocator also costs a header.
constexpr std::size_t kBlockOverhead = 16;
// Bytes of a vector's buffer: capacity times element size plus one block header, or nothing when
// no buffer was allocated. Example: a vector of 4-byte ints with capacity 4 counts 4*4+16 = 32.
template <class T>
std::size_t owned(const std::vector<T>& v) {
  return v.capacity() ? v.capacity() * sizeof(T) + kBlockOverhead : 0;
}
// Strings with capacity up to 15 are counted as held inside the string object; longer ones count
// capacity plus the terminating byte plus a header. Example: capacity 20 counts 20+1+16 = 37.
std::size_t owned(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 + kBlockOverhead : 0; }

// Counts only the node's own type and the buffers it owns directly; child nodes are separate arena
// entries that memory_size adds on its own. A kind outside the switch falls back to sizeof(Expr).
std::size_t expr_bytes(const Expr* e) {
  switch (e->kind) {
    case ExprKind::Ident: return sizeof(Ident) + owned(static_cast<const Ident*>(e)->name);
    case ExprKind::Int: return sizeof(IntLit) + owned(static_cast<const IntLit*>(e)->digits);
    case ExprKind::Float: return sizeof(FloatLit);
    case ExprKind::String: return sizeof(StringLit) + owned(static_cast<const StringLit*>(e)->value);
    case ExprKind::List:
    case ExprKind::Tuple: return sizeof(ListExpr) + owned(static_cast<const ListExpr*>(e)->items);
    case ExprKind::Dict: return sizeof(DictExpr) + owned(static_cast<const DictExpr*>(e)->entries);
    case ExprKind::Comprehension: return sizeof(Comprehension) + owned(static_cast<const Comprehension*>(e)->clauses);
    case ExprKind::Unary: return sizeof(UnaryExpr);
    case ExprKind::Binary: return sizeof(BinaryExpr) + owned(static_cast<const BinaryExpr*>(e)->rest);
    case ExprKind::Logical: return sizeof(LogicalExpr) + owned(static_cast<const LogicalExpr*>(e)->operands);
    case ExprKind::Cond: return sizeof(CondExpr);
    case ExprKind::Lambda: return sizeof(LambdaExpr);
    // A call also owns the name string of each argument, so those buffers are added to the args
    // vector.
    case ExprKind::Call: {
      const auto* c = static_cast<const CallExpr*>(e);
      std::size_t n = sizeof(CallExpr) + owned(c->args);
      for (const Arg& a : c->args) n += owned(a.name);
      return n;
    }
    case ExprKind::Dot: return sizeof(DotExpr) + owned(static_cast<const DotExpr*>(e)->name);
    case ExprKind::Index: return sizeof(IndexExpr);
    case ExprKind::Slice: return sizeof(SliceExpr);
  }
  return sizeof(Expr);
}

std::size_t stmt_bytes(const Stmt* s) {
  switch (s->kind) {
    case StmtKind::Expr: return sizeof(ExprStmt);
    case StmtKind::Assign: return sizeof(AssignStmt);
    case StmtKind::AugAssign: return sizeof(AugAssignStmt);
    case StmtKind::If: {
      const auto* i = static_cast<const IfStmt*>(s);
      return sizeof(IfStmt) + owned(i->then) + owned(i->otherwise);
    }
    case StmtKind::For: return sizeof(ForStmt) + owned(static_cast<const ForStmt*>(s)->body);
    case StmtKind::Def: return sizeof(DefStmt);
    case StmtKind::Return: return sizeof(ReturnStmt);
    // The Ident of each local binding is an expression node counted through the exprs arena, so
    // only the module text, the pairs vector and each remote name are added here.
    case StmtKind::Load: {
      const auto* l = static_cast<const LoadStmt*>(s);
      std::size_t n = sizeof(LoadStmt) + owned(l->module) + owned(l->names);
      for (const auto& [id, remote] : l->names) n += owned(remote);
      return n;
    }
    // Break, Continue and Pass are all SimpleStmt nodes.
    default: return sizeof(SimpleStmt);
  }
}

// Sums the FuncDef itself, the buffers of its resolved tables, and the strings held in params and
// freevar_names; bodies and parameter expressions are arena nodes counted elsewhere.
std::size_t func_bytes(const FuncDef& f) {
  std::size_t n = sizeof(FuncDef) + owned(f.name) + owned(f.params) + owned(f.body) + owned(f.named) + owned(f.cells) +
                  owned(f.freevars) + owned(f.freevar_names) + owned(f.param_types);
  for (const Param& p : f.params) n += owned(p.name);
  for (const std::string& name : f.freevar_names) n += owned(name);
  return n;
}

}  // namespace

// An estimate, not an exact figure: the Program and its separately allocated ProgramData (one
// header), each arena vector's buffer, then each arena element as its own block with its own
// header. The constants vector is counted by its buffer only.
std::size_t Program::memory_size() const {
  const ProgramData& p = *data_;
  std::size_t n = sizeof(Program) + sizeof(ProgramData) + kBlockOverhead + owned(p.file) + owned(p.exprs) +
                  owned(p.stmts) + owned(p.funcs) + owned(p.types) + owned(p.body) + owned(p.constants) +
                  owned(p.global_names) + owned(p.toplevel_cells);
  for (const auto& e : p.exprs) n += expr_bytes(e.get()) + kBlockOverhead;
  for (const auto& s : p.stmts) n += stmt_bytes(s.get()) + kBlockOverhead;
  for (const auto& f : p.funcs) n += func_bytes(*f) + kBlockOverhead;
  for (const auto& t : p.types) n += sizeof(TypeSpec) + owned(t->args) + kBlockOverhead;
  for (const std::string& name : p.global_names) n += owned(name);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Module

Module::Module() : data_(std::make_unique<ModuleData>()) {}
Module::~Module() = default;
Heap& Module::heap() { return data_->heap; }

void Module::set(std::string_view name, Value value) {
  // Writes into the slot that data_->slot gives for the name, replacing whatever value was there.
  int slot = data_->slot(std::string(name));
  data_->values[static_cast<std::size_t>(slot)] = std::move(value);
}

std::optional<Value> Module::get(std::string_view name) const {
  auto it = data_->index.find(std::string(name));
  if (it == data_->index.end()) return std::nullopt;
  const Value& v = data_->values[static_cast<std::size_t>(it->second)];
  // A name that has a slot but is still unbound is reported as absent, like an unknown name.
  if (v.is_unbound()) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------------------------------------
// Global environments

Globals::Globals() : data_(std::make_shared<GlobalsData>()) {}
Globals::~Globals() = default;
Globals::Globals(const Globals&) = default;
Globals& Globals::operator=(const Globals&) = default;

std::optional<Value> Globals::get(std::string_view name) const {
  const Value* v = data_->find(name);
  if (!v) return std::nullopt;
  return *v;
}

std::vector<std::string> Globals::names() const {
  std::vector<std::string> out;
  for (const auto& [n, v] : data_->entries) out.push_back(n);
  return out;
}

const std::string& Globals::docstring() const { return data_->doc; }

std::optional<std::string> Globals::function_doc(std::string_view name) const {
  const Value* v = data_->find(name);
  // Only built-ins backed by a native entry carry documentation; every other value, or a missing
  // name, gives nullopt.
  if (!v || !v->is_kind(ObjectKind::Builtin)) return std::nullopt;
  const auto* b = static_cast<const BuiltinObj*>(v->obj());
  if (!b->native) return std::nullopt;
  return b->native->doc;
}

GlobalsBuilder::GlobalsBuilder() : data_(std::make_unique<GlobalsData>()) {}
GlobalsBuilder::~GlobalsBuilder() = default;
GlobalsBuilder::GlobalsBuilder(GlobalsBuilder&&) noexcept = default;
GlobalsBuilder& GlobalsBuilder::operator=(GlobalsBuilder&&) noexcept = default;

GlobalsBuilder GlobalsBuilder::standard() {
  GlobalsBuilder b;
  add_standard_builtins(*b.data_);
  return b;
}

Heap& GlobalsBuilder::heap() { return data_->heap; }

void GlobalsBuilder::set(std::string name, Value value) {
  // Globals are shared by many evaluations, so a value owned by an ordinary reference-counted heap
  // is refused; only objects flagged immortal are accepted.
  if (value.is_object() && !(value.obj()->flags & kImmortal))
    throw InternalFault("global `" + name + "` holds a value that belongs to an evaluation heap");
  auto it = data_->index.find(name);
  // A name already present keeps its position and only its value changes; new names are appended,
  // so names() lists them in first-insertion order.
  if (it != data_->index.end()) {
    data_->entries[it->second].second = std::move(value);
    return;
  }
  data_->index.emplace(name, data_->entries.size());
  data_->entries.emplace_back(std::move(name), std::move(value));
}

void GlobalsBuilder::add_function(std::string name, NativeSignature signature, NativeFunction fn, std::string doc) {
  auto entry = std::make_shared<NativeEntry>();
  entry->name = name;
  entry->doc = std::move(doc);
  entry->public_sig = std::move(signature);
  entry->fn = std::move(fn);
  entry->param_names.reserve(entry->public_sig.params.size());
  for (const NativeParam& p : entry->public_sig.params) entry->param_names.push_back(p.name);
  entry->sig.name = entry->name;
  entry->sig.varargs = entry->public_sig.varargs;
  entry->sig.kwargs = entry->public_sig.kwargs;
  // Declared parameter types are parsed into a ProgramData created on first need with the standard
  // dialect, so their TypeSpecs live as long as these globals.
  if (!data_->types) {
    data_->types = std::make_unique<ProgramData>();
    data_->types->dialect = Dialect::standard();
  }
  bool seen_kwonly = false;
  for (std::size_t i = 0; i < entry->public_sig.params.size(); ++i) {
    const NativeParam& p = entry->public_sig.params[i];
    ParamSpec spec;
    spec.name = entry->param_names[i];
    if (!p.required) spec.flags |= kOptional;
    // Positional-only parameters lack kKeyword, so they cannot be passed by name.
    if (!p.positional_only) spec.flags |= kKeyword;
    if (p.keyword_only) {
      spec.flags |= kKwOnly;
      seen_kwonly = true;
    } else if (seen_kwonly) {
      throw InternalFault("native function `" + name + "`: positional parameter `" + p.name +
                          "` follows a keyword-only one");
    }
    if (!p.type.empty()) {
      try {
        spec.type = build_type(*data_->types, parse_expression(*data_->types, p.type));
      } catch (const SyntaxError& e) {
        throw InternalFault("native function `" + name + "`: bad declared type `" + p.type + "` of `" + p.name +
                            "`: " + e.message);
      }
    }
    entry->sig.params.push_back(spec);
  }
  auto* b = data_->heap.make<BuiltinObj>();
  b->native = entry;
  // The built-in points into entry->sig; the entry is held by shared_ptr in the built-in, so that
  // pointer stays valid for the object's lifetime.
  b->sig = &entry->sig;
  set(std::move(name), Value::object(b));
}

void GlobalsBuilder::extend(const Globals& other) {
  // Keeping the other environment's data alive keeps its objects and type specs valid while this
  // builder's entries refer to them.
  data_->keep_alive.push_back(other.data_);
  // Entries are copied in order through set, so a name already here gets the other's value in its
  // old position; the docstring is then replaced by the other's.
  for (const auto& [n, v] : other.data_->entries) set(n, v);
  data_->doc = other.data_->doc;
}

void GlobalsBuilder::set_docstring(std::string doc) { data_->doc = std::move(doc); }

Globals GlobalsBuilder::build() {
  // Every entry is frozen before sharing, since the result is read by many evaluations.
  for (const auto& [n, v] : data_->entries) freeze(v);
  data_->frozen = true;
  Globals g;
  g.data_ = std::shared_ptr<const GlobalsData>(std::move(data_));
  // The builder gets fresh data, so it stays usable, and the heap built so far now belongs only to
  // the returned Globals.
  data_ = std::make_unique<GlobalsData>();
  return g;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

Result<Value> evaluate(const Program& program, Module& module, const EvalOptions& options) {
  const ProgramData& p = program.data();
  // Evaluating an unresolved program is a programming error and thrown. Failure and Interrupted
  // become error results; any other exception propagates.
  if (!p.resolved) throw InternalFault("a Starlark program is evaluated before it is resolved");
  Evaluator ev(module.data(), options);
  try {
    return ev.run(p);
  } catch (const Failure& f) {
    return failure_error(f, p.file);
  } catch (const Interrupted&) {
    Error err;
    err.kind = Error::Kind::Interrupted;
    err.message = "evaluation interrupted";
    return err;
  }
}

Result<Value> evaluate(Program& program, Module& module, const Globals& globals, const EvalOptions& options) {
  if (program.resolved()) {
    // The environment must be the very same data object, compared by address, not merely one with
    // equal contents.
    if (&program.data().globals->data() != &globals.data())
      throw InternalFault("a Starlark program is evaluated against another environment than it was resolved against");
  } else {
    // Names already bound in the module are passed to resolution so the program can refer to them.
    const std::vector<std::string>& bound = module.data().names;
    std::vector<std::string_view> names(bound.begin(), bound.end());
    if (auto e = program.resolve(globals, names)) return *e;
  }
  return evaluate(static_cast<const Program&>(program), module, options);
}

Result<Value> exec(std::string file_name, std::string source, Module& module, const Globals& globals,
                   const EvalOptions& options) {
  // Parsed without an explicit dialect argument; a parse error is returned as is, before any
  // resolution.
  auto prog = Program::parse(std::move(file_name), std::move(source));
  if (!prog) return prog.error();
  return evaluate(*prog, module, globals, options);
}

// ---------------------------------------------------------------------------------------------
// The expression environment: the standard environment plus sum, abs, float and round, which
// take every number as a 64-bit float.

namespace {

double number_arg(const Value& v) {
  // The declared type "int | float" has been checked by the binder.
  if (v.is_float()) return v.as_float();
  // The binder has already checked the declared type "int | float", so anything that is not a
  // float is an int here.
  return int_to_double(v);
}

Value starlark_sum(CallContext&, BoundArguments& args) {
  // Always returns a float, even for a list of ints; an empty list gives 0.0. Example: [1, 2.5]
  // gives 3.5, while ["a"] fails naming the type.
  double total = 0.0;
  for (const Value& x : args.params[0].items()) {
    if (!x.is_number()) fail("sum: expected number, got " + std::string(x.type_name()));
    total += number_arg(x);
  }
  return Value::floating(total);
}

Value starlark_abs(CallContext&, BoundArguments& args) {
  return Value::floating(std::fabs(number_arg(args.params[0])));
}

Value starlark_float(CallContext&, BoundArguments& args) { return Value::floating(number_arg(args.params[0])); }

Value starlark_round(CallContext&, BoundArguments& args) {
  // Halfway cases go away from zero: 2.5 gives 3 and -2.5 gives -3.
  double r = std::round(number_arg(args.params[0]));  // halfway cases away from zero
  // NaN has no integer, so it gives 0.
  if (std::isnan(r)) return Value::integer(0);
  // 9223372036854774784.0 is the largest double below 2^63; anything larger, including +infinity,
  // would overflow the cast and is saturated. -2^63 is exact as a double, so only values below it
  // saturate to INT64_MIN.
  if (r > 9223372036854774784.0) return Value::integer(INT64_MAX);
  if (r < -9223372036854775808.0) return Value::integer(INT64_MIN);
  return Value::integer(static_cast<std::int64_t>(r));
}

NativeSignature one_param(const char* name, const char* type) {
  NativeSignature sig;
  NativeParam p;
  p.name = name;
  p.type = type;
  sig.params.push_back(std::move(p));
  return sig;
}

// Both environments are built lazily through get; poisoned_fault gives the InternalFault reported
// when an earlier build failed, as its message says.
constinit PoisonOnce<Globals> g_extensions;
constinit PoisonOnce<Globals> g_shared;

InternalFault poisoned_fault() {
  return InternalFault("the shared Starlark environment is unusable: building it failed earlier");
}

}  // namespace

void register_starlark_extensions(GlobalsBuilder& builder) {
  builder.set_docstring(" Register custom functions that extend Starlark's standard library.");
  // These names replace entries of the same name when extended over the standard environment in
  // build_starlark_globals.
  builder.add_function("sum", one_param("xs", "list"), starlark_sum, " Sum of a list of numbers. Returns 0 for empty list.");
  builder.add_function("abs", one_param("x", "int | float"), starlark_abs, " Absolute value of a number.");
  builder.add_function("float", one_param("x", "int | float"), starlark_float, " Convert to float.");
  builder.add_function("round", one_param("x", "int | float"), starlark_round, " Round a number to the nearest integer.");
}

Globals build_starlark_globals() {
  // A fresh standard builder is made on each call, while the extension environment is built once
  // and reused through g_extensions.
  GlobalsBuilder builder = GlobalsBuilder::standard();
  const Globals& extensions = g_extensions.get(
      [] {
        GlobalsBuilder b;
        register_starlark_extensions(b);
        return b.build();
      },
      poisoned_fault);
  // Extending after the standard built-ins lets sum, abs, float and round overwrite the standard
  // ones in place, and the result takes the extension docstring.
  builder.extend(extensions);
  return builder.build();
}

// The environment from build_starlark_globals, built lazily through g_shared and returned by
// reference on every call.
const Globals& shared_starlark_globals() { return g_shared.get(build_starlark_globals, poisoned_fault); }

}  // namespace velmora::starlark
