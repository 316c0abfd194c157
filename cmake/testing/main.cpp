// The main of every GoogleTest program of the project. Beside the usual run it
// - exits with status 77 when every test it ran was skipped, which CTest reports as a skipped
//   entry rather than a passed one;
// - when VELMORA_TEST_SKIPS names a file, appends one line per skipped test to it:
//   "<program>:<suite>\t<test>\t<reason>", which scripts/test prints in its summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int kAllSkipped = 77;

// One line of plain text: line breaks become spaces, other control bytes are escaped.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r' || c == '\t') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class SkipRecorder : public testing::EmptyTestEventListener {
 public:
  SkipRecorder(std::string program, std::string path) : program_(std::move(program)), path_(std::move(path)) {}

  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult& result = *info.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) reason = one_line(part.message());
    }
    if (reason.empty()) reason = "no reason given";
    const std::string line =
        program_ + ":" + info.test_suite_name() + "\t" + info.name() + "\t" + reason + "\n";
    // One append per line: programs running side by side do not interleave their lines.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
  }

 private:
  std::string program_;
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (const char* path = std::getenv("VELMORA_TEST_SKIPS"); path != nullptr && *path != '\0') {
    std::string program = argc > 0 ? argv[0] : "tests";
    program = program.substr(program.find_last_of('/') + 1);
    testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(program, path));
  }
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (status == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count()) {
    return kAllSkipped;
  }
  return status;
}
