// The built-in functions of the standard environment.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "internal.hpp"

namespace velmora::starlark::detail {

namespace {

// Builds the shared type-mismatch message "fn: for parameter param: got <type name>, want wanted",
// so every built-in reports bad arguments in the same form.
std::string want(std::string_view fn, std::string_view param, const Value& got, std::string_view wanted) {
  return std::string(fn) + ": for parameter " + std::string(param) + ": got " + std::string(type_name(got)) +
         ", want " + std::string(wanted);
}

// Called before Iteration or iterate_to_vector so that a non-iterable argument fails with a
// message naming the built-in and its parameter.
void require_iterable(std::string_view fn, std::string_view param, const Value& v) {
  if (!is_iterable(v)) fail(std::string(fn) + ": for parameter " + std::string(param) + ": got " +
                            std::string(type_name(v)) + ", want iterable");
}

// A negative int goes through int_neg on the heap because a large int may need a new object. A
// zero or positive int is returned as the same value. std::fabs also turns -0.0 into 0.0.
Value bi_abs(Evaluator& ev, Bound& a) {
  const Value& x = a[0];
  if (x.is_int()) return int_sign(x) < 0 ? int_neg(ev.heap(), x) : x;
  if (x.is_float()) return Value::floating(std::fabs(x.as_float()));
  fail(want("abs", "x", x, "int or float"));
}

// Stops at the first truthy element, so later elements are never visited. An empty iterable gives
// False.
Value bi_any(Evaluator& ev, Bound& a) {
  require_iterable("any", "iterable", a[0]);
  Iteration it(ev.heap(), a[0]);
  Value x;
  while (it.next(x))
    if (truth(x)) return Value::boolean(true);
  return Value::boolean(false);
}

// The mirror of any: stops at the first falsy element, and an empty iterable gives True.
Value bi_all(Evaluator& ev, Bound& a) {
  require_iterable("all", "iterable", a[0]);
  Iteration it(ev.heap(), a[0]);
  Value x;
  while (it.next(x))
    if (!truth(x)) return Value::boolean(false);
  return Value::boolean(true);
}

// With no argument a.has(0) is false, so bool() is False without calling truth.
Value bi_bool(Evaluator&, Bound& a) { return Value::boolean(a.has(0) && truth(a[0])); }

// Shared by dict() and dict.update. An unbound pairs means no positional argument was given.
// Keyword arguments are applied last, so dict([("a", 1)], a=2) maps "a" to 2.
void update_dict(Heap& h, DictObj* d, const Value& pairs, std::vector<std::pair<std::string_view, Value>>& kwargs,
                 std::string_view fn) {
  if (!pairs.is_unbound()) {
    if (pairs.is_dict()) {
      // The live entries are copied out before inserting because d and pairs may be the same dict,
      // and put_hashed could grow the entries vector while it is being walked. Each stored hash is
      // reused, so keys are not hashed again.
      std::vector<DictObj::Entry> snapshot;
      for (const auto& e : as_dict(pairs)->entries)
        if (e.live) snapshot.push_back(e);
      for (const auto& e : snapshot) d->put_hashed(e.key, e.hash, e.value);
    } else {
      if (!is_iterable(pairs))
        fail(std::string(fn) + ": got " + std::string(type_name(pairs)) + ", want iterable");
      std::vector<Value> items = iterate_to_vector(h, pairs);
      // Each element must itself iterate to exactly two values. The index in messages counts from
      // zero, so [(1, 2), (3,)] fails with "element #1 has length 1".
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& p = items[i];
        if (!is_iterable(p))
          fail(std::string(fn) + ": dictionary update sequence element #" + std::to_string(i) + " is not iterable (" +
               std::string(type_name(p)) + ")");
        std::vector<Value> kv = iterate_to_vector(h, p);
        if (kv.size() != 2)
          fail(std::string(fn) + ": dictionary update sequence element #" + std::to_string(i) + " has length " +
               std::to_string(kv.size()) + ", want 2");
        d->put(kv[0], kv[1]);
      }
    }
  }
  // Each keyword name is copied into a new string value to be used as the key.
  for (auto& [k, v] : kwargs) d->put(make_string(h, std::string(k)), v);
}

Value bi_dict(Evaluator& ev, Bound& a) {
  Value r = make_dict(ev.heap());
  update_dict(ev.heap(), as_dict(r), a[0], a.kwargs, "dict");
  return r;
}

Value bi_dir(Evaluator& ev, Bound& a) {
  std::vector<Value> out;
  for (std::string_view n : attr_names(a[0])) out.push_back(make_string(ev.heap(), std::string(n)));
  return make_list(ev.heap(), std::move(out));
}

// The counter goes through int_add, so it may grow past the small-int range. enumerate(["a", "b"],
// 5) gives [(5, "a"), (6, "b")]. The whole iterable is materialised first.
Value bi_enumerate(Evaluator& ev, Bound& a) {
  require_iterable("enumerate", "iterable", a[0]);
  Value start = a.has(1) ? a[1] : Value::integer(0);
  if (!start.is_int()) fail(want("enumerate", "start", start, "int"));
  std::vector<Value> items = iterate_to_vector(ev.heap(), a[0]);
  std::vector<Value> out;
  out.reserve(items.size());
  Value i = start;
  for (Value& x : items) {
    out.push_back(make_tuple(ev.heap(), {i, std::move(x)}));
    i = int_add(ev.heap(), i, Value::integer(1));
  }
  return make_list(ev.heap(), std::move(out));
}

// Shared by print and fail. sep falls back to a single space when it is unbound or None. Strings
// are inserted as they are and other values by their repr, so print("a", 1, sep="-") gives "a-1".
// check_size runs on the projected length before each append, so oversized output fails before the
// string grows.
std::string join_str(const std::vector<Value>& args, const Value& sepv, std::string_view fn) {
  std::string sep = " ";
  if (!sepv.is_unbound() && !sepv.is_none()) {
    if (!sepv.is_string()) fail(want(fn, "sep", sepv, "string"));
    sep = as_str(sepv)->s;
  }
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string repr;
    if (!args[i].is_string()) repr = repr_of(args[i]);
    const std::string& piece = args[i].is_string() ? as_str(args[i])->s : repr;
    check_size(static_cast<std::uint64_t>(out.size()) + sep.size() + piece.size(), 1, fn);
    if (i) out += sep;
    out += piece;
  }
  return out;
}

