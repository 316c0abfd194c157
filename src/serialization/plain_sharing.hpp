// Reading an argument on the plain road for a result that shares its texts (merging stream
// chunks: the accumulated chunk's long texts are joined or kept, never looked into).
//
// While a `PlainSharing` scope is open on the thread:
// - The plain road reads only what the straight Python road reads alike: no text from bytes,
//   no container through the buffered copy (a record's sequence form, a list as JSON value).
//   Such an object makes the plain read fail, and the caller takes its usual road from the
//   start, which gives the value or the error. Inside an untagged union (`BufferedRules`) the
//   buffered road's answers are the straight road's too, as the straight road reads unions
//   through their buffered copy.
// - With `share_texts(true)`, a non-empty exact str read into a std::string is not copied:
//   the string holds a mark (byte 0xFF, which no UTF-8 text holds, then the str's place
//   among the kept ones) and the scope keeps a strong reference to the str. Operations on
//   the value may copy, move and append to such a string (the mark stays first) and test it
//   for emptiness, but must not look at its text.
// - `new_text` writes a marked string as the kept str itself, or, with text appended, as the
//   kept str joined with the new str of the appended text.
// A scope is opened, used and closed within one call; no Python code runs while texts are
// shared, and the kept references hold the texts until the result is written.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "serialization/python_access.hpp"

namespace velmora::serialization {

class PlainSharing {
 public:
  PlainSharing() noexcept;
  ~PlainSharing();
  PlainSharing(const PlainSharing&) = delete;
  PlainSharing& operator=(const PlainSharing&) = delete;

  // The scope open on this thread, or null. While no thread has a scope open (most calls),
  // the answer comes from a count shared by all threads, without a thread-local lookup; the
  // count is only raised and lowered by the thread that opens a scope, before and after it
  // sets its own pointer, so a thread always sees its own scopes counted.
  static PlainSharing* current() noexcept {
    return open_scopes_.load(std::memory_order_relaxed) == 0 ? nullptr : current_;
  }

  void share_texts(bool on) noexcept { share_texts_ = on; }
  bool shares_texts() const noexcept { return share_texts_; }
  // Whether what only the buffered copy reads is refused (outside unions).
  bool refuses_copies() const noexcept { return refuses_copies_; }

  // The buffered road's rules while a union is read, restored after.
  class BufferedRules {
   public:
    BufferedRules() noexcept : sharing_(current()), saved_(sharing_ && sharing_->refuses_copies_) {
      if (sharing_) sharing_->refuses_copies_ = false;
    }
    ~BufferedRules() {
      if (sharing_) sharing_->refuses_copies_ = saved_;
    }
    BufferedRules(const BufferedRules&) = delete;
    BufferedRules& operator=(const BufferedRules&) = delete;

   private:
    PlainSharing* sharing_;
    bool saved_;
  };

  // The plain read of an exact str into `out`, marked when not empty; false when the str has
  // no UTF-8 form (surrogates).
  bool read_text(PyObject* str, std::string& out);

  static bool is_marked(std::string_view text) noexcept {
    return !text.empty() && static_cast<unsigned char>(text.front()) == kMark;
  }
  // The str a marked string stands for (see new_text).
  PyRef write_marked(std::string_view text) const;

 private:
  static constexpr unsigned char kMark = 0xFF;
  static constexpr std::size_t kMarkSize = 1 + sizeof(std::size_t);
  static thread_local PlainSharing* current_;
  static inline std::atomic<std::size_t> open_scopes_{0};

  OwnedObjects texts_;
  PlainSharing* previous_;
  bool share_texts_ = false;
  bool refuses_copies_ = true;
};

}  // namespace velmora::serialization
