/*
 * Turns source text into a vector of tokens in one forward pass. `scan` builds a `Scanner`, which
 * keeps a byte position, the current line and its start, a count of open brackets and a stack of
 * indentation widths. `run` measures indentation at the start of each logical line outside
 * brackets, then hands each token to `token`, which routes it to the
 * identifier/keyword/prefixed-string, number, string or punctuation scanner. Line breaks inside
 * brackets are skipped as blanks, so Newline, Indent and Outdent come only from bracket depth
 * zero; `finish` then appends a closing Newline, the pending Outdents and Eof. Every error throws
 * `SyntaxError` with a line and column.
 */
#include "lexer.hpp"

#include <unicode/uchar.h>
#include <velmora/encoding/utf8.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmora::starlark::detail {

using encoding::append_utf8;

namespace {

bool is_ascii_ident_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the identifier character at byte i: identifiers are made of Unicode letters,
// decimal digits and `_`, and start with a letter or `_`. 0 when the character is none of these.
std::size_t ident_char_at(std::string_view s, std::size_t i, bool first) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // ASCII bytes are classified directly; digits are accepted only after the first character, so
  // `1abc` starts a number, not a name.
  if (c < 0x80) return is_ascii_ident_start(c) || (!first && is_digit(static_cast<char>(c))) ? 1 : 0;
  std::size_t k = i;
  // `decode_utf8` advances `k` past the code point, so `k - i` is its byte length; a negative
  // result (malformed bytes) yields 0, and `punctuation` later reports the raw byte.
  std::int32_t cp = encoding::decode_utf8(s, k);
  if (cp < 0) return 0;
  return u_isalpha(cp) || (!first && u_isdigit(cp)) ? k - i : 0;
}
// Digit value for any base up to 16, or -1; callers compare it against the base, so `a` counts as
// a digit in hex but stops an octal literal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Keyword {
  const char* word;
  Tok tok;
};
// Searched linearly by `ident_or_string`; matching is exact and case-sensitive.
constexpr Keyword kKeywords[] = {
    {"and", Tok::And},       {"break", Tok::Break},   {"continue", Tok::Continue},
    {"def", Tok::Def},       {"elif", Tok::Elif},     {"else", Tok::Else},
    {"for", Tok::For},       {"if", Tok::If},         {"in", Tok::In},
    {"lambda", Tok::Lambda}, {"load", Tok::Load},     {"not", Tok::Not},
    {"or", Tok::Or},         {"pass", Tok::Pass},     {"return", Tok::Return},
};
// These words are refused with an error rather than becoming identifiers.
constexpr const char* kReserved[] = {
    "as",    "assert",  "async", "await", "class", "del",   "except", "finally", "from",
    "global", "import", "is",    "nonlocal", "raise", "try", "while",  "with",    "yield",
};


class Scanner {
 public:
  explicit Scanner(std::string_view src) : s_(src) {}

  std::vector<Token> run() {
    while (true) {
      // `at_line_start_` is set only after a Newline at depth zero, so indentation is never
      // measured for continuation lines inside brackets.
      if (at_line_start_ && depth_ == 0) {
        if (!indentation()) break;
      }
      skip_blanks();
      if (p_ >= s_.size()) break;
      char c = s_[p_];
      if (c == '\n' || c == '\r') {
        consume_newline();
        if (depth_ == 0) {
          // `consume_newline` has already advanced `line_`, so `line_ - 1` attributes the Newline
          // to the line it ends.
          emit_simple(Tok::Newline, line_ - 1, col_of_newline_);
          at_line_start_ = true;
        }
        continue;
      }
      // A backslash directly before a line break joins the lines: no Newline is emitted and
      // `at_line_start_` stays false, so the next line's indentation is not measured; a backslash
      // anywhere else is an error.
      if (c == '\\') {
        std::size_t q = p_ + 1;
        if (q < s_.size() && (s_[q] == '\n' || s_[q] == '\r')) {
          p_ = q;
          consume_newline();
          continue;
        }
        error("unexpected backslash (only allowed before a line break)", col());
      }
      token();
    }
    finish();
    return std::move(out_);
  }

