// Scanner: turns source text into tokens with positions, including the NEWLINE, INDENT and
// OUTDENT tokens that carry the block structure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::starlark::detail {

enum class Tok : std::uint8_t {
  Eof,
  Newline,
  Indent,
  Outdent,
  Ident,
  Int,
  Float,
  String,
  // keywords
  And,
  Break,
  Continue,
  Def,
  Elif,
  Else,
  For,
  If,
  In,
  Lambda,
  Load,
  Not,
  Or,
  Pass,
  Return,
  // punctuation
  Plus,
  Minus,
  Star,
  Slash,
  SlashSlash,
  Percent,
  StarStar,
  Tilde,
  Amp,
  Pipe,
  Caret,
  LtLt,
  GtGt,
  Dot,
  Comma,
  Assign,
  Semi,
  Colon,
  LParen,
  RParen,
  LBrack,
  RBrack,
  LBrace,
  RBrace,
  Lt,
  Gt,
  Ge,
  Le,
  EqEq,
  Ne,
  PlusEq,
  MinusEq,
  StarEq,
  SlashEq,
  SlashSlashEq,
  PercentEq,
  AmpEq,
  PipeEq,
  CaretEq,
  LtLtEq,
  GtGtEq,
  Arrow,
};

struct Token {
  Tok kind = Tok::Eof;
  int line = 0;
  int col = 0;
  // Ident: the name. String: the decoded value. Int: the digits without base prefix.
  // Float: the literal text.
  std::string text;
  int base = 10;         // Int
  double fvalue = 0.0;   // Float
};

struct SyntaxError {
  std::string message;
  int line = 0;
  int col = 0;
};

// Scans the whole source; throws SyntaxError.
std::vector<Token> scan(std::string_view source);

const char* token_name(Tok t);

}  // namespace velmora::starlark::detail
