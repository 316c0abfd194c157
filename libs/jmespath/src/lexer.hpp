// Splits expression source text into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/jmespath/value.hpp"

namespace velmora::jmespath::detail {

enum class Tok : std::uint8_t {
  Eof,
  Identifier,        // text
  QuotedIdentifier,  // text (unescaped)
  Number,            // number
  Literal,           // value (JSON literal or raw string)
  Dot,
  Star,
  Flatten,  // []
  Filter,   // [?
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  LParen,
  RParen,
  Comma,
  Colon,
  Current,  // @
  Ampersand,
  And,
  Or,
  Pipe,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
};

struct Token {
  Tok kind = Tok::Eof;
  std::uint32_t offset = 0;  // byte offset of the first character
  std::uint32_t end = 0;     // byte offset just past the last character
  std::int64_t number = 0;
  std::string text;
  Value value;
};

// Raised by the lexer and the parser; turned into a parse error by the caller.
struct ParseFailure {
  std::size_t offset;
  std::string message;
};

std::string_view describe(Tok kind) noexcept;

// Tokenises the whole source, ending with an Eof token. Throws ParseFailure.
std::vector<Token> tokenize(std::string_view source);

}  // namespace velmora::jmespath::detail
