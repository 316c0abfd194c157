/*
 * Keeps a chain of open `PlainSharing` scopes per thread and turns shared strs into marked strings
 * and back. Each scope links itself over the previous one and raises the shared count, and undoes
 * both when it closes, so scopes must close in the reverse order of opening.
 */
#include "serialization/plain_sharing.hpp"

#include <cstring>

#include "python/fault.hpp"

namespace velmora::serialization {

thread_local PlainSharing* PlainSharing::current_ = nullptr;

PlainSharing::PlainSharing() noexcept : previous_(current_) {
  open_scopes_.fetch_add(1, std::memory_order_relaxed);
  current_ = this;
}

PlainSharing::~PlainSharing() {
  current_ = previous_;
  open_scopes_.fetch_sub(1, std::memory_order_relaxed);
}

bool PlainSharing::read_text(PyObject* str, std::string& out) {
  const auto text = plain_text_view(str);
  if (!text) return false;
  if (text->empty()) {
    out.clear();
    return true;
  }
  const std::size_t place = texts_.size();
  texts_.push_borrowed(str);
  char mark[kMarkSize];
  mark[0] = static_cast<char>(kMark);
  // The place is copied as raw bytes in host order, so `write_marked` recovers it by copying the
  // same bytes back. The first kept str has place 0.
  std::memcpy(mark + 1, &place, sizeof place);
  out.assign(mark, kMarkSize);
  return true;
}

PyRef PlainSharing::write_marked(std::string_view text) const {
  std::size_t place = 0;
  // Both checks guard the raw read: a string shorter than the mark, or a place beyond the kept
  // strs, cannot stand for a kept str.
  if (text.size() < kMarkSize) VELMORA_FAULT("a shared text lost its mark");
  std::memcpy(&place, text.data() + 1, sizeof place);
  if (place >= texts_.size()) VELMORA_FAULT("a shared text lost its mark");
  PyObject* shared = texts_[place];
  // A string of exactly `kMarkSize` bytes had nothing appended, so the kept str itself is the
  // result and no joined copy is made.
  if (text.size() == kMarkSize) return PyRef::borrow(shared);
  PyRef rest = new_text(text.substr(kMarkSize));
  PyObject* joined = PyUnicode_Concat(shared, rest.get());
  if (!joined) creation_fault("a str");
  return PyRef::steal(joined);
}

}  // namespace velmora::serialization