// fail never returns: the joined text, prefixed with "fail: ", becomes the Failure message.
Value bi_fail(Evaluator&, Bound& a) { fail("fail: " + join_str(a.varargs, a[0], "fail")); }

// Checks the syntax by hand and only then lets strtod compute the value. inf, infinity and nan, in
// any case and with an optional sign, are accepted. Otherwise at least one digit is needed before
// or after the point, so "1." and ".5" pass and "." fails. An exponent needs digits, so "1e"
// fails. Any other character fails, including leading or trailing whitespace and the "x" in
// "0x1p3".
bool parse_float_text(const std::string& s, double& out) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string rest;
  for (std::size_t k = i; k < s.size(); ++k) rest.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[k]))));
  if (rest == "inf" || rest == "infinity" || rest == "nan") {
    out = std::strtod(s.c_str(), nullptr);
    return true;
  }
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool ed = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ed = true;
    if (!ed) return false;
  }
  if (i != s.size()) return false;
  out = std::strtod(s.c_str(), nullptr);
  return true;
}

// With no argument the result is 0.0. bool is tested before int, so True gives 1.0.
Value bi_float(Evaluator&, Bound& a) {
  if (!a.has(0)) return Value::floating(0.0);
  const Value& x = a[0];
  if (x.is_float()) return x;
  if (x.is_bool()) return Value::floating(x.as_bool() ? 1.0 : 0.0);
  if (x.is_int()) return Value::floating(int_to_double_checked(x));
  if (x.is_string()) {
    const std::string& s = as_str(x)->s;
    double d;
    if (!parse_float_text(s, d)) fail("float: invalid float literal: " + s);
    // An infinite result from text with no "inf" in it means the literal overflowed. For example
    // "1e400" fails as too large, while "-Infinity" is accepted.
    if (std::isinf(d)) {
      std::string low;
      for (char c : s) low.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      if (low.find("inf") == std::string::npos) fail("float: floating-point number too large: " + s);
    }
    return Value::floating(d);
  }
  fail("float: got " + std::string(type_name(x)) + ", want number or string");
}

