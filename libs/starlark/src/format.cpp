// `format % args` interpolation and str.format.
#include <cmath>
#include <cstdio>

#include "internal.hpp"

namespace velmora::starlark::detail {

namespace {

// Applied to float text for %E and %G, so each byte goes through std::toupper: 'e' in an exponent
// becomes 'E' and "nan" becomes "NAN".
std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Non-finite values bypass printf, so the text is always "nan", "+inf" or "-inf" whatever the C
// library would print.
std::string non_finite(double d) { return std::isnan(d) ? "nan" : d > 0 ? "+inf" : "-inf"; }

std::string printf_double(const char* fmt, double d) {
  if (!std::isfinite(d)) return non_finite(d);
  // The first snprintf call, with a null buffer, only measures the output. The buffer gets one
  // extra byte for the terminator that snprintf writes, and the resize then trims it. For example,
  // "%f" of 1.5 gives n=8 ("1.500000"), a 9-byte buffer, and a final size of 8.
  int n = std::snprintf(nullptr, 0, fmt, d);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, d);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Appends the text for one conversion character applied to one operand. Every type mismatch and
// every unknown character ends in fail.
void convert(Heap& h, std::string& out, char conv, const Value& x) {
  switch (conv) {
    case 's': out += str_of(x); return;
    case 'r': repr_to(out, x); return;
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X': {
      // Bools are refused here with their own message, before the int and float checks run.
      if (x.is_bool()) fail(std::string("%") + conv + " format requires integer: cannot convert bool to int");
      // A float operand is truncated toward zero through int_from_double, so %d of 3.9 gives "3"
      // and of -3.9 gives "-3". NaN and infinities fail there.
      Value i;
      if (x.is_int()) i = x;
      else if (x.is_float()) i = int_from_double(h, x.as_float());
      else fail(std::string("%") + conv + " format requires integer, not " + std::string(type_name(x)));
      // %o gives base 8, %x and %X give 16, and %d and %i give 10. Only %X asks int_to_string for
      // uppercase digits.
      int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
      out += int_to_string(i, base, conv == 'X');
      return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      if (!x.is_number()) fail(std::string("%") + conv + " format requires float, not " + std::string(type_name(x)));
      double d = to_float_operand(x);
      std::string s;
      // %e and %f use printf with its default six digits. %g and %G go through format_float
      // instead.
      if (conv == 'e' || conv == 'E') s = printf_double("%e", d);
      else if (conv == 'f' || conv == 'F') s = printf_double("%f", d);
      else s = format_float(d);
      out += (conv == 'E' || conv == 'G') ? upper_ascii(s) : s;
      return;
    }
    case 'c': {
      if (x.is_int()) {
        // A big int is mapped to -1 so that it fails the range check below. Valid code points are
        // 0..0x10FFFF minus the surrogate block 0xD800..0xDFFF.
        std::int64_t cp = x.is_small_int() ? x.small_int() : -1;
        if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
          fail("%c format requires a valid Unicode code point, got " + int_to_string(x));
        append_utf8(out, static_cast<std::uint32_t>(cp));
        return;
      }
      if (x.is_string()) {
        const std::string& s = as_str(x)->s;
        std::size_t i = 0;
        // Decoding one character advances i. The string counts as a single character only if that
        // consumes all of it, so "ab" and "" both fail.
        if (!s.empty()) utf8_decode(s, i);
        if (s.empty() || i != s.size()) fail("%c format requires a single-character string");
        out += s;
        return;
      }
      fail("%c format requires int or single-character string, not " + std::string(type_name(x)));
    }
    default: {
      char buf[64];
      // The doubled %% prints one literal percent, so the message reads like "unknown conversion
      // %q".
      std::snprintf(buf, sizeof buf, "unknown conversion %%%c", conv);
      fail(buf);
    }
  }
}

}  // namespace

