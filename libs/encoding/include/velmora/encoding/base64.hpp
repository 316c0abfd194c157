#pragma once

// Standard Base64 (alphabet A-Z, a-z, 0-9, "+", "/") with "=" padding and no
// line breaks.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::encoding {

void append_base64(std::string& out, std::string_view bytes);
std::string base64_encode(std::string_view bytes);

// Strict decoding: the only accepted text is the exact encoding of some byte
// string. Fails (nothing) on a length that is not a multiple of 4, on any
// character outside the alphabet (whitespace and line breaks included), on "="
// anywhere but the one or two places the final group needs, and on unused low
// bits of the last symbol that are not zero. The empty text decodes to no bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velmora::encoding
