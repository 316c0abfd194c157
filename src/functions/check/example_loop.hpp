// The loop every check runs over example inputs, and how it answers Ctrl-C.
//
// A check may draw up to 2^20 example inputs (`example_draws`), so each input counts its work
// on the call's work meter (python/work.hpp), which asks the interpreter for pending signals
// every few thousand units; the exception a signal handler raises (KeyboardInterrupt by
// default) ends the check as an interrupt (check_result.hpp), which reaches the caller
// unchanged. The signal check can run Python code, so it is asked only between inputs, where
// the check holds no borrowed Python object and no UTF-8 view of one: the checks work on
// records read and copied before they start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/work.hpp"
#include "functions/check/check_result.hpp"
#include "functions/check/example_inputs/example_inputs.hpp"

namespace velmora::functions::check {

// What checking one example input weighs beyond its values when it compiles expressions, so a
// check over cheap inputs asks at least every 64 inputs.
inline constexpr std::uint64_t kExampleCheckUnits = 64;

// Draws `inputs.draws()` inputs and runs `step(input)` on each, in the order drawn, until one
// fails, the stream yields none, or a signal handler raises. An input weighs its values plus
// `units` of work. A check with no input to look at fails with its code `no_input_code`: at
// once when the schema's example inputs pass a bound of the stream, naming the bound, and when
// the first draw gives none.
template <class Step>
CheckResult draw_example_inputs(ExampleInputs& inputs, std::string_view no_input_code, std::uint64_t units,
                                Step&& step) {
  if (const std::optional<std::string>& bound = inputs.over_bound()) return std::string(no_input_code) + ": " + *bound;
  std::uint64_t drawn = 0;
  while (drawn < inputs.draws()) {
    std::optional<InputValue> input = inputs.next();
    if (!input) break;
    ++drawn;
    if (CheckResult failure = step(*input)) return failure;
    if (python::work_interrupted(static_cast<std::size_t>(units + inputs.last_input_values()))) {
      return CheckFailure::interrupted(python::PendingError::fetch());
    }
  }
  if (drawn == 0) return std::string(no_input_code) + ": Failed to generate any example inputs from input_schema";
  return std::nullopt;
}

}  // namespace velmora::functions::check
