// The output probes and trials over output expressions given as functions of the raw result:
// the sweeps they fabricate, the bias verdicts with their texts, and the judgement of outputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/check/check_output_expression.hpp"
#include "functions/check/output_trials.hpp"
#include "functions/check/tests/check_testing.hpp"

namespace velmora::functions::check {
namespace {

using Texts = std::vector<std::string>;

Texts texts(const std::vector<Decimal>& xs) {
  Texts out;
  for (const Decimal& x : xs) out.push_back(x.to_string());
  return out;
}

// The text must parse. The optional is dereferenced without a check.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// The raw result must hold a flat list of decimals, or std::get throws.
const std::vector<Decimal>& numbers(const TaskOutputOwned& raw) { return std::get<std::vector<Decimal>>(raw); }

// checked() turns an overflowing product into a test failure.
Decimal mul(const Decimal& a, const Decimal& b) { return checked(decimal::checked_mul(a, b)); }

// An output expression as a function of the raw result that counts its evaluations.
struct Expr {
  std::function<TaskOutputOwned(const TaskOutputOwned&)> f;
  int calls = 0;
  OutputEvaluation evaluation() {
    // The lambda captures `this`, so the Expr must stay alive and in place for as long as the
    // evaluation is used.
    return [this](TaskOutputOwned raw) -> Result<TaskOutputOwned, CheckFailure> {
      ++calls;
      return f(raw);
    };
  }
};

using check_testing::text_of;

// Failure texts hold computed numbers in the middle, so the tests check only the fixed prefix and
// suffix. For a pass, both are "pass".
bool has(const std::string& text, const std::string& start, const std::string& end) {
  return text.starts_with(start) && text.ends_with(end);
}

// Whatever value the hot element takes, the remaining 1 − v is split evenly over the other
// elements. With n = 2 at trial 995, that gives 497/498 and 1/498. With n = 600 the hot 0.5 leaves
// 0.5/599 for each other element.
TEST(OutputProbes, Sweeps) {
  EXPECT_EQ(texts(systematic_vector(1, 3)), (Texts{"0", "0.5", "0.5"}));
  EXPECT_EQ(texts(systematic_vector(0, 3)), (Texts{"0", "0", "0"}));
  EXPECT_EQ(texts(systematic_vector(7, 1)), (Texts{"1"}));
  EXPECT_EQ(texts(systematic_vector(7, 0)), Texts{});
  // For n = 2 the hot value reaches 1 at trial 997 (q = 498), for each element in turn.
  const double c = 497.0 / 498.0;  // trial 995: element 0 hot, q = 497
  // The two expected values go through the same double-to-decimal conversion that
  // systematic_vector is expected to use, so rounding matches.
  EXPECT_EQ(systematic_vector(995, 2), (std::vector<Decimal>{decimal_or(c, Decimal()), decimal_or(1.0 - c, Decimal())}));
  EXPECT_EQ(texts(systematic_vector(997, 2)), (Texts{"1", "0"}));
  EXPECT_EQ(texts(systematic_vector(998, 2)), (Texts{"0", "1"}));
  // Longer than 499: the hot value stays 0.5.
  const auto long_vector = systematic_vector(3, 600);
  // Past 499 elements the hot value stays at 0.5 instead of ramping.
  EXPECT_EQ(long_vector[2].to_string(), "0.5");
  EXPECT_EQ(long_vector[0], decimal_or(0.5 / 599, Decimal()));

  EXPECT_EQ(texts(mapped_ramp(0, 3)), (Texts{"0", "0", "0"}));
  EXPECT_EQ(texts(mapped_ramp(999, 1)), (Texts{"1"}));
  EXPECT_EQ(texts(mapped_ramp(1, 2)), (Texts{"0", "0.0005"}));
  EXPECT_EQ(texts(mapped_ramp(997, 2)), (Texts{"1", "0.0005"}));
  // In number form, trial 999 (the last of 1000) gives exactly one.
  EXPECT_EQ(probe_raw_output({RawForm::Kind::number, 0}, 999), TaskOutputOwned(Decimal::one()));
}

// The checks build each trial's raw result in place and keep converted steps between calls; every
// trial must still see the list `probe_raw_output` gives, in every form, on a first and a later call.
TEST(OutputProbes, ChecksSeeEachTrialsList) {
  const RawForm forms[] = {{RawForm::Kind::number, 0}, {RawForm::Kind::vector, 0}, {RawForm::Kind::vector, 1},
                           {RawForm::Kind::vector, 2}, {RawForm::Kind::vector, 3}, {RawForm::Kind::vector, 7},
                           {RawForm::Kind::vector, 400}, {RawForm::Kind::vector, 600}, {RawForm::Kind::mapped, 1},
                           {RawForm::Kind::mapped, 2}, {RawForm::Kind::mapped, 5}, {RawForm::Kind::mapped, 999}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const RawForm& form : forms) {
      std::uint64_t trial = 0;
      int wrong = 0;
      const std::uint64_t length = form.kind == RawForm::Kind::number ? 1 : form.n;
      const OutputEvaluation seen = [&](const TaskOutputOwned& raw) -> Result<TaskOutputOwned, CheckFailure> {
        if (!(raw == probe_raw_output(form, trial))) ++wrong;
        ++trial;
        // Returning a vector of the expected length keeps the probe running. Another shape would
        // end it early and hide any later trial.
        return TaskOutputOwned(std::vector<Decimal>(length));
      };
      (void)check_vector_output_expression(0, form, length, seen);
      // Every one of kOutputProbeTrials trials must reach the evaluation, for every form.
      EXPECT_EQ(trial, kOutputProbeTrials) << static_cast<int>(form.kind) << " " << form.n;
      EXPECT_EQ(wrong, 0) << static_cast<int>(form.kind) << " " << form.n;
    }
  }
}

TEST(ScalarOutputProbe, BiasVerdicts) {
  const std::string biased = "output expression is biased — when given raw outputs ranging from 0.0 to 1.0, the ";
  const std::string range = ". The output expression should map the full range of raw task outputs to the full [0, 1] range.";
  const struct {
    const char* name;
    std::function<TaskOutputOwned(const TaskOutputOwned&)> f;
    std::string start, end;
  } cases[] = {
      {"identity", [](const TaskOutputOwned& raw) { return raw; }, "pass", "pass"},
      {"half", [](const TaskOutputOwned& raw) { return TaskOutputOwned(mul(std::get<Decimal>(raw), dec("0.5"))); },
       "OD03: Task [3]: " + biased + "maximum compiled output was 0.5 (expected near 1.0)" + range, ""},
      {"half plus 0.5",
       [](const TaskOutputOwned& raw) {
         return TaskOutputOwned(checked(decimal::checked_add(mul(std::get<Decimal>(raw), dec("0.5")), dec("0.5"))));
       },
       "OD02: Task [3]: " + biased + "minimum compiled output was 0.5 (expected near 0.0)" + range, ""},
      {"square",
       [](const TaskOutputOwned& raw) { return TaskOutputOwned(mul(std::get<Decimal>(raw), std::get<Decimal>(raw))); },
       "OD04: Task [3]: output expression is non-uniform — the average compiled output was 0.333",
       " (expected near 0.5). The output expression should produce roughly uniform results across the [0, 1] range "
       "when given uniformly distributed raw outputs."},
  };
  for (const auto& c : cases) {
    Expr e{c.f};
    const std::string result = text_of(check_scalar_output_expression(3, {RawForm::Kind::number, 0}, e.evaluation()));
    EXPECT_TRUE(has(result, c.start, c.end)) << c.name << ": " << result;
    // The scalar probe runs all 1000 trials before judging, including in the cases that fail.
    EXPECT_EQ(e.calls, 1000) << c.name;
  }

  // Over a single vector of votes: the weighted sum of the votes reaches 0 and 1.
  Expr weighted{[](const TaskOutputOwned& raw) { return TaskOutputOwned(numbers(raw)[1]); }};
  EXPECT_EQ(text_of(check_scalar_output_expression(0, {RawForm::Kind::vector, 2}, weighted.evaluation())), "pass");

  Expr list{[](const TaskOutputOwned& raw) { return TaskOutputOwned(std::vector<Decimal>{dec("1")}); }};
  EXPECT_EQ(text_of(check_scalar_output_expression(0, {RawForm::Kind::number, 0}, list.evaluation())), "pass");
  // A list from a number-form probe ends the probe after one call, and the result passes.
  EXPECT_EQ(list.calls, 1) << "another shape ends the probe at once";

  int calls = 0;
  const OutputEvaluation failing = [&](TaskOutputOwned) -> Result<TaskOutputOwned, CheckFailure> {
    // The fifth call fails. Trials count from 0, so the text reports trial 4.
    if (++calls == 5) return Err{CheckFailure("boom")};
    return TaskOutputOwned(Decimal());
  };
  EXPECT_EQ(text_of(check_scalar_output_expression(2, {RawForm::Kind::number, 0}, failing)),
            "OD01: Task [2]: output expression evaluation failed during distribution check (trial 4): boom");
}

TEST(VectorOutputProbe, BiasVerdicts) {
  const auto squares = [](const TaskOutputOwned& raw) {
    std::vector<Decimal> out;
    for (const Decimal& x : numbers(raw)) out.push_back(mul(x, x));
    return TaskOutputOwned(out);
  };
  const auto identity = [](const TaskOutputOwned& raw) { return raw; };
  const std::string od08_end = "). Each element should average around 1/{} when given uniformly distributed raw outputs.";
  // The expected mean 1/L is formatted to four places: 0.2500 for L = 4 and 0.1666 for L = 6. The
  // {} in the template is replaced with L.
  const auto end_for = [&](const char* expected, int l) {
    std::string end = " (expected near " + std::string(expected) + od08_end;
    end.replace(end.find("{}"), 2, std::to_string(l));
    return end;
  };
  const std::string od08 = "OD08: Task [1], element [0]: output expression is non-uniform — the average compiled value for this element was ";
  const struct {
    std::function<TaskOutputOwned(const TaskOutputOwned&)> f;
    std::uint64_t length;
    std::string start, end;
  } cases[] = {
      {identity, 2, "pass", "pass"},
      {identity, 4, "pass", "pass"},
      {squares, 4, od08, end_for("0.2500", 4)},
      {squares, 6, od08, end_for("0.1666", 6)},
      // Element 0 never leaves 1: its minimum is reported.
      {[](const TaskOutputOwned&) { return TaskOutputOwned(std::vector<Decimal>{dec("1"), dec("0")}); }, 2,
       "OD06: Task [1], element [0]: output expression is biased — when given systematic raw outputs, the minimum "
       "compiled value for this element was 1 (expected near 0.0).",
       "should be able to reach values near 0."},
      {[](const TaskOutputOwned& raw) {
         auto xs = numbers(raw);
         xs[0] = mul(xs[0], dec("0.5"));
         return TaskOutputOwned(xs);
       },
       2, "OD07: Task [1], element [0]: output expression is biased — when given systematic raw outputs, the maximum "
          "compiled value for this element was 0.5 (expected near 1.0).", "should be able to reach values near 1."},
      // A length other than L ends the probe as passing.
      {identity, 3, "pass", "pass"},
  };
  for (const auto& c : cases) {
    Expr e{c.f};
    // The length-3 case passes a form with n = 2 but expects length 3. The mismatch ends the probe
    // as passing.
    const std::string result =
        text_of(check_vector_output_expression(1, {RawForm::Kind::vector, c.length == 3 ? 2 : c.length}, c.length,
                                               e.evaluation()));
    EXPECT_TRUE(has(result, c.start, c.end)) << c.length << ": " << result;
  }

  // A mapped task's expression that divides by the sum fails at trial 0 with OD09; a failure
  // later is OD05.
  const auto divide_by_sum = [](int fail_from) {
    // The counter is captured by value and mutable, so each evaluation built by divide_by_sum
    // counts its own calls from 0.
    return [fail_from, trial = 0](TaskOutputOwned raw) mutable -> Result<TaskOutputOwned, CheckFailure> {
      if (trial++ >= fail_from) return Err{CheckFailure("division by zero")};
      return raw;
    };
  };
  // OD09 is reported only for the mapped form failing at trial 0, the all-zero case. The same
  // failure in vector form, or any later failure, is OD05 with its trial number.
  EXPECT_TRUE(text_of(check_vector_output_expression(0, {RawForm::Kind::mapped, 3}, 3, divide_by_sum(0)))
                  .starts_with("OD09: Task [0]: output expression fails when all mapped scalar outputs are zero "
                               "(division by zero). The expression must handle the case where sum(output) == 0, e.g. "
                               "use `x / sum(output) if sum(output) > 0 else 1.0 / len(output)`."));
  EXPECT_EQ(text_of(check_vector_output_expression(0, {RawForm::Kind::mapped, 3}, 3, divide_by_sum(1))),
            "OD05: Task [0]: output expression evaluation failed during distribution check (trial 1): division by zero");
  EXPECT_EQ(text_of(check_vector_output_expression(0, {RawForm::Kind::vector, 2}, 2, divide_by_sum(0))),
            "OD05: Task [0]: output expression evaluation failed during distribution check (trial 0): division by zero");

  // L = 0 with empty outputs: nothing to judge, no division by zero.
  Expr empty{[](const TaskOutputOwned&) { return TaskOutputOwned(std::vector<Decimal>{}); }};
  // With L = 0 and empty outputs, all 1000 trials run and the verdict is pass.
  EXPECT_EQ(text_of(check_vector_output_expression(0, {RawForm::Kind::vector, 0}, 0, empty.evaluation())), "pass");
  EXPECT_EQ(empty.calls, 1000);
}

TEST(OutputTrials, Judgement) {
  using Lists = std::vector<std::vector<Decimal>>;
  // The label is passed through verbatim, its literal "{}" included, and appears after the code in
  // every text.
  const std::string l = "Input {}, task [0]";
  const struct {
    TaskOutputOwned output;
    std::optional<std::uint64_t> length;
    const char* expected;
  } cases[] = {
      {TaskOutputOwned(dec("1.01")), {}, "pass"},
      {TaskOutputOwned(dec("-0.01")), {}, "pass"},
      {TaskOutputOwned(dec("1.011")), {}, "CV12: Input {}, task [0]: output expression produced scalar 1.011 which is outside the valid range [-0.01, 1.01]"},
      {TaskOutputOwned(dec("-0.02")), {}, "CV12: Input {}, task [0]: output expression produced scalar -0.02 which is outside the valid range [-0.01, 1.01]"},
      {TaskOutputOwned(std::vector<Decimal>{dec("1")}), {}, "CV13: Input {}, task [0]: output expression produced a vector of length 1 but parent is a scalar function (expected a scalar value)"},
      {TaskOutputOwned(dec("0.5")), 2, "CV16: Input {}, task [0]: output expression produced scalar 0.5 but parent is a vector function (expected a vector)"},
      {TaskOutputOwned(std::vector<Decimal>{dec("1")}), 2, "CV14: Input {}, task [0]: output expression produced a vector of length 1 but parent function's output_length is 2"},
      {TaskOutputOwned(std::vector<Decimal>{dec("0.5"), dec("0.49")}), 2, "pass"},
      {TaskOutputOwned(std::vector<Decimal>{dec("0.5"), dec("0.51")}), 2, "pass"},
      {TaskOutputOwned(std::vector<Decimal>{dec("0.5"), dec("0.52")}), 2, "CV15: Input {}, task [0]: output expression produced a vector summing to 1.02 which is outside the valid range [0.99, 1.01]"},
      // Sums of 28 places at the bounds, negative parts, and magnitudes too wide to add exactly.
      {TaskOutputOwned(std::vector<Decimal>{dec("0.5"), dec("0.4900000000000000000000000001")}), 2, "pass"},
      {TaskOutputOwned(std::vector<Decimal>{dec("0.5"), dec("0.4899999999999999999999999999")}), 2, "CV15: Input {}, task [0]: output expression produced a vector summing to 0.9899999999999999999999999999 which is outside the valid range [0.99, 1.01]"},
      {TaskOutputOwned(std::vector<Decimal>{dec("0.5"), dec("0.5100000000000000000000000001")}), 2, "CV15: Input {}, task [0]: output expression produced a vector summing to 1.0100000000000000000000000001 which is outside the valid range [0.99, 1.01]"},
      {TaskOutputOwned(std::vector<Decimal>{dec("1.5"), dec("-0.5")}), 2, "pass"},
      {TaskOutputOwned(std::vector<Decimal>{dec("0.5"), dec("0.5"), dec("-0.02")}), 3, "CV15: Input {}, task [0]: output expression produced a vector summing to 0.98 which is outside the valid range [0.99, 1.01]"},
      {TaskOutputOwned(std::vector<Decimal>{dec("7.9228162514264337593543950335"), dec("-6.9228162514264337593543950335")}), 2, "pass"},
      {TaskOutputOwned(std::vector<Decimal>{dec("7.9228162514264337593543950335"), dec("7.9228162514264337593543950335")}), 2, "CV15: Input {}, task [0]: output expression produced a vector summing to 15.845632502852867518708790067 which is outside the valid range [0.99, 1.01]"},
      {TaskOutputOwned(Lists{{}, {}}), 2, "CV17: Input {}, task [0]: output expression produced Vectors(2 sub-vectors) which is not valid as a final function output"},
      {TaskOutputOwned(Lists{{dec("1")}}), {}, "CV17: Input {}, task [0]: output expression produced Vectors(1 sub-vectors) which is not valid as a final function output"},
      {TaskOutputOwned(serialization::TaskOutputError{json::Value(std::string("bad"))}), {}, "CV17: Input {}, task [0]: output expression produced an error: \"bad\""},
  };
  // judge_output takes the label, the output and the expected length. A length of {} means a
  // scalar function.
  for (const auto& c : cases) EXPECT_EQ(text_of(judge_output(l, c.output, c.length)), c.expected);
}

TEST(OutputTrials, HundredDistinctValidOutputs) {
  Expr identity{[](const TaskOutputOwned& raw) { return raw; }};
  // Scalar trials call the expression 100 times, and the identity gives 100 distinct valid
  // outputs.
  EXPECT_EQ(text_of(run_output_trials("L", {OutputShape::Kind::scalar, 0, {}}, {}, identity.evaluation())), "pass");
  EXPECT_EQ(identity.calls, 100);
  Expr votes{[](const TaskOutputOwned& raw) { return raw; }};
  EXPECT_EQ(text_of(run_output_trials("L", {OutputShape::Kind::vector, 3, {}}, 3, votes.evaluation())), "pass");

  Expr fixed{[](const TaskOutputOwned&) { return TaskOutputOwned(dec("0.5")); }};
  // A fixed value repeats on the second trial, so the duplicate is found across 2 trials.
  EXPECT_EQ(text_of(run_output_trials("L", {OutputShape::Kind::scalar, 0, {}}, {}, fixed.evaluation())),
            "CV11: L: output expression produced duplicate results across 2 randomized trials — the expression must "
            "derive its output from the raw task result, not return a fixed value");
  // Equal texts: numbers that read back as the same double, also past the first; a list that
  // differs only after its first number is no duplicate.
  int call = 0;
  // The second list differs from the first only in the 28th place of its second number. Both read
  // back as the same doubles, so they count as duplicates.
  Expr near{[&call](const TaskOutputOwned&) {
    return TaskOutputOwned(
        std::vector<Decimal>{dec("0.5"), call++ == 0 ? dec("0.5") : dec("0.5000000000000000000000000001")});
  }};
  EXPECT_EQ(text_of(run_output_trials("L", {OutputShape::Kind::vector, 2, {}}, 2, near.evaluation())),
            "CV11: L: output expression produced duplicate results across 2 randomized trials — the expression must "
            "derive its output from the raw task result, not return a fixed value");
  int step = 0;
  Expr later{[&step](const TaskOutputOwned&) {
    // The second number changes on every call, so no two trials give the same text and all 100
    // trials run.
    return TaskOutputOwned(std::vector<Decimal>{dec("0.5"), checked(decimal::checked_add(
                                                                  dec("0.49"), *Decimal::from_parts(false, step++, 4)))});
  }};
  EXPECT_EQ(text_of(run_output_trials("L", {OutputShape::Kind::vector, 2, {}}, 2, later.evaluation())), "pass");
  EXPECT_EQ(later.calls, 100);

  const OutputEvaluation failing = [](TaskOutputOwned) -> Result<TaskOutputOwned, CheckFailure> {
    return Err{CheckFailure("no")};
  };
  // A failure on the very first evaluation is CV10 with trial 0.
  EXPECT_EQ(text_of(run_output_trials("L", {OutputShape::Kind::scalar, 0, {}}, {}, failing)),
            "CV10: L: output expression evaluation failed (trial 0): no");

  // The fabricated shapes.
  const auto scalars = fabricate_raw_output({OutputShape::Kind::scalars, 4, {}});
  ASSERT_EQ(numbers(scalars).size(), 4U);
  for (const Decimal& x : numbers(scalars)) EXPECT_TRUE(x >= dec("0.01") && x < dec("0.99")) << x.to_string();
  // Vector rows follow the given lengths, 2, 0 and 3. A non-empty row sums to within [0.99, 1.01].
  const auto vectors = fabricate_raw_output({OutputShape::Kind::vectors, 0, {2, 0, 3}});
  const auto& rows = std::get<std::vector<std::vector<Decimal>>>(vectors);
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].size(), 2U);
  EXPECT_TRUE(rows[1].empty());
  Decimal sum;
  for (const Decimal& x : rows[2]) sum = checked(decimal::checked_add(sum, x));
  EXPECT_TRUE(sum >= dec("0.99") && sum <= dec("1.01")) << sum.to_string();
  // One normalized decimal is exactly 1, and zero of them give an empty list.
  EXPECT_EQ(texts(random_normalized_decimals(1)), (Texts{"1"}));
  EXPECT_TRUE(random_normalized_decimals(0).empty());
}

}  // namespace
}  // namespace velmora::functions::check
