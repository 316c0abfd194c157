// Generic JSON value: null, boolean, number, string, array and insertion-ordered
// object.
//
// A number is exactly one of: an unsigned 64-bit integer, a signed 64-bit integer
// (negative values only), or a 64-bit float; the reader classifies numbers this way and
// `from_i64` keeps the rule by storing non-negative values as unsigned.
//
// Objects keep their members in insertion order. Setting a key that is already there
// replaces its value and keeps its place, so a text with a repeated key reads as the
// first position of the key with the last value.
//
// No operation on a value recurses: copying, comparing, writing and destroying walk
// with explicit stacks, so even a value nested far deeper than any parsed text can be
// is handled without growing the call stack.
//
// The arrays and objects of a parsed document take their memory from chunks the document
// shares (node_allocator.hpp); every part still owns its own and can be moved anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/node_allocator.hpp"
#include "velmora/json/ordered_map.hpp"
#include "velmora/json/reader.hpp"

namespace velmora::json {

class Value;
// Arrays and the members of objects take their memory from their document (node_allocator.hpp).
using Array = std::vector<Value, NodeAllocator<Value>>;

namespace detail {
class ValueBuilder;
}  // namespace detail

// A JSON object: an insertion-ordered map from text to value (ordered_map.hpp).
class Object : public OrderedMap<Value, NodeAllocator> {
 public:
  using Member = Entry;

  // Moves the members out in order, for consumers that take the object apart; the
  // object is left empty.
  Entries take_members() noexcept;

 private:
  friend class Value;
  friend class detail::ValueBuilder;
  friend void copy_value(Value& dst, const Value& src);
  friend void destroy_nested(Value& v) noexcept;
};

class Value {
 public:
  enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

  Value() noexcept : kind_(Kind::null), u_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  explicit Value(bool b) noexcept : kind_(Kind::boolean), b_(b) {}
  explicit Value(std::string s) noexcept : kind_(Kind::string), s_(std::move(s)) {}
  explicit Value(std::string_view s) : kind_(Kind::string), s_(s) {}
  explicit Value(const char* s) : kind_(Kind::string), s_(s) {}
  explicit Value(Array a) noexcept : kind_(Kind::array), a_(std::move(a)) {}
  explicit Value(Object o) noexcept : kind_(Kind::object), o_(std::move(o)) {}

  static Value from_u64(std::uint64_t v) noexcept;
  static Value from_i64(std::int64_t v) noexcept;  // non-negative values become u64
  static Value from_f64(double v) noexcept;

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (kind_ >= Kind::string) release();
  }

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::null; }
  bool is_bool() const noexcept { return kind_ == Kind::boolean; }
  bool is_number() const noexcept {
    return kind_ == Kind::u64 || kind_ == Kind::i64 || kind_ == Kind::f64;
  }
  bool is_string() const noexcept { return kind_ == Kind::string; }
  bool is_array() const noexcept { return kind_ == Kind::array; }
  bool is_object() const noexcept { return kind_ == Kind::object; }

  // Accessors; the value must be of the kind named.
  bool as_bool() const noexcept { return b_; }
  std::uint64_t as_u64() const noexcept { return u_; }
  std::int64_t as_i64() const noexcept { return i_; }
  double as_f64() const noexcept { return f_; }
  const std::string& as_string() const noexcept { return s_; }
  std::string& as_string() noexcept { return s_; }
  const Array& as_array() const noexcept { return a_; }
  Array& as_array() noexcept { return a_; }
  const Object& as_object() const noexcept { return o_; }
  Object& as_object() noexcept { return o_; }

  // Deep equality: same kind and same contents; numbers compare within their own
  // class (1 and 1.0 differ), object members compare by key whatever their order.
  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  void release() noexcept;
  void steal(Value& other) noexcept;
  bool is_container() const noexcept { return kind_ == Kind::array || kind_ == Kind::object; }
  friend class detail::ValueBuilder;
  friend void copy_value(Value& dst, const Value& src);
  friend void destroy_nested(Value& v) noexcept;

  Kind kind_;
  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double f_;
    std::string s_;
    Array a_;
    Object o_;
  };
};

// Parses `text` into `out` (left null on failure). Returns the first error, if any.
std::optional<Error> parse_value(std::string_view text, Value& out);

// Compact JSON text of `value`: no whitespace, members in insertion order, integers in
// decimal, floats in their shortest round-trip form (with ".0" when that form would
// read back as an integer), non-finite floats as null.
std::string write(const Value& value);

// Defined once Value is complete: returning the members by value needs their destructor.
inline Object::Entries Object::take_members() noexcept { return take_entries(); }

}  // namespace velmora::json
