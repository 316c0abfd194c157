#pragma once

// Unicode helpers on UTF-8 text. Inputs are expected to be well-formed UTF-8;
// an ill-formed byte is never an error: it is copied unchanged and counts as a
// character that is neither a letter nor white space.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::encoding {

// Appends the full Unicode lowercase mapping of the text (not tied to any
// language): characters whose lowercase is several characters expand (U+0130
// gives "i" and U+0307), and a capital sigma that ends a word (preceded by a
// cased letter and not followed by one, case-ignorable characters such as
// apostrophes and combining marks skipped on both sides) becomes the final
// small sigma.
void append_lowercase(std::string& out, std::string_view text);
std::string to_lowercase(std::string_view text);

// The text without the characters of the Unicode White_Space property at its
// start and at its end (tab to carriage return, space, U+0085, no-break spaces,
// the U+2000 block spaces, line and paragraph separators, ideographic space).
std::string_view trim_white_space(std::string_view text);

// Whether a code point is shown as itself when a text is quoted for a person: false for
// controls, format characters, surrogates, private use, unassigned code points and the
// separators other than the space, which are shown escaped instead.
bool is_printable(std::int32_t cp);

}  // namespace velmora::encoding
