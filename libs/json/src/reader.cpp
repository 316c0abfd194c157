/*
 * Reads one JSON text by driving a `Parser` that moves a byte cursor from the start to the end of
 * the input and sends each token to the `Handler` as soon as it is complete. Nesting is tracked in
 * a fixed array of frames, and control moves between the labels of `run` instead of recursing, so
 * the call stack never grows with the depth of the text. Strings are scanned in bulk by
 * `skip_plain`, and their bytes are copied into the shared scratch buffer only once an escape
 * appears. Numbers take an exact double fast path when they can, and `std::from_chars` otherwise.
 * The line and column of an error are worked out only when a failure happens, by scanning the text
 * again from its start.
 */
#include "velmora/json/reader.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::json {

std::string Error::text() const {
  if (!has_position()) return message;
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

namespace {

// Messages are those that users of JSON readers already know from their tools.
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Classes of bytes inside a string: 0 plain ASCII, 1 ends the fast scan.
constexpr std::array<std::uint8_t, 256> make_string_stops() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}
// Only the byte-at-a-time tail of skip_plain uses this table; bytes of 0x80 and above stop the
// scan so that `string` can check them with utf8_sequence.
constexpr std::array<std::uint8_t, 256> kStringStops = make_string_stops();

// Every power of ten up to 1e22 is exactly representable as a double, which the fast path in
// number() relies on.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Only the four JSON whitespace bytes count; a form feed or vertical tab between tokens is an
// error.
inline bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex byte; hex4 masks that result and reports the fault only after the four
// bytes are consumed.
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller passes a scalar value no greater than 0x10FFFF and not a surrogate. For example, 0xE9
// takes the two-byte branch: 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// Length of the well-formed UTF-8 sequence starting at p (lead byte >= 0x80), or 0.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  // Lead bytes 0x80 to 0xC1 and 0xF5 and above fall through to 0, as do truncated sequences. The
  // avail check comes before p[1] is read, so nothing is read past the end.
  const unsigned char c = p[0];
  const std::size_t avail = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 2) return 0;
    const unsigned char c1 = p[1];
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    // ED A0 80 would encode U+D800, so the second-byte limit here rejects every encoded surrogate.
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 2) return 0;
    const unsigned char c1 = p[1];
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Holds the cursor p_, which only moves forward between begin_ and end_, plus one Frame for each
// open container; depth_ is the number of frames in use.
class Parser {
 public:
  Parser(std::string_view text, Handler& handler, std::string& scratch)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        h_(handler),
        scratch_(scratch) {}

  std::optional<Error> run();

 private:
  // `object` tells after_value whether to look for `]` or `}`; `count` is the number of completed
  // values, so in an object it counts members.
  struct Frame {
    bool object;
    std::size_t count;
  };

  // An error whose position covers the first `index` bytes of the text.
  Error error_at(std::string_view message, std::size_t index) const {
    Error e;
    e.message.assign(message);
    e.line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index; ++i) {
      if (begin_[i] == '\n') {
        ++e.line;
        line_start = i + 1;
      }
    }
    e.column = index - line_start;
    return e;
  }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  // Fault at the byte just consumed (or at the end of the text).
  Error consumed_error(std::string_view message) const { return error_at(message, offset()); }
  // Fault at the byte about to be read (or at the end of the text).
  Error peek_error(std::string_view message) const {
    // Adding one makes the position cover the byte about to be read; at the end there is no such
    // byte, so it covers the whole text.
    return error_at(message, p_ < end_ ? offset() + 1 : offset());
  }
  // The position is the cursor after the token just reported, and the message comes from the
  // handler's Status.
  Error handler_error(Status& s) const {
    std::string m = s.take_message();
    Error e = error_at({}, offset());
    e.message = std::move(m);
    return e;
  }

  void skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }

  std::optional<Error> literal(const char* rest);
  std::optional<Error> number();
  // Reads a string whose opening quote is at p_. On success `out` and `storage`
  // describe its contents.
  std::optional<Error> string(std::string_view& out, Storage& storage);
  std::optional<Error> escape();
  std::optional<Error> hex4(std::uint32_t& out);

  const unsigned char* const begin_;
  const unsigned char* p_;
  const unsigned char* const end_;
  Handler& h_;
  std::string& scratch_;
  std::array<Frame, kDepthBudget> stack_{};
  std::size_t depth_ = 0;
};

