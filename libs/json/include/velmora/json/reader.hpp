// Event-driven JSON reader.
//
// `parse` walks one JSON text and reports what it finds to a `Handler`, without
// building a tree of its own: callers turn the events straight into their own value
// type. Strings that hold no escape sequence are handed out as views into the input;
// strings with escapes are unescaped into a scratch buffer that the reader reuses for
// every string, so reading allocates nothing per character.
//
// The reader accepts exactly the JSON grammar (RFC 8259) with these limits:
// - at most `kDepthBudget - 1` (127) arrays and objects may be open at once; opening
//   one more fails with "recursion limit exceeded";
// - strings must be valid UTF-8, \u escapes must pair surrogates, and raw control
//   characters (below U+0020) are rejected inside strings;
// - nothing but whitespace may follow the top-level value.
//
// Numbers are classified once: an integer without fraction or exponent that fits is
// reported as `u64` (non-negative) or `i64` (negative); everything else, -0 included,
// is reported as `f64`, correctly rounded. A number whose magnitude is too large for a
// double fails with "number out of range"; one too small becomes zero.
//
// Every error found in the text carries the position of the fault: the 1-based line
// and the column counted in bytes from the start of that line (column 0 when the fault
// is a line feed inside a string, or at the end of an empty text or line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::json {

// Nesting budget: opening the container that would make this many open at once fails.
inline constexpr std::size_t kDepthBudget = 128;

// A reading failure: a message and, when the fault was found in a text, its position.
struct Error {
  std::string message;
  std::size_t line = 0;    // 1-based; 0 when the error carries no position
  std::size_t column = 0;

  bool has_position() const noexcept { return line != 0; }
  // The message, followed by " at line L column C" when the error has a position.
  std::string text() const;
};

// What a handler call returns: go on, or stop the parse with a message.
class [[nodiscard]] Status {
 public:
  Status() noexcept = default;  // go on
  static Status stop(std::string message) {
    Status s;
    s.stopped_ = true;
    s.message_ = std::move(message);
    return s;
  }
  bool ok() const noexcept { return !stopped_; }
  const std::string& message() const noexcept { return message_; }
  std::string take_message() noexcept { return std::move(message_); }

 private:
  std::string message_;
  bool stopped_ = false;
};

// Where the bytes of a reported string live.
enum class Storage : std::uint8_t {
  input,    // a view into the parsed text: valid as long as that text is
  scratch,  // the reader's scratch buffer: valid only until the handler call returns
};

// Receiver of the parse events. Containers arrive as begin / contents / end; inside an
// object each member is a `key` call followed by the events of its value. The counts
// given at the end of a container are its number of elements or members.
//
// A handler call that returns a stopped `Status` ends the parse; the parse then fails
// with that message and the position reached so far (just after the token that was
// being reported).
class Handler {
 public:
  virtual ~Handler() = default;
  virtual Status null() = 0;
  virtual Status boolean(bool value) = 0;
  virtual Status u64(std::uint64_t value) = 0;
  virtual Status i64(std::int64_t value) = 0;  // always negative
  virtual Status f64(double value) = 0;
  virtual Status string(std::string_view value, Storage storage) = 0;
  virtual Status begin_array() = 0;
  virtual Status end_array(std::size_t size) = 0;
  virtual Status begin_object() = 0;
  virtual Status key(std::string_view key, Storage storage) = 0;
  virtual Status end_object(std::size_t size) = 0;
};

// A reader that keeps its scratch buffer between parses; use one per thread.
class Reader {
 public:
  // Parses `text` as one JSON value, reporting it to `handler`. Returns nothing on
  // success, or the first error (of the text or of the handler).
  std::optional<Error> parse(std::string_view text, Handler& handler);

 private:
  std::string scratch_;
};

// One-off parse with a fresh reader.
std::optional<Error> parse(std::string_view text, Handler& handler);

}  // namespace velmora::json
