/*
 * Implements the Python-facing reads: opening records, walking items, reading texts, names and
 * numbers, and creating strs. The reads that report errors capture the interpreter's pending
 * exception through `python_error`, so each one leaves that exception set before returning. The
 * plain-road helpers clear it and return an empty optional instead. Objects held across Python
 * code are kept by strong reference, in `OwnedObjects` or `PyRef`, so code run meanwhile cannot
 * free them. `new_text` consults the thread's open `PlainSharing` scope, so a marked string
 * becomes its kept str only while that scope is open.
 */
#include "serialization/python_access.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "python/fault.hpp"
#include "serialization/plain_sharing.hpp"

namespace velmora::serialization {

namespace {

// Returns a new reference to the class. A failure to import the module or find the name is raised
// as an internal fault rather than a ConversionError.
PyObject* import_abc(const char* name) {
  PyRef module = PyRef::steal(PyImport_ImportModule("collections.abc"));
  if (!module) VELMORA_FAULT("could not import collections.abc");
  PyObject* cls = PyObject_GetAttrString(module.get(), name);
  if (!cls) VELMORA_FAULT(std::string("collections.abc has no ") + name);
  return cls;
}

// A linear scan that returns the first equal name, so with duplicate names the lowest index wins.
// `index` is left untouched when nothing matches.
bool names_match(std::string_view text, std::span<const std::string_view> names, std::size_t& index) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == text.size() && names[i] == text) {
      index = i;
      return true;
    }
  }
  return false;
}

// Any dict, subclasses included, counts as a mapping without the isinstance test, which may run
// Python code. Everything else goes through the `Mapping` ABC.
PyResult<bool> is_mapping(PyObject* object) {
  if (PyDict_Check(object)) return true;
  return abc_instance(object, abc_mapping());
}

// Whether the interpreter's current exception must reach the caller unchanged.
bool interrupt_set() {
  PyObject* type = PyErr_Occurred();
  return type && python::passes_through(type);
}

// Sets an OverflowError with the conversion-range message and captures it, so the u16 and u8 reads
// fail with that type and text.
Err<ConversionError> out_of_range() {
  PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
  return python_error();
}

// The first import of collections.abc runs Python code, during which the interpreter may
// hand its lock to another thread. A guarded function-local static would make that thread
// wait for the first one while holding the lock the first one needs back: a deadlock. So the
// class is kept in a plain pointer read and set under the lock; two threads that both import
// keep the first result.
PyObject* kept_abc(PyObject*& slot, const char* name) {
  // The slot is checked again after the import because another thread may have filled it while the
  // lock was released. In that case the surplus class reference is released, so the slot holds
  // exactly one.
  if (!slot) {
    PyObject* cls = import_abc(name);
    if (slot) {
      Py_DECREF(cls);
    } else {
      slot = cls;
    }
  }
  return slot;
}

}  // namespace

PyObject* abc_sequence() {
  // Null until first use; `kept_abc` fills it under the interpreter lock, and the reference is
  // never released.
  static PyObject* cls = nullptr;
  return kept_abc(cls, "Sequence");
}

PyObject* abc_mapping() {
  static PyObject* cls = nullptr;
  return kept_abc(cls, "Mapping");
}

// `PyObject_IsInstance` returns -1 on error, otherwise 0 or 1. A non-interrupt error is written as
// unraisable, which also clears it, so the caller sees a plain false.
PyResult<bool> abc_instance(PyObject* object, PyObject* cls) {
  const int r = PyObject_IsInstance(object, cls);
  if (r < 0) {
    if (interrupt_set()) return python_error();
    PyErr_WriteUnraisable(object);
    return false;
  }
  return r == 1;
}

// The fetched attribute is dropped at once; only its presence matters. Any lookup error that is
// not an interrupt is cleared and answered as false.
PyResult<bool> has_attribute(PyObject* object, const char* name) {
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(object, name));
  if (attribute) return true;
  if (interrupt_set()) return python_error();
  PyErr_Clear();
  return false;
}

// Takes over the heap block when there is one. Inline items are copied pointer by pointer, and
// their references move with them. The source is reset to empty inline storage, so its destructor
// releases nothing.
OwnedObjects::OwnedObjects(OwnedObjects&& other) noexcept
    : heap_(std::exchange(other.heap_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, kInline)) {
  if (!heap_) std::copy(other.inline_, other.inline_ + size_, inline_);
}

