// Pieces of JSON text shared by every writer of the project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::json {

// Appends a JSON string: quotation marks around the UTF-8 bytes, escaping only the quotation
// mark, the backslash and the control characters below 0x20 (\b \t \n \f \r by name, the rest
// as \u00xx with lowercase hex); every other byte, non-ASCII included, is copied unchanged.
void append_string(std::string& out, std::string_view text);

// The number of leading bytes of `text` that are written unchanged inside a JSON string,
// found 16 bytes (or one machine word) at a time.
std::size_t unescaped_prefix(std::string_view text) noexcept;

// Appends the escape sequence of one byte that needs one (see append_string).
void append_escape(std::string& out, unsigned char byte);

// Room `write_escaped` needs for a text of `size` bytes: every byte may become a six-byte
// escape, and the writer stores whole 16-byte blocks.
constexpr std::size_t escaped_room(std::size_t size) noexcept { return 6 * size + 16; }

// Writes the bytes of `text` as they stand inside a JSON string (escaped as append_string
// does, without the quotation marks) to `out`, which has room for escaped_room(text.size())
// bytes; returns the end of what was written.
char* write_escaped(char* out, std::string_view text) noexcept;

}  // namespace velmora::json
