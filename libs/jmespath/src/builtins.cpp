// Argument types, signatures and the standard functions.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "velmora/jmespath/engine.hpp"
#include "velmora/jmespath/json.hpp"

namespace velmora::jmespath {

namespace {

constexpr std::uint8_t bit(Type t) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(t)); }
constexpr std::uint8_t kAnyBits = bit(Type::Null) | bit(Type::Boolean) | bit(Type::Number) | bit(Type::String) |
                                  bit(Type::Array) | bit(Type::Object);

std::uint8_t simple_type_bits(std::string_view name) {
  if (name == "any") return kAnyBits;
  if (name == "null") return bit(Type::Null);
  if (name == "boolean") return bit(Type::Boolean);
  if (name == "number") return bit(Type::Number);
  if (name == "string") return bit(Type::String);
  if (name == "array") return bit(Type::Array);
  if (name == "object") return bit(Type::Object);
  if (name == "expref") return bit(Type::Expref);
  return 0;
}

// Prints the whole signature text, not just the bad alternative, then aborts: a malformed type is
// a mistake in the program's own signatures, never in user input.
[[noreturn]] void bad_type_text(std::string_view text) {
  std::fprintf(stderr, "velmora::jmespath: malformed argument type \"%.*s\"\n", static_cast<int>(text.size()),
               text.data());
  std::abort();
}

}  // namespace

