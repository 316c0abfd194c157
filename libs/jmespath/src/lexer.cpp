/*
 * Turns an expression string into a vector of tokens in one left-to-right pass, ending with an Eof
 * token whose offset is the source length. tokenize checks the size first, so every byte offset
 * fits the 32-bit offset and end fields. A local Lexer then walks pos_ over the source: run skips
 * blanks and hands each token start to lex_one. lex_one classifies the token by its first one or
 * two characters and passes quoted forms to helpers that share find_close. Bad input throws
 * ParseFailure with the byte offset where the offending token began.
 */
#include "lexer.hpp"

#include <limits>

#include "velmora/jmespath/json.hpp"

namespace velmora::jmespath::detail {

// Gives token names for parser error messages such as "Expected ')', found end of expression". A
// value outside the enumerators falls through to the generic "token".
std::string_view describe(Tok kind) noexcept {
  switch (kind) {
    case Tok::Eof: return "end of expression";
    case Tok::Identifier: return "identifier";
    case Tok::QuotedIdentifier: return "quoted identifier";
    case Tok::Number: return "number";
    case Tok::Literal: return "literal";
    case Tok::Dot: return "'.'";
    case Tok::Star: return "'*'";
    case Tok::Flatten: return "'[]'";
    case Tok::Filter: return "'[?'";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::LBrace: return "'{'";
    case Tok::RBrace: return "'}'";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::Comma: return "','";
    case Tok::Colon: return "':'";
    case Tok::Current: return "'@'";
    case Tok::Ampersand: return "'&'";
    case Tok::And: return "'&&'";
    case Tok::Or: return "'||'";
    case Tok::Pipe: return "'|'";
    case Tok::Not: return "'!'";
    case Tok::Eq: return "'=='";
    case Tok::Ne: return "'!='";
    case Tok::Lt: return "'<'";
    case Tok::Le: return "'<='";
    case Tok::Gt: return "'>'";
    case Tok::Ge: return "'>='";
  }
  return "token";
}

namespace {

// These tests are ASCII only. Outside quotes, any byte of 0x80 or above, including UTF-8 text,
// ends up reported as an unexpected character.
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  // Half the source plus two is only a size guess, and the vector still grows past it. Each offset
  // is taken after blanks are skipped, so it points at the token's first character. end is
  // wherever lex_one leaves pos_.
  std::vector<Token> run() {
    std::vector<Token> out;
    out.reserve(src_.size() / 2 + 2);
    while (true) {
      skip_blanks();
      Token t;
      t.offset = static_cast<std::uint32_t>(pos_);
      // Only the Eof token has end equal to offset. The parser stops advancing at this last token.
      if (pos_ >= src_.size()) {
        t.kind = Tok::Eof;
        t.end = t.offset;
        out.push_back(std::move(t));
        return out;
      }
      lex_one(t);
      t.end = static_cast<std::uint32_t>(pos_);
      out.push_back(std::move(t));
    }
  }

 private:
  [[noreturn]] void fail(std::size_t at, std::string message) { throw ParseFailure{at, std::move(message)}; }

  void skip_blanks() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // Past the end, peek yields '\0' instead of reading out of range, and more reports whether a
  // character exists that many positions on.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
  bool more(std::size_t ahead = 0) const { return pos_ + ahead < src_.size(); }

  void lex_one(Token& t) {
    std::size_t start = pos_;
    char c = src_[pos_];
    auto single = [&](Tok kind) {
      t.kind = kind;
      ++pos_;
    };
    // Handles operators with an optional second character. For example, "a<=b" at '<' sees '='
    // next and takes two bytes as Le; "a<b" takes one as Lt.
    auto pair = [&](char second, Tok two, Tok one) {
      if (more(1) && peek(1) == second) {
        t.kind = two;
        pos_ += 2;
      } else {
        t.kind = one;
        ++pos_;
      }
    };
    if (ident_start(c)) {
      while (pos_ < src_.size() && ident_char(src_[pos_])) ++pos_;
      t.kind = Tok::Identifier;
      t.text.assign(src_.substr(start, pos_ - start));
      return;
    }
    // A '-' starts a number only when a digit follows directly, so "-1" is a Number token while "-
    // 1" fails below with the digit message.
    if (digit(c) || (c == '-' && more(1) && digit(peek(1)))) {
      lex_number(t);
      return;
    }
    switch (c) {
      case '.': single(Tok::Dot); return;
      case '*': single(Tok::Star); return;
      case ']': single(Tok::RBracket); return;
      case '{': single(Tok::LBrace); return;
      case '}': single(Tok::RBrace); return;
      case '(': single(Tok::LParen); return;
      case ')': single(Tok::RParen); return;
      case ',': single(Tok::Comma); return;
      case ':': single(Tok::Colon); return;
      case '@': single(Tok::Current); return;
      // '[]' and '[?' are single tokens, so nothing may separate their characters: "[ ]" lexes as
      // '[' then ']'.
      case '[':
        if (more(1) && peek(1) == ']') {
          t.kind = Tok::Flatten;
          pos_ += 2;
        } else if (more(1) && peek(1) == '?') {
          t.kind = Tok::Filter;
          pos_ += 2;
        } else {
          single(Tok::LBracket);
        }
        return;
      case '&': pair('&', Tok::And, Tok::Ampersand); return;
      case '|': pair('|', Tok::Or, Tok::Pipe); return;
      case '!': pair('=', Tok::Ne, Tok::Not); return;
      case '<': pair('=', Tok::Le, Tok::Lt); return;
      case '>': pair('=', Tok::Ge, Tok::Gt); return;
      // A lone '=' is an error. fail never returns, so control does not fall through into the
      // quote cases.
      case '=':
        if (more(1) && peek(1) == '=') {
          t.kind = Tok::Eq;
          pos_ += 2;
          return;
        }
        fail(start, "Expected '==', found '='");
      case '"': lex_quoted(t); return;
      case '\'': lex_raw(t); return;
      case '`': lex_literal(t); return;
      default: break;
    }
    if (c == '-') fail(start, "Expected a digit after '-'");
    fail(start, "Unexpected character");
  }

