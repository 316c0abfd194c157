// UTF-8 decoding, Unicode case mapping and substring search.
#include <unicode/uchar.h>

#include <cstring>

#include "internal.hpp"

namespace velmora::starlark::detail {

// Decodes one code point starting at s[i] and advances i past it; i must be below s.size(). Any
// malformed input yields U+FFFD and advances i by exactly one byte, so callers can resume at the
// next byte. Malformed input here means a bad lead byte, a truncated or broken continuation, an
// overlong form, a surrogate or a value above U+10FFFF.
std::uint32_t utf8_decode(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n = 0;
  std::uint32_t cp = 0, min = 0;
  // n counts the continuation bytes and cp starts with the lead byte's payload bits. min is the
  // smallest code point that needs this length, used below to reject overlong forms such as C0 80
  // for NUL.
  if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; min = 0x10000; }
  else {
    ++i;
    return 0xFFFD;
  }
  // The last continuation byte sits at i + n, so the sequence fits only when i + n < s.size(); a
  // lone E2 ending "x\xE2" is rejected here rather than read past the end.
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

// ASCII bytes take a fast path that stores f's result as one byte, so f must map ASCII to ASCII,
// as the ICU case mappings below do.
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
    // A failed decode always consumes one byte while any valid multi-byte sequence consumes at
    // least two. This test therefore tells invalid bytes apart from a genuinely encoded U+FFFD,
    // which is mapped like any other character.
    if (cp == 0xFFFD && i - start == 1) {
      out.push_back(s[start]);  // keep invalid bytes as they are
      continue;
    }
    append_utf8(out, static_cast<std::uint32_t>(f(cp)));
  }
  return out;
}

}  // namespace

// One code point in, one out, with no locale or context; invalid bytes pass through unchanged.
std::string utf8_lower(std::string_view s) {
  return map_code_points(s, [](std::uint32_t c) { return static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(c))); });
}

std::string utf8_upper(std::string_view s) {
  return map_code_points(s, [](std::uint32_t c) { return static_cast<std::uint32_t>(u_toupper(static_cast<UChar32>(c))); });
}

bool is_unicode_space(std::uint32_t cp) {
  // ASCII whitespace is space plus the controls 9 to 13. NEL (U+0085) is added beside ICU's
  // white-space property.
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) || cp == 0x85;
}

// ---------------------------------------------------------------------------------------------
// Substring search in time linear in the text, whatever the pattern: `find` uses the C library's
// memmem (two-way for long patterns); `rfind` runs the two-way algorithm of Crochemore and
// Perrin over both strings read backwards.