// Splits the text at each '|' into alternatives, read left to right. For example,
// "array[number]|array[string]" gives two alternatives, both with the array bit, and element sets
// holding the number bit and the string bit. The loop runs while start <= size, so an empty piece
// after a trailing '|' is still parsed, matches no name and aborts.
ArgType::ArgType(std::string_view text) : text_(text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t bar = text.find('|', start);
    std::string_view alt = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    Alternative a{0, 0};
    // The size > 7 test needs a non-empty element name: "array[]" fails it, falls to the
    // plain-name branch, matches nothing there and aborts.
    if (alt.size() > 7 && alt.substr(0, 6) == "array[" && alt.back() == ']') {
      a.types = bit(Type::Array);
      std::string_view inner = alt.substr(6, alt.size() - 7);
      // "array[any]" stores element 0, meaning unchecked, so it accepts any array just as "array"
      // does. Any other element name must be a simple type, and "array[expref]" is accepted by the
      // parser here.
      a.element = inner == "any" ? 0 : simple_type_bits(inner);
      if (inner != "any" && a.element == 0) bad_type_text(text);
    } else {
      a.types = simple_type_bits(alt);
      if (a.types == 0) bad_type_text(text);
    }
    alternatives_.push_back(a);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

// An alternative matches when its type bits include the value's type and, if it has element bits,
// every element's type is among them. Only array alternatives carry element bits, so as_array is
// reached only for arrays. An empty array passes every element check, so "array[number]" accepts
// [].
bool ArgType::accepts(const Value& value) const noexcept {
  std::uint8_t b = bit(value.type());
  for (const Alternative& a : alternatives_) {
    if ((a.types & b) == 0) continue;
    if (a.element == 0) return true;
    bool all = true;
    for (const Value& item : value.as_array()) {
      if ((a.element & bit(item.type())) == 0) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// Each text is parsed as the signature is built, so a malformed type aborts when the function is
// registered, not when it is first called.
Signature::Signature(std::initializer_list<std::string_view> fixed) {
  for (std::string_view t : fixed) params.emplace_back(t);
}

Signature Signature::with_variadic(std::initializer_list<std::string_view> fixed, std::string_view repeated) {
  Signature s(fixed);
  s.variadic.emplace(repeated);
  return s;
}

namespace {

using Args = std::span<const Value>;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "été" is 5 bytes but 3
// code points. The result is only meaningful for valid UTF-8.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

bool is_float(const Value& v) { return v.number_kind() == NumberKind::Float; }

// Orders numbers by value and strings by code points (byte order of UTF-8).
bool less_than(const Value& a, const Value& b) {
  // Assumes both sides are numbers or both are strings. The callers ensure this through the
  // array[number]|array[string] signatures or the same-type check in sort_keys.
  if (a.is_number()) return compare_numbers(a, b) < 0;
  return a.as_string() < b.as_string();
}

// Unsigned values come back unchanged. A negative signed value is negated in unsigned arithmetic,
// so INT64_MIN gives 2^63 without signed overflow, and every integer result is unsigned: -5 gives
// u64 5.
Result<Value> fn_abs(Context&, Args args) {
  const Value& v = args[0];
  switch (v.number_kind()) {
    case NumberKind::Unsigned: return v;
    case NumberKind::Signed: {
      std::int64_t n = v.as_i64();
      if (n >= 0) return Value::u64(static_cast<std::uint64_t>(n));
      return Value::u64(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n));
    }
    case NumberKind::Float: return Value::f64(std::fabs(v.as_f64()));
  }
  return v;
}

// Returns null for an empty array. Otherwise it sums in doubles and always returns a float: [2, 4]
// gives 3.0, and integers above 2^53 lose precision.
Result<Value> fn_avg(Context&, Args args) {
  auto items = args[0].as_array();
  if (items.empty()) return Value();
  double sum = 0;
  for (const Value& v : items) sum += v.to_double();
  return Value::f64(sum / static_cast<double>(items.size()));
}

Result<Value> fn_ceil(Context&, Args args) {
  // Integers are already whole, so they come back with their kind kept. Only floats are rounded,
  // and the result stays a float.
  if (!is_float(args[0])) return args[0];
  return Value::f64(std::ceil(args[0].as_f64()));
}

Result<Value> fn_floor(Context&, Args args) {
  if (!is_float(args[0])) return args[0];
  return Value::f64(std::floor(args[0].as_f64()));
}

Result<Value> fn_contains(Context&, Args args) {
  const Value& subject = args[0];
  const Value& search = args[1];
  // A string subject with a non-string search value gives false rather than an error. A string
  // search is a byte substring test.
  if (subject.is_string()) {
    if (!search.is_string()) return Value::boolean(false);
    return Value::boolean(subject.as_string().find(search.as_string()) != std::string_view::npos);
  }
  // Array membership uses JMESPath equality, so contains([1], `1.0`) is true.
  for (const Value& item : subject.as_array())
    if (item == search) return Value::boolean(true);
  return Value::boolean(false);
}

Result<Value> fn_ends_with(Context&, Args args) {
  std::string_view s = args[0].as_string(), suffix = args[1].as_string();
  // The size check comes first so that size() - suffix.size() cannot wrap when the suffix is
  // longer than the string.
  return Value::boolean(s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix);
}

Result<Value> fn_starts_with(Context&, Args args) {
  std::string_view s = args[0].as_string(), prefix = args[1].as_string();
  // substr clamps the count, so a prefix longer than s compares unequal instead of throwing.
  return Value::boolean(s.substr(0, prefix.size()) == prefix);
}

// The array[string] signature guarantees each item is a string. An empty array gives "", and one
// item gives that item with no separator.
Result<Value> fn_join(Context&, Args args) {
  std::string_view glue = args[0].as_string();
  std::string out;
  bool first = true;
  for (const Value& item : args[1].as_array()) {
    if (!first) out += glue;
    first = false;
    out += item.as_string();
  }
  return Value::string(out);
}

// The keys come out in byte order, because objects keep their members sorted.
Result<Value> fn_keys(Context&, Args args) {
  std::vector<Value> out;
  out.reserve(args[0].as_object().size());
  for (const Member& m : args[0].as_object()) out.push_back(Value::string(m.key));
  return Value::array(std::move(out));
}

Result<Value> fn_values(Context&, Args args) {
  std::vector<Value> out;
  out.reserve(args[0].as_object().size());
  for (const Member& m : args[0].as_object()) out.push_back(m.value);
  return Value::array(std::move(out));
}

Result<Value> fn_length(Context&, Args args) {
  const Value& v = args[0];
  // Strings are measured in code points, not bytes, so length('été') is 3. Arrays and objects are
  // measured by element and member count.
  if (v.is_string()) return Value::u64(code_points(v.as_string()));
  if (v.is_array()) return Value::u64(v.as_array().size());
  return Value::u64(v.as_object().size());
}

// Runs the expression reference on each element in order and keeps every result, nulls included.
// The first failing call ends the map and returns its error.
Result<Value> fn_map(Context& ctx, Args args) {
  std::vector<Value> out;
  out.reserve(args[1].as_array().size());
  for (const Value& item : args[1].as_array()) {
    Result<Value> r = ctx.interpret(args[0], item);
    if (!r.ok()) return r.error();
    out.push_back(std::move(r).value());
  }
  return Value::array(std::move(out));
}

// Returns null for an empty array. Comparisons are strict, so ties keep the earliest element:
// max([3, 5, 5]) picks index 1.
Result<Value> extreme(Args args, bool want_max) {
  auto items = args[0].as_array();
  if (items.empty()) return Value();
  std::size_t best = 0;
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (want_max ? less_than(items[best], items[i]) : less_than(items[i], items[best])) best = i;
  }
  return items[best];
}

Result<Value> fn_max(Context&, Args args) { return extreme(args, true); }
Result<Value> fn_min(Context&, Args args) { return extreme(args, false); }

// Applies the key expression (argument 1) to every element; the keys must be
// all numbers or all strings.
Result<std::vector<Value>> sort_keys(Context& ctx, Args args) {
  auto items = args[0].as_array();
  std::vector<Value> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    Result<Value> r = ctx.interpret(args[1], items[i]);
    if (!r.ok()) return r.error();
    const Value& key = r.value();
    if (i == 0) {
      // The first key fixes the type every later key must have. With keys 1 then "a", invocation 1
      // fails with an expected type of "number".
      if (!key.is_number() && !key.is_string()) return ctx.invalid_return_type(1, "number|string", i, key);
    } else if (key.type() != keys[0].type()) {
      return ctx.invalid_return_type(1, keys[0].type_name(), i, key);
    }
    keys.push_back(std::move(r).value());
  }
  return keys;
}

Result<Value> extreme_by(Context& ctx, Args args, bool want_max) {
  auto items = args[0].as_array();
  // The empty case is handled before sort_keys, so the key expression never runs on an empty
  // array.
  if (items.empty()) return Value();
  Result<std::vector<Value>> keys = sort_keys(ctx, args);
  if (!keys.ok()) return keys.error();
  const auto& k = keys.value();
  std::size_t best = 0;
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (want_max ? less_than(k[best], k[i]) : less_than(k[i], k[best])) best = i;
  }
  return items[best];
}

Result<Value> fn_max_by(Context& ctx, Args args) { return extreme_by(ctx, args, true); }
Result<Value> fn_min_by(Context& ctx, Args args) { return extreme_by(ctx, args, false); }

Result<Value> fn_sort(Context&, Args args) {
  std::vector<Value> out(args[0].as_array().begin(), args[0].as_array().end());
  // A stable sort, so equal values such as 1 and 1.0 keep their input order.
  std::stable_sort(out.begin(), out.end(), less_than);
  return Value::array(std::move(out));
}

Result<Value> fn_sort_by(Context& ctx, Args args) {
  auto items = args[0].as_array();
  Result<std::vector<Value>> keys = sort_keys(ctx, args);
  if (!keys.ok()) return keys.error();
  const auto& k = keys.value();
  // Sorts indices rather than items so that each key stays paired with its element. Stability
  // keeps elements with equal keys in input order.
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less_than(k[a], k[b]); });
  std::vector<Value> out;
  out.reserve(items.size());
  for (std::size_t i : order) out.push_back(items[i]);
  return Value::array(std::move(out));
}