// A tuple supplies positional operands in order, and any other value is a single operand. A dict
// also enables %(key) lookups. No flags or widths are parsed: the character after '%' or after ')'
// is the conversion.
Value string_interpolate(Heap& h, std::string_view format, const Value& args) {
  std::vector<Value> items;
  bool mapping = args.is_dict();
  if (args.is_tuple()) {
    auto s = args.items();
    items.assign(s.begin(), s.end());
  } else {
    items.push_back(args);
  }
  std::size_t next = 0;
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // A '%' at the very end of the format is an error.
    if (++i >= format.size()) fail("incomplete format");
    if (format[i] == '%') {
      out.push_back('%');
      continue;
    }
    Value operand;
    // Here the text between the parentheses becomes a string key looked up in the dict, and i
    // moves past ')' onto the conversion character. Example: "%(a)s" with {"a": 1} gives "1".
    if (format[i] == '(') {
      std::size_t close = format.find(')', i + 1);
      if (close == std::string_view::npos) fail("incomplete format key");
      if (!mapping) fail("format requires a mapping");
      Value key = make_string(h, std::string(format.substr(i + 1, close - i - 1)));
      const Value* v = as_dict(args)->get(key);
      if (!v) fail("key " + repr_of(key) + " not in dict");
      operand = *v;
      i = close + 1;
      if (i >= format.size()) fail("incomplete format");
    } else {
      // Positional operands are consumed left to right. With a dict argument, the dict itself is
      // the one positional operand.
      if (next >= items.size()) fail("not enough arguments for format string");
      operand = items[next++];
    }
    std::string piece;
    convert(h, piece, format[i], operand);
    // Each piece is built in its own buffer so that the combined length is checked before anything
    // is appended.
    check_size(out.size() + piece.size(), 1, "format");
    out += piece;
  }
  // Leftover operands are an error unless the argument is a dict, because named lookups leave that
  // single operand unused.
  if (next < items.size() && !mapping) fail("too many arguments for format string");
  return make_string(h, std::move(out));
}

// Supports {}, {N} and {name} fields with an optional !s or !r. Doubled braces are literal, and
// any ':' format spec is refused.
std::string string_format(std::string_view f, const std::vector<Value>& args,
                          const std::vector<std::pair<std::string_view, Value>>& kwargs) {
  std::string out;
  // mode records whichever numbering style appears first, so {} and {0} cannot be mixed in one
  // call.
  enum { None, Auto, Manual } mode = None;
  std::size_t auto_index = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '}') {
      if (i + 1 < f.size() && f[i + 1] == '}') {
        out.push_back('}');
        ++i;
        continue;
      }
      fail("single '}' in format");
    }
    if (c != '{') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '{') {
      out.push_back('{');
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // Scans to the closing brace. A '{' inside a field is refused.
    while (j < f.size() && f[j] != '}') {
      if (f[j] == '{') fail("nested replacement fields not supported");
      ++j;
    }
    if (j >= f.size()) fail("unmatched '{' in format");
    std::string_view field = f.substr(i + 1, j - i - 1);
    i = j;
    std::string_view name = field, conv;
    bool has_conv = false;
    std::size_t bang = field.find('!');
    std::size_t colon = field.find(':');
    // A colon before any '!' belongs to a format spec, as in "{0:5}".
    if (colon != std::string_view::npos && (bang == std::string_view::npos || colon < bang)) {
      fail("format specifications are not supported: {" + std::string(field) + "}");
    }
    if (bang != std::string_view::npos) {
      name = field.substr(0, bang);
      conv = field.substr(bang + 1);
      has_conv = true;
      // The conversion letter is validated before the spec is refused, so "{!x:5}" reports an
      // unknown conversion while "{!r:5}" reports an unsupported spec.
      if (conv.find(':') != std::string_view::npos) conv = conv.substr(0, conv.find(':'));
      if (conv != "s" && conv != "r") fail("unknown conversion !" + std::string(conv));
      if (field.substr(bang + 1).find(':') != std::string_view::npos)
        fail("format specifications are not supported: {" + std::string(field) + "}");
    }
    const Value* v = nullptr;
    if (name.empty()) {
      if (mode == Manual) fail("cannot switch from manual field specification to automatic field numbering");
      mode = Auto;
      if (auto_index >= args.size()) fail("tuple index out of range");
      v = &args[auto_index++];
    } else if (name.find_first_not_of("0123456789") == std::string_view::npos) {
      if (mode == Auto) fail("cannot switch from automatic field numbering to manual field specification");
      mode = Manual;
      std::size_t k = 0;
      for (char d : name) {
        k = k * 10 + static_cast<std::size_t>(d - '0');
        // Accumulation stops once k exceeds the argument count, so a long digit string cannot
        // overflow k. With 2 args, "{99999999999999999999}" stops at k=9 and fails as out of
        // range.
        if (k > args.size()) break;
      }
      if (k >= args.size()) fail("tuple index out of range");
      v = &args[k];
    } else {
      if (name.find('.') != std::string_view::npos) fail("syntax x.y is not supported in replacement fields");
      if (name.find('[') != std::string_view::npos) fail("syntax a[i] is not supported in replacement fields");
      // Names are matched exactly against the keyword arguments, and the first match wins.
      for (const auto& [k, val] : kwargs) {
        if (k == name) {
          v = &val;
          break;
        }
      }
      if (!v) fail("keyword " + std::string(name) + " not found");
    }
    // !r selects repr_of. No conversion or !s uses str_of.
    std::string piece = has_conv && conv == "r" ? repr_of(*v) : str_of(*v);
    check_size(out.size() + piece.size(), 1, "format");
    out += piece;
  }
  return out;
}

}  // namespace velmora::starlark::detail