namespace {

// A string read from its last byte to its first.
struct Backwards {
  // Points one past the last byte, so index 0 reads the final byte of the string.
  const unsigned char* end;
  unsigned char operator[](std::size_t i) const { return end[-1 - static_cast<std::ptrdiff_t>(i)]; }
};

// Start of the maximal suffix of x[0, m) for the byte order (`reverse` false) or its opposite,
// and the period of that suffix.
std::ptrdiff_t maximal_suffix(const Backwards& x, std::ptrdiff_t m, bool reverse, std::ptrdiff_t& period) {
  // Crochemore–Perrin scan. On a smaller byte the current suffix's period grows to j - ms, and on
  // an equal byte the comparison advances within the period. On a larger byte the suffix after j
  // becomes the new candidate. ms = -1 means the whole string.
  std::ptrdiff_t ms = -1, j = 0, k = 1;
  period = 1;
  while (j + k < m) {
    unsigned char a = x[static_cast<std::size_t>(j + k)], b = x[static_cast<std::size_t>(ms + k)];
    if (reverse ? a > b : a < b) {
      j += k;
      k = 1;
      period = j - ms;
    } else if (a == b) {
      if (k != period) {
        ++k;
      } else {
        j += period;
        k = 1;
      }
    } else {
      ms = j;
      j = ms + 1;
      k = period = 1;
    }
  }
  return ms;
}

// First occurrence of x[0, m) in y[0, n), or -1. Requires m >= 1.
std::ptrdiff_t two_way(const Backwards& y, std::ptrdiff_t n, const Backwards& x, std::ptrdiff_t m) {
  std::ptrdiff_t p, q;
  // The later of the two maximal suffixes gives the critical factorisation x[0, ell] | x[ell+1,
  // m), whose period per drives the shifts.
  std::ptrdiff_t i = maximal_suffix(x, m, false, p);
  std::ptrdiff_t j = maximal_suffix(x, m, true, q);
  std::ptrdiff_t ell = i > j ? i : j;
  std::ptrdiff_t per = i > j ? p : q;
  auto at = [](const Backwards& s, std::ptrdiff_t k) { return s[static_cast<std::size_t>(k)]; };
  bool periodic = true;
  // The pattern counts as periodic when x[0, ell] repeats at x[per, per+ell]; only then may the
  // search shift by per and remember the matched prefix.
  for (std::ptrdiff_t k = 0; k <= ell && periodic; ++k) periodic = per + k < m && at(x, k) == at(x, per + k);
  if (periodic) {
    // After a shift by per, memory is the last pattern index already known to match, so the
    // left-half scan stops there instead of rescanning.
    std::ptrdiff_t memory = -1;
    j = 0;
    while (j <= n - m) {
      i = std::max(ell, memory) + 1;
      while (i < m && at(x, i) == at(y, i + j)) ++i;
      if (i >= m) {
        i = ell;
        while (i > memory && at(x, i) == at(y, i + j)) --i;
        if (i <= memory) return j;
        j += per;
        memory = m - per - 1;
      } else {
        // A mismatch at i in the right half rules out every start before j + i - ell.
        j += i - ell;
        memory = -1;
      }
    }
    return -1;
  }
  // Without a usable period, a full right-half match shifts by max(ell+1, m-ell-1)+1 and keeps no
  // memory.
  per = std::max(ell + 1, m - ell - 1) + 1;
  j = 0;
  while (j <= n - m) {
    i = ell + 1;
    while (i < m && at(x, i) == at(y, i + j)) ++i;
    if (i >= m) {
      i = ell;
      while (i >= 0 && at(x, i) == at(y, i + j)) --i;
      if (i < 0) return j;
      j += per;
    } else {
      j += i - ell;
    }
  }
  return -1;
}

}  // namespace

// The result is a byte offset into text, not relative to from. An empty sub matches at from, even
// when from equals text.size().
std::size_t find_text(std::string_view text, std::string_view sub, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  if (sub.empty()) return from;
  const void* hit = memmem(text.data() + from, text.size() - from, sub.data(), sub.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

std::size_t rfind_text(std::string_view text, std::string_view sub) {
  if (sub.size() > text.size()) return std::string_view::npos;
  if (sub.empty()) return text.size();
  if (sub.size() == 1) {
    const void* hit = memrchr(text.data(), static_cast<unsigned char>(sub[0]), text.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
  }
  // Reversing both strings turns the last occurrence into the first occurrence of the reversed
  // pattern.
  auto bytes = [](std::string_view s) { return Backwards{reinterpret_cast<const unsigned char*>(s.data() + s.size())}; };
  std::ptrdiff_t n = static_cast<std::ptrdiff_t>(text.size()), m = static_cast<std::ptrdiff_t>(sub.size());
  std::ptrdiff_t j = two_way(bytes(text), n, bytes(sub), m);
  // A reversed match at j covers original bytes [n-j-m, n-j). For text "abcab" and sub "ab", "ba"
  // matches "bacba" at j = 0, giving 5 - 0 - 2 = 3.
  return j < 0 ? std::string_view::npos : static_cast<std::size_t>(n - j - m);
}

}  // namespace velmora::starlark::detail