// A single object comes back as is. Zero arguments give {}. Otherwise the members are concatenated
// in argument order, and Value::object keeps the last value under a repeated key, so later objects
// win.
Result<Value> fn_merge(Context&, Args args) {
  if (args.size() == 1) return args[0];
  std::vector<Member> members;
  for (const Value& obj : args)
    for (const Member& m : obj.as_object()) members.push_back(m);
  return Value::object(std::move(members));
}

// Returns the first argument that is not null, or null when all are null.
Result<Value> fn_not_null(Context&, Args args) {
  for (const Value& v : args)
    if (!v.is_null()) return v;
  return Value();
}

Result<Value> fn_reverse(Context&, Args args) {
  const Value& v = args[0];
  // Reversing raw bytes would split multi-byte characters, so the walk copies whole code points.
  // "aé" (61 C3 A9) becomes "éa".
  if (v.is_string()) {
    std::string_view s = v.as_string();
    std::string out;
    out.reserve(s.size());
    // Walk back one code point at a time, copying each whole.
    std::size_t end = s.size();
    while (end > 0) {
      std::size_t begin = end - 1;
      while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
      out.append(s.substr(begin, end - begin));
      end = begin;
    }
    return Value::string(out);
  }
  std::vector<Value> out(v.as_array().rbegin(), v.as_array().rend());
  return Value::array(std::move(out));
}

