// Starlark values and the heap that owns them.
//
// A Value is a small handle: None, bool, a 64-bit int and float are held inline; every other
// value (big ints, strings, lists, tuples, dicts, ranges, functions ...) is an object owned by
// the Heap of one evaluation. Handles count references, so garbage is released as soon as the
// last handle goes; objects that form cycles live until their heap is destroyed, which releases
// everything it still owns at once.
//
// Lifetime rule: every Value that refers to a heap object must be dropped before that heap (the
// Module owning it) is destroyed. Values held by a frozen global environment are immortal and may
// be shared by any number of evaluations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::starlark {

class Heap;

namespace detail {

enum class ObjectKind : std::uint8_t {
  BigInt,
  String,
  List,
  Tuple,
  Dict,
  Range,
  Function,
  Builtin,
  BoundMethod,
  StringElems,
  Cell,
};

inline constexpr std::uint8_t kFrozen = 1;
inline constexpr std::uint8_t kImmortal = 2;

// Common header of every heap object.
struct Object {
  std::uint32_t refs = 0;
  ObjectKind kind;
  std::uint8_t flags = 0;
  Heap* heap = nullptr;
  Object* prev = nullptr;
  Object* next = nullptr;

  explicit Object(ObjectKind k) noexcept : kind(k) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();
  // Drops every Value the object holds (used when a heap is torn down, so that objects can be
  // freed in any order).
  virtual void clear_references() noexcept {}
};

void release_object(Object* o) noexcept;

}  // namespace detail

// An error raised by evaluation, by a built-in or by a native function. Native functions throw
// it (usually through CallContext::fail) to fail the current call; evaluation turns it into an
// Error with positions.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

  // Filled by the evaluator while the failure unwinds: the Starlark functions it passed through,
  // innermost first, with the position each was executing.
  struct TraceEntry {
    std::string function;
    int line = 0;
    int column = 0;
  };
  std::vector<TraceEntry> trace;

 private:
  std::string message_;
};

class Value {
 public:
  enum class Tag : std::uint8_t { None, Bool, Int, Float, Object, Unbound };