// The default is returned only when the attribute is absent. Without a default, get_attr raises
// the attribute error itself.
Value bi_getattr(Evaluator& ev, Bound& a) {
  if (!a[1].is_string()) fail(want("getattr", "name", a[1], "string"));
  std::string_view name = as_str(a[1])->s;
  if (!has_attr(a[0], name) && a.has(2)) return a[2];
  return get_attr(ev.heap(), a[0], name);
}

Value bi_hasattr(Evaluator&, Bound& a) {
  if (!a[1].is_string()) fail(want("hasattr", "name", a[1], "string"));
  return Value::boolean(has_attr(a[0], as_str(a[1])->s));
}

Value bi_hash(Evaluator&, Bound& a) {
  if (!a[0].is_string()) fail(want("hash", "x", a[0], "string"));
  // The hash of java.lang.String: a polynomial over the UTF-16 code units, as a signed 32-bit int.
  const std::string& s = as_str(a[0])->s;
  // The arithmetic wraps modulo 2^32 and is reinterpreted as int32 at the end. For example "ab"
  // hashes to 97*31 + 98 = 3105.
  std::uint32_t h = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = utf8_decode(s, i);
    // A code point above the BMP adds two UTF-16 surrogates. U+1F600 becomes 0xD83D and then
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      h = h * 31 + (0xD800 + (cp >> 10));
      h = h * 31 + (0xDC00 + (cp & 0x3FF));
    } else {
      h = h * 31 + cp;
    }
  }
  return Value::integer(static_cast<std::int32_t>(h));
}

// Non-alphanumeric characters give 99, which is at least every base up to 36, so they always fail
// the digit check (for example "_").
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// An explicit base is allowed only with a string. Base 0 means the radix is inferred from a 0x, 0o
// or 0b prefix. The sign is removed before the prefix, so "-0x1f" with base 0 gives -31.
Value bi_int(Evaluator& ev, Bound& a) {
  const Value& x = a[0];
  if (a.has(1) && !x.is_string()) fail("int: can't convert non-string with explicit base");
  if (x.is_int()) return x;
  if (x.is_bool()) return Value::integer(x.as_bool() ? 1 : 0);
  if (x.is_float()) return int_from_double(ev.heap(), x.as_float());
  if (!x.is_string()) fail("int: got " + std::string(type_name(x)) + ", want int, float, bool or string");
  std::int64_t base = 10;
  if (a.has(1)) {
    if (!a[1].is_int()) fail(want("int", "base", a[1], "int"));
    base = to_index(a[1], "int");
    if (base != 0 && (base < 2 || base > 36)) fail("int: base must be an integer >= 2 && <= 36");
  }
  const std::string& s = as_str(x)->s;
  auto invalid = [&]() {
    fail("int: invalid literal with base " + std::to_string(base) + ": " + s);
  };
  std::string_view t = s;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  std::int64_t b = base;
  // A prefix is removed only when it agrees with the base. With base 16, "0b1" keeps its text and
  // parses as hexadecimal b1 = 177. With base 10, "0x10" keeps the "x", and that digit fails the
  // check.
  if (t.size() >= 2 && t[0] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(t[1])));
    int pb = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
    if (pb && (base == 0 || base == pb)) {
      b = pb;
      t.remove_prefix(2);
    } else if (base == 0) {
      // With base 0, a leading zero is allowed only when every character is zero: "00" gives 0,
      // "0123" is invalid.
      if (t.find_first_not_of('0') != std::string_view::npos) invalid();  // "0123" is ambiguous
      b = 10;
    }
  } else if (base == 0) {
    b = 10;
  }
  // This catches "", "-" and a bare prefix such as "0x".
  if (t.empty()) invalid();
  // Every digit is checked against the chosen base here, so int_parse only ever sees digits that
  // are valid for b.
  for (char c : t)
    if (digit_value(c) >= b) invalid();
  Value v = int_parse(ev.heap(), t, static_cast<int>(b));
  return neg ? int_neg(ev.heap(), v) : v;
}