// Returns early from the enclosing function with the error a helper produced.
#define VELMORA_JSON_TRY(expr)          \
  do {                                  \
    if (auto err_ = (expr)) return err_; \
  } while (0)

// Turns a stopped Status into an Error at the current cursor.
#define VELMORA_JSON_CALL(call)                 \
  do {                                          \
    Status st_ = (call);                        \
    if (!st_.ok()) return handler_error(st_);   \
  } while (0)

// The switch in run has already matched the first letter. "nul" at the end of the text fails with
// the EOF message, and "nulx" fails as expected ident at the x.
std::optional<Error> Parser::literal(const char* rest) {
  ++p_;  // first letter, already matched
  for (; *rest; ++rest) {
    if (p_ == end_) return consumed_error(kEofValue);
    if (*p_++ != static_cast<unsigned char>(*rest)) return consumed_error(kExpectedIdent);
  }
  return std::nullopt;
}

std::optional<Error> Parser::number() {
  const unsigned char* const start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  // A lone "-" ends here.
  if (p_ == end_) return consumed_error(kEofValue);
  const unsigned char first = *p_++;
  std::uint64_t significand = 0;
  bool overflowed = false;  // integer part does not fit in 64 bits
  if (first == '0') {
    // A leading zero may not be followed by another digit, so "01" is invalid at the 1.
    if (p_ < end_ && is_digit(*p_)) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    while (p_ < end_ && is_digit(*p_)) {
      const std::uint64_t digit = *p_ - '0';
      if (!overflowed) {
        // This checks that significand * 10 + digit stays within u64. 18446744073709551615 fits;
        // one more digit sets overflowed, which makes the number a float while the remaining
        // digits are still consumed.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          overflowed = true;
        } else {
          significand = significand * 10 + digit;
        }
      }
      ++p_;
    }
  } else {
    return consumed_error(kInvalidNumber);
  }

  // The digits as one integer while they are few enough, for the exact float path below.
  std::uint64_t mantissa = significand;
  // Counts the integer digits, a lone 0 included. More than 19 digits cannot be held exactly in
  // the u64 mantissa, so `exact` is cleared.
  std::size_t mantissa_digits = static_cast<std::size_t>(p_ - (negative ? start + 1 : start));
  bool exact = mantissa_digits <= 19;
  std::int64_t fraction_digits = 0;
  bool is_float = overflowed;
  bool any_nonzero = significand != 0 || overflowed;
  // Decimal exponent of the first significant digit, to tell overflow from underflow.
  std::int64_t lead_exponent = 0;
  if (any_nonzero) {
    const unsigned char* q = negative ? start + 1 : start;
    // For a nonzero integer part, lead_exponent is its digit count: "123" gives 3.
    lead_exponent = static_cast<std::int64_t>(p_ - q);
  }
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    const unsigned char* digits = p_;
    while (p_ < end_ && is_digit(*p_)) {
      if (!any_nonzero) {
        if (*p_ != '0') {
          any_nonzero = true;
          // A leading zero fraction moves lead_exponent below zero: "0.004" gives -2.
          lead_exponent = -static_cast<std::int64_t>(p_ - digits);
        }
      }
      if (exact) {
        if (mantissa_digits < 19) {
          mantissa = mantissa * 10 + (*p_ - '0');
          ++mantissa_digits;
        } else {
          exact = false;
        }
      }
      ++p_;
    }
    // A dot with no digits after it fails: "1." at the end of the text, or "1.x" at the x.
    if (p_ == digits) return peek_error(p_ < end_ ? kInvalidNumber : kEofValue);
    fraction_digits = static_cast<std::int64_t>(p_ - digits);
  }
  std::int64_t exponent = 0;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    bool exp_negative = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
      exp_negative = *p_ == '-';
      ++p_;
    }
    if (p_ == end_) return consumed_error(kEofValue);
    const unsigned char c = *p_++;
    if (!is_digit(c)) return consumed_error(kInvalidNumber);
    std::int64_t exp = c - '0';
    while (p_ < end_ && is_digit(*p_)) {
      ++p_;
      exp = exp * 10 + (p_[-1] - '0');
      // With a nonzero value and a positive exponent this large, the result is out of range; every
      // other case reads as a signed zero, and the rest of the exponent digits are skipped.
      if (exp > std::numeric_limits<std::int32_t>::max()) {
        // An exponent this long can only mean infinity or zero.
        if (any_nonzero && !exp_negative) return consumed_error(kNumberOutOfRange);
        while (p_ < end_ && is_digit(*p_)) ++p_;
        VELMORA_JSON_CALL(h_.f64(negative ? -0.0 : 0.0));
        return std::nullopt;
      }
    }
    // lead_exponent then holds the full decimal exponent; for example, "0.004e5" gives -2 + 5 = 3.
    lead_exponent += exp_negative ? -exp : exp;
    exponent = exp_negative ? -exp : exp;
  }

  if (!is_float) {
    if (!negative) {
      VELMORA_JSON_CALL(h_.u64(significand));
      return std::nullopt;
    }
    // Negating significand - 1 before subtracting one reaches -2^63 without signed overflow.
    // Example: 2^63 - 1 is negated, then minus 1 gives -9223372036854775808. Zero falls through
    // because -0 must be a float.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      const std::int64_t v = -static_cast<std::int64_t>(significand - 1) - 1;
      VELMORA_JSON_CALL(h_.i64(v));
      return std::nullopt;
    }
    // -0 and integers below the i64 range are floats.
  }
  // A float of at most 2^53 scaled by an exact power of ten up to 10^22 is one correctly
  // rounded operation, the same double a full conversion gives.
  const std::int64_t scale = exponent - fraction_digits;
  // Example: "1.5" has mantissa 15, fraction_digits 1 and scale -1, so 15 / 10 is returned exactly
  // rounded.
  if (exact && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    const double m = static_cast<double>(mantissa);
    const double v = scale >= 0 ? m * kPowersOfTen[scale] : m / kPowersOfTen[-scale];
    VELMORA_JSON_CALL(h_.f64(negative ? -v : v));
    return std::nullopt;
  }
  double value = 0.0;
  const char* first_char = reinterpret_cast<const char*>(start);
  const char* last_char = reinterpret_cast<const char*>(p_);
  // The whole span is converted, sign included; the digits were already checked against the JSON
  // grammar.
  auto [ptr, ec] = std::from_chars(first_char, last_char, value);
  if (ec == std::errc::result_out_of_range) {
    // When from_chars reports out of range, a positive lead exponent means the value is too large,
    // and anything else is an underflow to signed zero.
    if (any_nonzero && lead_exponent > 0) return consumed_error(kNumberOutOfRange);
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != last_char) {
    return consumed_error(kInvalidNumber);  // not reached: the grammar was checked above
  }
  if (value == std::numeric_limits<double>::infinity() || value == -std::numeric_limits<double>::infinity())
    return consumed_error(kNumberOutOfRange);
  VELMORA_JSON_CALL(h_.f64(value));
  return std::nullopt;
}

