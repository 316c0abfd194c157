// The generated arithmetic tests of the 96-bit decimal whose semantics this type follows: rows of
// D1,D2,Result,Error where Result keeps its scale ("2.50") and an Error of "overflow" means no
// result. Every row must match, scale included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/decimal/decimal.hpp"
#include "velmora/testing/conformance.hpp"

namespace velmora::decimal {
namespace {

// One CSV file of rows, the checked operation its rows are run through, and the fault expected
// whenever that operation reports no result.
struct CsvCase {
  const char* file;
  Checked (*op)(const Decimal&, const Decimal&) noexcept;
  Fault overflow;
};

std::ostream& operator<<(std::ostream& os, const CsvCase& c) { return os << c.file; }

// Empty fields are kept: "1,2,," splits into "1", "2", "", "", so a row with no Error text still
// has four fields.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return fields;
}

class GeneratedCsv : public testing::TestWithParam<CsvCase> {};

TEST_P(GeneratedCsv, EveryRowMatchesWithItsScale) {
  VELMORA_SKIP_WITHOUT_CONFORMANCE(velmora::conformance::path("rust_decimal"));
  const auto path = velmora::conformance::path("rust_decimal/generated_csv_subset") / GetParam().file;
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;

  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // rfind at position 0 tests only that the header starts with these four column names.
  ASSERT_EQ(line.rfind("D1,D2,Result,Error", 0), 0u) << line;

  int rows = 0, failures = 0;
  while (std::getline(in, line)) {
    // Strips a carriage return so files with CRLF line ends compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    ++rows;
    const auto fields = split(line);
    ASSERT_EQ(fields.size(), 4u) << line;
    const auto a = Decimal::parse(fields[0]);
    const auto b = Decimal::parse(fields[1]);
    ASSERT_TRUE(a && b) << "unreadable operands: " << line;

    const Checked result = GetParam().op(*a, *b);
    std::string got = result.ok() ? result.value().to_string() : "overflow";
    // A non-empty Error field replaces Result as the expected text, so an overflow row expects
    // "overflow".
    const std::string want(fields[3].empty() ? fields[2] : fields[3]);
    // The failure text is the same word for every operation, so the specific fault is checked
    // here.
    if (!result.ok()) {
      EXPECT_EQ(result.fault(), GetParam().overflow) << line;
    }
    if (got != want) {
      ++failures;
      ADD_FAILURE_AT(path.c_str(), rows + 1) << line << "\n  got " << got;
      // Stops after 20 mismatches so a broken operation reports its first rows, not thousands.
      if (failures >= 20) break;
    }
  }
  // A truncated or padded file fails even if every row it has matches.
  EXPECT_EQ(rows, 10000);
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GeneratedCsv,
    testing::Values(CsvCase{"Add_111_111.csv", checked_add, Fault::addition_overflow},
                    CsvCase{"Sub_111_111.csv", checked_sub, Fault::subtraction_overflow},
                    CsvCase{"Mul_111_111.csv", checked_mul, Fault::multiplication_overflow},
                    CsvCase{"Div_011_101.csv", checked_div, Fault::division_overflow},
                    CsvCase{"Rem_111_111.csv", checked_rem, Fault::division_by_zero}),
    [](const testing::TestParamInfo<CsvCase>& info) {
      // The test name is the file name up to its first underscore: "Add_111_111.csv" gives "Add".
      const std::string_view file = info.param.file;
      return std::string(file.substr(0, file.find('_')));
    });

}  // namespace
}  // namespace velmora::decimal
