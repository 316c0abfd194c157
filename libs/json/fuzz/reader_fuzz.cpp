// Feeds arbitrary bytes to the JSON reader and checks what must hold for every input:
// - no crash, leak or out-of-bounds access (ASan);
// - views marked as input lie inside the input;
// - an error position lies inside the text;
// - a text that reads, written back compactly, reads again as an equal value and
//   writes the same text;
// - a part moved out of a read value stays as it was once the rest is gone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/json/reader.hpp"
#include "velmora/json/value.hpp"

namespace {

using velmora::json::Status;
using velmora::json::Storage;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "json fuzz: %s\n", what);
  std::abort();
}

class Checker final : public velmora::json::Handler {
 public:
  explicit Checker(std::string_view input) : input_(input) {}
  Status null() override { return {}; }
  Status boolean(bool) override { return {}; }
  Status u64(std::uint64_t) override { return {}; }
  Status i64(std::int64_t v) override {
    if (v >= 0) fail("i64 must be negative");
    return {};
  }
  Status f64(double) override { return {}; }
  Status string(std::string_view v, Storage s) override { return text(v, s); }
  Status begin_array() override { return open(); }
  Status end_array(std::size_t) override { return close(); }
  Status begin_object() override { return open(); }
  Status key(std::string_view k, Storage s) override { return text(k, s); }
  Status end_object(std::size_t) override { return close(); }

 private:
  Status text(std::string_view v, Storage s) {
    if (s == Storage::input &&
        (v.data() < input_.data() || v.data() + v.size() > input_.data() + input_.size()))
      fail("input view outside the input");
    return {};
  }
  Status open() {
    if (++depth_ > 127) fail("nesting budget exceeded");
    return {};
  }
  Status close() {
    --depth_;
    return {};
  }
  std::string_view input_;
  int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Checker checker(text);
  const auto err = velmora::json::parse(text, checker);
  if (err) {
    if (!err->has_position() || err->column > size) fail("error position outside the text");
  }

  velmora::json::Value value;
  const auto value_err = velmora::json::parse_value(text, value);
  if (static_cast<bool>(err) != static_cast<bool>(value_err)) fail("reader and value disagree");
  if (value_err) {
    if (value_err->text() != err->text()) fail("reader and value report different errors");
    return 0;
  }
  const std::string written = velmora::json::write(value);
  velmora::json::Value again;
  if (velmora::json::parse_value(written, again)) fail("written text does not read");
  if (!(again == value)) fail("written text reads as another value");
  if (velmora::json::write(again) != written) fail("writing is not stable");
  // The first part of a container, moved out, outlives the rest of its document.
  velmora::json::Value part;
  if (value.is_array() && !value.as_array().empty()) {
    part = std::move(value.as_array().front());
  } else if (value.is_object() && !value.as_object().empty()) {
    part = std::move(value.as_object().value_at(0));
  } else {
    return 0;
  }
  const std::string part_written = velmora::json::write(part);
  value = velmora::json::Value();
  if (velmora::json::write(part) != part_written) fail("a part moved out changed with its document");
  return 0;
}