// `clear()` first drops every reference this object holds and frees its block, so the references
// moved in are never released here.
OwnedObjects& OwnedObjects::operator=(OwnedObjects&& other) noexcept {
  if (this != &other) {
    clear();
    delete[] heap_;
    heap_ = std::exchange(other.heap_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, kInline);
    if (!heap_) std::copy(other.inline_, other.inline_ + size_, inline_);
  }
  return *this;
}

// Releases the references from last to first, then returns to empty inline storage. Any capacity
// reserved earlier is lost.
void OwnedObjects::clear() noexcept {
  PyObject** items = data();
  for (std::size_t i = size_; i > 0; --i) Py_DECREF(items[i - 1]);
  size_ = 0;
  delete[] heap_;
  heap_ = nullptr;
  capacity_ = kInline;
}

// Never shrinks, and the new block has exactly the requested size. Items move as raw pointers with
// their references unchanged. `push_borrowed` doubles the capacity: the ninth push grows the 8
// inline slots to a 16-slot heap block.
void OwnedObjects::grow(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto* bigger = new PyObject*[capacity];
  std::copy(data(), data() + size_, bigger);
  delete[] heap_;
  heap_ = bigger;
  capacity_ = capacity;
}

void OwnedObjects::reserve(std::size_t n) { grow(n); }

// Appends to the items already held. A negative size reserves nothing and skips the loop. Each
// item is borrowed from the list by index and gets its own reference at once.
void OwnedObjects::assign_list(PyObject* list) {
  const Py_ssize_t n = PyList_Size(list);
  reserve(static_cast<std::size_t>(n < 0 ? 0 : n));
  for (Py_ssize_t i = 0; i < n; ++i) push_borrowed(PyList_GetItem(list, i));
}

// A pending exception is reported as unraisable, which clears it, so its message is not lost
// before the fault is raised.
void creation_fault(const char* what) {
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  VELMORA_FAULT(std::string("the interpreter could not create ") + what);
}

// The mark is interpreted only through an open scope. Otherwise the bytes are decoded as UTF-8,
// like any other text.
PyRef new_text(std::string_view text) {
  if (PlainSharing::is_marked(text)) {
    if (const PlainSharing* sharing = PlainSharing::current()) return sharing->write_marked(text);
  }
  PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!s) creation_fault("a str");
  return PyRef::steal(s);
}

PyResult<PythonRecordAccess> PythonRecordAccess::open(PyObject* object) {
  PythonRecordAccess access;
  if (PyDict_CheckExact(object)) {
    // Every entry is taken with a strong reference before anything else runs: the snapshot
    // keys() and values() would give, without building the two lists. An exact dict has no
    // instance attributes and its type defines no data-class fields.
    const Py_ssize_t n = PyDict_Size(object);
    // `PyDict_Size` on an exact dict does not fail, so `n` is not negative here.
    access.keys_.reserve(static_cast<std::size_t>(n));
    access.values_.reserve(static_cast<std::size_t>(n));
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(object, &position, &key, &value)) {
      access.keys_.push_borrowed(key);
      access.values_.push_borrowed(value);
    }
    // The snapshot holds every entry: a signal handler may run now.
    if (python::work_interrupted(access.size())) return python_error();
    return access;
  }
  // Any object other than an exact dict gets the data-class test first, so a dict subclass that
  // has `__dataclass_fields__` is read as a data class.
  PyRef fields = PyRef::steal(PyObject_GetAttrString(object, "__dataclass_fields__"));
  if (fields) {
    if (!PyDict_Check(fields.get())) return Err{ConversionError::unexpected_type(fields.get(), "dict")};
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *ignored = nullptr;
    // Only the field names are kept. The field objects are ignored, and values are looked up in
    // `__dict__` by key when they are read.
    access.keys_.reserve(static_cast<std::size_t>(PyDict_Size(fields.get())));
    while (PyDict_Next(fields.get(), &position, &key, &ignored)) access.keys_.push_borrowed(key);
    // Unlike the `__dataclass_fields__` lookup, a failing `__dict__` lookup is an error.
    PyRef instance = PyRef::steal(PyObject_GetAttrString(object, "__dict__"));
    if (!instance) return python_error();
    if (!PyDict_Check(instance.get())) return Err{ConversionError::unexpected_type(instance.get(), "dict")};
    access.instance_ = std::move(instance);
    return access;
  }
  // A missing or failing attribute is not an error: the object is read as a mapping. An
  // interrupt raised by the lookup is.
  if (interrupt_set()) return python_error();
  PyErr_Clear();
  auto mapping = is_mapping(object);
  if (!mapping) return mapping.take_error();
  if (!mapping.value()) return Err{ConversionError::unexpected_type(object, "Mapping")};
  // keys() and values() may return lists the mapping keeps and changes later: the access
  // copies their items, each with its own reference.
  PyRef keys = PyRef::steal(PyMapping_Keys(object));
  if (!keys) return python_error();
  access.keys_.assign_list(keys.get());
  // The keys list is released before `values()` runs, so from here on only the copied references
  // keep the keys alive.
  keys = PyRef();
  PyRef values = PyRef::steal(PyMapping_Values(object));
  if (!values) return python_error();
  access.values_.assign_list(values.get());
  values = PyRef();
  // The length is fetched only to see whether it fails: a mapping whose `len()` raises fails the
  // open even though its keys and values were read. The two copied lists may differ in length;
  // `value()` checks the bounds.
  if (PyMapping_Size(object) < 0) return python_error();
  return access;
}

