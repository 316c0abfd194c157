/*
 * Value is a small tagged union: tag_ picks the kind, and bits_ holds either an unsigned, signed
 * or double number inline or a pointer to a reference-counted heap node for strings, arrays,
 * objects and exprefs. Copies raise the node's count, moves take over the bits and leave the
 * source Null, and release frees a node and its items when the count reaches zero. Arrays and
 * objects are built from vectors or through ArrayFill and ObjectFill, and settle then records each
 * node's depth and capped weight. Object members stay sorted by key, which lets find binary-search
 * large objects and lets operator== compare members pairwise. compare_numbers orders mixed
 * integers and floats exactly through 128-bit integers.
 */
#include "velmora/jmespath/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "nodes.hpp"

namespace velmora::jmespath {

using detail::ArrayNode;
using detail::ExprefNode;
using detail::HeapNode;
using detail::ObjectNode;
using detail::StringNode;

std::string_view type_name(Type type) noexcept {
  switch (type) {
    case Type::Null: return "null";
    case Type::Boolean: return "boolean";
    case Type::Number: return "number";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Object: return "object";
    case Type::Expref: return "expref";
  }
  // Reached only for a value outside the listed enumerators.
  return "null";
}

// The bits are copied first, so retain raises the count of the node both Values now refer to.
Value::Value(const Value& other) noexcept : tag_(other.tag_), bits_(other.bits_) { retain(); }

// The source is left Null with zero bits, so its later release finds no node and the count is left
// as it is.
Value::Value(Value&& other) noexcept : tag_(other.tag_), bits_(other.bits_) {
  other.tag_ = Tag::Null;
  other.bits_.u = 0;
}

// The incoming node is retained before the current one is released, and only then are tag and bits
// copied, so the old node is freed only when this was its last reference.
Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    other.retain();
    release();
    tag_ = other.tag_;
    bits_ = other.bits_;
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    tag_ = other.tag_;
    bits_ = other.bits_;
    other.tag_ = Tag::Null;
    other.bits_.u = 0;
  }
  return *this;
}

Value::~Value() { release(); }

// Nodes marked shared by detail::share are counted with an atomic increment. Other nodes use a
// plain increment.
void Value::retain() const noexcept {
  if (!has_node()) return;
  HeapNode* node = bits_.node;
  if (node->shared) __atomic_add_fetch(&node->refs, 1, __ATOMIC_RELAXED);
  else ++node->refs;
}

// A shared node is decremented with acquire-release ordering, so the thread that reaches zero sees
// the writes of the others. String, array and object nodes live in raw operator new storage, so
// they are torn down by hand: the items, then the header's destructor, then the storage.
void Value::release() noexcept {
  if (!has_node()) return;
  HeapNode* node = bits_.node;
  if (node->shared ? __atomic_sub_fetch(&node->refs, 1, __ATOMIC_ACQ_REL) != 0 : --node->refs != 0) return;
  switch (tag_) {
    case Tag::String: {
      auto* s = static_cast<StringNode*>(node);
      s->~StringNode();
      ::operator delete(static_cast<void*>(s));
      break;
    }
    case Tag::Array: {
      auto* a = static_cast<ArrayNode*>(node);
      // Destroying each item releases its own node in turn, so a freed container frees every
      // nested value it held last.
      std::destroy_n(a->data(), a->size);
      a->~ArrayNode();
      ::operator delete(static_cast<void*>(a));
      break;
    }
    case Tag::Object: {
      auto* o = static_cast<ObjectNode*>(node);
      std::destroy_n(o->data(), o->size);
      o->~ObjectNode();
      ::operator delete(static_cast<void*>(o));
      break;
    }
    // Expref nodes are freed with plain delete, unlike the raw-storage nodes above.
    case Tag::Expref: delete static_cast<ExprefNode*>(node); break;
    default: break;
  }
}

// A boolean is carried entirely by its tag. The bits stay zero.
Value Value::boolean(bool b) noexcept { return Value(b ? Tag::True : Tag::False, Bits{0}); }