 private:
  [[noreturn]] void error(std::string msg, int col) { throw SyntaxError{std::move(msg), line_, col}; }
  [[noreturn]] void error_at(std::string msg, int line, int col) {
    throw SyntaxError{std::move(msg), line, col};
  }
  // One-based and counted in bytes, not code points: after a leading `é` (two bytes) the column is
  // 3.
  int col() const { return static_cast<int>(p_ - line_start_) + 1; }

  void emit_simple(Tok t, int line, int col) {
    Token tok;
    tok.kind = t;
    tok.line = line;
    tok.col = col;
    out_.push_back(std::move(tok));
  }

  // Consumes one line break (\n, \r\n or \r) at p_.
  void consume_newline() {
    // Taken before advancing so the Newline token points at the break itself.
    col_of_newline_ = col();
    // `\r\n` counts as one break; a lone `\r` is also a break.
    if (s_[p_] == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n') ++p_;
    ++p_;
    ++line_;
    line_start_ = p_;
  }

  // Handles the indentation of a new logical line. Returns false at end of input.
  bool indentation() {
    // Blank and comment-only lines are consumed here without emitting tokens, so they never change
    // the indentation stack.
    while (true) {
      std::size_t q = p_;
      int width = 0;
      while (q < s_.size() && s_[q] == ' ') {
        ++q;
        ++width;
      }
      // Trailing spaces at end of input end the scan; `finish` then emits the remaining Outdents.
      if (q >= s_.size()) {
        p_ = q;
        return false;
      }
      char c = s_[q];
      if (c == '\t') {
        p_ = q;
        error("tab characters are not allowed in indentation (use spaces)", col());
      }
      if (c == '\n' || c == '\r') {  // blank line
        p_ = q;
        consume_newline();
        continue;
      }
      if (c == '#') {  // comment-only line
        while (q < s_.size() && s_[q] != '\n' && s_[q] != '\r') ++q;
        p_ = q;
        if (p_ >= s_.size()) return false;
        consume_newline();
        continue;
      }
      p_ = q;
      at_line_start_ = false;
      // With the stack [0, 4]: width 8 pushes and emits one Indent; width 0 pops 4 and emits one
      // Outdent; width 2 pops 4, then finds 0 != 2 and fails.
      if (width > indents_.back()) {
        indents_.push_back(width);
        emit_simple(Tok::Indent, line_, col());
      } else if (width < indents_.back()) {
        while (width < indents_.back()) {
          indents_.pop_back();
          emit_simple(Tok::Outdent, line_, col());
        }
        if (width != indents_.back()) error("unindent does not match any outer indentation level", col());
      }
      return true;
    }
  }

  // Skips spaces, tabs, form feeds and comments within a line; inside brackets it also eats line
  // breaks, which gives implicit line joining.
  void skip_blanks() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == ' ' || c == '\t' || c == '\f') {
        ++p_;
      } else if (c == '#') {
        while (p_ < s_.size() && s_[p_] != '\n' && s_[p_] != '\r') ++p_;
      } else if ((c == '\n' || c == '\r') && depth_ > 0) {
        consume_newline();
      } else {
        break;
      }
    }
  }

  void finish() {
    if (depth_ > 0) error("unexpected end of file (unclosed bracket)", col());
    // A last line without a line break still gets its Newline; empty input yields only Eof.
    if (!out_.empty()) {
      Tok last = out_.back().kind;
      if (last != Tok::Newline && last != Tok::Outdent && last != Tok::Indent)
        emit_simple(Tok::Newline, line_, col());
    }
    // The base width 0 is never popped, so exactly one Outdent is emitted per open indentation
    // level.
    while (indents_.size() > 1) {
      indents_.pop_back();
      emit_simple(Tok::Outdent, line_, col());
    }
    emit_simple(Tok::Eof, line_, col());
  }

  void token() {
    // Captured before any consumption, so every token's column is that of its first byte.
    const int c0 = col();
    unsigned char c = static_cast<unsigned char>(s_[p_]);
    // Identifier characters are tried first so that string prefixes such as `r` reach
    // `ident_or_string`; a `.` followed by a digit starts a number, a lone `.` is punctuation.
    if (ident_char_at(s_, p_, true)) return ident_or_string(c0);
    if (is_digit(static_cast<char>(c)) ||
        (c == '.' && p_ + 1 < s_.size() && is_digit(s_[p_ + 1])))
      return number(c0);
    if (c == '"' || c == '\'') return string(c0, false);
    punctuation(c0);
  }

  void ident_or_string(int c0) {
    std::size_t start = p_;
    while (p_ < s_.size()) {
      std::size_t n = ident_char_at(s_, p_, false);
      if (n == 0) break;
      p_ += n;
    }
    std::string_view word = s_.substr(start, p_ - start);
    // A word of at most two characters right before a quote is a prefix only if each character is
    // r, b or f in either case: `r"x"` is raw, `rb"x"` fails as bytes, `fb"x"` fails as an
    // f-string. Any other word, such as `ab"x"`, stays an identifier and the quote starts a
    // separate string token.
    if (p_ < s_.size() && (s_[p_] == '"' || s_[p_] == '\'') && word.size() <= 2) {
      bool prefix = true, raw = false, bytes = false, fmt = false;
      for (char ch : word) {
        switch (ch) {
          case 'r': case 'R': raw = true; break;
          case 'b': case 'B': bytes = true; break;
          case 'f': case 'F': fmt = true; break;
          default: prefix = false;
        }
      }
      if (prefix) {
        if (fmt) error("f-strings are not supported", c0);
        if (bytes) error("bytes literals are not supported", c0);
        return string(c0, raw);
      }
    }
    for (const auto& k : kKeywords) {
      if (word == k.word) {
        emit_simple(k.tok, line_, c0);
        return;
      }
    }
    for (const char* r : kReserved) {
      if (word == r) error("keyword `" + std::string(word) + "` is reserved", c0);
    }
    Token t;
    t.kind = Tok::Ident;
    t.line = line_;
    t.col = c0;
    t.text = std::string(word);
    out_.push_back(std::move(t));
  }

  void number(int c0) {
    std::size_t start = p_;
    Token t;
    t.line = line_;
    t.col = c0;
    // The `'\0'` test is needed because `strchr` also finds the terminating null, which would make
    // a NUL byte after `0` look like a prefix.
    if (s_[p_] == '0' && p_ + 1 < s_.size() &&
        std::strchr("xXoObB", s_[p_ + 1]) != nullptr && s_[p_ + 1] != '\0') {
      // Setting bit 0x20 lowercases an ASCII letter, so `X`, `O` and `B` select the same bases as
      // their lowercase forms.
      char k = static_cast<char>(s_[p_ + 1] | 0x20);
      int base = k == 'x' ? 16 : k == 'o' ? 8 : 2;
      p_ += 2;
      std::size_t ds = p_;
      while (p_ < s_.size() && hex_value(s_[p_]) >= 0 && hex_value(s_[p_]) < base) ++p_;
      if (p_ == ds) error("invalid " + std::string(base == 16 ? "hex" : base == 8 ? "octal" : "binary") +
                              " literal",
                          c0);
      // A decimal digit outside the base right after the digits is an error: `0o78` reads `7`,
      // then fails on `8`; `0b2` fails earlier as an empty binary literal.
      if (p_ < s_.size() && is_digit(s_[p_])) error("invalid digit in number literal", col());
      t.kind = Tok::Int;
      t.base = base;
      t.text = std::string(s_.substr(ds, p_ - ds));
      out_.push_back(std::move(t));
      return;
    }
    // Decimal: digits, an optional fraction (`1.` is a float) and an optional exponent.
    bool is_float = false;
    while (p_ < s_.size() && is_digit(s_[p_])) ++p_;
    if (p_ < s_.size() && s_[p_] == '.') {
      is_float = true;
      ++p_;
      while (p_ < s_.size() && is_digit(s_[p_])) ++p_;
    }
    // Any `e` after the digits is taken as an exponent, so `1e`, `1e+` or `1else` fail here.
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      std::size_t q = p_ + 1;
      if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
      if (q < s_.size() && is_digit(s_[q])) {
        is_float = true;
        p_ = q;
        while (p_ < s_.size() && is_digit(s_[p_])) ++p_;
      } else {
        error("invalid float literal (missing exponent digits)", c0);
      }
    }
    std::string text(s_.substr(start, p_ - start));
    if (is_float) {
      double d = std::strtod(text.c_str(), nullptr);
      // Overflow to infinity is refused; tiny values that round toward zero are accepted.
      if (std::isinf(d)) error("floating-point literal too large: " + text, c0);
      t.kind = Tok::Float;
      t.fvalue = d;
      t.text = std::move(text);
    } else {
      // Only ints are checked: `0` is allowed, `00` and `07` fail, while a float such as `007.5`
      // passes.
      if (text.size() > 1 && text[0] == '0')
        error("invalid decimal literal " + text + ": leading zeros are not allowed", c0);
      t.kind = Tok::Int;
      t.base = 10;
      t.text = std::move(text);
    }
    out_.push_back(std::move(t));
  }

  void string(int c0, bool raw) {
    // The opening line and column are kept so unterminated-string errors point at the opening
    // quote, and a multi-line triple-quoted string takes the line where it starts.
    const int line0 = line_;
    char q = s_[p_];
    // Two quotes not followed by a third, as in `""`, are an empty single-quoted string, not the
    // start of a triple one.
    bool triple = p_ + 2 < s_.size() && s_[p_ + 1] == q && s_[p_ + 2] == q;
    p_ += triple ? 3 : 1;
    std::string out;
    while (true) {
      if (p_ >= s_.size()) error_at("unterminated string literal", line0, c0);
      char ch = s_[p_];
      if (ch == q) {
        if (!triple) {
          ++p_;
          break;
        }
        if (p_ + 2 < s_.size() && s_[p_ + 1] == q && s_[p_ + 2] == q) {
          p_ += 3;
          break;
        }
        // Inside a triple-quoted string a lone quote character is literal; only three in a row
        // close it.
        out.push_back(ch);
        ++p_;
        continue;
      }
      // Literal line breaks, including `\r\n`, are stored as `\n`; in a single-quoted string a
      // break is an error.
      if (ch == '\n' || ch == '\r') {
        if (!triple) error_at("unterminated string literal", line0, c0);
        consume_newline();
        out.push_back('\n');
        continue;
      }
      if (ch != '\\') {
        out.push_back(ch);
        ++p_;
        continue;
      }
      // backslash
      if (p_ + 1 >= s_.size()) error_at("unterminated string literal", line0, c0);
      char e = s_[p_ + 1];
      // Raw strings keep the backslash. Before a quote or backslash both characters are kept and
      // skipped together, so `r"\""` yields `\"` without ending the string; otherwise only the
      // backslash is consumed and the next character is read normally.
      if (raw) {
        if (e == '\n' || e == '\r') {
          out.push_back('\\');
          ++p_;
          consume_newline();
          out.push_back('\n');
        } else if (e == q || e == '\\') {
          out.push_back('\\');
          out.push_back(e);
          p_ += 2;
        } else {
          out.push_back('\\');
          ++p_;
        }
        continue;
      }
      // Column of the backslash, used for every escape error.
      const int ecol = col();
      p_ += 2;
      switch (e) {
        case '\n':
        case '\r':
          // An escaped line break is dropped from the text; stepping back onto the break lets
          // `consume_newline` handle `\r\n` and the line count.
          --p_;
          consume_newline();
          break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'v': out.push_back('\v'); break;
        case '\\': out.push_back('\\'); break;
        case '\'': out.push_back('\''); break;
        case '"': out.push_back('"'); break;
        // Up to three octal digits: `\101` gives `A`, while `\400` is 256 and refused, since one
        // byte above 127 would not encode that code point.
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
          int v = e - '0';
          for (int i = 0; i < 2 && p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '7'; ++i, ++p_)
            v = v * 8 + (s_[p_] - '0');
          if (v > 127) error("non-ASCII octal escape in string literal (use \\u for code points)", ecol);
          out.push_back(static_cast<char>(v));
          break;
        }
        case 'x': {
          // Exactly two hex digits are required; the size test keeps both reads inside the source.
          // `\x41` gives `A`.
          if (p_ + 2 > s_.size() || hex_value(s_[p_]) < 0 || hex_value(s_[p_ + 1]) < 0)
            error("invalid escape sequence \\x (want two hex digits)", ecol);
          int v = hex_value(s_[p_]) * 16 + hex_value(s_[p_ + 1]);
          p_ += 2;
          if (v > 127) error("non-ASCII hex escape in string literal (use \\u for code points)", ecol);
          out.push_back(static_cast<char>(v));
          break;
        }
        case 'u':
        case 'U': {
          int n = e == 'u' ? 4 : 8;
          std::uint32_t v = 0;
          for (int i = 0; i < n; ++i, ++p_) {
            if (p_ >= s_.size() || hex_value(s_[p_]) < 0)
              error(std::string("invalid escape sequence \\") + e + " (want " + std::to_string(n) +
                        " hex digits)",
                    ecol);
            v = v * 16 + static_cast<std::uint32_t>(hex_value(s_[p_]));
          }
          // Surrogates and values past U+10FFFF have no UTF-8 encoding and are refused.
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "U+%04X", v);
            error(std::string("invalid Unicode code point ") + buf, ecol);
          }
          append_utf8(out, v);
          break;
        }
        default:
          // Unknown escapes such as `\q` are errors rather than being kept literally.
          error(std::string("invalid escape sequence \\") + e, ecol);
      }
    }
    Token t;
    t.kind = Tok::String;
    t.line = line0;
    t.col = c0;
    t.text = std::move(out);
    out_.push_back(std::move(t));
  }

  void punctuation(int c0) {
    // Looks ahead without bounds errors: past the end it gives `'\0'`, which matches no operator
    // character.
    auto peek = [&](std::size_t k) -> char { return p_ + k < s_.size() ? s_[p_ + k] : '\0'; };
    char c = s_[p_];
    char n1 = peek(1), n2 = peek(2);
    Tok t;
    int len = 1;
    // Longest match first, up to three characters: `//=` before `//` before `/`.
    switch (c) {
      case '+': t = n1 == '=' ? (len = 2, Tok::PlusEq) : Tok::Plus; break;
      case '-':
        if (n1 == '=') { t = Tok::MinusEq; len = 2; }
        else if (n1 == '>') { t = Tok::Arrow; len = 2; }
        else t = Tok::Minus;
        break;
      case '*':
        if (n1 == '*') { t = Tok::StarStar; len = 2; }
        else if (n1 == '=') { t = Tok::StarEq; len = 2; }
        else t = Tok::Star;
        break;
      case '/':
        if (n1 == '/') {
          if (n2 == '=') { t = Tok::SlashSlashEq; len = 3; }
          else { t = Tok::SlashSlash; len = 2; }
        } else if (n1 == '=') { t = Tok::SlashEq; len = 2; }
        else t = Tok::Slash;
        break;
      case '%': t = n1 == '=' ? (len = 2, Tok::PercentEq) : Tok::Percent; break;
      case '~': t = Tok::Tilde; break;
      case '&': t = n1 == '=' ? (len = 2, Tok::AmpEq) : Tok::Amp; break;
      case '|': t = n1 == '=' ? (len = 2, Tok::PipeEq) : Tok::Pipe; break;
      case '^': t = n1 == '=' ? (len = 2, Tok::CaretEq) : Tok::Caret; break;
      case '<':
        if (n1 == '<') {
          if (n2 == '=') { t = Tok::LtLtEq; len = 3; }
          else { t = Tok::LtLt; len = 2; }
        } else if (n1 == '=') { t = Tok::Le; len = 2; }
        else t = Tok::Lt;
        break;
      case '>':
        if (n1 == '>') {
          if (n2 == '=') { t = Tok::GtGtEq; len = 3; }
          else { t = Tok::GtGt; len = 2; }
        } else if (n1 == '=') { t = Tok::Ge; len = 2; }
        else t = Tok::Gt;
        break;
      case '=': t = n1 == '=' ? (len = 2, Tok::EqEq) : Tok::Assign; break;
      case '!':
        // `!` is valid only as part of `!=`.
        if (n1 != '=') error("unexpected character '!'", c0);
        t = Tok::Ne;
        len = 2;
        break;
      case '.': t = Tok::Dot; break;
      case ',': t = Tok::Comma; break;
      case ';': t = Tok::Semi; break;
      case ':': t = Tok::Colon; break;
      // Opening brackets raise `depth_`; closing ones lower it but never below zero, so a stray
      // `)` is not rejected here.
      case '(': t = Tok::LParen; ++depth_; break;
      case ')': t = Tok::RParen; if (depth_ > 0) --depth_; break;
      case '[': t = Tok::LBrack; ++depth_; break;
      case ']': t = Tok::RBrack; if (depth_ > 0) --depth_; break;
      case '{': t = Tok::LBrace; ++depth_; break;
      case '}': t = Tok::RBrace; if (depth_ > 0) --depth_; break;
      default: {
        unsigned char u = static_cast<unsigned char>(c);
        char buf[64];
        std::size_t k = p_;
        std::int32_t cp = u >= 0x80 ? encoding::decode_utf8(s_, k) : u;
        // The message shows a printable ASCII character as itself, a decoded non-ASCII code point
        // as U+XXXX, and anything else (control bytes, malformed UTF-8) as its byte value.
        if (u >= 0x20 && u < 0x7F) std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
        else if (u >= 0x80 && cp >= 0)
          std::snprintf(buf, sizeof buf, "unexpected character U+%04X", static_cast<unsigned>(cp));
        else std::snprintf(buf, sizeof buf, "unexpected character (byte 0x%02X)", u);
        error(buf, c0);
      }
    }
    p_ += static_cast<std::size_t>(len);
    emit_simple(t, line_, c0);
  }

  // A view of the caller's text; it must stay valid while the scanner runs, which `scan` ensures
  // by running it at once.
  std::string_view s_;
  std::size_t p_ = 0;
  int line_ = 1;
  std::size_t line_start_ = 0;
  // Column of the last line break consumed, used for the position of the Newline token.
  int col_of_newline_ = 1;
  // Number of open brackets; nonzero disables Newline and indentation tokens.
  int depth_ = 0;
  bool at_line_start_ = true;
  // Widths of the open indentation levels, starting with 0.
  std::vector<int> indents_{0};
  std::vector<Token> out_;
};

}  // namespace