// Reads exactly four bytes. When fewer remain, the cursor moves to the end and the error is EOF; a
// bad digit is reported after all four bytes are consumed.
std::optional<Error> Parser::hex4(std::uint32_t& out) {
  if (end_ - p_ < 4) {
    p_ = end_;
    return consumed_error(kEofString);
  }
  std::uint32_t n = 0;
  bool bad = false;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_value(p_[i]);
    if (v < 0) bad = true;
    n = (n << 4) | static_cast<std::uint32_t>(v & 0xF);
  }
  p_ += 4;
  if (bad) return consumed_error(kInvalidEscape);
  out = n;
  return std::nullopt;
}

// p_ is just past the backslash.
std::optional<Error> Parser::escape() {
  // Appends the decoded bytes to scratch_, which `string` has already filled with the text before
  // the backslash.
  if (p_ == end_) return consumed_error(kEofString);
  const unsigned char c = *p_++;
  switch (c) {
    case '"': scratch_.push_back('"'); return std::nullopt;
    case '\\': scratch_.push_back('\\'); return std::nullopt;
    case '/': scratch_.push_back('/'); return std::nullopt;
    case 'b': scratch_.push_back('\b'); return std::nullopt;
    case 'f': scratch_.push_back('\f'); return std::nullopt;
    case 'n': scratch_.push_back('\n'); return std::nullopt;
    case 'r': scratch_.push_back('\r'); return std::nullopt;
    case 't': scratch_.push_back('\t'); return std::nullopt;
    case 'u': break;
    default: return consumed_error(kInvalidEscape);
  }
  std::uint32_t n = 0;
  VELMORA_JSON_TRY(hex4(n));
  // A trailing surrogate with no leading one before it is rejected here.
  if (n >= 0xDC00 && n <= 0xDFFF) return consumed_error(kLoneSurrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(scratch_, n);
    return std::nullopt;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (p_ == end_) return consumed_error(kEofString);
  if (*p_++ != '\\') return consumed_error(kEndOfHexEscape);
  if (p_ == end_) return consumed_error(kEofString);
  if (*p_++ != 'u') return consumed_error(kEndOfHexEscape);
  std::uint32_t n2 = 0;
  VELMORA_JSON_TRY(hex4(n2));
  if (n2 < 0xDC00 || n2 > 0xDFFF) return consumed_error(kLoneSurrogate);
  append_utf8(scratch_, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return std::nullopt;
}

// Position of the first byte in [p, end) that ends a run of plain ASCII string bytes
// (a quote, a backslash, a control character or a non-ASCII byte), or end.
inline const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: as signed bytes, both the control characters and the non-ASCII
  // bytes are below 0x20.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    // The movemask bits follow the order of the loaded bytes, so the count of trailing zeros is
    // the index of the first stop.
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // XOR with the repeated character zeroes the bytes that match. For a zero byte y, (y - ones) &
    // ~y sets its high bit; x - 0x20 does the same for bytes below 0x20, and x itself flags the
    // bytes of 0x80 and above.
    const std::uint64_t quote = x ^ (kOnes * '"');
    const std::uint64_t backslash = x ^ (kOnes * '\\');
    // Each term flags its first matching byte exactly (borrows only run upwards).
    const std::uint64_t stops =
        (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | x) &
        kHigh;
    if (stops != 0) {
      // Bytes are loaded little-endian on every target we build for.
      static_assert(std::endian::native == std::endian::little);
      // The first flagged high bit is bit 8k + 7 for byte k, so shifting by 3 gives k; for
      // example, bit 23 means byte 2.
      return p + (std::countr_zero(stops) >> 3);
    }
    p += 8;
  }
  while (p < end && !kStringStops[*p]) ++p;
  return p;
}