Value Value::u64(std::uint64_t n) noexcept {
  Bits bits;
  bits.u = n;
  return Value(Tag::U64, bits);
}

Value Value::i64(std::int64_t n) noexcept {
  Bits bits;
  bits.i = n;
  return Value(Tag::I64, bits);
}

Value Value::f64(double d) noexcept {
  Bits bits;
  bits.d = d;
  return Value(Tag::F64, bits);
}

// Non-negative numbers become U64 and negative ones I64. For example, 5 is stored as U64 and -5 as
// I64.
Value Value::integer(std::int64_t n) noexcept {
  return n >= 0 ? u64(static_cast<std::uint64_t>(n)) : i64(n);
}

// One allocation holds the header followed by the bytes, with no terminator. The weight grows by
// one per 16 bytes, so a 40-byte string weighs 1 + 40/16 = 3. memcpy is skipped for empty text,
// whose data pointer may be null.
Value Value::string(std::string_view text) {
  void* raw = ::operator new(sizeof(StringNode) + text.size());
  auto* node = new (raw) StringNode();
  node->size = text.size();
  node->weight = 1 + text.size() / 16;
  if (!text.empty()) std::memcpy(node->data(), text.data(), text.size());
  Bits bits;
  bits.node = node;
  return Value(Tag::String, bits);
}

namespace {

// Weights add up to at most this, far above any budget, so that sums cannot wrap.
constexpr std::uint64_t kWeightCap = std::uint64_t{1} << 62;

// While both inputs are at most 2^62, their sum is at most 2^63 and cannot wrap before min caps it
// again.
std::uint64_t add_weight(std::uint64_t total, std::uint64_t w) noexcept { return std::min(total + w, kWeightCap); }


// A node with room for `size` items after its header, each item default-constructed.
template <class Node, class Item>
Node* new_node(std::size_t size) {
  // The items are value-constructed before size is set, so a fresh node holds size default Values
  // or Members ready to be overwritten.
  void* raw = ::operator new(sizeof(Node) + size * sizeof(Item));
  auto* node = new (raw) Node();
  std::uninitialized_value_construct_n(node->data(), size);
  node->size = size;
  return node;
}

// Depth and weight of a container node from its items.
template <class Node, class Get>
void settle(Node* node, Get value_of) noexcept {
  // Depth is one more than the deepest item, and weight is one plus the items' weights, capped.
  // For example, [1, "ab"] gets depth 1 and weight 1 + 1 + 1 = 3, and an array holding it gets
  // depth 2 and weight 4.
  std::uint32_t deepest = 0;
  std::uint64_t weight = 1;
  for (std::size_t i = 0; i < node->size; ++i) {
    const Value& v = value_of(node->data()[i]);
    deepest = std::max(deepest, v.depth());
    weight = add_weight(weight, v.weight());
  }
  node->depth = deepest + 1;
  node->weight = weight;
}

// These adapters let settle read values from array items and from object members alike.
const Value& item_value(const Value& v) noexcept { return v; }
const Value& member_value(const Member& m) noexcept { return m.value; }

}  // namespace

// Moving the items leaves the vector's Values Null, so destroying the vector changes no counts.
Value Value::array(std::vector<Value> items) {
  auto* node = new_node<ArrayNode, Value>(items.size());
  std::move(items.begin(), items.end(), node->data());
  settle(node, item_value);
  Bits bits;
  bits.node = node;
  return Value(Tag::Array, bits);
}

// The elements of an initializer_list are const, so they are copied, and thus retained, into a
// vector first.
Value Value::array(std::initializer_list<Value> items) { return array(std::vector<Value>(items)); }

