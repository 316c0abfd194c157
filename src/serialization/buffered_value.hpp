// The buffered generic value: one self-describing value into which a Python object, a JSON
// text or a JSON value is copied before unions and flattened records are read from it.
//
// Buffering is what lets an untagged union try its members one after the other on the same
// input, an internally tagged union find its tag anywhere in a map before it reads the rest,
// and a record with a flattened member hand the keys it does not know to that member.
//
// The kinds form a closed set and every reader handles all of them, also those no filler
// produces. A map keeps its pairs in input order, duplicates included, and never looks keys
// up. The two borrowed kinds refer into a JSON text that outlives the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <velmora/json/reader.hpp>
#include <velmora/json/value.hpp>

#include "python/errors.hpp"
#include "python/py_ref.hpp"
#include "python/result.hpp"

namespace velmora::serialization {

// One key/value pair of a buffered map. A template, so that it is instantiated only where the
// value type is complete (inside the member functions of BufferedValue and after it).
template <class V>
struct BufferedEntry {
  V key;
  V value;
};

class BufferedValue {
 public:
  enum class Kind : std::uint8_t {
    boolean,
    u8,
    u16,
    u32,
    u64,
    i8,
    i16,
    i32,
    i64,
    f32,
    f64,
    character,
    text,            // owned UTF-8
    borrowed_text,   // UTF-8 referring into the input
    bytes,           // owned byte string
    borrowed_bytes,  // byte string referring into the input
    none,
    some,
    unit,
    newtype,
    sequence,
    map,
  };
  using Entry = BufferedEntry<BufferedValue>;
  using Sequence = std::vector<BufferedValue>;
  using Map = std::vector<Entry>;

  BufferedValue() noexcept : kind_(Kind::unit) {}
  BufferedValue(BufferedValue&&) noexcept = default;
  BufferedValue& operator=(BufferedValue&&) noexcept = default;
  // Copies are explicit: deep_copy().
  BufferedValue(const BufferedValue&) = delete;
  BufferedValue& operator=(const BufferedValue&) = delete;
  ~BufferedValue() = default;

  // ---- construction ----
  static BufferedValue boolean(bool value) { return BufferedValue(Kind::boolean, Data(value)); }
  // An unsigned kind (u8, u16, u32, u64) holding `value`.
  static BufferedValue unsigned_integer(Kind kind, std::uint64_t value) { return BufferedValue(kind, Data(value)); }
  // A signed kind (i8, i16, i32, i64) holding `value`.
  static BufferedValue signed_integer(Kind kind, std::int64_t value) { return BufferedValue(kind, Data(value)); }
  static BufferedValue u64(std::uint64_t value) { return unsigned_integer(Kind::u64, value); }
  static BufferedValue i64(std::int64_t value) { return signed_integer(Kind::i64, value); }
  static BufferedValue f64(double value) { return BufferedValue(Kind::f64, Data(value)); }
  static BufferedValue f32(float value) { return BufferedValue(Kind::f32, Data(static_cast<double>(value))); }
  static BufferedValue character(char32_t c) { return BufferedValue(Kind::character, Data(c)); }
  static BufferedValue text(std::string value) { return BufferedValue(Kind::text, Data(std::move(value))); }
  static BufferedValue borrowed_text(std::string_view value) { return BufferedValue(Kind::borrowed_text, Data(value)); }
  static BufferedValue bytes(std::string value) { return BufferedValue(Kind::bytes, Data(std::move(value))); }
  static BufferedValue borrowed_bytes(std::string_view value) { return BufferedValue(Kind::borrowed_bytes, Data(value)); }
  static BufferedValue none() { return BufferedValue(Kind::none, Data()); }
  static BufferedValue unit() { return BufferedValue(); }
  static BufferedValue some(BufferedValue inner) { return BufferedValue(Kind::some, box(std::move(inner))); }
  static BufferedValue newtype(BufferedValue inner) { return BufferedValue(Kind::newtype, box(std::move(inner))); }
  static BufferedValue sequence(Sequence items = {}) { return BufferedValue(Kind::sequence, Data(std::move(items))); }
  static BufferedValue map(Map entries = {}) { return BufferedValue(Kind::map, Data(std::move(entries))); }

  // ---- fillers ----