// Each call scans with a fresh scanner and throws `SyntaxError` on the first error.
std::vector<Token> scan(std::string_view source) { return Scanner(source).run(); }

// Readable text for each token kind; a value not listed in the switch gives "?".
const char* token_name(Tok t) {
  switch (t) {
    case Tok::Eof: return "end of file";
    case Tok::Newline: return "newline";
    case Tok::Indent: return "indent";
    case Tok::Outdent: return "outdent";
    case Tok::Ident: return "identifier";
    case Tok::Int: return "int literal";
    case Tok::Float: return "float literal";
    case Tok::String: return "string literal";
    case Tok::And: return "and";
    case Tok::Break: return "break";
    case Tok::Continue: return "continue";
    case Tok::Def: return "def";
    case Tok::Elif: return "elif";
    case Tok::Else: return "else";
    case Tok::For: return "for";
    case Tok::If: return "if";
    case Tok::In: return "in";
    case Tok::Lambda: return "lambda";
    case Tok::Load: return "load";
    case Tok::Not: return "not";
    case Tok::Or: return "or";
    case Tok::Pass: return "pass";
    case Tok::Return: return "return";
    case Tok::Plus: return "+";
    case Tok::Minus: return "-";
    case Tok::Star: return "*";
    case Tok::Slash: return "/";
    case Tok::SlashSlash: return "//";
    case Tok::Percent: return "%";
    case Tok::StarStar: return "**";
    case Tok::Tilde: return "~";
    case Tok::Amp: return "&";
    case Tok::Pipe: return "|";
    case Tok::Caret: return "^";
    case Tok::LtLt: return "<<";
    case Tok::GtGt: return ">>";
    case Tok::Dot: return ".";
    case Tok::Comma: return ",";
    case Tok::Assign: return "=";
    case Tok::Semi: return ";";
    case Tok::Colon: return ":";
    case Tok::LParen: return "(";
    case Tok::RParen: return ")";
    case Tok::LBrack: return "[";
    case Tok::RBrack: return "]";
    case Tok::LBrace: return "{";
    case Tok::RBrace: return "}";
    case Tok::Lt: return "<";
    case Tok::Gt: return ">";
    case Tok::Ge: return ">=";
    case Tok::Le: return "<=";
    case Tok::EqEq: return "==";
    case Tok::Ne: return "!=";
    case Tok::PlusEq: return "+=";
    case Tok::MinusEq: return "-=";
    case Tok::StarEq: return "*=";
    case Tok::SlashEq: return "/=";
    case Tok::SlashSlashEq: return "//=";
    case Tok::PercentEq: return "%=";
    case Tok::AmpEq: return "&=";
    case Tok::PipeEq: return "|=";
    case Tok::CaretEq: return "^=";
    case Tok::LtLtEq: return "<<=";
    case Tok::GtGtEq: return ">>=";
    case Tok::Arrow: return "->";
  }
  return "?";
}

}  // namespace velmora::starlark::detail
