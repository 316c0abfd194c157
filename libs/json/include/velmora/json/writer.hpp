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

}  // namespace velmora::json