  // Copies a Python object by the fixed order of rules (None, bool, int, list/tuple, dict,
  // str, bytes, float, set, Sequence, Mapping, data class). At most 127 containers may be
  // open at once; the 128th fails with "recursion limit exceeded". The interpreter lock
  // must be held.
  static Result<BufferedValue, python::ConversionError> from_python(PyObject* object);
  // The copy from_python gives of a plain object, one built only of exact dicts, lists,
  // tuples, str, bytes, int, float, bool and None, made without running any Python code;
  // nullopt for any other object and wherever from_python would fail (no exception is left
  // set). The same nesting budget applies.
  static std::optional<BufferedValue> from_plain_python(PyObject* object);
  // Whether from_plain_python would give a value, tested without building it.
  static bool plain_python_fills(PyObject* object);
  // Moves a JSON value in: null is unit, numbers keep their class, objects their order.
  static BufferedValue from_json_value(json::Value value);
  // Parses one JSON text. Strings without escapes are borrowed from `text`, which must
  // outlive the value; errors carry the reader's position.
  static Result<BufferedValue, json::Error> from_json_text(std::string_view text);
  // Builds a value from the JSON events that `produce` reports to the handler it is given,
  // texts copied (an expression's result walked by its own writer). A stop status the
  // producer returns is the error, its message without a position.
  static Result<BufferedValue, json::Error> from_json_events(
      const std::function<json::Status(json::Handler&)>& produce);

  // An independent value of the same shape; borrowed kinds stay borrowed.
  BufferedValue deep_copy() const;

  // ---- inspection ----
  Kind kind() const noexcept { return kind_; }
  bool is_unsigned() const noexcept { return kind_ >= Kind::u8 && kind_ <= Kind::u64; }
  bool is_signed() const noexcept { return kind_ >= Kind::i8 && kind_ <= Kind::i64; }
  bool is_integer() const noexcept { return kind_ >= Kind::u8 && kind_ <= Kind::i64; }
  bool is_float() const noexcept { return kind_ == Kind::f32 || kind_ == Kind::f64; }
  bool is_text() const noexcept { return kind_ == Kind::text || kind_ == Kind::borrowed_text; }
  bool is_bytes() const noexcept { return kind_ == Kind::bytes || kind_ == Kind::borrowed_bytes; }
  // A key that can name a record field or a variant by its position.
  bool is_index() const noexcept { return kind_ == Kind::u8 || kind_ == Kind::u64; }
  // Python None (unit) and an absent optional (none) read alike wherever a value is optional.
  bool is_absent() const noexcept { return kind_ == Kind::none || kind_ == Kind::unit; }
  bool is_sequence() const noexcept { return kind_ == Kind::sequence; }
  bool is_map() const noexcept { return kind_ == Kind::map; }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  char32_t as_char() const { return std::get<char32_t>(data_); }
  // The bytes of a text or byte-string kind, owned or borrowed.
  std::string_view as_view() const {
    if (auto* s = std::get_if<std::string>(&data_)) return *s;
    return std::get<std::string_view>(data_);
  }
  // Moves the bytes out of an owned kind, copies those of a borrowed one.
  std::string take_string() {
    if (auto* s = std::get_if<std::string>(&data_)) return std::move(*s);
    return std::string(std::get<std::string_view>(data_));
  }
  // The value held by some or newtype.
  const BufferedValue& inner() const { return *std::get<Box>(data_); }
  BufferedValue& inner() { return *std::get<Box>(data_); }
  const Sequence& items() const { return std::get<Sequence>(data_); }
  Sequence& items() { return std::get<Sequence>(data_); }
  const Map& entries() const { return std::get<Map>(data_); }
  Map& entries() { return std::get<Map>(data_); }

 private:
  using Box = std::unique_ptr<BufferedValue>;
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, char32_t, std::string,
                            std::string_view, Box, Sequence, Map>;
  BufferedValue(Kind kind, Data data) noexcept : data_(std::move(data)), kind_(kind) {}
  static Data box(BufferedValue inner) { return Data(std::make_unique<BufferedValue>(std::move(inner))); }

  Data data_;
  Kind kind_;
};

// Most values a reservation may make room for before any of them is read: 1 MiB worth.
inline constexpr std::size_t kReserveBytes = std::size_t{1} << 20;
template <class T>
constexpr std::size_t capped_reservation(std::size_t count) {
  constexpr std::size_t cap = kReserveBytes / sizeof(T) > 0 ? kReserveBytes / sizeof(T) : 1;
  return count < cap ? count : cap;
}

}  // namespace velmora::serialization
