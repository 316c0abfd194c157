#include "velmora/encoding/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::encoding {
namespace {

using namespace std::string_literals;

std::string utf8(std::int32_t cp) {
  std::string out;
  const auto u = static_cast<std::uint32_t>(cp);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

bool is_surrogate(std::int32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// ICU's whole-text lowercase in the root locale: the reference the
// character-by-character mapping must agree with.
std::string icu_lowercase(const std::string& text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                            nullptr, status);
  EXPECT_TRUE(U_SUCCESS(status));
  return out;
}

TEST(Lowercase, Examples) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Acme", "acme"},
      {"Tool", "tool"},
      {"already lower 123", "already lower 123"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"İ", "i\u0307"},           // expands to two characters
      {"ẞ", "ß"},                 // capital sharp s
      {"\u212A", "k"},            // Kelvin sign
      {"\u2126", "ω"},            // Ohm sign
      {"ǅ", "ǆ"},                 // titlecase digraph
      {"\U00010400", "\U00010428"},  // Deseret, four bytes each
      {"straße 東京", "straße 東京"},
      // capital sigma: final only at the end of a word
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
      {"Σ", "σ"},
      {"ΣΑ", "σα"},
      {"ΑΣΑ", "ασα"},
      {"ΣΣ", "σς"},
      {"1Σ", "1σ"},
      {"ΑΣ1", "ας1"},
      {"ΑΣ.", "ας."},             // case-ignorable after, then the end
      {"ΑΣ.Α", "ασ.α"},           // case-ignorable, then a letter
      {"Α'Σ", "α'ς"},             // case-ignorable before
      {"'Σ", "'σ"},
      {"ΑΣ\u0301", "ας\u0301"},   // combining mark after
      {"ΑΣ\u0301Α", "ασ\u0301α"},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(to_lowercase(text), lower) << text;

  std::string out = "x:";
  append_lowercase(out, "ΟΔΟΣ");
  EXPECT_EQ(out, "x:οδος");
}

TEST(Lowercase, IllFormedBytesAreCopied) {
  const std::pair<std::string, std::string> cases[] = {
      {"A\xff" "B", "a\xff" "b"},
      {"Α\xce", "α\xce"},                     // truncated sequence at the end
      {"\xc0\xaf" "A", "\xc0\xaf" "a"},       // overlong form
      {"\xed\xa0\x80Z", "\xed\xa0\x80z"},     // encoded surrogate
      {"\xf4\x90\x80\x80Z", "\xf4\x90\x80\x80z"},  // above U+10FFFF
      {"\x80\x80Σ", "\x80\x80σ"},
      {"Α\xffΣ", "α\xffσ"},                   // no letter right before the sigma
      {"ΑΣ\xff", "ας\xff"},                   // no letter after it
      {"\xce\xa3\xce", "σ\xce"},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(to_lowercase(text), lower);
}

// Every character alone, and next to a capital sigma on either side, lowers
// exactly as ICU's whole-text mapping does.
TEST(Lowercase, AgreesWithWholeTextMappingForEveryCharacter) {
  const std::string sigma = utf8(0x03A3);
  int mismatches = 0;
  for (std::int32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
    if (is_surrogate(cp)) continue;
    const std::string c = utf8(cp);
    // Beside a sigma only cased and case-ignorable characters can change the
    // outcome; the others all stop the scan alike and are sampled.
    const bool sigma_context = u_hasBinaryProperty(cp, UCHAR_CASED) ||
                               u_hasBinaryProperty(cp, UCHAR_CASE_IGNORABLE) || cp % 61 == 0;
    std::vector<std::string> texts = {c};
    if (sigma_context) texts.insert(texts.end(), {"A" + c + sigma, "A" + sigma + c, c + sigma});
    for (const std::string& text : texts) {
      const std::string expected = icu_lowercase(text);
      const std::string actual = to_lowercase(text);
      if (actual != expected) {
        ++mismatches;
        ADD_FAILURE() << "U+" << std::hex << cp << ": got " << actual << ", want " << expected;
      }
    }
  }
}

// The White_Space property, as the Unicode character database lists it.
const std::set<std::int32_t> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

TEST(TrimWhiteSpace, Examples) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\r", ""},
      {"\u00a0\u3000\u2028", ""},  // no-break, ideographic, line separator
      {"  a b  ", "a b"},
      {"\t\u00a0 text \u00a0\t", "text"},
      {"\u2003x\u202f", "x"},
      {"\u0085x\u1680", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\ufeffx", "\ufeffx"},              // nor the byte order mark
      {"\u180ex", "\u180ex"},              // nor the Mongolian vowel separator
      {" \xff ", "\xff"},                  // ill-formed bytes stop the trim
      {" \xa0", "\xa0"},                   // a lone continuation byte, not U+00A0
      {"x\xc2", "x\xc2"},                  // truncated U+00A0
      {"x \xc2\xa0", "x"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;

  const std::string text = "  abc ";
  const std::string_view view = trim_white_space(text);
  EXPECT_EQ(view.data(), text.data() + 2);  // a view into the text, not a copy
}

TEST(TrimWhiteSpace, ExactlyTheWhiteSpaceProperty) {
  for (std::int32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_surrogate(cp)) continue;
    const std::string c = utf8(cp);
    const std::string text = c + c + "x" + c;
    const std::string_view expected = kWhiteSpace.count(cp) ? std::string_view("x") : std::string_view(text);
    ASSERT_EQ(trim_white_space(text), expected) << "U+" << std::hex << cp;
  }
}

}  // namespace
}  // namespace velmora::encoding
