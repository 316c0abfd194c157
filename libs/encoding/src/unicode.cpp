#include "velmora/encoding/unicode.hpp"

#include "velmora/encoding/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstddef>
#include <cstdint>

namespace velmora::encoding {
namespace {

// One decoded character: its code point, or -1 for a byte that does not start
// a well-formed sequence (such a byte stands alone), and its length in bytes.
struct Decoded {
  std::int32_t code_point;
  std::size_t length;
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded decode_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const std::size_t left = text.size() - i;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  std::int32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {-1, 1};
  }
  if (left < length || byte(1) < low || byte(1) > high) return {-1, 1};
  cp = (cp << 6) | (byte(1) & 0x3F);
  for (std::size_t k = 2; k < length; ++k) {
    if (!is_continuation(byte(k))) return {-1, 1};
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  return {cp, length};
}

// The character that ends just before `end`. Because UTF-8 synchronises on
// lead bytes, this agrees with reading the text from its start.
Decoded decode_before(std::string_view text, std::size_t end) {
  for (std::size_t k = 1; k <= 4 && k <= end; ++k) {
    const auto b = static_cast<unsigned char>(text[end - k]);
    if (is_continuation(b)) continue;
    const Decoded d = decode_at(text, end - k);
    if (d.code_point >= 0 && d.length == k) return d;
    break;
  }
  return {-1, 1};
}


bool is_case_ignorable(std::int32_t cp) {
  return cp >= 0 && u_hasBinaryProperty(cp, UCHAR_CASE_IGNORABLE);
}

bool is_cased(std::int32_t cp) { return cp >= 0 && u_hasBinaryProperty(cp, UCHAR_CASED); }

// A capital sigma at [start, end) ends a word when, case-ignorable characters
// skipped, a cased letter comes before it and none comes after it.
bool sigma_ends_word(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t i = start;
  Decoded before{-1, 0};
  while (i > 0) {
    before = decode_before(text, i);
    i -= before.length;
    if (!is_case_ignorable(before.code_point)) break;
    before.code_point = -1;
  }
  if (!is_cased(before.code_point)) return false;
  for (i = end; i < text.size();) {
    const Decoded after = decode_at(text, i);
    i += after.length;
    if (!is_case_ignorable(after.code_point)) return !is_cased(after.code_point);
  }
  return true;
}

// The full lowercase of one character out of context. Out of context the root
// locale's only conditional mapping (the final sigma) cannot apply; the caller
// handles the sigma itself.
void append_lower_code_point(std::string& out, std::int32_t cp) {
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, cp);
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t lower_length = u_strToLower(lower, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || lower_length > 8) {
    append_utf8(out, cp);
    return;
  }
  for (int32_t k = 0; k < lower_length;) {
    UChar32 c;
    U16_NEXT(lower, k, lower_length, c);
    append_utf8(out, c);
  }
}

constexpr std::int32_t kCapitalSigma = 0x03A3;
constexpr std::int32_t kSmallSigma = 0x03C3;
constexpr std::int32_t kFinalSigma = 0x03C2;

}  // namespace

bool is_printable(std::int32_t cp) {
  if (cp == ' ') return true;
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp < 0x7F) return true;
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_lowercase(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
      ++i;
      continue;
    }
    const Decoded d = decode_at(text, i);
    if (d.code_point < 0) {
      out.push_back(text[i]);
    } else if (d.code_point == kCapitalSigma) {
      append_utf8(out, sigma_ends_word(text, i, i + d.length) ? kFinalSigma : kSmallSigma);
    } else {
      append_lower_code_point(out, d.code_point);
    }
    i += d.length;
  }
}

std::string to_lowercase(std::string_view text) {
  std::string out;
  append_lowercase(out, text);
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (d.code_point < 0 || !u_isUWhiteSpace(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const Decoded d = decode_before(text, end);
    if (d.code_point < 0 || !u_isUWhiteSpace(d.code_point)) break;
    end -= d.length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velmora::encoding
