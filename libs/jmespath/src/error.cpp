#include "velmora/jmespath/error.hpp"

#include <algorithm>

namespace velmora::jmespath {

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Error::Error(ErrorKind kind, std::string_view source, std::size_t offset_bytes, std::string message) {
  offset_bytes = std::min(offset_bytes, source.size());
  std::size_t offset = 0, line = 0, column = 0;
  for (std::size_t i = 0; i < offset_bytes; ++i) {
    char c = source[i];
    if (continuation_byte(c)) continue;
    ++offset;
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  data_ = std::make_shared<const Data>(Data{kind, std::string(source), offset, line, column, std::move(message)});
}

std::string Error::reason() const {
  return (data_->kind == ErrorKind::Parse ? "Parse error: " : "Runtime error: ") + data_->message;
}

std::string Error::to_string() const {
  const Data& d = *data_;
  std::string out = reason();
  out += " (line ";
  out += std::to_string(d.line);
  out += ", column ";
  out += std::to_string(d.column);
  out += ")\n";
  std::string caret(d.column, ' ');
  caret += "^\n";
  // The caret line goes right after the line feed that ends the failing line,
  // or after the text (behind a line feed of its own) when no line feed follows.
  std::size_t line = 0;
  bool placed = false;
  for (char c : d.source) {
    out += c;
    if (c == '\n') {
      if (line == d.line && !placed) {
        out += caret;
        placed = true;
      }
      ++line;
    }
  }
  if (!placed) {
    out += '\n';
    out += caret;
  }
  return out;
}

}  // namespace velmora::jmespath
