/*
 * Evaluates JMESPath expressions for the expression functions. A process-wide cache holds the
 * compiled expressions. search_jmespath takes the compiled expression from that cache, or compiles
 * and caches it, and then searches the parameter object built from ExpressionParams. The search
 * runs under a signal check, so an interrupt surfaces as the pending interruption rather than as a
 * JMESPath error. buffer_jmespath_result then turns a search result into a BufferedValue by
 * streaming it as JSON events.
 */
#include "functions/expression/runtime.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <velmora/jmespath/engine.hpp>
#include <velmora/jmespath/json.hpp>
#include <velmora/jmespath/shared_runtime.hpp>

#include "python/python.hpp"
#include "python/work.hpp"
#include "functions/input_value.hpp"

namespace velmora::functions {

namespace {

ProgramCache<jmespath::Expression>& jmespath_cache() {
  // Constructed on first use and never destroyed: programs may be in use at exit.
  static auto* cache = new ProgramCache<jmespath::Expression>(kJmespathCacheEntries, kJmespathCacheBytes);
  return *cache;
}

}  // namespace

// With plain_ set, the input and its variable both come from plain_; otherwise input_ is
// dereferenced, so one of the two must be present.
const InputValue& ExpressionParams::input() const { return plain_ ? plain_->value() : *input_; }

const jmespath::Value& ExpressionParams::input_variable() const {
  if (plain_) return plain_->variable();
  // The variable is converted from input_ on the first call and kept in input_variable_, so later
  // calls on the same params reuse it.
  if (!input_variable_) input_variable_ = input_->to_jmespath_variable();
  return *input_variable_;
}

jmespath::Value parameter_object(const ExpressionParams& params) {
  jmespath::Value output =
      params.output ? serialization::to_jmespath_value(*params.output) : jmespath::Value::null();
  return jmespath::parameter_object(params.input_variable(), std::move(output), params.map);
}

ProgramCacheStats jmespath_cache_stats() { return jmespath_cache().stats(); }
void reset_jmespath_cache() { jmespath_cache().reset(); }

namespace detail {

ExprResult<jmespath::Value> search_jmespath(const std::string& source, const ExpressionParams& params) {
  // The runtime exists before the source is parsed; a poisoned runtime is an internal fault.
  const jmespath::Runtime& runtime = jmespath::shared_runtime();
  // A source that fails to compile is not cached, so every call with it compiles again and adds
  // one to the parse count.
  auto compiled = jmespath_cache().get<jmespath::Error>(
      source,
      [&](std::string_view text) -> Result<jmespath::Expression, jmespath::Error> {
        auto parsed = runtime.compile(text);
        if (!parsed) return Err{parsed.error()};
        return std::move(parsed).value();
      },
      [](const jmespath::Expression& e) { return e.memory_size(); });
  // Compile errors reach the caller only as their rendered text inside an ExpressionError.
  if (!compiled) return Err{ExpressionError::jmespath(compiled.error().to_string())};

  // The interpreter's signal check between steps, as for Starlark.
  SignalCheck signals;
  jmespath::SearchOptions options;
  options.interrupt = signals.hook();
  auto found = compiled.value()->search(parameter_object(params), options);
  if (!found) {
    // Only the Interrupted kind is taken as a signal; the error is then the one the signal check
    // recorded, not the search's own message.
    if (found.error().kind() == jmespath::ErrorKind::Interrupted) {
      return Err{std::move(signals).interrupted()};
    }
    return Err{ExpressionError::jmespath(found.error().to_string())};
  }
  return std::move(found).value();
}

ExprResult<BufferedValue> buffer_jmespath_result(const jmespath::Value& result) {
  auto buffered = BufferedValue::from_json_events(
      [&](json::Handler& handler) { return jmespath::write_json(result, handler); });
  if (!buffered) return Err{ExpressionError::json(std::move(buffered.error().message))};
  return std::move(buffered).value();
}

}  // namespace detail

}  // namespace velmora::functions
