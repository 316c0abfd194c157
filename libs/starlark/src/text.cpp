// UTF-8 decoding and Unicode case mapping.
#include <unicode/uchar.h>

#include "internal.hpp"

namespace velmora::starlark::detail {

std::uint32_t utf8_decode(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n = 0;
  std::uint32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; min = 0x10000; }
  else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<std::size_t>(n) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= n; ++k) {
    unsigned char d = byte(i + static_cast<std::size_t>(k));
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(n) + 1;
  return cp;
}


namespace {

template <class F>
std::string map_code_points(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(f(c)));
      ++i;
      continue;
    }
    std::size_t start = i;
    std::uint32_t cp = utf8_decode(s, i);
    if (cp == 0xFFFD && i - start == 1) {
      out.push_back(s[start]);  // keep invalid bytes as they are
      continue;
    }
    append_utf8(out, static_cast<std::uint32_t>(f(cp)));
  }
  return out;
}

}  // namespace

std::string utf8_lower(std::string_view s) {
  return map_code_points(s, [](std::uint32_t c) { return static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(c))); });
}

std::string utf8_upper(std::string_view s) {
  return map_code_points(s, [](std::uint32_t c) { return static_cast<std::uint32_t>(u_toupper(static_cast<UChar32>(c))); });
}

bool is_unicode_space(std::uint32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) || cp == 0x85;
}

}  // namespace velmora::starlark::detail
