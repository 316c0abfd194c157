/*
 * Implements the non-template parts of expression compilation: the error constructors and their
 * texts, a signal check that turns a Python exception raised during evaluation into an interrupted
 * error, the specials, and the compilation of input-value trees. The specials work over the
 * `items`/`context` input shape and over a task's decimal output. An input value compiles by
 * walking its tree: scalars are copied, objects and arrays are rebuilt member by member, and each
 * embedded expression goes through compile_yielded. compile_yielded compiles its results again one
 * level deeper. Every container and every expression hop adds depth, and reaching
 * serialization::kNestingBudget fails with too_deep, so results that keep yielding expressions
 * cannot recurse without end.
 */
#include "functions/expression/expression.hpp"

#include <string>
#include <utility>

#include "python/fault.hpp"
#include "python/python.hpp"
#include "functions/expression/targets.hpp"
#include "serialization/depth.hpp"

namespace velmora::functions {

namespace {

ExprResult<InputValue> unsupported() { return Err{ExpressionError::special_unsupported()}; }

// Null unless the input is an object whose "items" member is an array, so callers can report an
// unsupported special for any other shape.
const InputValue* items_of(const InputValue& input) {
  const InputValue::Object* object = input.object();
  if (!object) return nullptr;
  const InputValue* items = object->find("items");
  return items && items->array() ? items : nullptr;
}

// A failed decimal operation does not become an ExpressionError: its fault text goes to
// raise_fault instead of being returned.
Decimal checked(decimal::Checked result) {
  if (!result) raise_fault(std::string(result.fault_text()));
  return result.value();
}

// The in_place indices match the alternatives compile_value uses: 1 is an object and 2 is an
// array.
InputValue object_of(InputValue::Object object) { return InputValue(std::in_place_index<1>, std::move(object)); }
InputValue array_of(InputValue::Array array) { return InputValue(std::in_place_index<2>, std::move(array)); }

}  // namespace

// ---- errors ----

ExpressionError ExpressionError::starlark_parse(std::string_view message) {
  return {Kind::starlark_parse, "starlark parse error: " + std::string(message)};
}
ExpressionError ExpressionError::starlark_evaluation(std::string_view message) {
  return {Kind::starlark_evaluation, "starlark evaluation error: " + std::string(message)};
}
ExpressionError ExpressionError::starlark_conversion(std::string_view message) {
  return {Kind::starlark_conversion, "starlark conversion error: " + std::string(message)};
}
ExpressionError ExpressionError::one_value_expected() { return {Kind::one_value_expected, "expected one value, found many"}; }
ExpressionError ExpressionError::special_unsupported() {
  return {Kind::special_unsupported, "unsupported special expression"};
}
ExpressionError ExpressionError::too_deep() { return {Kind::too_deep, "expressions nest too deeply"}; }
// The pending exception sits behind a shared_ptr, so copies of this error share one exception
// rather than duplicating it.
ExpressionError ExpressionError::interrupted(python::PendingError pending) {
  ExpressionError error(Kind::interrupted, "interrupted");
  error.pending_ = std::make_shared<python::PendingError>(std::move(pending));
  return error;
}

// Only an interrupt carries a pending exception; every other kind becomes a ValueError with the
// error's text.
python::PendingError ExpressionError::to_pending_error() && {
  if (pending_) return std::move(*pending_);
  return python::PendingError::value_error(std::move(text_));
}

// A nonzero return from PyErr_CheckSignals means a handler raised. The exception is fetched right
// away, so the interpreter holds nothing pending while the engine unwinds.
bool SignalCheck::ask() {
  if (PyErr_CheckSignals() == 0) return false;
  raised_.emplace(python::PendingError::fetch());
  return true;
}

// If the hook never recorded an exception, whatever is pending at this moment is fetched instead.
ExpressionError SignalCheck::interrupted() && {
  return ExpressionError::interrupted(raised_ ? std::move(*raised_) : python::PendingError::fetch());
}

namespace detail {
ExpressionError one_or_many_mismatch() {
  return ExpressionError::json(std::string(serialization::no_variant_matched("OneOrMany")));
}
}  // namespace detail

// ---- specials ----

ExprResult<std::uint64_t> eval_items_output_length(Special special, const ExpressionParams& params) {
  if (special != Special::input_items_output_length) return Err{ExpressionError::special_unsupported()};
  const InputValue* items = items_of(params.input());
  if (!items) return Err{ExpressionError::special_unsupported()};
  return static_cast<std::uint64_t>(items->array()->size());
}

// Each item becomes its own input with the context copied into it, so {"items":[a,b],"context":c}
// gives [{"items":[a],"context":c},{"items":[b],"context":c}]. items_of has already proved the
// input is an object, so object() is non-null on the next line.
ExprResult<std::vector<InputValue>> split_items_with_context(Special special, const ExpressionParams& params) {
  if (special != Special::input_items_optional_context_split) return Err{ExpressionError::special_unsupported()};
  const InputValue* items = items_of(params.input());
  if (!items) return Err{ExpressionError::special_unsupported()};
  const InputValue* context = params.input().object()->find("context");
  std::vector<InputValue> out;
  out.reserve(items->array()->size());
  for (const InputValue& item : *items->array()) {
    InputValue::Object object;
    object.reserve(context ? 2 : 1);
    object.set("items", array_of(InputValue::Array{item}));
    if (context) object.set("context", *context);
    out.push_back(object_of(std::move(object)));
  }
  return out;
}

// Merge is the reverse of split: an array of objects whose item arrays are joined in order, with
// the context taken from the first element only. [{"items":[a],"context":c},{"items":[b]}] gives
// {"items":[a,b],"context":c}. An element without an items array adds nothing, and an empty array
// gives {"items":[]}.
ExprResult<InputValue> merge_items_with_context(Special special, const ExpressionParams& params) {
  if (special == Special::input) return InputValue(params.input());
  if (special != Special::input_items_optional_context_merge) return unsupported();
  const InputValue::Array* inputs = params.input().array();
  if (!inputs) return unsupported();
  InputValue::Array items;
  std::optional<InputValue> context;
  for (std::size_t i = 0; i < inputs->size(); ++i) {
    const InputValue::Object* object = (*inputs)[i].object();
    if (!object) return unsupported();
    if (const InputValue* part = object->find("items"); part && part->array()) {
      items.insert(items.end(), part->array()->begin(), part->array()->end());
    }
    if (i == 0) {
      if (const InputValue* c = object->find("context")) context = *c;
    }
  }
  InputValue::Object merged;
  merged.reserve(context ? 2 : 1);
  merged.set("items", array_of(std::move(items)));
  if (context) merged.set("context", std::move(*context));
  return object_of(std::move(merged));
}

// Each value is divided by the sum of absolute values, keeping its sign: [1,-3] has sum 4 and
// gives [0.25,-0.75]. An all-zero input gives equal shares of 1/n, so [0,0,0] gives 1/3 each.
std::vector<Decimal> l1_normalize_decimals(const std::vector<Decimal>& xs) {
  std::vector<Decimal> out;
  if (xs.empty()) return out;
  out.reserve(xs.size());
  Decimal sum;
  for (const Decimal& x : xs) sum = checked(decimal::checked_add(sum, x.abs()));
  if (!sum.is_zero()) {
    for (const Decimal& x : xs) out.push_back(checked(decimal::checked_div(x, sum)));
    return out;
  }
  const Decimal share = checked(decimal::checked_div(Decimal::one(), Decimal::from_u64(xs.size())));
  out.assign(xs.size(), share);
  return out;
}

// Weights run linearly from 0 for the first entry to 1 for the last (i/(n-1)). For [2,4,6] the
// weights are 0, 0.5 and 1, giving 0+2+6 = 8. A single entry is returned as itself, added to the
// default Decimal.
Decimal weighted_sum_decimals(const std::vector<Decimal>& xs) {
  if (xs.empty()) return Decimal();
  if (xs.size() == 1) return checked(decimal::checked_add(Decimal(), xs[0]));
  const Decimal last = Decimal::from_u64(xs.size() - 1);
  Decimal sum;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const Decimal weight = checked(decimal::checked_div(Decimal::from_u64(i), last));
    sum = checked(decimal::checked_add(sum, checked(decimal::checked_mul(xs[i], weight))));
  }
  return sum;
}

