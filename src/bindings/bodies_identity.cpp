// The identifier bodies: read the argument into the model, bring it to its normal form and
// return the content-addressed identifier of its canonical JSON text.
#include <cstddef>
#include <vector>

#include "agent/completions/message/codec.hpp"
#include "agent/completions/message/identifier.hpp"
#include "bindings/bodies.hpp"

namespace velmora::bindings::bodies {

namespace msg = velmora::agent::completions::message;
using serialization::Codec;

namespace {

// The last prompt's message list, kept by the thread so that the next call reads into the
// memory it holds (its block, and the texts and lists of its messages) instead of allocating
// and freeing it again. Kept only while it holds at most 64 KiB of memory (the messages'
// texts, lists and the block, by `heap_bytes`), else given back; the messages hold no Python
// object. A call made while the list is in use (Python code run by a read on the buffered
// road may call prompt_id again) reads into a list of its own.
class KeptMessages {
 public:
  KeptMessages() : kept_(!in_use) {
    if (kept_) in_use = true;
  }
  ~KeptMessages() {
    if (!kept_) return;
    if (serialization::heap_bytes(block) > kMaxKeptBytes) {
      block.clear();
      if (block.capacity() * sizeof(msg::Message) > kMaxKeptBytes) std::vector<msg::Message>().swap(block);
    }
    in_use = false;
  }
  KeptMessages(const KeptMessages&) = delete;
  KeptMessages& operator=(const KeptMessages&) = delete;

  std::vector<msg::Message>& list() { return kept_ ? block : own_; }

 private:
  static constexpr std::size_t kMaxKeptBytes = std::size_t{64} << 10;
  static thread_local std::vector<msg::Message> block;
  static thread_local bool in_use;
  std::vector<msg::Message> own_;
  bool kept_;
};

thread_local std::vector<msg::Message> KeptMessages::block;
thread_local bool KeptMessages::in_use = false;

}  // namespace

Outcome prompt_id(const BoundArgs& args) {
  KeptMessages kept;
  std::vector<msg::Message>& prompt = kept.list();
  auto status = Codec<std::vector<msg::Message>>::from_python_into(args[0], prompt);
  if (!status) return to_value_error(status.error());
  msg::Message::normalize_prompt(prompt);
  return new_str(msg::compute_prompt_id(prompt));
}

Outcome vector_response_id(const BoundArgs& args) {
  auto response = Codec<msg::RichContent>::from_python(args[0]);
  if (!response) return to_value_error(response.error());
  response.value().normalize();
  return new_str(msg::compute_vector_response_id(response.value()));
}

}  // namespace velmora::bindings::bodies
