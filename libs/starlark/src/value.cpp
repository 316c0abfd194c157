// Heap, value protocol (type names, truth, equality, order, hashing, repr) and containers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <unicode/uchar.h>

#include <velmora/encoding/unicode.hpp>

#include "internal.hpp"

namespace velmora::starlark {

namespace detail {

Object::~Object() = default;

// Immortal objects ignore reference counts entirely. Otherwise the last release hands the object
// to its heap, and an object with no heap is not deleted here.
void release_object(Object* o) noexcept {
  if (o->flags & kImmortal) return;
  if (--o->refs == 0 && o->heap) o->heap->free_object(o);
}

[[noreturn]] void fail(std::string message) { throw Failure(std::move(message)); }
// The message says kMaxNesting - 1 because depth checks fire once depth + 1 reaches kMaxNesting.
[[noreturn]] void fail_recursion() {
  throw Failure("maximum recursion depth exceeded (values nested more than " +
                std::to_string(kMaxNesting - 1) + " levels deep)");
}

}  // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Heap

void Heap::adopt(Object* o) noexcept {
  // New objects go to the front of a doubly linked list so free_object can unlink any of them in
  // constant time. A heap flagged immortal marks everything it adopts, so release_object leaves
  // those objects alone.
  o->heap = this;
  if (immortal_) o->flags |= kImmortal;
  o->next = head_;
  if (head_) head_->prev = o;
  head_ = o;
  ++count_;
}

void Heap::free_object(Object* o) noexcept {
  // During teardown the destructor deletes every object itself, so releases caused by those
  // deletions must not unlink or queue anything.
  if (tearing_down_) return;
  // unlink
  if (o->prev) o->prev->next = o->next;
  else head_ = o->next;
  if (o->next) o->next->prev = o->prev;
  --count_;
  pending_.push_back(o);
  // A call made from a destructor in the loop below only queues its object; the outermost call's
  // loop then deletes it.
  if (draining_) return;
  // Deleting an object releases what it holds, which may free more objects: handle them here,
  // iteratively, so that a long chain of values never deepens the C++ stack.
  draining_ = true;
  while (!pending_.empty()) {
    Object* p = pending_.back();
    pending_.pop_back();
    delete p;
  }
  draining_ = false;
}

Heap::~Heap() {
  tearing_down_ = true;
  // References are cleared on every object first, so deleting objects afterwards cannot release
  // one that was already deleted.
  for (Object* o = head_; o; o = o->next) o->clear_references();
  Object* o = head_;
  while (o) {
    Object* n = o->next;
    delete o;
    o = n;
  }
  head_ = nullptr;
  count_ = 0;
}

Value Heap::string(std::string_view text) { return make_string(*this, std::string(text)); }
Value Heap::list(std::vector<Value> items) { return make_list(*this, std::move(items)); }
Value Heap::tuple(std::vector<Value> items) { return make_tuple(*this, std::move(items)); }
Value Heap::dict() { return make_dict(*this); }
Value Heap::dict(std::vector<std::pair<Value, Value>> entries) {
  Value d = make_dict(*this);
  for (auto& [k, v] : entries) as_dict(d)->put(k, v);
  return d;
}
// Accepts an optional + or - followed by at least one decimal digit, so "", "-" and "1_000" fail.
// The magnitude is parsed before the sign is applied.
Value Heap::integer_from_text(std::string_view decimal) {
  std::string_view s = decimal;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
    fail("invalid int text: " + std::string(decimal));
  Value v = int_parse(*this, s, 10);
  return neg ? int_neg(*this, v) : v;
}

namespace detail {

Value make_string(Heap& h, std::string s) { return Value::object(h.make<StringObj>(std::move(s))); }
Value make_list(Heap& h, std::vector<Value> items) {
  return Value::object(h.make<ListObj>(std::move(items)));
}
Value make_tuple(Heap& h, std::vector<Value> items) {
  return Value::object(h.make<TupleObj>(std::move(items)));
}
Value make_dict(Heap& h) { return Value::object(h.make<DictObj>()); }

void check_size(std::uint64_t count, std::uint64_t unit, std::string_view what) {
  // The count is compared with the limit divided by unit so the product never overflows; a unit of
  // 16 allows at most kMaxMaterialisedBytes / 16 elements. A zero unit never fails.
  if (unit != 0 && count > kMaxMaterialisedBytes / unit)
    fail(std::string(what) + ": result too large (" + std::to_string(count) + " elements)");
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Value accessors

bool Value::is_callable() const noexcept {
  return tag_ == Tag::Object && (o_->kind == ObjectKind::Function || o_->kind == ObjectKind::Builtin ||
                                 o_->kind == ObjectKind::BoundMethod);
}

std::optional<std::int64_t> Value::to_i64() const noexcept {
  // Small ints convert directly, and big ints only when GMP reports they fit a signed long.
  if (tag_ == Tag::Int) return i_;
  if (is_kind(ObjectKind::BigInt)) {
    const auto* b = static_cast<const BigIntObj*>(o_);
    if (mpz_fits_slong_p(b->z)) return static_cast<std::int64_t>(mpz_get_si(b->z));
  }
  return std::nullopt;
}

std::string Value::i64_range_error() const {
  return "int " + int_text() + " is outside the signed 64-bit range (-9223372036854775808 to 9223372036854775807)";
}

std::optional<double> Value::to_f64() const noexcept {
  if (tag_ == Tag::Float) return f_;
  if (is_int()) return int_to_double(*this);
  return std::nullopt;
}

std::string Value::int_text() const { return int_to_string(*this, 10); }

std::string_view Value::as_string() const noexcept {
  // A non-string gives an empty view, just as items and dict_items give empty results for the
  // wrong kind.
  if (!is_string()) return {};
  return static_cast<const StringObj*>(o_)->s;
}

std::span<const Value> Value::items() const noexcept {
  if (is_list()) return static_cast<const ListObj*>(o_)->items;
  if (is_tuple()) return static_cast<const TupleObj*>(o_)->items;
  return {};
}

std::vector<std::pair<Value, Value>> Value::dict_items() const {
  std::vector<std::pair<Value, Value>> out;
  if (!is_dict()) return out;
  const auto* d = static_cast<const DictObj*>(o_);
  // Only live entries are returned, in insertion order.
  out.reserve(d->live);
  for (const auto& e : d->entries)
    if (e.live) out.emplace_back(e.key, e.value);
  return out;
}

std::size_t Value::dict_size() const noexcept {
  return is_dict() ? static_cast<const DictObj*>(o_)->live : 0;
}

std::string_view Value::type_name() const noexcept { return detail::type_name(*this); }
bool Value::truth() const noexcept { return detail::truth(*this); }
bool Value::frozen() const noexcept { return tag_ == Tag::Object && (o_->flags & kFrozen); }
std::string Value::repr() const { return repr_of(*this); }
std::string Value::str() const { return str_of(*this); }

namespace detail {

std::string_view type_name(const Value& v) noexcept {
  switch (v.tag()) {
    case Value::Tag::None: return "NoneType";
    case Value::Tag::Bool: return "bool";
    case Value::Tag::Int: return "int";
    case Value::Tag::Float: return "float";
    case Value::Tag::Unbound: return "unbound";
    case Value::Tag::Object: break;
  }
  // Small and big ints both report "int", and builtins and bound methods share one name, so a type
  // name alone cannot tell these apart.
  switch (v.obj()->kind) {
    case ObjectKind::BigInt: return "int";
    case ObjectKind::String: return "string";
    case ObjectKind::List: return "list";
    case ObjectKind::Tuple: return "tuple";
    case ObjectKind::Dict: return "dict";
    case ObjectKind::Range: return "range";
    case ObjectKind::Function: return "function";
    case ObjectKind::Builtin: return "builtin_function_or_method";
    case ObjectKind::BoundMethod: return "builtin_function_or_method";
    case ObjectKind::StringElems: return "string.elems";
    case ObjectKind::Cell: return "cell";
  }
  return "?";
}

bool truth(const Value& v) noexcept {
  switch (v.tag()) {
    case Value::Tag::None: return false;
    case Value::Tag::Bool: return v.as_bool();
    case Value::Tag::Int: return v.small_int() != 0;
    case Value::Tag::Float: return v.as_float() != 0.0;
    case Value::Tag::Unbound: return false;
    case Value::Tag::Object: break;
  }
  switch (v.obj()->kind) {
    case ObjectKind::BigInt: return true;  // big ints are never zero
    case ObjectKind::String: return !as_str(v)->s.empty();
    case ObjectKind::List: return !as_list(v)->items.empty();
    case ObjectKind::Tuple: return !as_tuple(v)->items.empty();
    case ObjectKind::Dict: return as_dict(v)->live != 0;
    case ObjectKind::Range: return as_range(v)->len != 0;
    default: return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Equality and order

namespace {

int float_cmp(double a, double b) {
  bool na = std::isnan(a), nb = std::isnan(b);
  // NaN equals NaN and sorts above every other number, giving a total order: float_cmp(nan, 1.0)
  // is 1 and float_cmp(nan, nan) is 0.
  if (na || nb) return na && nb ? 0 : na ? 1 : -1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Compares two numbers exactly.
int number_cmp(const Value& a, const Value& b) {
  // Mixed int and float pairs go through int_cmp_float rather than converting the int to double.
  // The result is negated when the float is on the left.
  if (a.is_float()) {
    if (b.is_float()) return float_cmp(a.as_float(), b.as_float());
    return -int_cmp_float(b, a.as_float());
  }
  if (b.is_float()) return int_cmp_float(a, b.as_float());
  return int_cmp(a, b);
}

bool ranges_equal(const RangeObj* a, const RangeObj* b) {
  // Ranges compare by the elements they produce. All empty ranges are equal, and one-element
  // ranges need only the same start, so range(0, 1, 5) equals range(0, 2, 7).
  if (a->len != b->len) return false;
  if (a->len == 0) return true;
  if (a->start != b->start) return false;
  return a->len == 1 || a->step == b->step;
}

}  // namespace

bool values_equal(const Value& a, const Value& b, int depth) {
  if (a.is_number() && b.is_number()) {
    // Numbers compare by value across int and float, so 1 == 1.0 holds; two small ints skip the
    // general comparison.
    if (a.is_small_int() && b.is_small_int()) return a.small_int() == b.small_int();
    return number_cmp(a, b) == 0;
  }
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case Value::Tag::None: return true;
    case Value::Tag::Bool: return a.as_bool() == b.as_bool();
    case Value::Tag::Unbound: return true;
    default: break;
  }
  Object* x = a.obj();
  Object* y = b.obj();
  if (x->kind != y->kind) return false;
  switch (x->kind) {
    case ObjectKind::String: {
      // The same object is equal to itself without comparing bytes.
      if (x == y) return true;
      return as_str(a)->s == as_str(b)->s;
    }
    case ObjectKind::List:
    case ObjectKind::Tuple: {
      // depth counts nested containers; reaching the limit raises the recursion failure rather
      // than exhausting the C++ stack on very deep values.
      if (depth + 1 >= kMaxNesting) fail_recursion();
      std::span<const Value> p = a.items(), q = b.items();
      if (p.size() != q.size()) return false;
      for (std::size_t i = 0; i < p.size(); ++i)
        if (!values_equal(p[i], q[i], depth + 1)) return false;
      return true;
    }
    case ObjectKind::Dict: {
      if (depth + 1 >= kMaxNesting) fail_recursion();
      const DictObj* d = as_dict(a);
      const DictObj* e = as_dict(b);
      // Two dicts are equal when they hold the same number of live entries and every key of a maps
      // to an equal value in b, whatever the insertion order. Each key is looked up in b with the
      // hash stored in a.
      if (d->live != e->live) return false;
      for (const auto& en : d->entries) {
        if (!en.live) continue;
        std::int64_t k = e->find(en.key, en.hash);
        if (k < 0) return false;
        if (!values_equal(en.value, e->entries[static_cast<std::size_t>(k)].value, depth + 1)) return false;
      }
      return true;
    }
    case ObjectKind::Range: return ranges_equal(as_range(a), as_range(b));
    case ObjectKind::StringElems:
      // Two elems views are equal when their strings are; depth stays the same since no container
      // is entered.
      return values_equal(static_cast<StringElemsObj*>(x)->str, static_cast<StringElemsObj*>(y)->str, depth);
    // Functions, builtins, cells and other remaining kinds are equal only to themselves.
    default: return x == y;
  }
}

int compare_values(const Value& a, const Value& b, std::string_view op, int depth) {
  // Numbers order across int and float; every other ordering needs both sides to share a type
  // name.
  if (a.is_number() && b.is_number()) return number_cmp(a, b);
  std::string_view ta = type_name(a), tb = type_name(b);
  if (ta == tb) {
    if (a.is_bool()) return static_cast<int>(a.as_bool()) - static_cast<int>(b.as_bool());
    if (a.is_string()) {
      int c = as_str(a)->s.compare(as_str(b)->s);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.is_list() || a.is_tuple()) {
      if (depth + 1 >= kMaxNesting) fail_recursion();
      std::span<const Value> p = a.items(), q = b.items();
      std::size_t n = std::min(p.size(), q.size());
      for (std::size_t i = 0; i < n; ++i) {
        // The first unequal pair decides, compared recursively. If one sequence is a prefix of the
        // other, the shorter sorts first, so [1, 2] < [1, 2, 0]. A list and a tuple have different
        // type names and reach the failure below.
        if (!values_equal(p[i], q[i], depth + 1)) return compare_values(p[i], q[i], op, depth + 1);
      }
      return p.size() < q.size() ? -1 : p.size() > q.size() ? 1 : 0;
    }
  }
  // The message names the operator passed by the caller, such as "string < int not implemented".
  fail(std::string(ta) + " " + std::string(op) + " " + std::string(tb) + " not implemented");
}

// SplitMix64 finalizer: spreads every input bit over the whole word so nearby integers land in
// unrelated dict slots.
std::uint64_t mix64(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t hash_bytes(std::string_view s) noexcept {
  // 64-bit FNV-1a over the bytes, finished with mix64.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return mix64(h);
}

std::uint64_t hash_value(const Value& v, int depth) {
  switch (v.tag()) {
    // None and the two bools hash to fixed constants.
    case Value::Tag::None: return 0x9e3779b97f4a7c15ULL;
    case Value::Tag::Bool: return v.as_bool() ? 0x51ed270b27a1c6d3ULL : 0x3c6ef372fe94f82aULL;
    case Value::Tag::Int: return mix64(static_cast<std::uint64_t>(v.small_int()));
    case Value::Tag::Float: return float_hash(v.as_float());
    default: break;
  }
  Object* o = v.obj();
  switch (o->kind) {
    case ObjectKind::BigInt: return int_hash(v);
    case ObjectKind::String: {
      auto* s = as_str(v);
      // Strings of a shared global environment are never written to.
      if (s->flags & kImmortal) return hash_bytes(s->s);
      // Other strings compute their hash once and cache it on the object.
      if (!s->hashed) {
        s->hash = hash_bytes(s->s);
        s->hashed = true;
      }
      return s->hash;
    }
    case ObjectKind::Tuple: {
      if (depth + 1 >= kMaxNesting) fail_recursion();
      std::uint64_t h = 0x2545F4914F6CDD1DULL;
      // Element hashes are chained in order, so (1, 2) and (2, 1) normally hash differently;
      // nesting depth is guarded as in equality.
      for (const Value& x : as_tuple(v)->items) h = mix64(h ^ hash_value(x, depth + 1)) + 0x9e37;
      return h;
    }
    case ObjectKind::Function:
    case ObjectKind::Builtin:
    case ObjectKind::BoundMethod:
      // Callables hash by identity, matching their identity equality.
      return mix64(reinterpret_cast<std::uintptr_t>(o));
    default:
      // Lists, dicts, ranges and every other kind not handled above cannot be hashed and so cannot
      // be dict keys.
      fail("unhashable type: " + std::string(type_name(v)));
  }
}

// ---------------------------------------------------------------------------------------------
// Dict

std::int64_t DictObj::find(const Value& key, std::uint64_t h) const {
  // A dict without an index holds at most eight entries after its last rebuild and is searched
  // linearly. The stored hash is compared before the costlier equality test.
  if (index.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.live && e.hash == h && values_equal(e.key, key)) return static_cast<std::int64_t>(i);
    }
    return -1;
  }
  // index is a power-of-two table of entry positions, with -1 for empty slots and -2 for deleted
  // ones. Probing steps by 1, 2, 3 and so on from the home slot, which on a power-of-two table
  // reaches every slot.
  std::size_t mask = index.size() - 1;
  std::size_t p = static_cast<std::size_t>(h) & mask;
  for (std::size_t step = 1;; ++step) {
    std::int32_t s = index[p];
    // An empty slot ends the probe chain, so the key is absent. Deleted slots fall through and
    // probing continues past them.
    if (s == -1) return -1;
    if (s >= 0) {
      const Entry& e = entries[static_cast<std::size_t>(s)];
      if (e.hash == h && values_equal(e.key, key)) return s;
    }
    p = (p + step) & mask;
  }
}

const Value* DictObj::get(const Value& key) const {
  std::int64_t k = find(key, hash_value(key));
  // The pointer refers into entries, so a later put that appends may move it.
  return k < 0 ? nullptr : &entries[static_cast<std::size_t>(k)].value;
}

void DictObj::rebuild_index() {
  // compact holes
  if (live != entries.size()) {
    std::vector<Entry> fresh;
    fresh.reserve(live);
    for (auto& e : entries)
      if (e.live) fresh.push_back(std::move(e));
    entries.swap(fresh);
  }
  // Up to eight entries no index is kept and find scans linearly.
  if (entries.size() <= 8) {
    index.clear();
    return;
  }
  std::size_t cap = 16;
  while (cap < entries.size() * 2) cap <<= 1;
  index.assign(cap, -1);
  std::size_t mask = cap - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t p = static_cast<std::size_t>(entries[i].hash) & mask;
    // A fresh table has no deleted slots, so the first empty slot on the probe chain is used.
    for (std::size_t step = 1; index[p] != -1; ++step) p = (p + step) & mask;
    index[p] = static_cast<std::int32_t>(i);
  }
}

void DictObj::put(const Value& key, const Value& value) { put_hashed(key, hash_value(key), value); }

void DictObj::put_hashed(const Value& key, std::uint64_t h, const Value& value) {
  std::int64_t k = find(key, h);
  if (k >= 0) {
    // Overwriting an existing key keeps its position in iteration order.
    entries[static_cast<std::size_t>(k)].value = value;
    return;
  }
  // The size check runs before appending, so an oversized dict fails without being changed.
  check_size(entries.size() + 1, sizeof(Entry) + 8, "dict");
  entries.push_back(Entry{key, value, h, true});
  ++live;
  // The new entry goes into the existing index only while entries stay at most half the table
  // size. The probe stops at an empty or deleted slot, so deleted slots are reused. Otherwise a
  // dict past eight entries is rebuilt: the 9th entry creates a 32-slot table, and the 17th entry
  // in a 32-slot table rebuilds it with 64 slots.
  if (!index.empty() && entries.size() * 2 <= index.size()) {
    std::size_t mask = index.size() - 1;
    std::size_t p = static_cast<std::size_t>(h) & mask;
    for (std::size_t step = 1; index[p] >= 0; ++step) p = (p + step) & mask;
    index[p] = static_cast<std::int32_t>(entries.size() - 1);
  } else if (entries.size() > 8) {
    rebuild_index();
  }
}

bool DictObj::erase(const Value& key, Value* removed_value) {
  std::uint64_t h = hash_value(key);
  std::int64_t k = find(key, h);
  if (k < 0) return false;
  Entry& e = entries[static_cast<std::size_t>(k)];
  // The value is copied out before the entry is cleared and before a rebuild can move entries.
  if (removed_value) *removed_value = e.value;
  e.live = false;
  // Clearing key and value releases their references now rather than when the entry is compacted
  // away.
  e.key = Value();
  e.value = Value();
  --live;
  if (!index.empty()) {
    std::size_t mask = index.size() - 1;
    std::size_t p = static_cast<std::size_t>(h) & mask;
    for (std::size_t step = 1;; ++step) {
      if (index[p] == k) {
        // The slot becomes a deleted marker rather than empty, so probe chains running through it
        // still reach later keys.
        index[p] = -2;
        break;
      }
      p = (p + step) & mask;
    }
  }
  // Unindexed dicts compact on every erase and so never hold dead entries; indexed ones compact
  // once fewer than half of their entries are live.
  if (index.empty() || live * 2 < entries.size()) rebuild_index();
  return true;
}

void DictObj::clear_all() {
  entries.clear();
  index.clear();
  live = 0;
}

// ---------------------------------------------------------------------------------------------
// Range

RangeObj::RangeObj(std::int64_t a, __int128 b, __int128 s) : Object(ObjectKind::Range), start(a), stop(b), step(s) {
  __int128 n = 0;
  // The length is the ceiling of the distance over the step, computed in 128 bits so stop - start
  // cannot overflow. range(0, 10, 3) gives (10 + 2) / 3 = 4 elements (0, 3, 6, 9), and range(10,
  // 0, -3) gives (10 + 2) / 3 = 4 elements (10, 7, 4, 1). A zero step, or a stop on the wrong side
  // of start, gives length 0.
  if (s > 0 && a < b) n = (b - a + s - 1) / s;
  if (s < 0 && a > b) n = (a - b - s - 1) / -s;
  len = static_cast<std::uint64_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Mutation checks and iteration

void check_list_mutable(const ListObj* l, std::string_view what) {
  // A frozen list is reported ahead of an active iteration.
  if (l->flags & kFrozen) fail("cannot " + std::string(what) + " frozen list");
  if (l->iterating) fail("cannot " + std::string(what) + " list during iteration");
}

void check_dict_mutable(const DictObj* d, std::string_view what) {
  if (d->flags & kFrozen) fail("cannot " + std::string(what) + " frozen hash table");
  if (d->iterating) fail("cannot " + std::string(what) + " hash table during iteration");
}

IterGuard::IterGuard(const Value& v) {
  // Frozen values cannot be mutated and need no count, and only lists and dicts are counted.
  // Because this is a counter, nested loops over the same value can each hold a guard.
  if (!v.is_object() || (v.obj()->flags & kFrozen)) return;
  if (v.is_list()) {
    o_ = v.obj();
    ++as_list(v)->iterating;
  } else if (v.is_dict()) {
    o_ = v.obj();
    ++as_dict(v)->iterating;
  }
}

IterGuard::~IterGuard() {
  if (!o_) return;
  if (o_->kind == ObjectKind::List) --static_cast<ListObj*>(o_)->iterating;
  else --static_cast<DictObj*>(o_)->iterating;
}

bool is_iterable(const Value& v) {
  return v.is_list() || v.is_tuple() || v.is_dict() || v.is_range() || v.is_kind(ObjectKind::StringElems);
}

Iteration::Iteration(Heap& h, const Value& seq) : heap_(h), seq_(seq), guard_(seq) {
  // Failing here leaves no count behind, since the guard counts only lists and dicts, which always
  // pass this check.
  if (!is_iterable(seq)) fail(std::string(type_name(seq)) + " value is not iterable");
}

bool Iteration::next(Value& out) {
  const Object* o = seq_.obj();
  switch (o->kind) {
    case ObjectKind::List: {
      const auto& items = static_cast<const ListObj*>(o)->items;
      if (i_ >= items.size()) return false;
      out = items[i_++];
      return true;
    }
    case ObjectKind::Tuple: {
      const auto& items = static_cast<const TupleObj*>(o)->items;
      if (i_ >= items.size()) return false;
      out = items[i_++];
      return true;
    }
    case ObjectKind::Dict: {
      const auto& entries = static_cast<const DictObj*>(o)->entries;
      while (i_ < entries.size() && !entries[i_].live) ++i_;
      if (i_ >= entries.size()) return false;
      out = entries[i_++].key;
      return true;
    }
    case ObjectKind::Range: {
      const auto* r = static_cast<const RangeObj*>(o);
      if (i_ >= r->len) return false;
      out = Value::integer(r->at(i_++));
      return true;
    }
    case ObjectKind::StringElems: {
      const std::string& s = as_str(static_cast<const StringElemsObj*>(o)->str)->s;
      if (i_ >= s.size()) return false;
      // elems yields one-byte strings, so a multi-byte UTF-8 character comes out as several
      // pieces.
      out = make_string(heap_, std::string(1, s[i_++]));
      return true;
    }
    default:
      return false;
  }
}

std::vector<Value> iterate_to_vector(Heap& h, const Value& v) {
  std::vector<Value> out;
  if (v.is_list() || v.is_tuple()) {
    auto s = v.items();
    // Lists and tuples are copied directly, without an Iteration or its guard.
    return std::vector<Value>(s.begin(), s.end());
  }
  if (v.is_range()) {
    // A range's length is checked against the size limit before any memory is reserved for it.
    check_size(as_range(v)->len, sizeof(Value), "range");
    out.reserve(static_cast<std::size_t>(as_range(v)->len));
  }
  Iteration it(h, v);
  Value x;
  while (it.next(x)) out.push_back(x);
  return out;
}

// ---------------------------------------------------------------------------------------------
// repr

namespace {


struct ReprState {
  // Holds the containers currently being printed, outermost first; meeting a list or dict that is
  // already on this path means a cycle.
  std::vector<const Object*> path;
};

void repr_rec(std::string& out, const Value& v, ReprState& st);

void check_text_size(std::size_t size) {
  if (size > kMaxMaterialisedBytes)
    fail("repr: result too large (more than " + std::to_string(kMaxMaterialisedBytes) + " bytes)");
}
void check_text_size(const std::string& out) { check_text_size(out.size()); }

void repr_seq(std::string& out, std::span<const Value> items, const Object* o, ReprState& st,
              char open, char close, bool tuple) {
  // The path length doubles as the nesting depth and is checked with the same limit as equality
  // and hashing.
  if (st.path.size() + 1 >= static_cast<std::size_t>(kMaxNesting)) fail_recursion();
  st.path.push_back(o);
  out.push_back(open);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    repr_rec(out, items[i], st);
    // Checking after every element stops a huge repr early instead of after it has been built in
    // full.
    check_text_size(out);
  }
  // A one-element tuple needs a trailing comma: (1,) rather than (1).
  if (tuple && items.size() == 1) out.push_back(',');
  out.push_back(close);
  st.path.pop_back();
}

void repr_rec(std::string& out, const Value& v, ReprState& st) {
  switch (v.tag()) {
    case Value::Tag::None: out += "None"; return;
    case Value::Tag::Bool: out += v.as_bool() ? "True" : "False"; return;
    case Value::Tag::Int: out += std::to_string(v.small_int()); return;
    case Value::Tag::Float: out += format_float(v.as_float()); return;
    case Value::Tag::Unbound: out += "<unbound>"; return;
    case Value::Tag::Object: break;
  }
  const Object* o = v.obj();
  switch (o->kind) {
    case ObjectKind::BigInt: out += int_to_string(v); return;
    case ObjectKind::String:
      // The raw length is checked before quoting; escapes can still make the quoted text longer.
      check_text_size(out.size() + as_str(v)->s.size());
      quote_string(out, as_str(v)->s);
      return;
    case ObjectKind::List:
    case ObjectKind::Dict:
      // A list or dict that contains itself prints [...] or {...} at the inner occurrence, so a
      // list appended to itself shows as [[...]].
      if (std::find(st.path.begin(), st.path.end(), o) != st.path.end()) {
        out += o->kind == ObjectKind::List ? "[...]" : "{...}";
        return;
      }
      if (o->kind == ObjectKind::List) {
        repr_seq(out, as_list(v)->items, o, st, '[', ']', false);
      } else {
        // Dicts are printed inline with the same depth limit and path bookkeeping as repr_seq.
        if (st.path.size() + 1 >= static_cast<std::size_t>(kMaxNesting)) fail_recursion();
        st.path.push_back(o);
        out.push_back('{');
        bool first = true;
        for (const auto& e : as_dict(v)->entries) {
          if (!e.live) continue;
          if (!first) out += ", ";
          first = false;
          repr_rec(out, e.key, st);
          out += ": ";
          repr_rec(out, e.value, st);
          check_text_size(out);
        }
        out.push_back('}');
        st.path.pop_back();
      }
      return;
    case ObjectKind::Tuple: repr_seq(out, as_tuple(v)->items, o, st, '(', ')', true); return;
    case ObjectKind::Range: {
      const auto* r = as_range(v);
      out += "range(";
      // Chooses the shortest form that rebuilds the range: range(5), range(2, 5) or range(0, 10,
      // 2).
      if (r->step != 1) {
        out += std::to_string(r->start) + ", " + i128_text(r->stop) + ", " + i128_text(r->step);
      } else if (r->start != 0) {
        out += std::to_string(r->start) + ", " + i128_text(r->stop);
      } else {
        out += i128_text(r->stop);
      }
      out.push_back(')');
      return;
    }
    case ObjectKind::Function:
      out += "<function " + static_cast<const FunctionObj*>(o)->def->name + ">";
      return;
    case ObjectKind::Builtin:
      out += "<built-in function " + std::string(static_cast<const BuiltinObj*>(o)->name()) + ">";
      return;
    case ObjectKind::BoundMethod: {
      const auto* m = static_cast<const BoundMethodObj*>(o);
      out += "<built-in method " + std::string(m->method->sig.name) + " of " +
             std::string(type_name(m->receiver)) + " value>";
      return;
    }
    case ObjectKind::StringElems:
      quote_string(out, as_str(static_cast<const StringElemsObj*>(o)->str)->s);
      out += ".elems()";
      return;
    case ObjectKind::Cell: out += "<cell>"; return;
  }
}

// Appends `prefix` and `digits` lowercase hex digits of v.
void append_escape(std::string& out, const char* prefix, std::uint32_t v, int digits) {
  out += prefix;
  // With v = 7, prefix \x and 2 digits this appends \x07; higher digits beyond those requested are
  // dropped.
  for (int k = digits - 1; k >= 0; --k) out.push_back("0123456789abcdef"[(v >> (4 * k)) & 0xF]);
}

}  // namespace

void quote_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\a': out += "\\a"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\v': out += "\\v"; continue;
        default: break;
      }
      if (c < 0x20 || c == 0x7F) {
        append_escape(out, "\\x", c, 2);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    std::size_t start = i;
    std::uint32_t cp = utf8_decode(s, i);
    // A decoded U+FFFD is a real character only when the input held its own three-byte encoding.
    // Any other U+FFFD marks a malformed byte, which is shown as \xNN before resuming at the next
    // byte.
    if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
      // an invalid byte: show it as such
      append_escape(out, "\\x", static_cast<unsigned char>(s[start]), 2);
      i = start + 1;
      continue;
    }
    if (encoding::is_printable(static_cast<std::int32_t>(cp))) {
      out.append(s.substr(start, i - start));
    } else {
      if (cp < 0x10000) append_escape(out, "\\u", cp, 4);
      else append_escape(out, "\\U", cp, 8);
    }
  }
  out.push_back('"');
}

void repr_to(std::string& out, const Value& v) {
  ReprState st;
  repr_rec(out, v, st);
}

std::string repr_of(const Value& v) {
  std::string out;
  repr_to(out, v);
  return out;
}

std::string str_of(const Value& v) {
  // str differs from repr only for strings, which come out unquoted.
  if (v.is_string()) return as_str(v)->s;
  return repr_of(v);
}

std::string format_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+inf" : "-inf";
  // Shortest digits that read back to the same double, laid out like %g: scientific notation
  // when the decimal exponent is below -4 or at least 6 (1e6 is "1e+06"), and always with a point
  // or an exponent so that the text reads back as a float.
  char buf[64];
  // to_chars in scientific format without a precision gives the shortest digits that read back to
  // the same double.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci: [-]D[.DDD]e[+-]XX
  bool neg = sci[0] == '-';
  std::string body = neg ? sci.substr(1) : sci;
  std::size_t epos = body.find('e');
  std::string mant = body.substr(0, epos);
  int exp = std::stoi(body.substr(epos + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // 1e6 gives digits "1" with exponent 6, hence "1e+06"; 1.5e-07 stays "1.5e-07".
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
    return out;
  }
  // 0.0001 gives digits "1" with exponent -4, hence "0." followed by three zeros and "1".
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  std::size_t point = static_cast<std::size_t>(exp) + 1;
  // 100.0 gives digits "1" with point 3, so zeros are padded to make "100.0"; 123.5 gives digits
  // "1235" and becomes "123.5". Negative zero keeps its sign as "-0.0".
  if (digits.size() <= point) {
    out += digits;
    out.append(point - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, point);
    out.push_back('.');
    out += digits.substr(point);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Suggestions for misspelt names

std::string suggest(std::string_view name, const std::vector<std::string_view>& candidates) {
  // Names are compared ignoring ASCII case and underscores, so "myVar" and "my_var" are at
  // distance 0.
  auto lower = [](std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.erase(std::remove(r.begin(), r.end(), '_'), r.end());
    return r;
  };
  // Levenshtein distance kept in two rows of b.size() + 1 cells each.
  auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      cur[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        std::size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
        cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
      }
      std::swap(prev, cur);
    }
    return prev[b.size()];
  };
  std::string target = lower(name);
  std::string best;
  std::size_t best_d = static_cast<std::size_t>(-1);
  for (std::string_view c : candidates) {
    std::size_t d = distance(target, lower(c));
    // The allowed distance is a third of the name's original length, at least 1; "lenght" (6
    // bytes) allows 2 and so matches "length". Strict < keeps the earliest of equally close
    // candidates, and no match returns an empty string.
    std::size_t limit = std::max<std::size_t>(1, name.size() / 3);
    if (d <= limit && d < best_d) {
      best_d = d;
      best = std::string(c);
    }
  }
  return best;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Public helpers

void dict_set(const Value& dict, const Value& key, const Value& value) {
  if (!dict.is_dict()) fail("dict_set: not a dict");
  check_dict_mutable(as_dict(dict), "insert into");
  as_dict(dict)->put(key, value);
}

void list_append(const Value& list, const Value& item) {
  if (!list.is_list()) fail("list_append: not a list");
  check_list_mutable(as_list(list), "append to");
  as_list(list)->items.push_back(item);
}

bool equals(const Value& a, const Value& b) { return values_equal(a, b); }
// Errors from incomparable types name < as the operator.
int compare(const Value& a, const Value& b) { return compare_values(a, b, "<"); }
bool contains(const Value& container, const Value& x) { return detail::value_contains(container, x); }

void freeze(const Value& root) {
  // An explicit work list keeps deep nesting off the C++ stack. Objects already frozen are not
  // revisited, which also ends cycles.
  std::vector<Value> work{root};
  while (!work.empty()) {
    Value v = std::move(work.back());
    work.pop_back();
    if (!v.is_object()) continue;
    Object* o = v.obj();
    if (o->flags & kFrozen) continue;
    o->flags |= kFrozen;
    switch (o->kind) {
      case ObjectKind::List:
        for (const Value& x : static_cast<ListObj*>(o)->items) work.push_back(x);
        break;
      case ObjectKind::Tuple:
        for (const Value& x : static_cast<TupleObj*>(o)->items) work.push_back(x);
        break;
      case ObjectKind::Dict:
        for (const auto& e : static_cast<DictObj*>(o)->entries) {
          if (!e.live) continue;
          work.push_back(e.key);
          work.push_back(e.value);
        }
        break;
      case ObjectKind::Function: {
        auto* f = static_cast<FunctionObj*>(o);
        // A function's default values and captured variables are frozen with it.
        for (const Value& x : f->defaults) work.push_back(x);
        for (const Value& x : f->freevars) work.push_back(x);
        break;
      }
      // Cells, bound methods and elems views freeze the one value they hold.
      case ObjectKind::Cell: work.push_back(static_cast<CellObj*>(o)->v); break;
      case ObjectKind::BoundMethod: work.push_back(static_cast<BoundMethodObj*>(o)->receiver); break;
      case ObjectKind::StringElems: work.push_back(static_cast<StringElemsObj*>(o)->str); break;
      default: break;
    }
  }
}

}  // namespace velmora::starlark
