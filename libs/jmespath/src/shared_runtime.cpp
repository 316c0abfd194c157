/*
 * Supplies the process-wide JMESPath runtime: the built-in functions plus add, subtract, multiply,
 * divide, mod, zip_map and l1_normalize. Each custom function is registered with a signature that
 * is checked before its body runs. shared_runtime builds this runtime once and hands out a const
 * reference to it. The string overload of search_jmespath compiles against it on each call, and
 * parameter_object builds an object with input, map and output members.
 */
#include "velmora/jmespath/shared_runtime.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::jmespath {

namespace {

using Args = std::span<const Value>;

// Reads argument `i` as a float. The signature check has run before any body,
// so the failures here only guard against a body called some other way.
Result<double> number_arg(Context& ctx, Args args, std::size_t i, std::size_t expected_count) {
  if (i >= args.size()) return ctx.not_enough_arguments(expected_count, args.size());
  if (!args[i].is_number()) return ctx.invalid_type(i, "number", args[i]);
  return args[i].to_double();
}

// A result that is not finite becomes positive zero.
double finite_or_zero(double r) { return std::isfinite(r) ? r : 0.0; }

enum class Op { Add, Subtract, Multiply, Divide, Mod };

template <Op op>
Result<Value> arithmetic(Context& ctx, Args args) {
  Result<double> a = number_arg(ctx, args, 0, 2);
  if (!a.ok()) return a.error();
  Result<double> b = number_arg(ctx, args, 1, 2);
  if (!b.ok()) return b.error();
  double x = a.value(), y = b.value();
  double r = 0;
  switch (op) {
    case Op::Add: r = x + y; break;
    case Op::Subtract: r = x - y; break;
    case Op::Multiply: r = x * y; break;
    case Op::Divide:
      // Division or modulo by zero gives null rather than a number, and other non-finite results,
      // such as multiply(1e308, 10), come out as 0. mod follows std::fmod, so the result takes the
      // sign of x: mod(-7, 3) is -1.
      if (y == 0.0) return Value();
      r = x / y;
      break;
    case Op::Mod:
      if (y == 0.0) return Value();
      r = std::fmod(x, y);
      break;
  }
  return Value::f64(finite_or_zero(r));
}

Result<Value> zip_map(Context& ctx, Args args) {
  const Value& expr = args[0];
  // Relies on the signature check for an expref first and an array of arrays second. Shorter
  // arrays are padded with null: [[1, 2], [3]] gives rows [1, 3] and [2, null], each passed to the
  // expression. The first failing call returns its error.
  auto arrays = args[1].as_array();
  std::size_t longest = 0;
  for (const Value& a : arrays) longest = std::max(longest, a.as_array().size());
  std::vector<Value> out;
  out.reserve(longest);
  for (std::size_t i = 0; i < longest; ++i) {
    std::vector<Value> row;
    row.reserve(arrays.size());
    for (const Value& a : arrays) {
      auto items = a.as_array();
      row.push_back(i < items.size() ? items[i] : Value());
    }
    Result<Value> r = ctx.interpret(expr, Value::array(std::move(row)));
    if (!r.ok()) return r.error();
    out.push_back(std::move(r).value());
  }
  return Value::array(std::move(out));
}

Result<Value> l1_normalize(Context& ctx, Args args) {
  if (args.empty()) return ctx.not_enough_arguments(1, 0);
  if (!args[0].is_array()) return ctx.invalid_type(0, "array", args[0]);
  auto items = args[0].as_array();
  std::vector<double> xs;
  xs.reserve(items.size());
  for (const Value& v : items) {
    if (!v.is_number()) return ctx.invalid_type(0, "number", v);
    xs.push_back(v.to_double());
  }
  std::vector<Value> out;
  out.reserve(xs.size());
  if (xs.empty()) return Value::array(std::move(out));
  // Worked example: [1, -3] sums to 4 and gives [0.25, -0.75]. An all-zero input such as [0, 0]
  // cannot be divided, so it gets equal shares [0.5, 0.5]. An empty array has already returned []
  // above.
  double s = -0.0;
  for (double x : xs) s += std::fabs(x);
  if (s != 0.0) {
    for (double x : xs) out.push_back(Value::f64(finite_or_zero(x / s)));
  } else {
    double share = 1.0 / static_cast<double>(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) out.push_back(Value::f64(share));
  }
  return Value::array(std::move(out));
}

}  // namespace

void register_custom_functions(Runtime& runtime) {
  runtime.register_function("add", Signature{"number", "number"}, arithmetic<Op::Add>);
  runtime.register_function("subtract", Signature{"number", "number"}, arithmetic<Op::Subtract>);
  runtime.register_function("multiply", Signature{"number", "number"}, arithmetic<Op::Multiply>);
  runtime.register_function("divide", Signature{"number", "number"}, arithmetic<Op::Divide>);
  runtime.register_function("mod", Signature{"number", "number"}, arithmetic<Op::Mod>);
  runtime.register_function("zip_map", Signature{"expref", "array[array]"}, zip_map);
  runtime.register_function("l1_normalize", Signature{"array[number]"}, l1_normalize);
}

Runtime build_jmespath_runtime() {
  Runtime runtime;
  runtime.register_builtins();
  register_custom_functions(runtime);
  return runtime;
}

const Runtime& shared_runtime() {
  // Built on first use under the language's guarded initialisation, and
  // deliberately never destroyed: it lives as long as the process.
  static const Runtime* const runtime = new Runtime(build_jmespath_runtime());
  return *runtime;
}

Value parameter_object(Value input, Value output, std::optional<std::uint64_t> map) {
  // The members go in the order input, map, output, which is strictly increasing byte order as
  // object nodes require. A missing map becomes null.
  ObjectFill members(3);
  members.members()[0] = Member{"input", std::move(input)};
  members.members()[1] = Member{"map", map ? Value::u64(*map) : Value()};
  members.members()[2] = Member{"output", std::move(output)};
  return members.take();
}

Result<Value> search_jmespath(const Expression& compiled, const Value& params, const SearchOptions& options) {
  return compiled.search(params, options);
}

// Compiles the source on every call against the shared runtime and searches with default options.
// A compile error is returned as the result.
Result<Value> search_jmespath(std::string_view source, const Value& params) {
  Result<Expression> compiled = shared_runtime().compile(source);
  if (!compiled.ok()) return compiled.error();
  return compiled.value().search(params);
}

}  // namespace velmora::jmespath
