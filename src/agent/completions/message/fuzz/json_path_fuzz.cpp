// Feeds arbitrary bytes, read as JSON text, to every union reader of the JSON road (messages,
// content, tool calls and their expression forms, task outputs) and checks what must hold for
// every input:
// - no crash, leak or out-of-bounds access (ASan, UBSan);
// - every failure is an error with a text;
// - reading by taking accepts whatever reading by reference accepts, with an equal value;
// - a message that reads, written as canonical JSON, reads again as an equal message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "agent/completions/message/codec.hpp"
#include "agent/completions/message/expression.hpp"
#include "serialization/task_output.hpp"

namespace {

namespace msg = velmora::agent::completions::message;
namespace sj = velmora::serialization;
using sj::BufferedValue;
using sj::Codec;
using sj::JsonCarrier;

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "json path fuzz: %s on %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

template <class T>
void check(const BufferedValue& value, std::string_view input) {
  auto by_ref = Codec<T>::template read<JsonCarrier>(value);
  if (!by_ref && by_ref.error().text().empty()) fail("an error without a text", input);
  BufferedValue copy = value.deep_copy();
  auto taken = sj::read_with<Codec<T>, JsonCarrier, true>(copy);
  if (!taken && taken.error().text().empty()) fail("an error without a text", input);
  if (!by_ref) return;
  if (!taken) fail("taking refuses what reading by reference accepts", input);
  if constexpr (requires { by_ref.value() == taken.value(); }) {
    if (!(by_ref.value() == taken.value())) fail("taking reads another value", input);
  }
  if constexpr (std::is_same_v<T, msg::Message>) {
    std::string json;
    msg::write_json(json, by_ref.value());
    auto again = BufferedValue::from_json_text(json);
    if (!again) fail("canonical JSON of a message does not parse", input);
    auto reread = Codec<msg::Message>::read<JsonCarrier>(again.value());
    if (!reread || !(reread.value() == by_ref.value())) fail("a message does not read back", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto value = BufferedValue::from_json_text(input);
  if (!value) return 0;
  check<msg::Message>(value.value(), input);
  check<msg::MessageExpression>(value.value(), input);
  check<msg::RichContent>(value.value(), input);
  check<msg::RichContentExpression>(value.value(), input);
  check<msg::RichContentPart>(value.value(), input);
  check<msg::RichContentPartExpression>(value.value(), input);
  check<msg::AssistantToolCall>(value.value(), input);
  check<msg::AssistantToolCallExpression>(value.value(), input);
  check<std::vector<sj::WithExpression<msg::MessageExpression>>>(value.value(), input);
  check<sj::TaskOutputOwned>(value.value(), input);
  return 0;
}