  Value() noexcept : tag_(Tag::None), i_(0) {}
  Value(const Value& o) noexcept : tag_(o.tag_), i_(o.i_) { retain(); }
  Value(Value&& o) noexcept : tag_(o.tag_), i_(o.i_) {
    o.tag_ = Tag::None;
    o.i_ = 0;
  }
  Value& operator=(const Value& o) noexcept {
    if (this != &o) {
      Value tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Value tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~Value() {
    if (tag_ == Tag::Object) detail::release_object(o_);
  }
  void swap(Value& o) noexcept {
    std::swap(tag_, o.tag_);
    std::swap(i_, o.i_);
  }

  static Value none() noexcept { return Value(); }
  static Value boolean(bool b) noexcept {
    Value v;
    v.tag_ = Tag::Bool;
    v.i_ = 0;
    v.b_ = b;
    return v;
  }
  static Value integer(std::int64_t i) noexcept {
    Value v;
    v.tag_ = Tag::Int;
    v.i_ = i;
    return v;
  }
  static Value floating(double d) noexcept {
    Value v;
    v.tag_ = Tag::Float;
    v.f_ = d;
    return v;
  }
  // Wraps a heap object; takes a new reference.
  static Value object(detail::Object* o) noexcept {
    Value v;
    v.tag_ = Tag::Object;
    v.o_ = o;
    v.retain();
    return v;
  }
  static Value unbound() noexcept {
    Value v;
    v.tag_ = Tag::Unbound;
    return v;
  }

  Tag tag() const noexcept { return tag_; }
  bool is_none() const noexcept { return tag_ == Tag::None; }
  bool is_bool() const noexcept { return tag_ == Tag::Bool; }
  bool is_small_int() const noexcept { return tag_ == Tag::Int; }
  bool is_int() const noexcept { return tag_ == Tag::Int || is_kind(detail::ObjectKind::BigInt); }
  bool is_float() const noexcept { return tag_ == Tag::Float; }
  bool is_number() const noexcept { return is_int() || is_float(); }
  bool is_string() const noexcept { return is_kind(detail::ObjectKind::String); }
  bool is_list() const noexcept { return is_kind(detail::ObjectKind::List); }
  bool is_tuple() const noexcept { return is_kind(detail::ObjectKind::Tuple); }
  bool is_dict() const noexcept { return is_kind(detail::ObjectKind::Dict); }
  bool is_range() const noexcept { return is_kind(detail::ObjectKind::Range); }
  bool is_object() const noexcept { return tag_ == Tag::Object; }
  bool is_unbound() const noexcept { return tag_ == Tag::Unbound; }
  bool is_callable() const noexcept;
  bool is_kind(detail::ObjectKind k) const noexcept { return tag_ == Tag::Object && o_->kind == k; }

  // Accessors. Each requires the matching type test.
  bool as_bool() const noexcept { return b_; }
  std::int64_t small_int() const noexcept { return i_; }
  double as_float() const noexcept { return f_; }
  detail::Object* obj() const noexcept { return o_; }

  // An int within the signed 64-bit range; nullopt for bigger ints and for every other type.
  std::optional<std::int64_t> to_i64() const noexcept;
  // The text that refuses an int outside the signed 64-bit range (it names the value and the
  // limits).
  std::string i64_range_error() const;
  // An int or float as a 64-bit float: ints round to nearest, and ints beyond the float range
  // give an infinity of their sign. nullopt for every other type.
  std::optional<double> to_f64() const noexcept;
  // Decimal text of an int.
  std::string int_text() const;
  // The bytes of a string (UTF-8 text).
  std::string_view as_string() const noexcept;
  // The elements of a list or tuple, in order (empty for other types).
  std::span<const Value> items() const noexcept;
  // The entries of a dict in insertion order (empty for other types).
  std::vector<std::pair<Value, Value>> dict_items() const;
  std::size_t dict_size() const noexcept;

  // Starlark type name, as `type(x)` gives it: "NoneType", "bool", "int", "string" ...
  std::string_view type_name() const noexcept;
  // Truth value.
  bool truth() const noexcept;
  bool frozen() const noexcept;
  // repr(x) and str(x). Throw Failure when the value nests deeper than the walking budget.
  std::string repr() const;
  std::string str() const;

 private:
  void retain() const noexcept {
    if (tag_ == Tag::Object && !(o_->flags & detail::kImmortal)) ++o_->refs;
  }

  Tag tag_;
  union {
    bool b_;
    std::int64_t i_;
    double f_;
    detail::Object* o_;
  };
};

// Owns the objects of one evaluation (or of one frozen global environment).
class Heap {
 public:
  Heap() noexcept = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap();

  Value string(std::string_view text);
  Value list(std::vector<Value> items = {});
  Value tuple(std::vector<Value> items = {});
  // A new empty dict, and one filled from entries in order (a later equal key replaces the value
  // of the earlier one and keeps its place). Keys must be hashable, else Failure is thrown.
  Value dict();
  Value dict(std::vector<std::pair<Value, Value>> entries);
  // An int from its decimal text (any size, optional sign). Throws Failure on a bad text.
  Value integer_from_text(std::string_view decimal);

  // Objects currently owned.
  std::size_t object_count() const noexcept { return count_; }

  // Internal: registers a freshly created object with this heap. Objects of an immortal heap are
  // never reference counted and are freed only when the heap goes.
  template <class T, class... A>
  T* make(A&&... args) {
    T* o = new T(std::forward<A>(args)...);
    adopt(o);
    return o;
  }
  void set_immortal(bool on) noexcept { immortal_ = on; }
  void free_object(detail::Object* o) noexcept;

 private:
  void adopt(detail::Object* o) noexcept;

  detail::Object* head_ = nullptr;
  std::size_t count_ = 0;
  bool tearing_down_ = false;
  bool immortal_ = false;
  bool draining_ = false;
  std::vector<detail::Object*> pending_;
};

// Adds a dict entry (replacing the value of an equal key). Throws Failure when the key is not
// hashable or the dict is frozen or being iterated.
void dict_set(const Value& dict, const Value& key, const Value& value);
// Appends to a list. Throws Failure when the list is frozen or being iterated.
void list_append(const Value& list, const Value& item);
// Freezes a value and everything reachable from it.
void freeze(const Value& v);
// Starlark equality (`==`). Throws Failure when comparing values nested too deeply.
bool equals(const Value& a, const Value& b);
// Starlark order (`<`): negative, zero or positive. Throws Failure for values without an order.
int compare(const Value& a, const Value& b);
// Starlark membership (`x in container`). Throws Failure like the operator does.
bool contains(const Value& container, const Value& x);

}  // namespace velmora::starlark
