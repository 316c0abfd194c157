// Operators, indexing, slicing, membership and attributes.
#include <algorithm>
#include <climits>
#include <cmath>

#include "internal.hpp"

namespace velmora::starlark::detail {

// Maps each BinOp to its source spelling for error messages. The switch has no default, so the
// trailing "?" is returned only for a value outside the listed enumerators.
const char* binop_text(BinOp op) {
  switch (op) {
    case BinOp::Add: return "+";
    case BinOp::Sub: return "-";
    case BinOp::Mul: return "*";
    case BinOp::Div: return "/";
    case BinOp::FloorDiv: return "//";
    case BinOp::Mod: return "%";
    case BinOp::BitAnd: return "&";
    case BinOp::BitOr: return "|";
    case BinOp::BitXor: return "^";
    case BinOp::Shl: return "<<";
    case BinOp::Shr: return ">>";
    case BinOp::Eq: return "==";
    case BinOp::Ne: return "!=";
    case BinOp::Lt: return "<";
    case BinOp::Gt: return ">";
    case BinOp::Le: return "<=";
    case BinOp::Ge: return ">=";
    case BinOp::In: return "in";
    case BinOp::NotIn: return "not in";
  }
  return "?";
}

namespace {

// Always throws through fail. The message places the operator between the two type names, for
// example "unknown binary op: string - int".
[[noreturn]] void unknown_binop(BinOp op, const Value& a, const Value& b) {
  fail("unknown binary op: " + std::string(type_name(a)) + " " + binop_text(op) + " " +
       std::string(type_name(b)));
}

// std::fmod gives a remainder with the sign of x. When a nonzero remainder's sign differs from
// y's, adding y moves it to y's sign, which matches floored division. Example: fmod(-7, 3) is -1;
// the signs differ, so the result is -1 + 3 = 2.
double fmod_floor(double x, double y) {
  double z = std::fmod(x, y);
  if (z != 0 && ((z < 0) != (y < 0))) z += y;
  return z;
}

// Both operands arrive already converted to double. Div, FloorDiv and Mod each reject a zero
// divisor before computing. Any other op yields a default Value, but binary_op calls this only for
// the six arithmetic ops.
Value float_op(BinOp op, double x, double y) {
  switch (op) {
    case BinOp::Add: return Value::floating(x + y);
    case BinOp::Sub: return Value::floating(x - y);
    case BinOp::Mul: return Value::floating(x * y);
    case BinOp::Div:
      if (y == 0.0) fail("floating-point division by zero");
      return Value::floating(x / y);
    case BinOp::FloorDiv:
      if (y == 0.0) fail("floored division by zero");
      // The true quotient is floored, so -7.0 // 2.0 is floor(-3.5) = -4.0.
      return Value::floating(std::floor(x / y));
    case BinOp::Mod:
      if (y == 0.0) fail("floating-point modulo by zero");
      return Value::floating(fmod_floor(x, y));
    default: return Value();
  }
}

// The caller guarantees that both operands have the same kind: string, list or tuple. The result
// is a new object of a's kind built from copies of both sequences. The size check runs before any
// allocation, counting 1 byte per character or sizeof(Value) per element.
Value concat(Heap& h, const Value& a, const Value& b) {
  if (a.is_string()) {
    const std::string& x = as_str(a)->s;
    const std::string& y = as_str(b)->s;
    // The sum is formed in 64 bits, so two large lengths cannot wrap before check_size sees them.
    check_size(static_cast<std::uint64_t>(x.size()) + y.size(), 1, "string concatenation");
    std::string r;
    r.reserve(x.size() + y.size());
    r += x;
    r += y;
    return make_string(h, std::move(r));
  }
  auto p = a.items();
  auto q = b.items();
  check_size(static_cast<std::uint64_t>(p.size()) + q.size(), sizeof(Value), "concatenation");
  std::vector<Value> r;
  r.reserve(p.size() + q.size());
  r.insert(r.end(), p.begin(), p.end());
  r.insert(r.end(), q.begin(), q.end());
  return a.is_list() ? make_list(h, std::move(r)) : make_tuple(h, std::move(r));
}

// These are the only kinds that binary_op's Mul case will repeat by an int.
bool is_sequence_for_repeat(const Value& v) { return v.is_string() || v.is_list() || v.is_tuple(); }

}  // namespace

// A float passes through unchanged, and an int is converted by int_to_double_checked.
double to_float_operand(const Value& v) {
  if (v.is_float()) return v.as_float();
  return int_to_double_checked(v);
}

// A zero or negative count yields an empty value of seq's kind, so "ab" * -3 gives "". Otherwise
// the count must be a small int no greater than INT32_MAX. The total byte size must also stay
// within kMaxMaterialisedBytes before anything is built.
Value repeat(Heap& h, const Value& seq, const Value& count) {
  if (int_sign(count) <= 0) {
    if (seq.is_string()) return make_string(h, "");
    return seq.is_list() ? make_list(h, {}) : make_tuple(h, {});
  }
  if (!count.is_small_int() || count.small_int() > INT32_MAX)
    fail("repeat count " + int_to_string(count) + " too large");
  auto n = static_cast<std::uint64_t>(count.small_int());
  std::uint64_t len = seq.is_string() ? as_str(seq)->s.size() : seq.items().size();
  std::uint64_t unit = seq.is_string() ? 1 : sizeof(Value);
  // The limit is tested by division rather than by multiplying len * n * unit, so the test itself
  // cannot overflow. An empty sequence skips the test, which also avoids dividing by zero.
  if (len != 0 && (n > kMaxMaterialisedBytes / unit / len))
    fail("excessive repeat (" + std::to_string(len) + " * " + std::to_string(n) + " elements)");
  if (seq.is_string()) {
    // Doubling: a few large copies rather than n small ones.
    const std::string& s = as_str(seq)->s;
    const std::size_t total = s.size() * n;
    if (total == 0) return make_string(h, "");
    std::string r;
    r.reserve(total);
    r += s;
    while (r.size() * 2 <= total) r.append(r.data(), r.size());
    r.append(r.data(), total - r.size());
    return make_string(h, std::move(r));
  }
  auto items = seq.items();
  const std::size_t total = items.size() * n;
  std::vector<Value> r;
  r.reserve(total);
  r.insert(r.end(), items.begin(), items.end());
  // Each pass copies min(size, remaining) elements from the front, doubling r until a final
  // partial pass. Because reserve(total) ran first, push_back never reallocates, so r[i] stays a
  // valid reference while it is copied.
  while (r.size() < total) {
    std::size_t k = std::min(r.size(), total - r.size());
    for (std::size_t i = 0; i < k; ++i) r.push_back(r[i]);
  }
  return seq.is_list() ? make_list(h, std::move(r)) : make_tuple(h, std::move(r));
}

// c is the container and x is the value being searched for; binary_op passes its operands
// reversed. Lists and tuples are scanned with values_equal, and dicts look x up as a key. Strings
// test for a substring and need a string x. Ranges are tested arithmetically without visiting
// their elements.
bool value_contains(const Value& c, const Value& x) {
  if (c.is_list() || c.is_tuple()) {
    for (const Value& e : c.items())
      if (values_equal(e, x)) return true;
    return false;
  }
  if (c.is_dict()) return as_dict(c)->get(x) != nullptr;
  if (c.is_string()) {
    if (!x.is_string()) fail("'in <string>' requires string as left operand, not " + std::string(type_name(x)));
    return find_text(as_str(c)->s, as_str(x)->s) != std::string::npos;
  }
  if (c.is_range()) {
    const RangeObj* r = as_range(c);
    // v is 128 bits wide, so v - r->start cannot overflow even when v and start lie at opposite
    // ends of the int64 range.
    __int128 v;
    if (x.is_int()) {
      // An int that is not small is reported as absent from every range.
      if (!x.is_small_int()) return false;
      v = x.small_int();
    } else if (x.is_float()) {
      double d = x.as_float();
      // A float counts only if it is finite, integral and within about ±9.2e18, which keeps the
      // cast to int64 defined. So 3.0 in range(5) is true, while 3.5 and inf are false.
      if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return false;
      v = static_cast<std::int64_t>(d);
    } else {
      fail("'in <range>' requires integer as left operand, not " + std::string(type_name(x)));
    }
    if (r->len == 0) return false;
    // The bounds test depends on the step's direction, and then v must lie a whole number of steps
    // from start. Example: in range(1, 10, 3), 7 gives (7-1) % 3 == 0, which is true, while 8
    // gives 7 % 3, which is false.
    if (r->step > 0 ? (v < r->start || v >= r->stop) : (v > r->start || v <= r->stop)) return false;
    return (v - r->start) % r->step == 0;
  }
  fail("unknown binary op: " + std::string(type_name(x)) + " in " + std::string(type_name(c)));
}

// Dispatch order is as follows. Comparisons and membership are handled first for any operand
// types. Then int with int, then any mix of int and float as doubles. Then string, list, tuple and
// dict forms. Everything else reaches unknown_binop.
Value binary_op(Heap& h, BinOp op, const Value& a, const Value& b) {
  switch (op) {
    case BinOp::Eq: return Value::boolean(values_equal(a, b));
    case BinOp::Ne: return Value::boolean(!values_equal(a, b));
    case BinOp::Lt: return Value::boolean(compare_values(a, b, "<") < 0);
    case BinOp::Gt: return Value::boolean(compare_values(a, b, ">") > 0);
    case BinOp::Le: return Value::boolean(compare_values(a, b, "<=") <= 0);
    case BinOp::Ge: return Value::boolean(compare_values(a, b, ">=") >= 0);
    // Membership tests the right operand as the container, so `a in b` calls value_contains(b, a).
    case BinOp::In: return Value::boolean(value_contains(b, a));
    case BinOp::NotIn: return Value::boolean(!value_contains(b, a));
    default: break;
  }
  bool ai = a.is_int(), bi = b.is_int();
  if (ai && bi) {
    switch (op) {
      case BinOp::Add: return int_add(h, a, b);
      case BinOp::Sub: return int_sub(h, a, b);
      case BinOp::Mul: return int_mul(h, a, b);
      // True division of two ints always gives a float, so 7 / 2 is 3.5. The zero test uses
      // int_sign before any conversion to double.
      case BinOp::Div: {
        if (int_sign(b) == 0) fail("floating-point division by zero");
        return Value::floating(to_float_operand(a) / to_float_operand(b));
      }
      case BinOp::FloorDiv: return int_floordiv(h, a, b);
      case BinOp::Mod: return int_mod(h, a, b);
      case BinOp::BitAnd: return int_and(h, a, b);
      case BinOp::BitOr: return int_or(h, a, b);
      case BinOp::BitXor: return int_xor(h, a, b);
      case BinOp::Shl: return int_shl(h, a, b);
      case BinOp::Shr: return int_shr(h, a, b);
      default: break;
    }
  }
  // Once a float is involved, only the six arithmetic ops are accepted. Bitwise and shift
  // operators with a float operand fail here.
  bool an = ai || a.is_float(), bn = bi || b.is_float();
  if (an && bn) {
    switch (op) {
      case BinOp::Add: case BinOp::Sub: case BinOp::Mul: case BinOp::Div:
      case BinOp::FloorDiv: case BinOp::Mod:
        return float_op(op, to_float_operand(a), to_float_operand(b));
      default:
        unknown_binop(op, a, b);
    }
  }
  switch (op) {
    case BinOp::Add:
      if ((a.is_string() && b.is_string()) || (a.is_list() && b.is_list()) || (a.is_tuple() && b.is_tuple()))
        return concat(h, a, b);
      break;
    case BinOp::Mul:
      // Both int * seq and seq * int are accepted. repeat always takes the sequence first.
      if (ai && is_sequence_for_repeat(b)) return repeat(h, b, a);
      if (bi && is_sequence_for_repeat(a)) return repeat(h, a, b);
      break;
    case BinOp::Mod:
      // A string on the left makes % a formatting operation, with b passed whole as the argument.
      if (a.is_string()) return string_interpolate(h, as_str(a)->s, b);
      break;
    case BinOp::BitOr:
      // Dict union builds a new dict. It inserts a's live entries first and then b's, reusing
      // their stored hashes. Entries marked not live are skipped.
      if (a.is_dict() && b.is_dict()) {
        Value r = make_dict(h);
        DictObj* d = as_dict(r);
        for (const auto& e : as_dict(a)->entries)
          if (e.live) d->put_hashed(e.key, e.hash, e.value);
        for (const auto& e : as_dict(b)->entries)
          if (e.live) d->put_hashed(e.key, e.hash, e.value);
        return r;
      }
      break;
    default:
      break;
  }
  unknown_binop(op, a, b);
}

// Not accepts any value through truth. Plus returns a number unchanged. Minus and Invert accept
// ints, and Minus also accepts floats. Every other case falls through to the error. Not never
// reaches it, so the symbol is chosen among the other three.
Value unary_op(Heap& h, UnOp op, const Value& a) {
  switch (op) {
    case UnOp::Not: return Value::boolean(!truth(a));
    case UnOp::Plus:
      if (a.is_number()) return a;
      break;
    case UnOp::Minus:
      if (a.is_int()) return int_neg(h, a);
      if (a.is_float()) return Value::floating(-a.as_float());
      break;
    case UnOp::Invert:
      if (a.is_int()) return int_invert(h, a);
      break;
  }
  const char* sym = op == UnOp::Plus ? "+" : op == UnOp::Minus ? "-" : "~";
  fail(std::string("unknown unary op: ") + sym + std::string(type_name(a)));
}

// A small int is returned exactly. A larger int saturates to INT64_MIN or INT64_MAX by its sign,
// so it fails any later bounds check. A non-int fails, with `what` naming the context.
std::int64_t to_index(const Value& v, std::string_view what) {
  if (v.is_small_int()) return v.small_int();
  if (v.is_int()) return int_sign(v) < 0 ? INT64_MIN : INT64_MAX;
  fail(std::string(what) + ": got " + std::string(type_name(v)) + ", want int");
}

namespace {

// A negative index counts from the end, so -1 with n = 3 gives 2. A saturated INT64_MIN stays as
// it is and so stays out of range. For an int key, the error shows the key's own text and the
// valid span, for example "[-3:2]" when n is 3.
std::int64_t element_index(const Value& key, std::int64_t n, std::string_view type) {
  std::int64_t i = to_index(key, std::string(type) + " index");
  std::int64_t j = i < 0 ? (i == INT64_MIN ? INT64_MIN : i + n) : i;
  if (j < 0 || j >= n) {
    std::string shown = key.is_int() ? int_to_string(key) : std::to_string(i);
    if (n == 0) fail(std::string(type) + " index " + shown + " out of range: empty " + std::string(type));
    fail(std::string(type) + " index " + shown + " out of range [" + std::to_string(-n) + ":" +
         std::to_string(n - 1) + "]");
  }
  return j;
}

}  // namespace

Value index_value(Heap& h, const Value& obj, const Value& key) {
  if (obj.is_dict()) {
    const Value* v = as_dict(obj)->get(key);
    if (!v) fail("key " + repr_of(key) + " not in dict");
    return *v;
  }
  if (obj.is_list() || obj.is_tuple()) {
    auto items = obj.items();
    // element_index returns a position in [0, n), so the cast and the subscript stay within items.
    return items[static_cast<std::size_t>(element_index(key, static_cast<std::int64_t>(items.size()), type_name(obj)))];
  }
  if (obj.is_string()) {
    const std::string& s = as_str(obj)->s;
    std::int64_t i = element_index(key, static_cast<std::int64_t>(s.size()), "string");
    // Strings index by byte and yield a new one-byte string.
    return make_string(h, std::string(1, s[static_cast<std::size_t>(i)]));
  }
  if (obj.is_range()) {
    // A range may hold more than 2^63 elements: its positions are computed in 128 bits.
    const RangeObj* r = as_range(obj);
    if (!key.is_int()) fail("range index: got " + std::string(type_name(key)) + ", want int");
    // The key saturates into 128 bits, and a negative key counts back from the range's length.
    __int128 i = int_to_i128_saturated(key), n = r->len;
    __int128 j = i < 0 ? i + n : i;
    if (j < 0 || j >= n) {
      if (n == 0) fail("range index " + int_to_string(key) + " out of range: empty range");
      fail("range index " + int_to_string(key) + " out of range [" + i128_text(-n) + ":" + i128_text(n - 1) + "]");
    }
    // At this point j is in [0, len), and r->at maps that position to its element value.
    return Value::integer(r->at(static_cast<std::uint64_t>(j)));
  }
  // A StringElems object indexes the bytes of the string it wraps, the same way a string does but
  // under its own error label.
  if (obj.is_kind(ObjectKind::StringElems)) {
    const std::string& s = as_str(static_cast<StringElemsObj*>(obj.obj())->str)->s;
    std::int64_t i = element_index(key, static_cast<std::int64_t>(s.size()), "string.elems");
    return make_string(h, std::string(1, s[static_cast<std::size_t>(i)]));
  }
  fail("unhandled index operation " + std::string(type_name(obj)) + "[" + std::string(type_name(key)) + "]");
}

// A list element is replaced in place after the mutability and bounds checks. For a dict, any key
// is stored through put after its mutability check. Every other kind fails.
void set_index(const Value& obj, const Value& key, const Value& v) {
  if (obj.is_list()) {
    ListObj* l = as_list(obj);
    check_list_mutable(l, "assign to element of");
    std::int64_t i = element_index(key, static_cast<std::int64_t>(l->items.size()), "list");
    l->items[static_cast<std::size_t>(i)] = v;
    return;
  }
  if (obj.is_dict()) {
    DictObj* d = as_dict(obj);
    check_dict_mutable(d, "insert into");
    d->put(key, v);
    return;
  }
  fail(std::string(type_name(obj)) + " value does not support item assignment");
}

namespace {

// A big int saturates to half of the int64 range, so adding n in slice_value's adjust and
// computing stop - start + step cannot overflow. Example: INT64_MIN / 2 + n is still negative and
// clamps to 0.
std::int64_t slice_operand(const Value& v, const char* what) {
  if (v.is_small_int()) return v.small_int();
  if (v.is_int()) return int_sign(v) < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
  fail(std::string("invalid ") + what + ": got " + std::string(type_name(v)) + ", want int");
}

// A slice of a range is a range. Its length may exceed 2^63, so indices are computed in 128 bits.
Value slice_range(Heap& h, const RangeObj* r, const Value& lo, const Value& hi, const Value& stepv) {
  // Only ints are accepted. They saturate into 128 bits so that extreme bounds keep their sign.
  auto operand = [](const Value& v, const char* what) -> __int128 {
    if (!v.is_int()) fail(std::string("invalid ") + what + ": got " + std::string(type_name(v)) + ", want int");
    return int_to_i128_saturated(v);
  };
  // Steps are bounded by the span of 64-bit ints: a step that large gives at most one element.
  const __int128 kSpan = static_cast<__int128>(1) << 64;
  // An omitted step means 1, as in Python slicing.
  __int128 step = stepv.is_none() ? 1 : operand(stepv, "slice step");
  if (step == 0) fail("slice step cannot be zero");
  step = std::clamp(step, -kSpan, kSpan);
  const __int128 n = r->len;
  auto adjust = [&](const Value& v, bool is_start) -> __int128 {
    // Omitted bounds depend on direction: [0, n) for a positive step, or from n-1 down past -1 for
    // a negative one. Given bounds count from the end when negative and are then clamped.
    if (v.is_none()) return step > 0 ? (is_start ? 0 : n) : (is_start ? n - 1 : -1);
    __int128 i = operand(v, is_start ? "start index" : "end index");
    if (i < 0) i += n;
    return step > 0 ? std::clamp<__int128>(i, 0, n) : std::clamp<__int128>(i, -1, n - 1);
  };
  __int128 start = adjust(lo, true), stop = adjust(hi, false), count = 0;
  // This is the element count rounded up. Example: start 0, stop 10, step 3 gives (10-0+2)/3 = 4,
  // for positions 0, 3, 6 and 9.
  if (step > 0 && start < stop) count = (stop - start + step - 1) / step;
  if (step < 0 && start > stop) count = (start - stop - step - 1) / -step;
  // An empty slice is always returned as the canonical empty range (0, 0, 1).
  if (count == 0) return Value::object(h.make<RangeObj>(0, 0, 1));
  // Slice positions are mapped to values. Example: range(0, 20, 2)[1:5:2] has start 1 and count 2,
  // so nstart = 0 + 1*2 = 2 and nstep = 4, giving range(2, 10, 4), which is 2 and 6.
  __int128 nstart = r->start + start * r->step;
  // With two or more elements the new step lies between two of them; a lone element's step is
  // only shown, and is bounded like the operand.
  __int128 nstep;
  // If the product of the steps overflows 128 bits, it saturates to ±2^64 with the product's sign.
  if (__builtin_mul_overflow(r->step, step, &nstep)) nstep = (r->step < 0) != (step < 0) ? -kSpan : kSpan;
  if (count == 1) nstep = std::clamp(nstep, -kSpan, kSpan);
  // The stop is placed exactly count steps after the start.
  return Value::object(h.make<RangeObj>(static_cast<std::int64_t>(nstart), nstart + count * nstep, nstep));
}

}  // namespace

// Ranges go to slice_range. Lists, tuples and strings share int64 bound arithmetic, and any other
// kind fails.
Value slice_value(Heap& h, const Value& obj, const Value& lo, const Value& hi, const Value& stepv) {
  if (obj.is_range()) return slice_range(h, as_range(obj), lo, hi, stepv);
  std::int64_t n;
  if (obj.is_list() || obj.is_tuple()) n = static_cast<std::int64_t>(obj.items().size());
  else if (obj.is_string()) n = static_cast<std::int64_t>(as_str(obj)->s.size());
  else fail("invalid slice operand " + std::string(type_name(obj)));
  std::int64_t step = stepv.is_none() ? 1 : slice_operand(stepv, "slice step");
  if (step == 0) fail("slice step cannot be zero");
  std::int64_t start, stop;
  auto adjust = [&](const Value& v, bool is_start) -> std::int64_t {
    if (step > 0) {
      if (v.is_none()) return is_start ? 0 : n;
      std::int64_t i = slice_operand(v, is_start ? "start index" : "end index");
      if (i < 0) i += n;
      return i < 0 ? 0 : i > n ? n : i;
    }
    // With a negative step, the defaults run from the last item down past index 0. Given bounds
    // clamp to [-1, n-1].
    if (v.is_none()) return is_start ? n - 1 : -1;
    std::int64_t i = slice_operand(v, is_start ? "start index" : "end index");
    if (i < 0) i += n;
    return i < -1 ? -1 : i > n - 1 ? n - 1 : i;
  };
  start = adjust(lo, true);
  stop = adjust(hi, false);
  std::int64_t count = 0;
  if (step > 0 && start < stop) count = (stop - start + step - 1) / step;
  // Example: "hello"[::-1] has start 4 and stop -1, so the count is (4 + 1 + 1 - 1) / 1 = 5.
  if (step < 0 && start > stop) count = (start - stop + (-step) - 1) / (-step);
  if (obj.is_string()) {
    const std::string& s = as_str(obj)->s;
    // A unit step is copied in one substr call instead of byte by byte.
    if (step == 1) return make_string(h, s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
    std::string r;
    r.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = 0, i = start; k < count; ++k, i += step) r.push_back(s[static_cast<std::size_t>(i)]);
    return make_string(h, std::move(r));
  }
  auto items = obj.items();
  std::vector<Value> r;
  r.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 0, i = start; k < count; ++k, i += step) r.push_back(items[static_cast<std::size_t>(i)]);
  return obj.is_list() ? make_list(h, std::move(r)) : make_tuple(h, std::move(r));
}

