#include "agent/member_hints.hpp"

namespace velmora::agent {

namespace {

using serialization::BufferedValue;

// The entries of a map under a text key: how many, and the value of the last. Not judged
// (`known` false) unless the value is a map whose keys are all texts, since a byte-string or
// index key can name a field too.
struct KeyScan {
  bool known = false;
  std::size_t count = 0;
  const BufferedValue* value = nullptr;
};

KeyScan scan(const BufferedValue& value, std::string_view key) {
  KeyScan out;
  if (!value.is_map()) return out;
  for (const auto& entry : value.entries()) {
    if (!entry.key.is_text()) return out;
    if (entry.key.as_view() == key) {
      ++out.count;
      out.value = &entry.value;
    }
  }
  out.known = true;
  return out;
}

bool lacks(const BufferedValue& value, std::string_view key) {
  const KeyScan found = scan(value, key);
  return found.known && found.count == 0;
}

}  // namespace

bool remote_member_may_read(std::size_t member, const BufferedValue& value) {
  return member != 0 || !lacks(value, "description");
}

bool upstream_member_may_read(std::string_view name, const BufferedValue& value) {
  const KeyScan upstream = scan(value, "upstream");
  if (!upstream.known) return true;
  // Missing, or given twice: every kind refuses.
  if (upstream.count != 1) return false;
  // A name given as text is matched exactly; other forms are left to the kinds.
  return !upstream.value->is_text() || upstream.value->as_view() == name;
}

bool inline_or_remote_member_may_read(std::size_t member, const BufferedValue& value) {
  return !lacks(value, member == 0 ? "upstream" : "remote");
}

}  // namespace velmora::agent