  void lex_number(Token& t) {
    std::size_t start = pos_;
    bool negative = src_[pos_] == '-';
    if (negative) ++pos_;
    // Accumulate as a negative number so that the most negative value fits.
    std::int64_t acc = 0;
    bool overflow = false;
    while (pos_ < src_.size() && digit(src_[pos_])) {
      int d = src_[pos_] - '0';
      // Comparing against (min + d) / 10 before the step guarantees acc * 10 - d stays at or above
      // the int64 minimum. "12" builds -1, then -12, and is negated to 12 below.
      if (acc < (std::numeric_limits<std::int64_t>::min() + d) / 10) overflow = true;
      if (!overflow) acc = acc * 10 - d;
      ++pos_;
    }
    // "-9223372036854775808" lands exactly on the minimum and is kept. The same digits without '-'
    // also reach it, but the minimum has no positive counterpart, so that case is out of range.
    if (!negative && acc == std::numeric_limits<std::int64_t>::min()) overflow = true;
    if (overflow) fail(start, "Number out of range");
    if (!negative) acc = -acc;
    t.kind = Tok::Number;
    t.number = acc;
  }

  // Finds the closing delimiter, skipping any character after a backslash.
  std::size_t find_close(char delim, std::size_t start, const char* what) {
    // The scan starts one past the opening delimiter at pos_. A backslash as the last byte jumps
    // past the end, so the token is reported unclosed at its opening offset.
    std::size_t i = pos_ + 1;
    while (i < src_.size()) {
      if (src_[i] == '\\') {
        i += 2;
        continue;
      }
      if (src_[i] == delim) return i;
      ++i;
    }
    fail(start, std::string("Unclosed ") + what);
  }

  void lex_quoted(Token& t) {
    std::size_t start = pos_;
    std::size_t close = find_close('"', start, "quoted identifier");
    std::string_view text = src_.substr(start, close + 1 - start);
    pos_ = close + 1;
    Result<Value> decoded = from_json(text);
    if (!decoded.ok() || !decoded.value().is_string()) {
      fail(start, "Invalid quoted identifier: " + (decoded.ok() ? std::string("not a string") : decoded.error().message()));
    }
    t.kind = Tok::QuotedIdentifier;
    t.text.assign(decoded.value().as_string());
  }

  // The body of a token between two `quote` characters, from pos_ on; a backslash before the
  // quote stands for the quote, every other backslash is kept with the character after it.
  // Leaves pos_ after the closing quote.
  std::string quoted_body(char quote, const char* what) {
    const std::size_t start = pos_;
    const std::size_t close = find_close(quote, start, what);
    std::string text;
    text.reserve(close - start);
    // For quote '\'', the body a\'b gives a'b, while a\nb keeps both characters as a\nb.
    for (std::size_t i = start + 1; i < close; ++i) {
      if (src_[i] == '\\' && i + 1 < close) {
        if (src_[i + 1] != quote) text += '\\';
        text += src_[i + 1];
        ++i;
      } else {
        text += src_[i];
      }
    }
    pos_ = close + 1;
    return text;
  }

  // Raw strings keep their backslashes, except one that escapes a quote.
  void lex_raw(Token& t) {
    t.kind = Tok::Literal;
    t.value = Value::string(quoted_body('\'', "raw string"));
  }

  // JSON literals: a backslash before a backtick stands for the backtick.
  void lex_literal(Token& t) {
    const std::size_t start = pos_;
    std::string text = quoted_body('`', "literal");
    // Only escaped backticks were unescaped. Other backslashes reach from_json intact, so JSON
    // escapes inside the literal still apply; for example, a quoted "a\tb" yields a string with a
    // tab.
    Result<Value> parsed = from_json(text);
    if (!parsed.ok()) fail(start, "Invalid JSON literal: " + parsed.error().message());
    t.kind = Tok::Literal;
    t.value = std::move(parsed).value();
  }

  std::string_view src_;
  std::size_t pos_ = 0;
};

}  // namespace

// This limit keeps every position below the uint32 maximum, so the casts in run store offsets and
// ends without truncation.
std::vector<Token> tokenize(std::string_view source) {
  if (source.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw ParseFailure{0, "Expression too long"};
  }
  return Lexer(source).run();
}

}  // namespace velmora::jmespath::detail