std::optional<Error> Parser::string(std::string_view& out, Storage& storage) {
  const unsigned char* p = p_ + 1;  // past the opening quote
  // Clearing scratch_ here ends the life of any view handed out for the previous string. This is
  // why Storage::scratch is valid only until the handler call returns.
  scratch_.clear();
  bool escaped = false;
  // A bad byte does not stop the scan, so a missing quote or a control character further on is
  // reported first; otherwise the fault is placed after the closing quote.
  bool bad_utf8 = false;  // reported once the string is complete
  const unsigned char* segment = p;
  for (;;) {
    p = skip_plain(p, end_);
    if (p == end_) {
      p_ = p;
      return consumed_error(kEofString);
    }
    const unsigned char c = *p;
    if (c == '"') {
      if (!escaped) {
        // A string without escapes is passed as a view into the input, with no copy.
        out = std::string_view(reinterpret_cast<const char*>(segment), static_cast<std::size_t>(p - segment));
        storage = Storage::input;
      } else {
        scratch_.append(reinterpret_cast<const char*>(segment), static_cast<std::size_t>(p - segment));
        // `segment` holds the bytes after the last escape, so scratch_ now holds the whole
        // unescaped string.
        out = scratch_;
        storage = Storage::scratch;
      }
      p_ = p + 1;
      if (bad_utf8) return consumed_error(kInvalidCodePoint);
      return std::nullopt;
    }
    if (c == '\\') {
      scratch_.append(reinterpret_cast<const char*>(segment), static_cast<std::size_t>(p - segment));
      p_ = p + 1;
      escaped = true;
      VELMORA_JSON_TRY(escape());
      p = segment = p_;
      continue;
    }
    if (c < 0x20) {
      p_ = p + 1;
      return consumed_error(kControlCharacter);
    }
    const std::size_t n = utf8_sequence(p, end_);
    if (n == 0) {
      bad_utf8 = true;
      // An invalid byte is skipped on its own and the scan goes on from the next byte.
      ++p;
    } else {
      p += n;
    }
  }
}

