// The Python side of the reading roads: how a Python object is opened as a record, walked as
// a list, or read as a text, a name or a number, with the texts of each failure.
//
// Everything here runs with the interpreter lock held and reports failure as a
// ConversionError; an exception raised by the interpreter while a value is read is captured
// in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "python/errors.hpp"
#include "python/py_ref.hpp"
#include "python/result.hpp"
#include "python/work.hpp"
#include "serialization/depth.hpp"
#include "serialization/read_error.hpp"

namespace velmora::serialization {

using python::ConversionError;
using python::PyRef;

template <class T>
using PyResult = Result<T, ConversionError>;
using PyStatus = Status<ConversionError>;

// The `Sequence` and `Mapping` classes of collections.abc, imported once and kept for the
// life of the process (failing to import them is an internal fault). Borrowed.
PyObject* abc_sequence();
PyObject* abc_mapping();

// isinstance(object, cls) for the collections.abc classes. An ordinary exception raised by
// the test is written as unraisable and the object counts as not an instance; an interrupt
// (python::passes_through) is the result instead.
PyResult<bool> abc_instance(PyObject* object, PyObject* cls);

// Whether the object has the attribute, as hasattr() answers, except that an interrupt raised
// by the lookup is the result instead of false.
PyResult<bool> has_attribute(PyObject* object, const char* name);

// The interpreter's current exception as a ConversionError.
inline Err<ConversionError> python_error() { return Err{ConversionError::python_exception()}; }

// Reports the interpreter's failure to create an object (only out of memory) as unraisable
// and raises an internal fault.
[[noreturn]] void creation_fault(const char* what);

// A new str from UTF-8 text, created anew on every call (a text marked for sharing while a
// PlainSharing scope is open is the str it stands for, see plain_sharing.hpp).
PyRef new_text(std::string_view text);

// Python objects held by strong references, in order; room for a few without allocating.
class OwnedObjects {
 public:
  OwnedObjects() noexcept = default;
  OwnedObjects(OwnedObjects&& other) noexcept;
  OwnedObjects& operator=(OwnedObjects&& other) noexcept;
  OwnedObjects(const OwnedObjects&) = delete;
  OwnedObjects& operator=(const OwnedObjects&) = delete;
  ~OwnedObjects() { clear(); }

  void reserve(std::size_t n);
  // Takes a new reference to a borrowed object (never null).
  void push_borrowed(PyObject* object) {
    if (size_ == capacity_) grow(size_ * 2);
    Py_INCREF(object);
    data()[size_++] = object;
  }
  // Copies the items of a list, each with a new reference; nothing runs in between.
  void assign_list(PyObject* list);
  std::size_t size() const noexcept { return size_; }
  PyObject* operator[](std::size_t i) const noexcept { return data()[i]; }
  void clear() noexcept;

 private:
  static constexpr std::size_t kInline = 8;
  PyObject** data() noexcept { return heap_ ? heap_ : inline_; }
  PyObject* const* data() const noexcept { return heap_ ? heap_ : inline_; }
  void grow(std::size_t capacity);

  PyObject* inline_[kInline];
  PyObject** heap_ = nullptr;
  std::size_t size_ = 0, capacity_ = kInline;
};

// An object opened as a record for key-by-key reading:
// - an exact dict is read through its entries, taken once (the same order, values and size
//   that keys() and values() would give);
// - an object with a `__dataclass_fields__` attribute (a dict) is read as the mapping of its
//   declared field names to the entries of its `__dict__` (a dict);
// - a dict subclass or another `Mapping` is read through its keys() and values(), taken once
//   and paired by position;
// - anything else fails with "unexpected type: '<type>' object is not an instance of
//   'Mapping'".
// The access owns what it took: Python code run while the entries are read (a nested
// object's methods, another thread) cannot free a key or value it hands out, whatever it does
// to the mapping or to the lists keys() and values() returned.
class PythonRecordAccess {
 public:
  static PyResult<PythonRecordAccess> open(PyObject* object);