Value Value::object(std::vector<Member> members) {
  // The stable sort keeps the write order among equal keys, so the last of each run of equal keys
  // is the one written last.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return std::string_view(a.key) < std::string_view(b.key); });
  // Of equal keys keep the last one written.
  std::size_t out = 0;
  // A member is kept only if the next member has a different key. For example, b:1, a:2, b:3 sorts
  // to a:2, b:1, b:3, and a:2 and b:3 remain. The index out never passes i, so compaction in place
  // is sound.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i].key == members[i + 1].key) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  return object_from_sorted(std::move(members));
}

// Keys must already be ascending and unique, because find and operator== rely on that, and nothing
// here checks it.
Value Value::object_from_sorted(std::vector<Member> members) {
  auto* node = new_node<ObjectNode, Member>(members.size());
  std::move(members.begin(), members.end(), node->data());
  settle(node, member_value);
  Bits bits;
  bits.node = node;
  return Value(Tag::Object, bits);
}

// The caller overwrites the Null items through items() and then calls take(). If take() is never
// called, the destructor calls it, so the node is wrapped in a Value that frees it.
ArrayFill::ArrayFill(std::size_t size) : node_(new_node<ArrayNode, Value>(size)) {}

ArrayFill::~ArrayFill() {
  if (node_ != nullptr) take();
}

std::span<Value> ArrayFill::items() noexcept { return {node_->data(), node_->size}; }

// settle runs at hand-over, so it sees the items as filled. Clearing node_ stops the destructor
// from taking the node again and makes items() unusable afterwards.
Value ArrayFill::take() noexcept {
  settle(node_, item_value);
  Value::Bits bits;
  bits.node = std::exchange(node_, nullptr);
  return Value(Value::Tag::Array, bits);
}

// Members written here are not sorted or deduplicated, yet find and operator== assume ascending
// unique keys.
ObjectFill::ObjectFill(std::size_t size) : node_(new_node<ObjectNode, Member>(size)) {}

ObjectFill::~ObjectFill() {
  if (node_ != nullptr) take();
}

std::span<Member> ObjectFill::members() noexcept { return {node_->data(), node_->size}; }

Value ObjectFill::take() noexcept {
  settle(node_, member_value);
  Value::Bits bits;
  bits.node = std::exchange(node_, nullptr);
  return Value(Value::Tag::Object, bits);
}

// From here on the node is counted and freed like any other node value.
Value Value::expref(detail::ExprefNode* node) noexcept {
  Bits bits;
  bits.node = node;
  return Value(Tag::Expref, bits);
}

// False and True both map to Boolean, and the three numeric tags all map to Number.
Type Value::type() const noexcept {
  switch (tag_) {
    case Tag::Null: return Type::Null;
    case Tag::False:
    case Tag::True: return Type::Boolean;
    case Tag::U64:
    case Tag::I64:
    case Tag::F64: return Type::Number;
    case Tag::String: return Type::String;
    case Tag::Array: return Type::Array;
    case Tag::Object: return Type::Object;
    case Tag::Expref: return Type::Expref;
  }
  return Type::Null;
}

// Any tag other than U64 or I64 reports Float, including non-numbers, so callers check type()
// first.
NumberKind Value::number_kind() const noexcept {
  if (tag_ == Tag::U64) return NumberKind::Unsigned;
  if (tag_ == Tag::I64) return NumberKind::Signed;
  return NumberKind::Float;
}

// Non-numbers give 0.0. Integers beyond 2^53 round to the nearest double.
double Value::to_double() const noexcept {
  switch (tag_) {
    case Tag::U64: return static_cast<double>(bits_.u);
    case Tag::I64: return static_cast<double>(bits_.i);
    case Tag::F64: return bits_.d;
    default: return 0.0;
  }
}

// A mismatched tag gives an empty view or span, so callers such as share and value_bytes iterate
// without checking the type.
std::string_view Value::as_string() const noexcept {
  if (tag_ != Tag::String) return {};
  const auto* s = static_cast<const StringNode*>(bits_.node);
  return {s->data(), s->size};
}

