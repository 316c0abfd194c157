// A Starlark interpreter.
//
// Typical use, with a program parsed and resolved once and evaluated many times:
//
//   auto program = Program::parse("expression", source);      // Dialect::standard() by default
//   if (!program) report(program.error().render());            // Error::Kind::Parse
//   const Globals& globals = shared_starlark_globals();        // may throw InternalFault
//   constexpr std::string_view names[] = {"input", "output", "map"};
//   if (auto e = program->resolve(globals, names)) report(e->render());  // e.g. "undefined: x"
//   // From here on *program is immutable; share it (e.g. in a std::shared_ptr) and, per run:
//   Module module;                                             // fresh variables and heap
//   module.set("input", module.heap().string("hi"));
//   EvalOptions options;
//   options.interrupt = [] { return host_wants_to_stop(); };   // optional
//   auto result = evaluate(*program, module, options);         // last expression statement or None
//   if (!result) report(result.error().render());              // Kind::Evaluation or Interrupted
//   ... inspect *result (is_list(), items(), as_string() ...) while `module` is alive ...
//
// exec() parses, resolves and evaluates in one step. Everything an evaluation allocates lives in
// the module's heap and is released with the module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/starlark/value.hpp"

namespace velmora::starlark {

struct Location {
  std::string file;
  int line = 0;    // 1-based
  int column = 0;  // 1-based
};

struct StackFrame {
  std::string function;  // "<toplevel>" for module code
  Location location;     // where that function was executing
};

struct Error {
  // Interrupted: the host's interrupt hook (EvalOptions::interrupt) asked the evaluation to stop.
  enum class Kind { Parse, Evaluation, Interrupted };
  Kind kind = Kind::Evaluation;
  std::string message;
  std::optional<Location> location;
  // Innermost call last; empty for parse errors.
  std::vector<StackFrame> stack;

  // The text shown to users: "file:line:column: message", followed, when the error happened
  // inside function calls, by the calls that led there.
  std::string render() const;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// What the parser accepts.
struct Dialect {
  enum class Annotations { Refused, ParsedOnly, Enforced };
  bool allow_def = true;
  bool allow_lambda = true;
  bool allow_load = true;
  bool allow_keyword_only = true;
  bool allow_toplevel_control = true;  // `if` and `for` outside a function
  Annotations annotations = Annotations::Enforced;
  // Positional-only parameters (`/`) and f-strings are never accepted.

  static Dialect standard() { return Dialect{}; }
};

// Interpreter limits. The defaults hold for every evaluation.
inline constexpr int kMaxNesting = 128;        // the 128th nested level fails (parser, value walks)
inline constexpr int kMaxCallDepth = 1000;     // active Starlark function calls
inline constexpr std::size_t kMaxMaterialisedBytes = std::size_t{1} << 30;  // one string/list
// Steps (loop iterations and calls) between two questions to the interrupt hook.
inline constexpr std::uint32_t kInterruptInterval = 4096;

namespace detail {
struct ProgramData;
struct ModuleData;
struct GlobalsData;
}  // namespace detail

class Globals;

// A parsed source file.
//
// A program is parsed, then resolved once: resolution binds every name to a slot, against a
// frozen global environment and the names of the module variables the host will set. A resolved
// program is immutable: evaluating it changes nothing in it, so it may be kept (in a cache keyed
// by its source text, say) and evaluated any number of times, each time in a fresh module, also
// by several threads at once. It keeps the environment it was resolved against alive. Only
// resolution must not run while the program is shared.
class Program {
 public:
  static Result<Program> parse(std::string file_name, std::string source,
                               const Dialect& dialect = Dialect::standard());
  Program(Program&&) noexcept;
  Program& operator=(Program&&) noexcept;
  ~Program();
  const std::string& file_name() const;

  // Resolves the program against `globals` and the names of the module variables that
  // evaluations provide. A name the program uses that it does not bind, and that is neither a
  // module variable nor in `globals`, fails (e.g. "undefined: x"), as does an unknown type in an
  // enforced annotation: the error has Kind::Evaluation, as when evaluate() resolves, and the
  // program stays unresolved. Resolving a resolved program again throws InternalFault.
  std::optional<Error> resolve(const Globals& globals, std::span<const std::string_view> module_names);
  bool resolved() const;

  // Approximate bytes the program holds (syntax tree, names, literals, resolution tables), for
  // caches bounded in bytes.
  std::size_t memory_size() const;

  detail::ProgramData& data() { return *data_; }
  const detail::ProgramData& data() const { return *data_; }

 private:
  explicit Program(std::unique_ptr<detail::ProgramData> d);
  std::unique_ptr<detail::ProgramData> data_;
};

// A module: its variables and the heap of its values.
class Module {
 public:
  Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  Heap& heap();
  // Sets a module variable, visible to the code evaluated in this module.
  void set(std::string_view name, Value value);
  // A module variable (set before, or assigned by evaluated code); nullopt when unbound.
  std::optional<Value> get(std::string_view name) const;
  detail::ModuleData& data() { return *data_; }

