// Time spent running expressions on this thread, for benchmarks that split a check's cost into
// parsing, evaluation and the rest. Off unless a clock is set; then the outermost expression
// run on the thread (nested ones count within it) adds its duration and one run.
#pragma once

#include <chrono>
#include <cstdint>

namespace velmora::functions {

struct ExpressionClock {
  std::uint64_t nanoseconds = 0;
  std::uint64_t runs = 0;
};

namespace detail {
inline thread_local ExpressionClock* t_expression_clock = nullptr;
inline thread_local unsigned t_expression_depth = 0;
}  // namespace detail

// Sets (or, with null, clears) the clock of the calling thread.
inline void set_expression_clock(ExpressionClock* clock) { detail::t_expression_clock = clock; }

class ExpressionTiming {
 public:
  ExpressionTiming() {
    if (detail::t_expression_clock && detail::t_expression_depth++ == 0) start_ = std::chrono::steady_clock::now();
  }
  ~ExpressionTiming() {
    if (!detail::t_expression_clock || --detail::t_expression_depth != 0) return;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    detail::t_expression_clock->nanoseconds +=
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    ++detail::t_expression_clock->runs;
  }
  ExpressionTiming(const ExpressionTiming&) = delete;
  ExpressionTiming& operator=(const ExpressionTiming&) = delete;

 private:
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace velmora::functions