// Runs as a state machine with three labels: value dispatches on the next token, after_value
// closes containers or takes separators, and key reads a member name and its colon.
std::optional<Error> Parser::run() {
  std::string_view text;
  Storage storage = Storage::input;

value:  // a value is expected at p_ (after optional whitespace)
  skip_ws();
  if (p_ == end_) return peek_error(kEofValue);
  switch (*p_) {
    case 'n':
      VELMORA_JSON_TRY(literal("ull"));
      VELMORA_JSON_CALL(h_.null());
      break;
    case 't':
      VELMORA_JSON_TRY(literal("rue"));
      VELMORA_JSON_CALL(h_.boolean(true));
      break;
    case 'f':
      VELMORA_JSON_TRY(literal("alse"));
      VELMORA_JSON_CALL(h_.boolean(false));
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      VELMORA_JSON_TRY(number());
      break;
    case '"':
      VELMORA_JSON_TRY(string(text, storage));
      VELMORA_JSON_CALL(h_.string(text, storage));
      break;
    case '[':
      // At most kDepthBudget - 1 containers may be open at once: with 127 open, 127 + 1 >= 128
      // fails before the frame is pushed.
      if (depth_ + 1 >= kDepthBudget) return peek_error(kRecursionLimit);
      ++p_;
      stack_[depth_++] = Frame{false, 0};
      VELMORA_JSON_CALL(h_.begin_array());
      skip_ws();
      if (p_ == end_) return peek_error(kEofList);
      // An empty array is closed at once with size 0, and control goes on at after_value.
      if (*p_ == ']') {
        ++p_;
        --depth_;
        VELMORA_JSON_CALL(h_.end_array(0));
        break;
      }
      goto value;
    case '{':
      if (depth_ + 1 >= kDepthBudget) return peek_error(kRecursionLimit);
      ++p_;
      stack_[depth_++] = Frame{true, 0};
      VELMORA_JSON_CALL(h_.begin_object());
      skip_ws();
      if (p_ == end_) return peek_error(kEofObject);
      if (*p_ == '}') {
        ++p_;
        --depth_;
        VELMORA_JSON_CALL(h_.end_object(0));
        break;
      }
      // Whitespace is already skipped, so anything but a quote here is a non-string key.
      if (*p_ != '"') return peek_error(kKeyMustBeString);
      goto key;
    default:
      return peek_error(kExpectedValue);
  }

after_value:  // a value has just ended
  // With no container open, the top-level value is complete and only whitespace may follow it.
  if (depth_ == 0) {
    skip_ws();
    if (p_ != end_) return peek_error(kTrailingCharacters);
    return std::nullopt;
  }
  {
    Frame& top = stack_[depth_ - 1];
    // Each value that ends inside a container adds one, so the count given at the end is the
    // number of elements or members.
    ++top.count;
    skip_ws();
    if (!top.object) {
      if (p_ == end_) return peek_error(kEofList);
      if (*p_ == ']') {
        ++p_;
        const std::size_t n = top.count;
        --depth_;
        VELMORA_JSON_CALL(h_.end_array(n));
        goto after_value;
      }
      if (*p_ != ',') return peek_error(kExpectedListCommaOrEnd);
      ++p_;
      skip_ws();
      if (p_ == end_) return peek_error(kEofValue);
      // "[1,]" is reported at the `]`, not as a missing value.
      if (*p_ == ']') return peek_error(kTrailingComma);
      goto value;
    }
    if (p_ == end_) return peek_error(kEofObject);
    if (*p_ == '}') {
      ++p_;
      const std::size_t n = top.count;
      --depth_;
      VELMORA_JSON_CALL(h_.end_object(n));
      goto after_value;
    }
    if (*p_ != ',') return peek_error(kExpectedObjectCommaOrEnd);
    ++p_;
    skip_ws();
    if (p_ == end_) return peek_error(kEofValue);
    if (*p_ == '}') return peek_error(kTrailingComma);
    if (*p_ != '"') return peek_error(kKeyMustBeString);
  }

key:  // p_ is at the opening quote of a member name
  VELMORA_JSON_TRY(string(text, storage));
  VELMORA_JSON_CALL(h_.key(text, storage));
  skip_ws();
  if (p_ == end_) return peek_error(kEofObject);
  if (*p_ != ':') return peek_error(kExpectedColon);
  ++p_;
  goto value;
}

#undef VELMORA_JSON_CALL
#undef VELMORA_JSON_TRY

}  // namespace

// Each parse reuses the capacity of scratch_, so parses on one Reader must not overlap.
std::optional<Error> Reader::parse(std::string_view text, Handler& handler) {
  return Parser(text, handler, scratch_).run();
}

// A fresh scratch buffer is used for each call, so strings with escapes allocate anew every time.
std::optional<Error> parse(std::string_view text, Handler& handler) {
  std::string scratch;
  return Parser(text, handler, scratch).run();
}

}  // namespace velmora::json