// Integers add up exactly and stay integers while the total fits; a float
// anywhere makes the sum a float.
Result<Value> fn_sum(Context&, Args args) {
  auto items = args[0].as_array();
  // Any float in the array makes the whole sum a float: [1, 2.5] gives 3.5.
  bool all_integers = std::none_of(items.begin(), items.end(), is_float);
  if (all_integers) {
    // Adds in 128 bits, so no single step can overflow. Once the running total passes ±2^100, fits
    // stays false for the rest of the loop.
    __int128 total = 0;
    bool fits = true;
    constexpr __int128 kLimit = static_cast<__int128>(1) << 100;
    for (const Value& v : items) {
      total += v.number_kind() == NumberKind::Unsigned ? static_cast<__int128>(v.as_u64())
                                                       : static_cast<__int128>(v.as_i64());
      if (total > kLimit || total < -kLimit) fits = false;
    }
    // An exact total is kept only if it fits a 64-bit kind: non-negative as unsigned, negative as
    // signed. [-3, 1] gives i64 -2, while [18446744073709551615, 1] reaches 2^64 and falls through
    // to the float sum.
    if (fits && total >= 0 && total <= static_cast<__int128>(UINT64_MAX)) {
      return Value::u64(static_cast<std::uint64_t>(total));
    }
    if (fits && total < 0 && total >= static_cast<__int128>(INT64_MIN)) {
      return Value::i64(static_cast<std::int64_t>(total));
    }
  }
  double sum = 0;
  for (const Value& v : items) sum += v.to_double();
  return Value::f64(sum);
}

Result<Value> fn_to_array(Context&, Args args) {
  if (args[0].is_array()) return args[0];
  return Value::array({args[0]});
}

// A string that is exactly a JSON number; integers stay integers.
Value parse_number(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (!digit(i)) return Value();
  std::size_t int_begin = i;
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  std::size_t int_end = i;
  bool integral = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digit(i)) return Value();
    while (digit(i)) ++i;
    integral = false;
  }
  long exp_value = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (!digit(i)) return Value();
    while (digit(i)) {
      // The exponent stops growing once it passes 100000, so long never overflows. Later it is
      // only compared with zero through scale.
      if (exp_value < 100000) exp_value = exp_value * 10 + (s[i] - '0');
      ++i;
    }
    if (exp_negative) exp_value = -exp_value;
    integral = false;
  }
  if (i != s.size()) return Value();
  // Integers that fit keep an exact kind. "-0" becomes the float -0.0, since an unsigned zero
  // cannot carry the sign. Negatives down to -2^63 become signed, and "-9223372036854775808"
  // yields INT64_MIN through unsigned negation. A magnitude above 2^64-1 fails from_chars and is
  // read as a float instead.
  if (integral) {
    std::uint64_t magnitude = 0;
    auto [p, ec] = std::from_chars(s.data() + int_begin, s.data() + int_end, magnitude);
    if (ec == std::errc()) {
      if (!negative) return Value::u64(magnitude);
      if (magnitude == 0) return Value::f64(-0.0);
      if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        return Value::i64(static_cast<std::int64_t>(static_cast<std::uint64_t>(0) - magnitude));
      }
    }
  }
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // from_chars reports both underflow and overflow as out of range. scale, the integer digit count
  // plus the exponent, tells them apart: "1e-400" gives 1 - 400 < 0 and reads as 0.0, while
  // "1e400" gives 401 and returns null.
  if (ec == std::errc::result_out_of_range) {
    // Too small a magnitude reads as zero, too large a one is no number.
    long scale = static_cast<long>(int_end - int_begin) + exp_value;
    bool zero_int = int_end - int_begin == 1 && s[int_begin] == '0';
    if (zero_int || scale < 0) return Value::f64(negative ? -0.0 : 0.0);
    return Value();
  }
  if (ec != std::errc() || !std::isfinite(d)) return Value();
  return Value::f64(d);
}