 private:
  std::unique_ptr<detail::ModuleData> data_;
};

class Evaluator;

// Arguments of a call, as the caller wrote them.
struct Arguments {
  std::span<const Value> positional;
  std::span<const std::pair<std::string_view, Value>> named;
};

// What a native function sees of the evaluation calling it.
class CallContext {
 public:
  explicit CallContext(Evaluator& ev) : ev_(ev) {}
  Heap& heap();
  // Calls a Starlark callable. A failure of the callee propagates as Failure.
  Value call(const Value& callable, std::span<const Value> positional,
             std::span<const std::pair<std::string_view, Value>> named = {});
  // Calls and reports a failure as an Error instead.
  Result<Value> try_call(const Value& callable, std::span<const Value> positional);
  void print(std::string_view text);
  [[noreturn]] static void fail(std::string message) { throw Failure(std::move(message)); }
  Evaluator& evaluator() { return ev_; }

 private:
  Evaluator& ev_;
};

// A parameter of a native function.
struct NativeParam {
  std::string name;
  bool required = true;
  Value default_value;         // used when an optional parameter is not given
  std::string type;            // declared type, e.g. "int | float" or "list"; empty: any value
  bool positional_only = true;
  bool keyword_only = false;
};

struct NativeSignature {
  std::vector<NativeParam> params;
  bool varargs = false;  // surplus positional arguments are collected
  bool kwargs = false;   // surplus named arguments are collected
};

// Arguments bound to a NativeSignature: one value per parameter (defaults filled in), then the
// surplus positional values (varargs) and named values (kwargs), in call order.
struct BoundArguments {
  std::vector<Value> params;
  std::vector<Value> varargs;
  std::vector<std::pair<std::string, Value>> kwargs;
};

using NativeFunction = std::function<Value(CallContext&, BoundArguments&)>;

// A frozen global environment: the predeclared names of every module evaluated against it.
class Globals {
 public:
  Globals();
  ~Globals();
  Globals(const Globals&);
  Globals& operator=(const Globals&);
  std::optional<Value> get(std::string_view name) const;
  std::vector<std::string> names() const;
  const std::string& docstring() const;
  // The docstring of a native function bound to `name` (nullopt for other names).
  std::optional<std::string> function_doc(std::string_view name) const;
  const detail::GlobalsData& data() const { return *data_; }

 private:
  friend class GlobalsBuilder;
  std::shared_ptr<const detail::GlobalsData> data_;
};

class GlobalsBuilder {
 public:
  // An empty environment (not even None, True and False).
  GlobalsBuilder();
  // The standard environment of the language: None, True, False and the built-in functions.
  static GlobalsBuilder standard();
  ~GlobalsBuilder();
  GlobalsBuilder(GlobalsBuilder&&) noexcept;
  GlobalsBuilder& operator=(GlobalsBuilder&&) noexcept;

  // Adds or replaces a native function; a replaced name keeps its place.
  void add_function(std::string name, NativeSignature signature, NativeFunction fn,
                    std::string doc = {});
  // Adds or replaces a name bound to a value (None, bool, int or float, or a value made on heap()).
  void set(std::string name, Value value);
  // Copies every name of another environment in (replacing names present), and its docstring.
  void extend(const Globals& other);
  void set_docstring(std::string doc);
  Heap& heap();
  // Freezes the environment.
  Globals build();

 private:
  std::unique_ptr<detail::GlobalsData> data_;
};

struct EvalOptions {
  // Receives the text of each `print` call (without the line feed). Unset: the text and a line
  // feed go to standard error.
  std::function<void(std::string_view)> print;
  // Asked every kInterruptInterval steps (loop iterations and calls; the language has no other
  // way to run long) whether to stop. Returning true ends the evaluation at once: it fails with
  // Error::Kind::Interrupted ("evaluation interrupted"), which no Starlark code or native
  // function can catch, and the host then reports its own reason (for a Python host: the
  // exception that its signal check left pending). It must not throw. Unset: never asked.
  // Evaluation has no step or time limit of its own; the size caps and call depth still hold.
  std::function<bool()> interrupt;
};

// Evaluates a resolved program in a module. The module provides the values of the module
// variables named at resolution (one it leaves unset is unbound: reading it fails), and receives
// the variables the program assigns. The result is the value of the last statement when that is
// an expression statement, None otherwise. The program is only read. Throws InternalFault when
// the program is not resolved.
Result<Value> evaluate(const Program& program, Module& module, const EvalOptions& options = {});

// Resolves an unresolved program against `globals` and the variables set in `module` (a
// resolution failure is returned as the evaluation's error), then evaluates it. A program
// resolved earlier is evaluated as it is; it must have been resolved against `globals`, else
// InternalFault is thrown.
Result<Value> evaluate(Program& program, Module& module, const Globals& globals,
                       const EvalOptions& options = {});

// Parses, resolves and evaluates in one step (parse errors are returned as such).
Result<Value> exec(std::string file_name, std::string source, Module& module,
                   const Globals& globals, const EvalOptions& options = {});

// A broken invariant of the interpreter (never caused by user code).
class InternalFault : public std::exception {
 public:
  explicit InternalFault(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The four functions that extend the standard environment for expressions: `sum`, `abs`,
// `float` and `round`, with their docstrings, and the module docstring.
void register_starlark_extensions(GlobalsBuilder& builder);
// The standard environment with the extensions copied in (replacing `abs` and `float`), frozen.
Globals build_starlark_globals();
// The process-wide environment of build_starlark_globals(), built by the first call. A fault
// while building poisons it: that call and every later one throw InternalFault.
const Globals& shared_starlark_globals();

}  // namespace velmora::starlark