// A string's length is its byte count, not its code-point count. A dict uses its live count,
// because entries may hold removed slots. A range length may exceed int64, hence int_from_u64.
Value bi_len(Evaluator& ev, Bound& a) {
  const Value& x = a[0];
  if (x.is_string()) return Value::integer(static_cast<std::int64_t>(as_str(x)->s.size()));
  if (x.is_list() || x.is_tuple()) return Value::integer(static_cast<std::int64_t>(x.items().size()));
  if (x.is_dict()) return Value::integer(static_cast<std::int64_t>(as_dict(x)->live));
  if (x.is_range()) return int_from_u64(ev.heap(), as_range(x)->len);
  if (x.is_kind(ObjectKind::StringElems))
    return Value::integer(static_cast<std::int64_t>(as_str(static_cast<StringElemsObj*>(x.obj())->str)->s.size()));
  fail("len: value of type " + std::string(type_name(x)) + " has no len");
}

Value bi_list(Evaluator& ev, Bound& a) {
  if (!a.has(0)) return make_list(ev.heap(), {});
  require_iterable("list", "iterable", a[0]);
  return make_list(ev.heap(), iterate_to_vector(ev.heap(), a[0]));
}

Value call1(Evaluator& ev, const Value& fn, const Value& x) {
  CallArgs args;
  args.pos.push_back(x);
  return ev.call(fn, args);
}

// With a single positional argument, its elements are compared. With several, the arguments
// themselves are compared. The key is called once per element, in order. The strict comparison
// keeps the first of equal keys, so max(["ab", "cd"], key=len) returns "ab".
Value min_max(Evaluator& ev, Bound& a, bool is_max) {
  const char* fn = is_max ? "max" : "min";
  std::vector<Value> items;
  if (a.varargs.empty()) fail(std::string(fn) + " requires at least one positional argument");
  if (a.varargs.size() == 1) {
    if (!is_iterable(a.varargs[0])) fail(std::string(fn) + ": " + std::string(type_name(a.varargs[0])) + " value is not iterable");
    items = iterate_to_vector(ev.heap(), a.varargs[0]);
  } else {
    items = a.varargs;
  }
  if (items.empty()) fail(std::string(fn) + ": argument is an empty sequence");
  // Value() is None here (see add_standard_builtins), so an omitted key means no key.
  Value key = a.has(0) ? a[0] : Value();
  bool keyed = !key.is_none();
  if (keyed && !key.is_callable()) fail(want(fn, "key", key, "callable"));
  std::size_t best = 0;
  Value best_key = keyed ? call1(ev, key, items[0]) : items[0];
  for (std::size_t i = 1; i < items.size(); ++i) {
    Value k = keyed ? call1(ev, key, items[i]) : items[i];
    int c = compare_values(k, best_key, "<");
    if (is_max ? c > 0 : c < 0) {
      best = i;
      best_key = k;
    }
  }
  return items[best];
}

Value bi_max(Evaluator& ev, Bound& a) { return min_max(ev, a, true); }
Value bi_min(Evaluator& ev, Bound& a) { return min_max(ev, a, false); }

Value bi_print(Evaluator& ev, Bound& a) {
  std::string text = join_str(a.varargs, a[0], "print");
  ev.print(text);
  return Value();
}

// Only ints that fit the small-int form are accepted, because RangeObj takes three int64 bounds.
std::int64_t range_arg(const Value& v, const char* param) {
  if (!v.is_int()) fail(want("range", param, v, "int"));
  if (!v.is_small_int())
    fail(std::string("range: for parameter ") + param + ": " + int_to_string(v) +
         " out of range (want value in signed 64-bit range)");
  return v.small_int();
}

