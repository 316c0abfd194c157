/*
 * Converts values between Starlark and the program's input values, task outputs and JSON, and
 * evaluates Starlark expressions. evaluate_starlark takes a parsed and resolved program from a
 * process-wide cache. It binds the module variables input, output and map on a fresh module heap
 * and evaluates under a signal hook. The result goes to the StarlarkSink, whose conversion may
 * throw python::Interrupted. The conversions out of Starlark count each visited value with
 * python::count_work. Nested lists and dicts pass through DepthGuard, so a self-containing value
 * stops at the recursion limit.
 */
#include "functions/expression/starlark.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <velmora/starlark/starlark.hpp>

#include "python/python.hpp"
#include "python/work.hpp"
#include "functions/expression/targets.hpp"
#include "serialization/depth.hpp"

namespace velmora::functions {

namespace {

using starlark::Value;

// Builds the string error carried by every failed Converted result in this file.
Err<std::string> fail(std::string text) { return Err{std::move(text)}; }

// The module variables the program is resolved against; evaluate_starlark sets exactly these three
// names on each module.
constexpr std::string_view kModuleNames[] = {"input", "output", "map"};

ProgramCache<starlark::Program>& starlark_cache() {
  // Constructed on first use and never destroyed: programs may be in use at exit.
  static auto* cache = new ProgramCache<starlark::Program>(kStarlarkCacheEntries, kStarlarkCacheBytes);
  return *cache;
}

// Parsed under the file name "expression" with the standard dialect (def, lambda, load,
// keyword-only parameters, top-level if and for, enforced annotations), then resolved against
// the shared environment and the three module variables. A parse failure leaves the
// environment unbuilt.
Result<starlark::Program, starlark::Error> parse_program(std::string_view source) {
  auto parsed = starlark::Program::parse("expression", std::string(source), starlark::Dialect::standard());
  if (!parsed) return Err{parsed.error()};
  const starlark::Globals& globals = starlark::shared_starlark_globals();
  // resolve reports failure by returning an error, so an empty optional means every name resolved.
  if (auto error = parsed->resolve(globals, kModuleNames)) return Err{std::move(*error)};
  return std::move(*parsed);
}

ExpressionError error_of(const starlark::Error& error) {
  // Only the Parse kind is reported as a parse error; every other kind, resolution failures
  // included, becomes an evaluation error.
  if (error.kind == starlark::Error::Kind::Parse) return ExpressionError::starlark_parse(error.render());
  return ExpressionError::starlark_evaluation(error.render());
}

// ---- numbers ----

// The number rule of task outputs: an int within 64 bits exactly, any other int or float by the
// decimal conversion of its 64-bit float; none when that conversion fails (NaN, infinities,
// magnitudes beyond the decimal range) or the value is no number (a bool is none).
std::optional<Decimal> number_of(const Value& value) {
  // Bools are rejected before any numeric test, so True never becomes the number 1.
  if (value.is_bool()) return std::nullopt;
  if (value.is_int()) {
    // An int beyond 64 bits falls through to the float path: 2**70 becomes the decimal of its
    // double, not an exact integer.
    if (auto i = value.to_i64()) return Decimal::from_i64(*i);
  }
  if (!value.is_number()) return std::nullopt;
  const std::optional<double> f = value.to_f64();
  if (!f) return std::nullopt;
  return Decimal::from_f64(*f);
}

// A row is a list whose items are all numbers; one non-number spoils the whole row, and an empty
// list gives an empty row.
std::optional<std::vector<Decimal>> row_of(const Value& value) {
  if (!value.is_list()) return std::nullopt;
  std::vector<Decimal> row;
  row.reserve(value.items().size());
  for (const Value& item : value.items()) {
    // Each item is a unit of work, and counting may throw Interrupted out of the whole conversion.
    python::count_work();
    auto d = number_of(item);
    if (!d) return std::nullopt;
    row.push_back(*d);
  }
  return row;
}

// ---- input values ----

template <class T>
auto member_of(T value) {
  // Members of an InputValueExpression are wrapped in WithExpression; members of an InputValue are
  // stored as they are.
  if constexpr (std::is_same_v<T, InputValueExpression>) {
    return WithExpression<InputValueExpression>(std::move(value));
  } else {
    return value;
  }
}

// The in_place indices follow the variant order used by input_value_to_starlark: 0 content part, 1
// object, 2 array, 3 string, 4 integer, 5 number, 6 bool.
template <class T>
Converted<T> input_from_starlark(const Value& value, std::string_view prefix) {
  // A result may share its lists (x = [x, x]) and is read as the tree it stands for, so its
  // conversion can take long: each value is a unit of work (Interrupted is thrown).
  python::count_work();
  const auto text = [&](std::string_view rest) { return std::string(prefix) + std::string(rest); };
  // Every message carries the prefix, e.g. "Input: expected value" for None.
  if (value.is_none()) return fail(text("expected value"));
  if (value.is_bool()) return T(std::in_place_index<6>, value.as_bool());
  if (value.is_int()) {
    if (auto i = value.to_i64()) return T(std::in_place_index<4>, *i);
    // An int too large for 64 bits is kept as its float instead of failing.
    return T(std::in_place_index<5>, *value.to_f64());
  }
  if (value.is_float()) return T(std::in_place_index<5>, value.as_float());
  if (value.is_string()) return T(std::in_place_index<3>, std::string(value.as_string()));
  if (value.is_list()) {
    // Each nested list or dict holds one level of the guard until it returns, which bounds
    // recursion through shared or cyclic values.
    serialization::DepthGuard depth;
    if (!depth.ok()) return fail(std::string(serialization::kRecursionLimit));
    typename T::Array array;
    array.reserve(value.items().size());
    for (const Value& item : value.items()) {
      auto element = input_from_starlark<T>(item, prefix);
      if (!element) return element.take_error();
      array.push_back(member_of(std::move(element).value()));
    }
    return T(std::in_place_index<2>, std::move(array));
  }
  if (value.is_dict()) {
    serialization::DepthGuard depth;
    if (!depth.ok()) return fail(std::string(serialization::kRecursionLimit));
    const auto entries = value.dict_items();
    // Only the first string key "type" is examined. If its value names a rich content part type
    // and that parse succeeds, the whole dict becomes a content part; in every other case it is
    // read as a plain object.
    for (const auto& [key, item] : entries) {
      if (!key.is_string() || key.as_string() != "type") continue;
      if (item.is_string()) {
        const std::string_view kind = item.as_string();
        for (std::string_view name : msg::RichContentPart::kTypeNames) {
          if (name != kind) continue;
          if (auto part = msg::rich_content_part_from_starlark(value)) {
            return T(std::in_place_index<0>, std::move(part).value());
          }
          // A known type name whose dict does not parse as that part still falls back to the plain
          // object below.
          break;
        }
      }
      break;
    }
    typename T::Object object;
    object.reserve(entries.size());
    for (const auto& [key, item] : entries) {
      // One non-string key fails the whole value, even though the type scan above skipped such
      // keys.
      if (!key.is_string()) return fail(text("expected string key"));
      auto member = input_from_starlark<T>(item, prefix);
      if (!member) return member.take_error();
      object.set(std::string(key.as_string()), member_of(std::move(member).value()));
    }
    return T(std::in_place_index<1>, std::move(object));
  }
  // Any remaining Starlark type fails with its type name after the prefix.
  return fail(text("unsupported type: ") + std::string(value.type_name()));
}

// ---- into Starlark ----

Value decimal_list(const std::vector<Decimal>& list, starlark::Heap& heap) {
  std::vector<Value> items;
  items.reserve(list.size());
  // Decimals are handed to Starlark as floats, so digits beyond double precision are lost.
  for (const Decimal& d : list) items.push_back(Value::floating(d.to_f64()));
  return heap.list(std::move(items));
}

}  // namespace

ProgramCacheStats starlark_cache_stats() { return starlark_cache().stats(); }
void reset_starlark_cache() { starlark_cache().reset(); }

// ---- out of Starlark ----

Converted<std::string> starlark_value_to_string(const Value& value) {
  if (!value.is_string()) return fail("expected string");
  return std::string(value.as_string());
}

// A negative int and an int beyond 64 bits are rejected separately; the latter uses the value's
// own range message.
Converted<std::uint64_t> starlark_value_to_u64(const Value& value) {
  if (!value.is_int()) return fail("expected int");
  const std::optional<std::int64_t> i = value.to_i64();
  if (!i) return fail(value.i64_range_error());
  if (*i < 0) return fail("expected non-negative int");
  return static_cast<std::uint64_t>(*i);
}

Converted<json::Value> starlark_value_to_json(const Value& value) {
  python::count_work();
  // None is the one value that maps to JSON null.
  if (value.is_none()) return json::Value();
  if (value.is_bool()) return json::Value(value.as_bool());
  if (value.is_int()) {
    // An int outside 64 bits drops to the float path below and becomes its double when finite.
    if (auto i = value.to_i64()) return json::Value::from_i64(*i);
  }
  if (value.is_number()) {
    const std::optional<double> f = value.to_f64();
    // A NaN or infinite float skips this branch and ends at the unsupported-type failure, e.g.
    // "unsupported type: float".
    if (f && std::isfinite(*f)) return json::Value::from_f64(*f);
  }
  if (value.is_string()) return json::Value(std::string(value.as_string()));
  if (value.is_list() || value.is_dict()) {
    // A list or dict that contains itself ends here instead of being followed without end.
    serialization::DepthGuard depth;
    if (!depth.ok()) return fail(std::string(serialization::kRecursionLimit));
    if (value.is_list()) {
      json::Array array;
      array.reserve(value.items().size());
      for (const Value& item : value.items()) {
        auto element = starlark_value_to_json(item);
        if (!element) return element.take_error();
        array.push_back(std::move(element).value());
      }
      return json::Value(std::move(array));
    }
    json::Object object;
    for (const auto& [key, item] : value.dict_items()) {
      // Dict keys must be strings; the first other key fails the whole conversion.
      if (!key.is_string()) return fail("expected string key");
      auto member = starlark_value_to_json(item);
      if (!member) return member.take_error();
      object.set(std::string(key.as_string()), std::move(member).value());
    }
    return json::Value(std::move(object));
  }
  return fail("unsupported type: " + std::string(value.type_name()));
}

// Classifies a value as a number, a vector, a list of vectors, or an error output carrying the
// value as JSON.
Converted<TaskOutputOwned> task_output_from_starlark(const Value& value) {
  if (value.is_list()) {
    // All numbers (or none at all): a vector; all rows of numbers: a list of vectors.
    std::vector<Decimal> numbers;
    std::vector<std::vector<Decimal>> rows;
    // Both readings are tried in one pass, and the pass stops once neither can hold. For example,
    // [1, 2] gives a vector, [[1], [2]] rows, and [1, [2]] neither.
    bool numbers_ok = true, rows_ok = true;
    for (const Value& item : value.items()) {
      python::count_work();
      if (numbers_ok) {
        if (auto d = number_of(item)) {
          numbers.push_back(*d);
        } else {
          numbers_ok = false;
        }
      }
      if (rows_ok) {
        if (auto row = row_of(item)) {
          rows.push_back(std::move(*row));
        } else {
          rows_ok = false;
        }
      }
      if (!numbers_ok && !rows_ok) break;
    }
    // The vector reading wins ties, so an empty list becomes an empty vector rather than zero
    // rows.
    if (numbers_ok) return TaskOutputOwned(std::move(numbers));
    if (rows_ok) return TaskOutputOwned(std::move(rows));
  } else if (auto d = number_of(value)) {
    return TaskOutputOwned(*d);
  }
  // Anything that is no number form is kept as an error output; if it cannot even become JSON,
  // that conversion failure is returned instead.
  auto error = starlark_value_to_json(value);
  if (!error) return error.take_error();
  return TaskOutputOwned(serialization::TaskOutputError{std::move(error).value()});
}

Converted<InputValue> input_value_from_starlark(const Value& value) {
  return input_from_starlark<InputValue>(value, "Input: ");
}

Converted<InputValueExpression> input_value_expression_from_starlark(const Value& value) {
  return input_from_starlark<InputValueExpression>(value, "InputValueExpression: ");
}

// The first element that fails to convert ends the whole list with that element's error.
Converted<std::vector<InputValue>> starlark_list_to_input_values(const Value& value) {
  if (!value.is_list()) return fail("expected list");
  std::vector<InputValue> out;
  out.reserve(value.items().size());
  for (const Value& item : value.items()) {
    auto element = input_value_from_starlark(item);
    if (!element) return element.take_error();
    out.push_back(std::move(element).value());
  }
  return out;
}

// ---- into Starlark ----

Value input_value_to_starlark(const InputValue& value, starlark::Heap& heap) {
  switch (value.kind()) {
    case InputValue::Kind::content_part: return msg::rich_content_part_to_starlark(*value.content_part(), heap);
    case InputValue::Kind::object: {
      std::vector<std::pair<Value, Value>> entries;
      entries.reserve(value.object()->size());
      for (const auto& entry : *value.object()) {
        entries.emplace_back(heap.string(entry.key), input_value_to_starlark(entry.value, heap));
      }
      return heap.dict(std::move(entries));
    }
    case InputValue::Kind::array: {
      std::vector<Value> items;
      items.reserve(value.array()->size());
      for (const InputValue& element : *value.array()) items.push_back(input_value_to_starlark(element, heap));
      return heap.list(std::move(items));
    }
    case InputValue::Kind::string: return heap.string(*value.string());
    case InputValue::Kind::integer: return Value::integer(std::get<4>(value));
    case InputValue::Kind::number: return Value::floating(std::get<5>(value));
    case InputValue::Kind::boolean: return Value::boolean(std::get<6>(value));
  }
  // Reached only for a kind value outside the listed cases, giving None.
  return Value::none();
}

Value json_value_to_starlark(const json::Value& value, starlark::Heap& heap) {
  using K = json::Value::Kind;
  switch (value.kind()) {
    case K::null: return Value::none();
    case K::boolean: return Value::boolean(value.as_bool());
    case K::u64:
      // A u64 above the int64 maximum becomes a float: 2^64-1 turns into the double nearest to it,
      // not an exact int.
      if (value.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value::integer(static_cast<std::int64_t>(value.as_u64()));
      }
      return Value::floating(static_cast<double>(value.as_u64()));
    case K::i64: return Value::integer(value.as_i64());
    case K::f64: return Value::floating(value.as_f64());
    case K::string: return heap.string(value.as_string());
    case K::array: {
      std::vector<Value> items;
      items.reserve(value.as_array().size());
      for (const json::Value& element : value.as_array()) items.push_back(json_value_to_starlark(element, heap));
      return heap.list(std::move(items));
    }
    case K::object: {
      std::vector<std::pair<Value, Value>> entries;
      entries.reserve(value.as_object().size());
      for (const json::Object::Member& member : value.as_object()) {
        entries.emplace_back(heap.string(member.key), json_value_to_starlark(member.value, heap));
      }
      return heap.dict(std::move(entries));
    }
  }
  return Value::none();
}

Value task_output_to_starlark(const TaskOutputOwned& output, starlark::Heap& heap) {
  switch (output.form()) {
    // Every number form crosses into Starlark as a float, even one holding an integer value.
    case TaskOutputOwned::Form::number: return Value::floating(std::get<0>(output).to_f64());
    case TaskOutputOwned::Form::list: return decimal_list(std::get<1>(output), heap);
    case TaskOutputOwned::Form::lists: {
      std::vector<Value> rows;
      rows.reserve(std::get<2>(output).size());
      for (const auto& row : std::get<2>(output)) rows.push_back(decimal_list(row, heap));
      return heap.list(std::move(rows));
    }
    // The error form hands its JSON payload to Starlark unchanged in shape.
    case TaskOutputOwned::Form::error: return json_value_to_starlark(std::get<3>(output).error, heap);
  }
  return Value::none();
}

namespace detail {

std::optional<ExpressionError> evaluate_starlark(const std::string& source, const ExpressionParams& params,
                                                 StarlarkSink& use) {
  // parse_program both parses and resolves, so the cache holds only programs that resolved, and a
  // resolve failure is parsed again next time.
  auto program = starlark_cache().get<starlark::Error>(source, parse_program,
                                                       [](const starlark::Program& p) { return p.memory_size(); });
  if (!program) return error_of(program.error());

  // Each evaluation gets its own module, so values from one call are never visible to another.
  starlark::Module module;
  starlark::Heap& heap = module.heap();
  module.set("input", input_value_to_starlark(params.input(), heap));
  module.set("output", params.output ? task_output_to_starlark(*params.output, heap) : Value::none());
  Value map = Value::none();
  if (params.map) {
    // A map index above the int64 maximum is built from its decimal text, e.g.
    // 18446744073709551615, so it stays exact instead of becoming a float.
    map = *params.map <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
              ? Value::integer(static_cast<std::int64_t>(*params.map))
              : heap.integer_from_text(std::to_string(*params.map));
  }
  module.set("map", std::move(map));

  // The interpreter's own signal check, asked between steps.
  SignalCheck signals;
  starlark::EvalOptions options;
  options.interrupt = signals.hook();
  auto result = starlark::evaluate(*program.value(), module, options);
  if (!result) {
    // Only the Interrupted kind yields the error the signal check recorded; any other failure is
    // rendered through error_of.
    if (result.error().kind == starlark::Error::Kind::Interrupted) {
      return std::move(signals).interrupted();
    }
    return error_of(result.error());
  }
  // The conversion of the result counts its work and throws when a signal handler raised.
  try {
    // The sink's conversion counts work, and a pending signal surfaces here as a thrown
    // Interrupted, turned into an interruption error with the fetched pending error.
    return use.take(result.value());
  } catch (const python::Interrupted&) {
    return ExpressionError::interrupted(python::PendingError::fetch());
  }
}

}  // namespace detail

}  // namespace velmora::functions