std::span<const Value> Value::as_array() const noexcept {
  if (tag_ != Tag::Array) return {};
  const auto* node = static_cast<const ArrayNode*>(bits_.node);
  return {node->data(), node->size};
}

std::span<const Member> Value::as_object() const noexcept {
  if (tag_ != Tag::Object) return {};
  const auto* node = static_cast<const ObjectNode*>(bits_.node);
  return {node->data(), node->size};
}

namespace {

// Equal bytes, for the short keys of field lookups: a byte loop beats a call to memcmp there.
bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Objects this small are searched in order: lengths rule out most keys without reading them.
constexpr std::size_t kScannedMembers = 8;

}  // namespace

// Non-objects give nullptr. Up to kScannedMembers members are scanned in order, and only keys of
// matching length have their bytes compared. Larger objects use lower_bound on the sorted keys,
// and a hit must still equal key exactly.
const Value* Value::find(std::string_view key) const noexcept {
  if (tag_ != Tag::Object) return nullptr;
  const std::span<const Member> members = as_object();
  if (members.size() <= kScannedMembers) {
    for (const Member& m : members) {
      if (m.key.size() == key.size() && same_bytes(m.key.data(), key.data(), key.size())) return &m.value;
    }
    return nullptr;
  }
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
  if (it == members.end() || it->key != key) return nullptr;
  return &it->value;
}

// Values without a node report depth 0 and weight 1, the same figures settle starts from.
std::uint32_t Value::depth() const noexcept { return has_node() ? bits_.node->depth : 0; }

std::uint64_t Value::weight() const noexcept { return has_node() ? bits_.node->weight : 1; }

namespace detail {

// Every nested array and object node is marked, so retain and release switch to atomic counting
// for the whole tree.
void share(const Value& v) noexcept {
  if (!v.has_node()) return;
  v.bits_.node->shared = 1;
  for (const Value& item : v.as_array()) share(item);
  for (const Member& m : v.as_object()) share(m.value);
}

// The estimate adds, for each allocation, its header, its payload and kBlock. Object keys longer
// than 15 bytes are counted as a separate allocation of size + 1. For example, "abc" counts
// sizeof(StringNode) + 3 + 16.
std::size_t value_bytes(const Value& v) noexcept {
  constexpr std::size_t kBlock = 16;  // allocator header
  switch (v.type()) {
    case Type::String: return sizeof(StringNode) + v.as_string().size() + kBlock;
    case Type::Array: {
      std::size_t n = sizeof(ArrayNode) + kBlock + v.as_array().size() * sizeof(Value);
      for (const Value& item : v.as_array()) n += value_bytes(item);
      return n;
    }
    case Type::Object: {
      std::size_t n = sizeof(ObjectNode) + kBlock + v.as_object().size() * sizeof(Member);
      for (const Member& m : v.as_object()) n += (m.key.size() > 15 ? m.key.size() + 1 + kBlock : 0) + value_bytes(m.value);
      return n;
    }
    case Type::Expref: return sizeof(ExprefNode) + kBlock;
    default: return 0;
  }
}

}  // namespace detail

// Null, false and empty strings, arrays and objects are false. Every number, including 0, and
// every expref is true.
bool Value::truthy() const noexcept {
  switch (tag_) {
    case Tag::Null:
    case Tag::False: return false;
    case Tag::String: return static_cast<const StringNode*>(bits_.node)->size != 0;
    case Tag::Array: return static_cast<const ArrayNode*>(bits_.node)->size != 0;
    case Tag::Object: return static_cast<const ObjectNode*>(bits_.node)->size != 0;
    default: return true;
  }
}

const detail::ExprefNode* Value::expref_node() const noexcept {
  return tag_ == Tag::Expref ? static_cast<const ExprefNode*>(bits_.node) : nullptr;
}

