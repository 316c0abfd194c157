// The verdict of a check: nothing when it passes, else its first failure. A failure is a coded
// text ("QI01: ...", "VF03: ...") or an interrupt (KeyboardInterrupt and the like) raised while
// one of the checked expressions ran: an interrupt ends every check at once and reaches the
// caller as its own exception, never quoted inside another check's text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/errors.hpp"

namespace velmora::functions::check {

class CheckFailure {
 public:
  CheckFailure(std::string text) : text_(std::move(text)) {}  // NOLINT: implicit by design
  CheckFailure(const char* text) : text_(text) {}             // NOLINT

  static CheckFailure interrupted(python::PendingError error) {
    CheckFailure failure{std::string()};
    failure.interrupt_ = std::make_shared<python::PendingError>(std::move(error));
    return failure;
  }

  bool is_interrupt() const noexcept { return interrupt_ != nullptr; }
  // The coded text; empty for an interrupt.
  const std::string& text() const noexcept { return text_; }

  // The failure of a check that reports this one inside its own text: prefix + text + suffix.
  // An interrupt stays as it is.
  CheckFailure quoted(std::string_view prefix, std::string_view suffix = {}) && {
    if (!is_interrupt()) {
      text_.insert(0, prefix);
      text_.append(suffix);
    }
    return std::move(*this);
  }

  // The exception to raise: the interrupt, or a ValueError carrying the text.
  python::PendingError to_pending_error() && {
    if (interrupt_) return std::move(*interrupt_);
    return python::PendingError::value_error(std::move(text_));
  }

 private:
  std::string text_;
  std::shared_ptr<python::PendingError> interrupt_;
};

using CheckResult = std::optional<CheckFailure>;

}  // namespace velmora::functions::check
