#include "velmora/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using velmora::json::Status;
using velmora::json::Storage;

// Records the events as one compact line of text, to compare against expectations.
class Recorder : public velmora::json::Handler {
 public:
  std::string out;
  Status null() override { return add("null"); }
  Status boolean(bool v) override { return add(v ? "true" : "false"); }
  Status u64(std::uint64_t v) override { return add("u" + std::to_string(v)); }
  Status i64(std::int64_t v) override { return add("i" + std::to_string(v)); }
  Status f64(double v) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "f%.17g", v);
    return add(buf);
  }
  Status string(std::string_view v, Storage s) override {
    return add((s == Storage::input ? "s'" : "e'") + std::string(v) + "'");
  }
  Status begin_array() override { return add("["); }
  Status end_array(std::size_t n) override { return add("]" + std::to_string(n)); }
  Status begin_object() override { return add("{"); }
  Status key(std::string_view k, Storage s) override {
    return add((s == Storage::input ? "k'" : "K'") + std::string(k) + "'");
  }
  Status end_object(std::size_t n) override { return add("}" + std::to_string(n)); }

 private:
  Status add(const std::string& s) {
    if (!out.empty()) out += ' ';
    out += s;
    return {};
  }
};

TEST(JsonReader, ReportsEvents) {
  Recorder r;
  auto err = velmora::json::parse(R"({"a":[1,-2,0.5,"x\n"],"b":null})", r);
  ASSERT_FALSE(err) << err->text();
  EXPECT_EQ(r.out, "{ k'a' [ u1 i-2 f0.5 e'x\n' ]4 k'b' null }2");
}

}  // namespace