// One argument is stop. Two or three arguments are start, stop and an optional step. The bounds
// are stored in a RangeObj, and no list is built here.
Value bi_range(Evaluator& ev, Bound& a) {
  std::int64_t start = 0, stop, step = 1;
  if (!a.has(1)) {
    stop = range_arg(a[0], "stop");
  } else {
    start = range_arg(a[0], "start");
    stop = range_arg(a[1], "stop");
    if (a.has(2)) step = range_arg(a[2], "step");
  }
  if (step == 0) fail("range: step argument must not be zero");
  return Value::object(ev.heap().make<RangeObj>(start, stop, step));
}

Value bi_repr(Evaluator& ev, Bound& a) { return make_string(ev.heap(), repr_of(a[0])); }

Value bi_reversed(Evaluator& ev, Bound& a) {
  require_iterable("reversed", "iterable", a[0]);
  std::vector<Value> items = iterate_to_vector(ev.heap(), a[0]);
  std::reverse(items.begin(), items.end());
  return make_list(ev.heap(), std::move(items));
}

// Keys are computed once per element before sorting, and compare_values may fail partway, for
// example on mixed types. Sorting indices with stable_sort keeps equal keys in input order even
// when reverse is set, because reverse flips the comparator rather than the output. For example
// sorted(["b", "a2", "a1"], key=lambda s: s[0], reverse=True) gives ["b", "a2", "a1"].
Value bi_sorted(Evaluator& ev, Bound& a) {
  require_iterable("sorted", "iterable", a[0]);
  std::vector<Value> items = iterate_to_vector(ev.heap(), a[0]);
  Value key = a.has(1) ? a[1] : Value();
  bool reverse = false;
  if (a.has(2)) {
    if (!a[2].is_bool()) fail(want("sorted", "reverse", a[2], "bool"));
    reverse = a[2].as_bool();
  }
  std::vector<Value> keys;
  if (!key.is_none()) {
    if (!key.is_callable()) fail(want("sorted", "key", key, "callable"));
    keys.reserve(items.size());
    for (const Value& x : items) keys.push_back(call1(ev, key, x));
  } else {
    keys = items;
  }
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    return reverse ? compare_values(keys[j], keys[i], "<") < 0 : compare_values(keys[i], keys[j], "<") < 0;
  });
  std::vector<Value> out;
  out.reserve(items.size());
  for (std::size_t i : order) out.push_back(items[i]);
  return make_list(ev.heap(), std::move(out));
}

Value bi_str(Evaluator& ev, Bound& a) {
  if (a[0].is_string()) return a[0];
  return make_string(ev.heap(), str_of(a[0]));
}

// A tuple argument is returned as the same object.
Value bi_tuple(Evaluator& ev, Bound& a) {
  if (!a.has(0)) return make_tuple(ev.heap(), {});
  if (a[0].is_tuple()) return a[0];
  require_iterable("tuple", "iterable", a[0]);
  return make_tuple(ev.heap(), iterate_to_vector(ev.heap(), a[0]));
}

Value bi_type(Evaluator& ev, Bound& a) { return make_string(ev.heap(), std::string(type_name(a[0]))); }

// n starts at the largest size_t and shrinks to the shortest column, so zip([1, 2, 3], [4, 5])
// gives [(1, 4), (2, 5)]. Every argument is still fully materialised. With no arguments, n is
// reset to 0 and the result is an empty list.
Value bi_zip(Evaluator& ev, Bound& a) {
  std::vector<std::vector<Value>> cols;
  std::size_t n = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < a.varargs.size(); ++i) {
    if (!is_iterable(a.varargs[i]))
      fail("zip: argument #" + std::to_string(i + 1) + " is not iterable: " + std::string(type_name(a.varargs[i])));
    cols.push_back(iterate_to_vector(ev.heap(), a.varargs[i]));
    n = std::min(n, cols.back().size());
  }
  if (cols.empty()) n = 0;
  std::vector<Value> out;
  out.reserve(n);
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<Value> row;
    row.reserve(cols.size());
    for (auto& c : cols) row.push_back(c[r]);
    out.push_back(make_tuple(ev.heap(), std::move(row)));
  }
  return make_list(ev.heap(), std::move(out));
}