// This computes start and end for functions that take optional start/end ints, with no step; fn
// names the function in errors. None or unbound selects the default. A negative value counts from
// the end, and both results are clamped to [0, n]. A saturated INT64_MIN ends up as 0.
void slice_bounds(const Value& lo, const Value& hi, std::int64_t n, std::int64_t& start, std::int64_t& end,
                  std::string_view fn) {
  auto conv = [&](const Value& v, std::int64_t dflt, const char* what) -> std::int64_t {
    if (v.is_none() || v.is_unbound()) return dflt;
    if (!v.is_int()) fail(std::string(fn) + ": for parameter " + what + ": got " + std::string(type_name(v)) + ", want int");
    std::int64_t i = to_index(v, fn);
    if (i < 0) i = i == INT64_MIN ? INT64_MIN : i + n;
    return i < 0 ? 0 : i > n ? n : i;
  };
  start = conv(lo, 0, "start");
  end = conv(hi, n, "end");
}

// Only methods are looked up. A miss fails and adds a suggestion drawn from attr_names when one is
// found. A hit allocates a new BoundMethodObj that pairs the receiver with the descriptor, so each
// access returns a distinct object.
Value get_attr(Heap& h, const Value& obj, std::string_view name) {
  const MethodDesc* m = find_method(obj, name);
  if (!m) {
    std::string msg = std::string(type_name(obj)) + " has no ." + std::string(name) + " field or method";
    std::string s = suggest(name, attr_names(obj));
    if (!s.empty()) msg += " (did you mean ." + s + "?)";
    fail(msg);
  }
  auto* b = h.make<BoundMethodObj>();
  b->receiver = obj;
  b->method = m;
  return Value::object(b);
}

// Uses the same lookup as get_attr, but allocates nothing and never fails.
bool has_attr(const Value& obj, std::string_view name) { return find_method(obj, name) != nullptr; }

// The result is empty when methods_of returns null. Each view refers to a descriptor's sig.name.
std::vector<std::string_view> attr_names(const Value& obj) {
  std::vector<std::string_view> out;
  if (const auto* ms = methods_of(obj))
    for (const auto& m : *ms) out.push_back(m.sig.name);
  return out;
}

}  // namespace velmora::starlark::detail