// The text runs from just past the ampersand at the node's offset to its end, clamped to the
// source length, with ASCII whitespace trimmed from both ends. For example, "& foo " yields "foo".
// An inverted range gives an empty view.
std::string_view Value::expref_text() const noexcept {
  const ExprefNode* e = expref_node();
  if (e == nullptr) return {};
  const detail::Node& n = e->tree->nodes[e->node];
  std::string_view text(e->tree->source);
  std::size_t begin = n.offset + 1;  // past the ampersand
  std::size_t end = std::min<std::size_t>(n.end, text.size());
  if (begin > end) return {};
  text = text.substr(begin, end - begin);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

using Wide = __int128;

// Widening to 128 bits holds every U64 and I64 value, so comparisons between them cannot overflow.
// Floats return false.
bool integral_value(const Value& v, Wide& out) noexcept {
  if (v.number_kind() == NumberKind::Unsigned) {
    out = static_cast<Wide>(v.as_u64());
    return true;
  }
  if (v.number_kind() == NumberKind::Signed) {
    out = static_cast<Wide>(v.as_i64());
    return true;
  }
  return false;
}

int sign_of(Wide a, Wide b) noexcept { return a < b ? -1 : (a > b ? 1 : 0); }

// Compares a float with an integer exactly.
int compare_float_integer(double d, Wide n) noexcept {
  // NaN ranks above every integer. Doubles below -2^63 or at least 2^64 lie outside any integer
  // either tag can hold. Otherwise the floor is compared first, and an equal floor with a fraction
  // makes d larger. For example, 2.5 against 2 gives 1, and -2.5 against -2 gives -1, since the
  // floor is -3.
  if (std::isnan(d)) return 1;
  constexpr double kLow = -9223372036854775808.0;  // -2^63
  constexpr double kHigh = 18446744073709551616.0; // 2^64
  if (d < kLow) return -1;
  if (d >= kHigh) return 1;
  double f = std::floor(d);
  Wide whole = static_cast<Wide>(f);
  if (whole != n) return sign_of(whole, n);
  return d == f ? 0 : 1;
}

}  // namespace

// The result is -1, 0 or 1. Mixed pairs go through compare_float_integer, with the sign flipped
// when the float is b. Among floats, two NaNs compare equal and a NaN ranks above every other
// number.
int compare_numbers(const Value& a, const Value& b) noexcept {
  Wide x = 0, y = 0;
  bool xi = integral_value(a, x);
  bool yi = integral_value(b, y);
  if (xi && yi) return sign_of(x, y);
  if (!xi && yi) return compare_float_integer(a.as_f64(), y);
  if (xi && !yi) return -compare_float_integer(b.as_f64(), x);
  double p = a.as_f64(), q = b.as_f64();
  bool pn = std::isnan(p), qn = std::isnan(q);
  if (pn || qn) return pn == qn ? 0 : (pn ? 1 : -1);
  return p < q ? -1 : (p > q ? 1 : 0);
}

// Values of different types are never equal. Numbers compare by value across kinds, so U64 1
// equals F64 1.0, but a NaN equals nothing, not even itself. Objects compare index by index, which
// holds only because members are sorted with unique keys. Exprefs are equal only when they share a
// node.
bool operator==(const Value& a, const Value& b) noexcept {
  Type ta = a.type();
  if (ta != b.type()) return false;
  switch (ta) {
    case Type::Null: return true;
    case Type::Boolean: return a.as_boolean() == b.as_boolean();
    case Type::Number: {
      if (a.number_kind() == NumberKind::Float && std::isnan(a.as_f64())) return false;
      if (b.number_kind() == NumberKind::Float && std::isnan(b.as_f64())) return false;
      return compare_numbers(a, b) == 0;
    }
    case Type::String: return a.as_string() == b.as_string();
    case Type::Array: {
      auto x = a.as_array(), y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i])) return false;
      return true;
    }
    case Type::Object: {
      auto x = a.as_object(), y = b.as_object();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].key != y[i].key || !(x[i].value == y[i].value)) return false;
      return true;
    }
    case Type::Expref: return a.expref_node() == b.expref_node();
  }
  return false;
}

}  // namespace velmora::jmespath
