// Values of the JMESPath evaluator: null, boolean, number (unsigned, signed or
// floating point), string, array, object and expression reference.
//
// A Value is a small handle. Scalars live inside it; strings, arrays, objects
// and expression references live in immutable heap nodes shared by reference
// counting. The count is not atomic, with one exception: the literals of a
// parsed expression are counted atomically, so that one expression may be
// searched by several threads at once. Every other value and everything
// reachable from it belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::jmespath {

// Expressions nested this deep (parser recursion or tree height) fail to parse.
inline constexpr std::uint32_t kMaxExpressionDepth = 128;

// Values nested this deep (or deeper) are refused wherever the evaluator meets
// them (the searched value, every value a search builds, values written out),
// so that no recursive walk over a value can exhaust the stack. It leaves room
// above the 128 levels outside data may have (JSON text, module input) for the
// parameter object around the input and for what expressions wrap around it.
inline constexpr std::uint32_t kMaxValueDepth = 256;

// The largest weight (see Value::weight) of a value a search builds, and of all the values that
// functions such as map keep from expression references in one search: 2^24, 256 MiB at 16 bytes
// a value. Projections over multi-selects multiply, and a pipe of multi-selects doubles at each
// stage: a few hundred bytes of expression can ask for more values than any memory holds, or
// build a value whose parts are shared so often that writing it out never ends. Such a search
// fails with ErrorKind::TooLarge instead.
inline constexpr std::uint64_t kMaxSearchValues = std::uint64_t{1} << 24;

enum class Type : std::uint8_t { Null, Boolean, Number, String, Array, Object, Expref };

enum class NumberKind : std::uint8_t { Unsigned, Signed, Float };

// The type names the evaluator shows in its messages.
std::string_view type_name(Type type) noexcept;

class Value;
struct Member;

namespace detail {
struct HeapNode;
struct ArrayNode;
struct ObjectNode;
struct ExprefNode;
void share(const Value& v) noexcept;
}  // namespace detail

class ArrayFill;
class ObjectFill;

class Value {
 public:
  Value() noexcept : tag_(Tag::Null), bits_{0} {}
  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value null() noexcept { return Value(); }
  static Value boolean(bool b) noexcept;
  static Value u64(std::uint64_t n) noexcept;
  static Value i64(std::int64_t n) noexcept;
  static Value f64(double d) noexcept;
  // An integer as the evaluator keeps it: unsigned when not negative.
  static Value integer(std::int64_t n) noexcept;
  static Value string(std::string_view text);
  static Value array(std::vector<Value> items);
  static Value array(std::initializer_list<Value> items);
  // Entries may come in any order; a later entry under a key already present
  // replaces the earlier one. The object keeps its keys in byte order.
  static Value object(std::vector<Member> members);
  // Entries already in strictly increasing byte order of their keys.
  static Value object_from_sorted(std::vector<Member> members);

  Type type() const noexcept;
  std::string_view type_name() const noexcept { return jmespath::type_name(type()); }

  bool is_null() const noexcept { return tag_ == Tag::Null; }
  bool is_boolean() const noexcept { return tag_ == Tag::False || tag_ == Tag::True; }
  bool is_number() const noexcept { return tag_ == Tag::U64 || tag_ == Tag::I64 || tag_ == Tag::F64; }
  bool is_string() const noexcept { return tag_ == Tag::String; }
  bool is_array() const noexcept { return tag_ == Tag::Array; }
  bool is_object() const noexcept { return tag_ == Tag::Object; }
  bool is_expref() const noexcept { return tag_ == Tag::Expref; }

  bool as_boolean() const noexcept { return tag_ == Tag::True; }
  NumberKind number_kind() const noexcept;
  std::uint64_t as_u64() const noexcept { return bits_.u; }
  std::int64_t as_i64() const noexcept { return bits_.i; }
  double as_f64() const noexcept { return bits_.d; }
  // Any number as the nearest 64-bit float.
  double to_double() const noexcept;
  std::string_view as_string() const noexcept;
  std::span<const Value> as_array() const noexcept;
  std::span<const Member> as_object() const noexcept;
  // The member value under key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const noexcept;

  // Nesting: 0 for scalars, 1 + the deepest element for arrays and objects.
  std::uint32_t depth() const noexcept;
  // Size counted with repetition, as a walk over the value meets it: 1 for a scalar or an
  // expression reference, 1 + one per 16 bytes for a string, 1 + the weights of the elements or
  // member values for arrays and objects (saturating far above kMaxSearchValues).
  std::uint64_t weight() const noexcept;
  // False for null, false, "", [] and {}; true otherwise.
  bool truthy() const noexcept;

  // Description of an expression reference (the source text it was made from).
  std::string_view expref_text() const noexcept;
  const detail::ExprefNode* expref_node() const noexcept;
  static Value expref(detail::ExprefNode* node) noexcept;  // takes one reference

 private:
  enum class Tag : std::uint8_t { Null, False, True, U64, I64, F64, String, Array, Object, Expref };
  union Bits {
    std::uint64_t u;
    std::int64_t i;
    double d;
    detail::HeapNode* node;
  };
  friend void detail::share(const Value& v) noexcept;
  friend class ArrayFill;
  friend class ObjectFill;
  Value(Tag tag, Bits bits) noexcept : tag_(tag), bits_(bits) {}
  bool has_node() const noexcept { return tag_ >= Tag::String; }
  void retain() const noexcept;
  void release() noexcept;

  Tag tag_;
  Bits bits_;
};

struct Member {
  std::string key;
  Value value;
};

// A new array filled in place, for builders that know its length: the elements start null and
// are set through `items()` before `take()` hands out the value. A fill never taken frees what
// it holds.
class ArrayFill {
 public:
  explicit ArrayFill(std::size_t size);
  ArrayFill(const ArrayFill&) = delete;
  ArrayFill& operator=(const ArrayFill&) = delete;
  ~ArrayFill();
  std::span<Value> items() noexcept;
  Value take() noexcept;

 private:
  detail::ArrayNode* node_;
};

// The same for an object: the members start with empty keys and null values, and must have
// their keys in strictly increasing byte order when the value is taken.
class ObjectFill {
 public:
  explicit ObjectFill(std::size_t size);
  ObjectFill(const ObjectFill&) = delete;
  ObjectFill& operator=(const ObjectFill&) = delete;
  ~ObjectFill();
  std::span<Member> members() noexcept;
  Value take() noexcept;

 private:
  detail::ObjectNode* node_;
};

// JMESPath equality: numbers by value whatever their kind, strings by code
// points, arrays element by element, objects by their sets of members.
bool operator==(const Value& a, const Value& b) noexcept;

// Three-way comparison of two numbers by value (exact across kinds). A NaN
// orders after every other number and equal to itself.
int compare_numbers(const Value& a, const Value& b) noexcept;

}  // namespace velmora::jmespath