  std::size_t size() const { return keys_.size(); }
  // Key i, owned by the access: it and the UTF-8 view of its text stay valid while the
  // access lives.
  PyObject* key(std::size_t i) const { return keys_[i]; }
  // New reference to value i; a data-class field missing from `__dict__` is a KeyError, a
  // value list shorter than the key list an IndexError.
  PyResult<PyRef> value(std::size_t i) const;

 private:
  OwnedObjects keys_;
  OwnedObjects values_;  // dict and mapping forms
  PyRef instance_;       // data-class form: the `__dict__`
};

// The UTF-8 view of a str (or subclass), owned by the object; the interpreter's exception
// when it cannot be encoded. The caller has checked that the object is a str, and uses the
// view only while it holds a strong reference to that str.
PyResult<std::string_view> text_view(PyObject* str);
// The same for the plain road: none, with the interpreter's error cleared, when the str cannot
// be encoded (the road gives up and the buffered road reports the error).
std::optional<std::string_view> plain_text_view(PyObject* str);

// An exact list or tuple read where it stands, as the plain road reads it: its length, -1 with
// the interpreter's error cleared should the interpreter refuse, and its items by index
// (borrowed from it).
inline Py_ssize_t plain_sequence_size(PyObject* sequence) {
  const Py_ssize_t n = PyList_CheckExact(sequence) ? PyList_Size(sequence) : PyTuple_Size(sequence);
  if (n < 0) PyErr_Clear();
  return n;
}
inline PyObject* plain_sequence_item(PyObject* sequence, Py_ssize_t i) {
  return PyList_CheckExact(sequence) ? PyList_GetItem(sequence, i) : PyTuple_GetItem(sequence, i);
}

// What an exact int says as a position among `n` (a variant's or a kind's index): the
// position, or `n` when it names none (negative, `n` or more, beyond 64 bits); none, with the
// interpreter's error cleared, should the interpreter refuse.
std::optional<std::size_t> plain_position(PyObject* exact_int, std::size_t n);

// Names as interned str objects, so that the plain road matches a dict's keys by identity
// first: keys written as literals in a program are the interpreter's interned strs, so most
// keys are the very object, and a key that is not is matched by its text. Made on first use,
// under the interpreter lock (making them runs no Python code), and kept for the life of the
// process like the ABC classes; a name that could not be made stays null and matches nothing.
void intern_names(std::span<const std::string_view> names, PyObject** out);

template <std::size_t N>
class InternedNames {
 public:
  PyObject* const* get(std::span<const std::string_view, N> names) {
    if (!made_) {
      intern_names(names, objects_);
      made_ = true;
    }
    return objects_;
  }