// Only these three specials are handled here, and only while an output expression compiles
// (params.output set).
ExprResult<TaskOutputOwned> eval_output_special(Special special, const ExpressionParams& params) {
  const TaskOutputOwned* output = params.output;
  const bool reduces = special == Special::output || special == Special::task_output_l1_normalized ||
                       special == Special::task_output_weighted_sum;
  if (!reduces || !output) return Err{ExpressionError::special_unsupported()};
  using Form = TaskOutputOwned::Form;
  if (special == Special::output) return TaskOutputOwned(*output);
  if (special == Special::task_output_l1_normalized) {
    switch (output->form()) {
      case Form::list: return TaskOutputOwned(l1_normalize_decimals(std::get<1>(*output)));
      case Form::lists: {
        std::vector<std::vector<Decimal>> rows;
        rows.reserve(std::get<2>(*output).size());
        for (const auto& row : std::get<2>(*output)) rows.push_back(l1_normalize_decimals(row));
        return TaskOutputOwned(std::move(rows));
      }
      // Normalization passes any other output form through unchanged.
      default: return TaskOutputOwned(*output);
    }
  }
  // The weighted sum reduces a list to one decimal and lists to one decimal per row; any other
  // form is refused.
  switch (output->form()) {
    case Form::list: return TaskOutputOwned(weighted_sum_decimals(std::get<1>(*output)));
    case Form::lists: {
      std::vector<Decimal> sums;
      sums.reserve(std::get<2>(*output).size());
      for (const auto& row : std::get<2>(*output)) sums.push_back(weighted_sum_decimals(row));
      return TaskOutputOwned(std::move(sums));
    }
    default: return Err{ExpressionError::special_unsupported()};
  }
}