// Numbers come back unchanged, strings go through parse_number, and every other type gives null.
Result<Value> fn_to_number(Context&, Args args) {
  const Value& v = args[0];
  if (v.is_number()) return v;
  if (v.is_string()) return parse_number(v.as_string());
  return Value();
}

Result<Value> fn_to_string(Context&, Args args) {
  // A string comes back as it is, without quotes. Anything else becomes its compact JSON text, so
  // [1,"a"] gives the string [1,"a"].
  if (args[0].is_string()) return args[0];
  return Value::string(to_json_text(args[0]));
}

Result<Value> fn_type(Context&, Args args) { return Value::string(args[0].type_name()); }

}  // namespace

// Registers the 26 standard functions. Each Signature parses its type texts as it is built, so a
// malformed text aborts here. Registration order does not matter, because the table is keyed by
// name and a repeated name replaces the earlier entry.
void Runtime::register_builtins() {
  register_function("abs", Signature{"number"}, fn_abs);
  register_function("avg", Signature{"array[number]"}, fn_avg);
  register_function("ceil", Signature{"number"}, fn_ceil);
  register_function("contains", Signature{"array|string", "any"}, fn_contains);
  register_function("ends_with", Signature{"string", "string"}, fn_ends_with);
  register_function("floor", Signature{"number"}, fn_floor);
  register_function("join", Signature{"string", "array[string]"}, fn_join);
  register_function("keys", Signature{"object"}, fn_keys);
  register_function("length", Signature{"array|object|string"}, fn_length);
  register_function("map", Signature{"expref", "array"}, fn_map);
  register_function("min", Signature{"array[number]|array[string]"}, fn_min);
  register_function("max", Signature{"array[number]|array[string]"}, fn_max);
  register_function("max_by", Signature{"array", "expref"}, fn_max_by);
  register_function("min_by", Signature{"array", "expref"}, fn_min_by);
  // No fixed parameters and a repeated object parameter, so any number of objects, including none,
  // is accepted.
  register_function("merge", Signature::with_variadic({}, "object"), fn_merge);
  // One fixed parameter, so at least one argument is required, followed by any number of further
  // arguments of any type.
  register_function("not_null", Signature::with_variadic({"any"}, "any"), fn_not_null);
  register_function("reverse", Signature{"array|string"}, fn_reverse);
  register_function("sort", Signature{"array[number]|array[string]"}, fn_sort);
  register_function("sort_by", Signature{"array", "expref"}, fn_sort_by);
  register_function("starts_with", Signature{"string", "string"}, fn_starts_with);
  register_function("sum", Signature{"array[number]"}, fn_sum);
  register_function("to_array", Signature{"any"}, fn_to_array);
  register_function("to_number", Signature{"any"}, fn_to_number);
  register_function("to_string", Signature{"any"}, fn_to_string);
  register_function("type", Signature{"any"}, fn_type);
  register_function("values", Signature{"object"}, fn_values);
}

}  // namespace velmora::jmespath