struct BuiltinDesc {
  Signature sig;
  BuiltinFn fn;
};

// The third and fourth Signature fields turn on varargs and kwargs, as bind_args reads them.
// Parameters without kKeyword or kKwOnly cannot be passed by name, so abs(x=1) fails. The table is
// allocated and never freed, so the &d.sig pointers held by BuiltinObj stay valid for the life of
// the process.
const std::vector<BuiltinDesc>& builtin_table() {
  static const auto* table = new std::vector<BuiltinDesc>{
      {{"abs", {{"x"}}}, bi_abs},
      {{"all", {{"iterable"}}}, bi_all},
      {{"any", {{"iterable"}}}, bi_any},
      {{"bool", {{"x", kOptional}}}, bi_bool},
      {{"dict", {{"pairs", kOptional}}, false, true}, bi_dict},
      {{"dir", {{"x"}}}, bi_dir},
      {{"enumerate", {{"iterable"}, {"start", kOptional | kKeyword}}}, bi_enumerate},
      {{"fail", {{"sep", kOptional | kKwOnly}}, true, false}, bi_fail},
      {{"float", {{"x", kOptional}}}, bi_float},
      {{"getattr", {{"x"}, {"name"}, {"default", kOptional}}}, bi_getattr},
      {{"hasattr", {{"x"}, {"name"}}}, bi_hasattr},
      {{"hash", {{"x"}}}, bi_hash},
      {{"int", {{"x"}, {"base", kOptional | kKeyword}}}, bi_int},
      {{"len", {{"x"}}}, bi_len},
      {{"list", {{"iterable", kOptional}}}, bi_list},
      {{"max", {{"key", kOptional | kKwOnly}}, true, false}, bi_max},
      {{"min", {{"key", kOptional | kKwOnly}}, true, false}, bi_min},
      {{"print", {{"sep", kOptional | kKwOnly}}, true, false}, bi_print},
      {{"range", {{"start_or_stop"}, {"stop", kOptional}, {"step", kOptional}}}, bi_range},
      {{"repr", {{"x"}}}, bi_repr},
      {{"reversed", {{"iterable"}}}, bi_reversed},
      {{"sorted", {{"iterable"}, {"key", kOptional | kKwOnly}, {"reverse", kOptional | kKwOnly}}}, bi_sorted},
      {{"str", {{"x"}}}, bi_str},
      {{"tuple", {{"iterable", kOptional}}}, bi_tuple},
      {{"type", {{"x"}}}, bi_type},
      {{"zip", {}, true, false}, bi_zip},
  };
  return *table;
}

}  // namespace

// Only the pointer to sig is stored, so the Signature must outlive the object.
Value make_builtin(Heap& heap, const Signature* sig, BuiltinFn fn) {
  auto* b = heap.make<BuiltinObj>();
  b->sig = sig;
  b->fn = fn;
  return Value::object(b);
}

// index maps each name to its position in entries. None, True and False come first, then the table
// in its listed order. A repeated name would repoint index to the newer entry.
void add_standard_builtins(GlobalsData& g) {
  auto add = [&](std::string name, Value v) {
    g.index[name] = g.entries.size();
    g.entries.emplace_back(std::move(name), std::move(v));
  };
  add("None", Value());
  add("True", Value::boolean(true));
  add("False", Value::boolean(false));
  for (const BuiltinDesc& d : builtin_table()) add(std::string(d.sig.name), make_builtin(g.heap, &d.sig, d.fn));
}

// Used by dict.update.
void dict_update(Heap& h, DictObj* d, const Value& pairs, std::vector<std::pair<std::string_view, Value>>& kwargs) {
  // The same logic as dict(), but errors are prefixed with "update".
  update_dict(h, d, pairs, kwargs, "update");
}

}  // namespace velmora::starlark::detail
