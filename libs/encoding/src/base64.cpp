/*
 * Encodes bytes as standard Base64 and decodes such text strictly. The encoder packs each 3 bytes
 * into a 24-bit value and emits four 6-bit symbols, padding a tail of 1 or 2 bytes with "=". The
 * decoder maps characters through a 256-entry table built at compile time. It decodes the full
 * groups in a loop, then handles the last group apart to check its padding and its unused low
 * bits.
 */
#include "velmora/encoding/base64.hpp"

#include <array>
#include <cstdint>

namespace velmora::encoding {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 0xFF has both high bits set, which the group check in base64_decode relies on.
constexpr std::uint8_t kInvalid = 0xFF;

// Every byte starts invalid and only the 64 alphabet characters get their index, so "=" stays
// invalid and padding has to be tested by its character.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

std::uint8_t symbol(std::string_view text, std::size_t i) {
  return kDecode[static_cast<unsigned char>(text[i])];
}

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  // Every 3 bytes or fewer take 4 characters; for example 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (; n >= 3; n -= 3, p += 3) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One leftover byte gives two symbols, the second holding its low two bits shifted up by four:
  // byte 0xFF gives "/w==".
  if (n == 1) {
    out.push_back(kAlphabet[p[0] >> 2]);
    out.push_back(kAlphabet[(p[0] & 3) << 4]);
    out.append("==");
  } else if (n == 2) {
    const std::uint32_t v = (std::uint32_t{p[0]} << 8) | p[1];
    out.push_back(kAlphabet[v >> 10]);
    out.push_back(kAlphabet[(v >> 4) & 63]);
    // The two low bits of the third symbol are zero, which is what the decoder demands back.
    out.push_back(kAlphabet[(v << 2) & 63]);
    out.push_back('=');
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Length is checked first, so the empty text returns no bytes while a 1-3 character text fails.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  if (text.empty()) return out;
  // Only the last group may carry padding; all groups before it are full.
  const std::size_t last = text.size() - 4;
  out.reserve(text.size() / 4 * 3);
  // For a single group such as "QQ==", last is 0 and this loop does not run.
  for (std::size_t i = 0; i < last; i += 4) {
    const std::uint8_t a = symbol(text, i), b = symbol(text, i + 1), c = symbol(text, i + 2),
                       d = symbol(text, i + 3);
    // Symbols are below 64; the invalid mark sets the two high bits.
    if (((a | b | c | d) & 0xC0) != 0) return std::nullopt;
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
  }
  const std::uint8_t a = symbol(text, last), b = symbol(text, last + 1);
  // A "=" in the first two places is invalid in the table, so it fails here.
  if (a == kInvalid || b == kInvalid) return std::nullopt;
  const bool pad3 = text[last + 2] == '=';
  const bool pad4 = text[last + 3] == '=';
  if (pad3 && !pad4) return std::nullopt;  // "xx=x"
  if (pad3) {
    // One byte: the second symbol's low four bits are unused and must be zero.
    if ((b & 0x0F) != 0) return std::nullopt;
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    return out;
  }
  const std::uint8_t c = symbol(text, last + 2);
  if (c == kInvalid) return std::nullopt;
  if (pad4) {
    // Two bytes: the third symbol's low two bits are unused and must be zero.
    if ((c & 0x03) != 0) return std::nullopt;
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
    return out;
  }
  const std::uint8_t d = symbol(text, last + 3);
  if (d == kInvalid) return std::nullopt;
  out.push_back(static_cast<char>((a << 2) | (b >> 4)));
  out.push_back(static_cast<char>(((b & 0x0F) << 4) | (c >> 2)));
  out.push_back(static_cast<char>(((c & 0x03) << 6) | d));
  return out;
}

}  // namespace velmora::encoding