// ---- input values ----

namespace {

// Forward declaration, since compile_value and compile_yielded call each other.
ExprResult<InputValue> compile_value(const InputValueExpression& value, const ExpressionParams& params,
                                     std::size_t depth);

// The values an expression inside the tree yields, each compiled in turn one level deeper.
ExprResult<std::vector<InputValue>> compile_yielded(const Expression& expression, const ExpressionParams& params,
                                                    std::size_t depth, bool one) {
  // The yielded values are compiled one level deeper, so this refuses before evaluating anything
  // once that level would reach the budget.
  if (depth + 1 >= serialization::kNestingBudget) return Err{ExpressionError::too_deep()};
  std::vector<InputValueExpression> yielded;
  if (expression.kind == Expression::Kind::jmespath) {
    // A result that plainly reads as a value tree is the compiled value itself: the expression
    // form it would read as holds no expressions.
    const ExpressionTiming timing;
    auto result = detail::search_jmespath(expression.source, params);
    if (!result) return result.take_error();
    // A null result skips the shortcut; jmespath_result_values then yields no values, which fails
    // with one_value_expected when exactly one is wanted.
    if (!result.value().is_null()) {
      // The compiled value's containers start two levels down and stay within the budget.
      if (auto plain = input_value_from_plain_jmespath(result.value(), serialization::kNestingBudget - depth - 2)) {
        std::vector<InputValue> out;
        out.push_back(std::move(*plain));
        return out;
      }
    }
    // Otherwise the result is read as expression values, which may hold further expressions and
    // are compiled below.
    auto values = detail::jmespath_result_values<InputValueExpression>(result.value());
    if (!values) return values.take_error();
    // Object members want exactly one value; array elements take any number.
    if (one && values.value().size() != 1) return Err{ExpressionError::one_value_expected()};
    yielded = std::move(values).value();
  } else if (one) {
    auto value = compile_one<InputValueExpression>(expression, params);
    if (!value) return value.take_error();
    yielded.push_back(std::move(value).value());
  } else {
    auto values = compile_one_or_many<InputValueExpression>(expression, params);
    if (!values) return values.take_error();
    yielded = std::move(values).value().into_values();
  }
  std::vector<InputValue> out;
  out.reserve(yielded.size());
  // Each yielded value is compiled again, so an expression whose result holds expressions keeps
  // descending until the budget stops it.
  for (const InputValueExpression& v : yielded) {
    auto compiled = compile_value(v, params, depth + 1);
    if (!compiled) return compiled.take_error();
    out.push_back(std::move(compiled).value());
  }
  return out;
}

ExprResult<InputValue> compile_value(const InputValueExpression& value, const ExpressionParams& params,
                                     std::size_t depth) {
  using Kind = InputValue::Kind;
  switch (value.kind()) {
    // The variant positions of InputValueExpression and InputValue line up, so scalars are copied
    // across by index.
    case Kind::content_part: return InputValue(std::in_place_index<0>, std::get<0>(value));
    case Kind::string: return InputValue(std::in_place_index<3>, std::get<3>(value));
    case Kind::integer: return InputValue(std::in_place_index<4>, std::get<4>(value));
    case Kind::number: return InputValue(std::in_place_index<5>, std::get<5>(value));
    case Kind::boolean: return InputValue(std::in_place_index<6>, std::get<6>(value));
    case Kind::object: {
      if (depth + 1 >= serialization::kNestingBudget) return Err{ExpressionError::too_deep()};
      const auto& members = std::get<1>(value);
      InputValue::Object object;
      object.reserve(members.size());
      for (const auto& entry : members) {
        if (const Expression* expression = entry.value.expression()) {
          // With one set, success always carries exactly one value, so front() below is present.
          auto one = compile_yielded(*expression, params, depth + 1, true);
          if (!one) return one.take_error();
          object.set(entry.key, std::move(one.value().front()));
        } else {
          auto compiled = compile_value(*entry.value.plain(), params, depth + 1);
          if (!compiled) return compiled.take_error();
          object.set(entry.key, std::move(compiled).value());
        }
      }
      return object_of(std::move(object));
    }
    case Kind::array: {
      if (depth + 1 >= serialization::kNestingBudget) return Err{ExpressionError::too_deep()};
      const auto& elements = std::get<2>(value);
      InputValue::Array array;
      array.reserve(elements.size());
      for (const auto& element : elements) {
        if (const Expression* expression = element.expression()) {
          // An element expression adds every value compile_yielded returns, in order, in the
          // element's place; a result with no values adds nothing.
          auto values = compile_yielded(*expression, params, depth + 1, false);
          if (!values) return values.take_error();
          for (InputValue& v : values.value()) array.push_back(std::move(v));
        } else {
          auto compiled = compile_value(*element.plain(), params, depth + 1);
          if (!compiled) return compiled.take_error();
          array.push_back(std::move(compiled).value());
        }
      }
      return array_of(std::move(array));
    }
  }
  // Reached only for a kind outside the switch's cases.
  return unsupported();
}

}  // namespace

ExprResult<InputValue> compile_input_value(const InputValueExpression& value, const ExpressionParams& params) {
  return compile_value(value, params, 0);
}

ExprResult<InputValue> compile_input_value(const WithExpression<InputValueExpression>& value,
                                           const ExpressionParams& params) {
  // Unlike compile_one on a plain value, a plain tree here is walked and its inner expressions are
  // evaluated. A top-level expression must yield exactly one value.
  if (const InputValueExpression* plain = value.plain()) return compile_value(*plain, params, 0);
  auto one = compile_yielded(*value.expression(), params, 0, true);
  if (!one) return one.take_error();
  return std::move(one.value().front());
}

}  // namespace velmora::functions