// In the data-class form the key is looked up in `__dict__` on every call, so a value changed
// after `open` is the one returned.
PyResult<PyRef> PythonRecordAccess::value(std::size_t i) const {
  if (instance_) {
    PyObject* k = key(i);
    PyObject* v = PyDict_GetItemWithError(instance_.get(), k);
    if (!v) {
      // `PyDict_GetItemWithError` returns null without an exception for an absent key. A KeyError
      // naming the key is set so that `python_error` has an exception to capture.
      if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, k);
      return python_error();
    }
    return PyRef::borrow(v);
  }
  // `keys()` and `values()` are separate calls, so a mapping may give fewer values than keys.
  // Value i past the end then fails with IndexError.
  if (i >= values_.size()) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return python_error();
  }
  return PyRef::borrow(values_[i]);
}

// The view points into the str's cached UTF-8 form and lasts as long as the str. A str with lone
// surrogates fails to encode, and that exception is captured.
PyResult<std::string_view> text_view(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return python_error();
  return std::string_view(data, static_cast<std::size_t>(size));
}

// An overflow is reported through `overflow` rather than as an error. Only a real conversion error
// is cleared here and gives none. With n = 3: 2 gives 2; 3 and -1 give 3; 2**70 overflows and
// gives 3.
std::optional<std::size_t> plain_position(PyObject* exact_int, std::size_t n) {
  int overflow = 0;
  const long long position = PyLong_AsLongLongAndOverflow(exact_int, &overflow);
  if (position == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  // The unsigned cast runs only after negatives are ruled out, so `n` itself is never mistaken for
  // a valid position.
  if (overflow != 0 || position < 0 || static_cast<unsigned long long>(position) >= n) return n;
  return static_cast<std::size_t>(position);
}

std::optional<std::string_view> plain_text_view(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

// `out` must have room for `names.size()` pointers. A name that cannot be created has its error
// cleared and leaves a null slot, and the remaining names are still made.
void intern_names(std::span<const std::string_view> names, PyObject** out) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    PyObject* name = PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size()));
    if (!name) {
      PyErr_Clear();
      out[i] = nullptr;
      continue;
    }
    // `PyUnicode_InternInPlace` may swap in an already interned equal str, taking over this
    // reference. The pointer it leaves is the one stored.
    PyUnicode_InternInPlace(&name);
    out[i] = name;  // this reference is kept
  }
}

void copy_text(std::string& out, std::string_view text) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // `2 << 20` is 2 MiB, so only texts of 4 MiB or more take this path.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (text.size() >= 2 * kHugePage) {
    // Room first (untouched but for its first bytes), advised, then filled.
    out.clear();
    // Dropping the old buffer first makes `reserve` allocate new memory, not yet written to when
    // `madvise` runs. `shrink_to_fit` is only a request.
    out.shrink_to_fit();
    out.reserve(text.size());
    const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
    // `first` rounds the block's start up to a 2 MiB boundary and `last` rounds its end down, so
    // only whole huge pages inside the block are advised. For example, start 0x1F0000 with
    // capacity 0x500000 gives `first` 0x200000 and `last` 0x600000.
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + out.capacity()) & ~(kHugePage - 1);
    // The advice's result is ignored. Without huge pages the copy below still runs on ordinary
    // pages.
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
  out.assign(text);
}

