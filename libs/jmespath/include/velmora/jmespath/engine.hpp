// The JMESPath engine: a runtime holding a table of functions with typed
// signatures, expressions parsed against it, and the context a function body
// runs in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/jmespath/error.hpp"
#include "velmora/jmespath/value.hpp"

namespace velmora::jmespath {

namespace detail {
struct Tree;
class Interpreter;
}  // namespace detail

// The type one argument must have, written as the evaluator shows it:
// "number", "string", "boolean", "null", "array", "object", "expref", "any"
// (every type but expref), typed arrays such as "array[number]" or
// "array[array]", and alternatives joined with "|" ("array[number]|array[string]").
class ArgType {
 public:
  // Aborts on a malformed text: signatures are written by the program itself.
  explicit ArgType(std::string_view text);
  bool accepts(const Value& value) const noexcept;
  const std::string& text() const noexcept { return text_; }

 private:
  struct Alternative {
    std::uint8_t types;    // bit set over Type
    std::uint8_t element;  // for arrays: bit set every element must be in; 0 = unchecked
  };
  std::string text_;
  std::vector<Alternative> alternatives_;
};

// Fixed parameters, optionally followed by a repeated one. The number of
// arguments must equal the number of fixed parameters, or be at least that
// when a repeated parameter is declared.
struct Signature {
  std::vector<ArgType> params;
  std::optional<ArgType> variadic;

  Signature() = default;
  Signature(std::initializer_list<std::string_view> fixed);
  static Signature with_variadic(std::initializer_list<std::string_view> fixed, std::string_view repeated);
};

class Runtime;

// What a function body sees besides its arguments: the runtime, the source
// text and the position of the call, and a way to run an expression reference.
class Context {
 public:
  const Runtime& runtime() const noexcept;
  std::string_view source() const noexcept;
  // Byte offset of the function call in the source.
  std::size_t offset() const noexcept { return offset_; }

  // Interprets the expression behind an expression reference with `current`
  // as the current node. Errors point into the enclosing source text.
  Result<Value> interpret(const Value& expref, const Value& current);

  // An error at the position of the call.
  Error error(ErrorKind kind, std::string message) const;
  Error invalid_type(std::size_t position, std::string_view expected, const Value& given) const;
  Error invalid_return_type(std::size_t position, std::string_view expected, std::size_t invocation,
                            const Value& returned) const;
  Error not_enough_arguments(std::size_t expected, std::size_t found) const;

 private:
  friend class detail::Interpreter;
  Context(detail::Interpreter& interpreter, std::size_t offset) noexcept
      : interpreter_(&interpreter), offset_(offset) {}
  detail::Interpreter* interpreter_;
  std::size_t offset_;
};

// A body gets arguments already checked against its signature.
using FunctionBody = std::function<Result<Value>(Context&, std::span<const Value>)>;

struct Function {
  std::string name;
  Signature signature;
  FunctionBody body;
};

class Expression;

// Steps (expression nodes evaluated) between two questions to the interrupt hook.
inline constexpr std::uint32_t kInterruptInterval = 4096;

struct SearchOptions {
  // Asked every kInterruptInterval steps whether to stop. Returning true ends the search at once:
  // it fails with ErrorKind::Interrupted ("Search interrupted"), and the host then reports its
  // own reason (for a Python host: the exception that its signal check left pending). It must
  // not throw. Unset: never asked. A search has no step or time limit of its own (a few hundred
  // bytes of nested projections can ask for more steps than any machine makes); the depth and
  // size budgets still hold.
  std::function<bool()> interrupt;
};

class Runtime {
 public:
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  Runtime(Runtime&&) = default;
  Runtime& operator=(Runtime&&) = default;

  // The 26 standard functions.
  void register_builtins();
  // Registering a name already present replaces the earlier entry.
  void register_function(std::string_view name, Signature signature, FunctionBody body);
  const Function* find(std::string_view name) const noexcept;
  std::size_t size() const noexcept { return functions_.size(); }

  // Parses source text into an expression bound to this runtime, which must
  // outlive it.
  Result<Expression> compile(std::string_view source) const;

 private:
  std::map<std::string, std::unique_ptr<Function>, std::less<>> functions_;
};

// A parsed expression: immutable once compiled. A search only reads it, so one
// expression may be kept (in a cache keyed by its source text, say) and searched
// any number of times, also by several threads at once; copies share the parsed
// tree, and values a search returns stay valid after the expression is gone.
class Expression {
 public:
  std::string_view source() const noexcept;
  const Runtime& runtime() const noexcept { return *runtime_; }
  // Interprets the expression with `data` as the current node.
  Result<Value> search(const Value& data, const SearchOptions& options = {}) const;
  // Approximate bytes the parsed tree holds (nodes, names, literals, the source
  // text), for caches bounded in bytes.
  std::size_t memory_size() const noexcept;

 private:
  friend class Runtime;
  Expression(std::shared_ptr<const detail::Tree> tree, const Runtime* runtime)
      : tree_(std::move(tree)), runtime_(runtime) {}
  std::shared_ptr<const detail::Tree> tree_;
  const Runtime* runtime_;
};

}  // namespace velmora::jmespath