 private:
  PyObject* objects_[N > 0 ? N : 1] = {};
  bool made_ = false;
};

// `out` made a copy of `text`. A text of several MiB is copied into memory that the kernel
// may back with huge pages, so that the copy takes a few faults per 2 MiB rather than one per
// 4 KiB page (most of the time of copying a large text into fresh memory).
void copy_text(std::string& out, std::string_view text);

// `read_string_from_python`: a str or str subclass copied as UTF-8; anything else fails with
// "unexpected type: '<type>' object is not an instance of 'str'".
PyResult<std::string> read_string_from_python(PyObject* object);

// Compares the text of a str with a table of names; the unknown-variant text otherwise.
PyResult<std::size_t> match_name_from_python(PyObject* str, std::span<const std::string_view> names);

// The value of a tag key read straight from Python: a str naming one of `names`; any other
// object fails with "dict keys must have type str".
PyResult<std::size_t> read_tag_from_python(PyObject* object, std::span<const std::string_view> names);

// A unit enumeration or fixed tag read straight from Python: a str naming a member, or a
// mapping with exactly one str key naming it (its value is not looked at).
PyResult<std::size_t> read_unit_variant_from_python(PyObject* object, std::span<const std::string_view> names);

// The str-or-one-key-mapping form of an enumeration whose members carry a value: the
// member's position and the value to read as its content (None for the bare str form, which
// the caller rejects for members that need a value).
struct NamedMember {
  std::size_t index;
  PyRef value;  // null for the bare str form
};
PyResult<NamedMember> read_named_member_from_python(PyObject* object, std::span<const std::string_view> names);

// An int read as the engine buffers it: within 0..2^64-1 as unsigned, else within the signed
// 64-bit range as signed. `outside`: beyond both, the interpreter's overflow error cleared;
// `failed`: any other error, left set.
struct Int64Value {
  enum class Kind : std::uint8_t { unsigned_value, signed_value, outside, failed } kind;
  std::uint64_t u = 0;
  std::int64_t s = 0;
};
Int64Value int64_value(PyObject* object);
// An int within 0..2^64-1 (u64_value) or the signed 64-bit range (i64_value); none otherwise,
// the interpreter's error cleared.
std::optional<std::uint64_t> u64_value(PyObject* object);
std::optional<std::int64_t> i64_value(PyObject* object);

// The description of an int beyond the 64-bit ranges, "integer `{}` as u128" (or "as i128"
// when negative); beyond 128 bits the interpreter's OverflowError.
PyResult<std::string> wide_integer_description(PyObject* object);

// Numbers and truth values straight from Python, with the interpreter's conversions:
// - read_u64_from_python: an int (bool included) or an object with __index__, 0 to 2^64-1;
// - read_u16_from_python / read_u8_from_python: the interpreter's signed conversion, then
//   "OverflowError: out of range integral type conversion attempted" outside the range;
// - read_i64_from_python: an int or __index__ object within the signed 64-bit range;
// - read_f64_from_python: a float, or any object the interpreter converts to one;
// - read_bool_from_python: the interpreter's truth value of any object.
// Failures of the interpreter are captured with their own type and message.
PyResult<std::uint64_t> read_u64_from_python(PyObject* object);
PyResult<std::uint16_t> read_u16_from_python(PyObject* object);
PyResult<std::uint8_t> read_u8_from_python(PyObject* object);
PyResult<std::int64_t> read_i64_from_python(PyObject* object);
PyResult<double> read_f64_from_python(PyObject* object);
PyResult<bool> read_bool_from_python(PyObject* object);

// Walks a Python object as a list, calling `element(item)` (a borrowed item) in order:
// a list, a tuple or another `Sequence` (a str included) by index from 0 to its length,
// taken once; failing the sequence test, a set or frozenset in iteration order; anything
// else fails with "unexpected type: '<type>' object is not an instance of 'Sequence'".
// The walk takes one level of the nesting budget.
class PythonItems {
 public:
  // From item `first` on, for a sequence (a set is walked whole).
  static PyResult<PythonItems> open(PyObject* object, std::size_t first = 0);
  // The next item (a new reference), null at the end, or the interpreter's error.
  PyResult<PyRef> next();

 private:
  PyObject* object_ = nullptr;
  PyRef iterator_;  // set form
  std::size_t index_ = 0, size_ = 0;
};

template <class F>
PyStatus for_each_python_item(PyObject* object, F&& element, std::size_t first = 0) {
  DepthGuard depth;
  if (!depth.ok()) return Err{ConversionError::message(std::string(kRecursionLimit))};
  auto items = PythonItems::open(object, first);
  if (!items) return items.take_error();
  for (;;) {
    // The walk holds the list and each item it hands out: a signal handler may run here.
    if (python::work_interrupted()) return python_error();
    auto item = items->next();
    if (!item) return item.take_error();
    if (!item.value()) return {};
    PyStatus status = element(item.value().get());
    if (!status) return status;
  }
}

}  // namespace velmora::serialization