// str subclasses pass the check. The text is copied out of the view, so the result does not depend
// on the str staying alive.
PyResult<std::string> read_string_from_python(PyObject* object) {
  if (!PyUnicode_Check(object)) return Err{ConversionError::unexpected_type(object, "str")};
  auto view = text_view(object);
  if (!view) return view.take_error();
  std::string out;
  copy_text(out, view.value());
  return out;
}

// On no match, the error text is built from the received text and the whole table of names.
PyResult<std::size_t> match_name_from_python(PyObject* str, std::span<const std::string_view> names) {
  auto view = text_view(str);
  if (!view) return view.take_error();
  std::size_t index = 0;
  if (names_match(view.value(), names, index)) return index;
  return Err{ConversionError::message(unknown_variant(view.value(), names))};
}

// Any non-str tag fails with the dict-key text, before any name is compared.
PyResult<std::size_t> read_tag_from_python(PyObject* object, std::span<const std::string_view> names) {
  if (!PyUnicode_Check(object)) return Err{ConversionError::key_not_text()};
  return match_name_from_python(object, names);
}

PyResult<NamedMember> read_named_member_from_python(PyObject* object, std::span<const std::string_view> names) {
  if (PyUnicode_Check(object)) {
    auto index = match_name_from_python(object, names);
    if (!index) return index.take_error();
    return NamedMember{index.value(), PyRef()};
  }
  auto mapping = is_mapping(object);
  if (!mapping) return mapping.take_error();
  if (!mapping.value()) return Err{ConversionError::enum_neither_text_nor_dict()};
  // `PyObject_Size` calls the mapping's `len()`, which may run Python code. Only a size of exactly
  // 1 goes on.
  const Py_ssize_t size = PyObject_Size(object);
  if (size < 0) return python_error();
  if (size != 1) return Err{ConversionError::tagged_enum_dict_size()};
  PyRef keys = PyRef::steal(PyMapping_Keys(object));
  if (!keys) return python_error();
  // The key is held by its own reference: the lookup below runs Python code that may change
  // the list keys() returned.
  PyRef key = PyRef::borrow(PyList_GetItem(keys.get(), 0));
  // A `keys()` list that came back empty despite a length of 1 fails here, with the IndexError
  // that `PyList_GetItem` set.
  if (!key) return python_error();
  keys = PyRef();
  if (!PyUnicode_Check(key.get())) return Err{ConversionError::key_not_text()};
  // The value is fetched before the name is matched, so a failing lookup is reported ahead of an
  // unknown name.
  PyRef value = PyRef::steal(PyObject_GetItem(object, key.get()));
  if (!value) return python_error();
  auto index = match_name_from_python(key.get(), names);
  if (!index) return index.take_error();
  return NamedMember{index.value(), std::move(value)};
}

// Any value carried by the member is dropped unread; only the position is returned.
PyResult<std::size_t> read_unit_variant_from_python(PyObject* object, std::span<const std::string_view> names) {
  auto member = read_named_member_from_python(object, names);
  if (!member) return member.take_error();
  return member->index;
}

// A non-int is converted through `__index__` first, while bools, being ints, pass straight
// through. -1 is a valid unsigned result only when no error is pending. A negative int fails with
// the interpreter's OverflowError.
PyResult<std::uint64_t> read_u64_from_python(PyObject* object) {
  PyRef index;
  if (!PyLong_Check(object)) {
    index = PyRef::steal(PyNumber_Index(object));
    if (!index) return python_error();
    object = index.get();
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(object);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return python_error();
  return static_cast<std::uint64_t>(v);
}

// The unsigned form is tried first, so every value from 0 to 2^64-1 is `unsigned_value`. Only
// values that overflow it reach the signed try. For example, 5 gives unsigned 5, -5 gives signed
// -5, and both 2**64 and -2**63-1 give `outside`.
Int64Value int64_value(PyObject* object) {
  using Kind = Int64Value::Kind;
  const unsigned long long u = PyLong_AsUnsignedLongLong(object);
  if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return {Kind::unsigned_value, u, 0};
  if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return {Kind::failed};
  PyErr_Clear();
  const long long s = PyLong_AsLongLong(object);
  if (!(s == -1 && PyErr_Occurred())) return {Kind::signed_value, 0, s};
  if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return {Kind::failed};
  PyErr_Clear();
  return {Kind::outside};
}

// Any failure, including a negative value or an overflow, is cleared and gives none.
std::optional<std::uint64_t> u64_value(PyObject* object) {
  const unsigned long long v = PyLong_AsUnsignedLongLong(object);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(v);
}

// As with `u64_value`, -1 is a real value unless an error is pending, and any failure is cleared.
std::optional<std::int64_t> i64_value(PyObject* object) {
  const long long v = PyLong_AsLongLong(object);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<std::int64_t>(v);
}

PyResult<std::int64_t> read_i64_from_python(PyObject* object) {
  const long long v = PyLong_AsLongLong(object);
  if (v == -1 && PyErr_Occurred()) return python_error();
  return static_cast<std::int64_t>(v);
}

// The range is checked on the signed 64-bit value. So -1 or 65536 fail with `out_of_range`'s
// OverflowError, while an int beyond 64 bits fails earlier with the interpreter's own.
PyResult<std::uint16_t> read_u16_from_python(PyObject* object) {
  auto v = read_i64_from_python(object);
  if (!v) return v.take_error();
  if (v.value() < 0 || v.value() > 65535) return out_of_range();
  return static_cast<std::uint16_t>(v.value());
}

PyResult<std::uint8_t> read_u8_from_python(PyObject* object) {
  auto v = read_i64_from_python(object);
  if (!v) return v.take_error();
  if (v.value() < 0 || v.value() > 255) return out_of_range();
  return static_cast<std::uint8_t>(v.value());
}

// `PyFloat_AsDouble` may call the object's conversion methods, so -1.0 is a real result unless an
// error is pending.
PyResult<double> read_f64_from_python(PyObject* object) {
  const double v = PyFloat_AsDouble(object);
  if (v == -1.0 && PyErr_Occurred()) return python_error();
  return v;
}

// `PyObject_IsTrue` runs the object's `__bool__` or `__len__`; the read fails only when that
// raises.
PyResult<bool> read_bool_from_python(PyObject* object) {
  const int r = PyObject_IsTrue(object);
  if (r < 0) return python_error();
  return r == 1;
}

// A str passes the Sequence test and is walked character by character. `first` only sets the
// starting index. A set ignores it, and a `first` at or past the length gives no items.
PyResult<PythonItems> PythonItems::open(PyObject* object, std::size_t first) {
  PythonItems items;
  items.object_ = object;
  items.index_ = first;
  bool sequence = PyList_Check(object) || PyTuple_Check(object);
  if (!sequence) {
    auto check = abc_instance(object, abc_sequence());
    if (!check) return check.take_error();
    sequence = check.value();
  }
  if (sequence) {
    const Py_ssize_t n = PyObject_Size(object);
    if (n < 0) return python_error();
    // The length is taken once here. Items appended later are not walked, and a list that shrinks
    // is handled in `next`.
    items.size_ = static_cast<std::size_t>(n);
    return items;
  }
  if (PyAnySet_Check(object)) {
    items.iterator_ = PyRef::steal(PyObject_GetIter(object));
    if (!items.iterator_) {
      PyErr_Clear();
      // An iterator that cannot be made for a set or frozenset is treated as an internal fault,
      // with its error cleared.
      VELMORA_FAULT(PyFrozenSet_Check(object) ? "frozenset is always iterable" : "set is always iterable");
    }
    return items;
  }
  return Err{ConversionError::unexpected_type(object, "Sequence")};
}

PyResult<PyRef> PythonItems::next() {
  if (iterator_) {
    PyRef item = PyRef::steal(PyIter_Next(iterator_.get()));
    // `PyIter_Next` returns null both at the end and on error; only a pending error tells them
    // apart.
    if (!item && PyErr_Occurred()) return python_error();
    return item;
  }
  // `size_` is the length at `open`, so the walk stops there even if the sequence has grown.
  if (index_ >= size_) return PyRef();
  // An exact list still holding the index gives the item PySequence_GetItem would.
  if (PyList_CheckExact(object_) && static_cast<Py_ssize_t>(index_) < PyList_Size(object_)) {
    return PyRef::borrow(PyList_GetItem(object_, static_cast<Py_ssize_t>(index_++)));
  }
  // A list now shorter than at `open`, or any other sequence, goes through `PySequence_GetItem`.
  // Past the current end this raises IndexError, which is returned as an error.
  PyRef item = PyRef::steal(PySequence_GetItem(object_, static_cast<Py_ssize_t>(index_++)));
  if (!item) return python_error();
  return item;
}

}  // namespace velmora::serialization
