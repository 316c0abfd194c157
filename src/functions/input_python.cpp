#include "functions/input_python.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "python/work.hpp"
#include "serialization/depth.hpp"
#include "serialization/python_access.hpp"

namespace velmora::functions {

namespace {

using Answer = PlainInputAnswer;
using serialization::plain_sequence_item;
using serialization::plain_sequence_size;
using serialization::plain_text_view;

constexpr std::string_view kPartKinds[] = {"text", "image_url", "input_audio", "input_video", "video_url", "file"};
// Properties matched through a bit mask; a schema with more takes the usual road.
constexpr std::size_t kMaxProperties = 64;


// Whether a value in the place of a content part's tag could name a kind (a kind's name, or
// its position 0 to 5): the value around it might then read as a content part.
bool may_name_part(PyObject* tag) {
  if (PyUnicode_CheckExact(tag)) {
    auto text = plain_text_view(tag);
    if (!text) return true;
    for (std::string_view kind : kPartKinds) {
      if (kind == *text) return true;
    }
    return false;
  }
  if (PyLong_CheckExact(tag)) {
    const std::optional<std::size_t> position = serialization::plain_position(tag, std::size(kPartKinds));
    return !position || *position < std::size(kPartKinds);
  }
  return false;
}

Answer answer(bool valid) { return valid ? Answer::valid : Answer::invalid; }

// A readable value that the schema's kind refuses.
Answer refused(Answer readable) { return readable == Answer::unknown ? Answer::unknown : Answer::invalid; }

// An exact int: the signed value, or for values from 2^63 to 2^64 - 1 the number it reads as.
struct Integer {
  bool ok = false;
  bool is_number = false;
  std::int64_t value = 0;
  double number = 0;
};

Integer integer_of(PyObject* object) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return {};
  }
  if (overflow == 0) return {true, false, v, 0};
  if (overflow < 0) return {};
  const unsigned long long u = PyLong_AsUnsignedLongLong(object);
  if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return {};
  }
  return {true, true, 0, static_cast<double>(u)};
}

bool is_list(PyObject* v) { return PyList_CheckExact(v) || PyTuple_CheckExact(v); }


// Whether a list of `n` items could read as a content part in its sequence form: the kind,
// then the part's one field, so two items, the first naming a kind. Any other list is an array.
bool may_be_part(PyObject* v, Py_ssize_t n) { return n == 2 && may_name_part(plain_sequence_item(v, 0)); }

Answer walk(const InputSchema* schema, PyObject* v);

// A dict, with the object schema it must satisfy (none: readability only).
Answer walk_dict(const ObjectInputSchema* schema, PyObject* v) {
  serialization::DepthGuard depth;
  if (!depth.ok()) return Answer::unknown;
  const auto* properties = schema && !schema->properties.empty() ? &schema->properties : nullptr;
  if (properties && properties->size() > kMaxProperties) return Answer::unknown;
  std::uint64_t found = 0;
  bool valid = true;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(v, &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) return Answer::unknown;
    auto name = plain_text_view(key);
    if (!name) return Answer::unknown;
    if (*name == "type" && may_name_part(value)) return Answer::unknown;
    const InputSchema* sub = nullptr;
    if (properties && valid) {
      for (std::size_t i = 0; i < properties->size(); ++i) {
        if ((*properties)[i].key == *name) {
          sub = &(*properties)[i].value;
          found |= std::uint64_t{1} << i;
          break;
        }
      }
    }
    const Answer r = walk(sub, value);
    if (r == Answer::unknown) return Answer::unknown;
    if (r == Answer::invalid) valid = false;
  }
  if (properties && valid && schema->required) {
    for (std::size_t i = 0; i < properties->size(); ++i) {
      if (found & (std::uint64_t{1} << i)) continue;
      for (const std::string& name : *schema->required) {
        if (name == (*properties)[i].key) return Answer::invalid;
      }
    }
  }
  return answer(valid);
}

// A list or tuple, with the array schema it must satisfy (none: readability only).
Answer walk_list(const ArrayInputSchema* schema, PyObject* v) {
  serialization::DepthGuard depth;
  if (!depth.ok()) return Answer::unknown;
  const Py_ssize_t n = plain_sequence_size(v);
  if (n < 0) return Answer::unknown;
  if (may_be_part(v, n)) return Answer::unknown;
  bool valid = true;
  if (schema) {
    const auto count = static_cast<std::uint64_t>(n);
    if (schema->min_items && count < *schema->min_items) valid = false;
    if (schema->max_items && count > *schema->max_items) valid = false;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    const Answer r = walk(schema && valid ? &*schema->items : nullptr, plain_sequence_item(v, i));
    if (r == Answer::unknown) return Answer::unknown;
    if (r == Answer::invalid) valid = false;
  }
  return answer(valid);
}

// Readability alone.
Answer readable(PyObject* v) {
  if (v == Py_True || v == Py_False || PyFloat_CheckExact(v)) return Answer::valid;
  if (PyLong_CheckExact(v)) return integer_of(v).ok ? Answer::valid : Answer::unknown;
  if (PyUnicode_CheckExact(v)) return plain_text_view(v) ? Answer::valid : Answer::unknown;
  if (PyDict_CheckExact(v)) return walk_dict(nullptr, v);
  if (is_list(v)) return walk_list(nullptr, v);
  return Answer::unknown;
}

Answer walk(const InputSchema* schema, PyObject* v) {
  // A waiting SIGINT ends the plain walk: the general road raises it.
  if (python::plain_road_must_stop()) return Answer::unknown;
  if (!schema) return readable(v);
  switch (schema->kind()) {
    case InputSchema::Kind::any_of: {
      const auto& members = std::get<AnyOfInputSchema>(*schema).any_of;
      for (const InputSchema& member : members) {
        const Answer r = walk(&member, v);
        if (r != Answer::invalid) return r;
      }
      return members.empty() ? refused(readable(v)) : Answer::invalid;
    }
    case InputSchema::Kind::object:
      if (!PyDict_CheckExact(v)) return refused(readable(v));
      return walk_dict(&std::get<ObjectInputSchema>(*schema), v);
    case InputSchema::Kind::array:
      if (!is_list(v)) return refused(readable(v));
      return walk_list(&std::get<ArrayInputSchema>(*schema), v);
    case InputSchema::Kind::string: {
      if (!PyUnicode_CheckExact(v)) return refused(readable(v));
      auto text = plain_text_view(v);
      if (!text) return Answer::unknown;
      return answer(std::get<StringInputSchema>(*schema).accepts(*text));
    }
    case InputSchema::Kind::integer: {
      const auto& s = std::get<IntegerInputSchema>(*schema);
      if (PyFloat_CheckExact(v)) return answer(s.accepts_number(PyFloat_AsDouble(v)));
      if (!PyLong_CheckExact(v)) return refused(readable(v));
      const Integer i = integer_of(v);
      if (!i.ok) return Answer::unknown;
      return answer(i.is_number ? s.accepts_number(i.number) : s.accepts(i.value));
    }
    case InputSchema::Kind::number: {
      const auto& s = std::get<NumberInputSchema>(*schema);
      if (PyFloat_CheckExact(v)) return answer(s.accepts(PyFloat_AsDouble(v)));
      if (!PyLong_CheckExact(v)) return refused(readable(v));
      const Integer i = integer_of(v);
      if (!i.ok) return Answer::unknown;
      return answer(s.accepts(i.is_number ? i.number : static_cast<double>(i.value)));
    }
    case InputSchema::Kind::boolean:
      if (v == Py_True || v == Py_False) return Answer::valid;
      return refused(readable(v));
    default:
      // The multimodal kinds want a content part, and the walk never meets one.
      return refused(readable(v));
  }
}

// Builds the value of a plain input into `out`; false where the walk would give up.
bool build(PyObject* v, InputValue& out);

bool build_dict(PyObject* v, InputValue& out) {
  serialization::DepthGuard depth;
  if (!depth.ok()) return false;
  InputValue::Object object;
  object.reserve(static_cast<std::size_t>(PyDict_Size(v)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(v, &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) return false;
    auto name = plain_text_view(key);
    if (!name) return false;
    if (*name == "type" && may_name_part(value)) return false;
    // Keys of a dict are distinct, so each goes last; its value is built in place.
    if (!build(value, object.set(*name, InputValue()))) return false;
  }
  out.emplace<InputValue::Object>(std::move(object));
  return true;
}

bool build_list(PyObject* v, InputValue& out) {
  serialization::DepthGuard depth;
  if (!depth.ok()) return false;
  const Py_ssize_t n = plain_sequence_size(v);
  if (n < 0) return false;
  if (may_be_part(v, n)) return false;
  InputValue::Array items(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!build(plain_sequence_item(v, i), items[static_cast<std::size_t>(i)])) return false;
  }
  out.emplace<InputValue::Array>(std::move(items));
  return true;
}

bool build(PyObject* v, InputValue& out) {
  if (python::plain_road_must_stop()) return false;
  if (v == Py_True || v == Py_False) {
    out.emplace<bool>(v == Py_True);
    return true;
  }
  if (PyFloat_CheckExact(v)) {
    out.emplace<double>(PyFloat_AsDouble(v));
    return true;
  }
  if (PyLong_CheckExact(v)) {
    const Integer i = integer_of(v);
    if (!i.ok) return false;
    if (i.is_number) {
      out.emplace<double>(i.number);
    } else {
      out.emplace<std::int64_t>(i.value);
    }
    return true;
  }
  if (PyUnicode_CheckExact(v)) {
    auto text = plain_text_view(v);
    if (!text) return false;
    out.emplace<std::string>(*text);
    return true;
  }
  if (PyDict_CheckExact(v)) return build_dict(v, out);
  if (is_list(v)) return build_list(v, out);
  return false;
}

// Byte order of two keys, as the evaluator orders them (string_view compares bytes unsigned).
bool key_less(std::string_view a, std::string_view b) noexcept { return a < b; }

// Objects with this many keys or fewer are sorted by insertion.
constexpr std::size_t kInsertionSorted = 16;

// Builds the JMESPath value of a plain input in one walk, giving up exactly where `build`
// does; records what the value cannot keep (see PlainInput).
class VariableBuilder {
 public:
  std::vector<std::uint32_t> orders;
  std::vector<double> non_finite;

  bool build(PyObject* v, jmespath::Value& out) {
    if (python::plain_road_must_stop()) return false;
    if (v == Py_True || v == Py_False) {
      out = jmespath::Value::boolean(v == Py_True);
      return true;
    }
    if (PyFloat_CheckExact(v)) {
      const double d = PyFloat_AsDouble(v);
      if (std::isfinite(d)) {
        out = jmespath::Value::f64(d);
      } else {
        non_finite.push_back(d);  // the evaluator sees null
      }
      return true;
    }
    if (PyLong_CheckExact(v)) {
      const Integer i = integer_of(v);
      if (!i.ok) return false;
      out = i.is_number ? jmespath::Value::f64(i.number) : jmespath::Value::integer(i.value);
      return true;
    }
    if (PyUnicode_CheckExact(v)) {
      // The same str object met again (a repeated tag, a shared constant) shares its value:
      // nothing runs Python code during the walk, so an object's identity and text hold.
      StringSeen& seen = strings_[(reinterpret_cast<std::uintptr_t>(v) >> 4) % kStringsSeen];
      if (seen.object == v) {
        out = seen.value;
        return true;
      }
      auto text = plain_text_view(v);
      if (!text) return false;
      out = jmespath::Value::string(*text);
      seen.object = v;
      seen.value = out;
      return true;
    }
    if (PyDict_CheckExact(v)) return build_dict(v, out);
    if (is_list(v)) return build_list(v, out);
    return false;
  }

 private:
  struct StringSeen {
    PyObject* object = nullptr;
    jmespath::Value value;
  };
  static constexpr std::size_t kStringsSeen = 64;
  std::array<StringSeen, kStringsSeen> strings_{};
  jmespath::Value empty_list_ = jmespath::ArrayFill(0).take();

  bool build_dict(PyObject* v, jmespath::Value& out) {
    serialization::DepthGuard depth;
    if (!depth.ok()) return false;
    const auto n = static_cast<std::size_t>(PyDict_Size(v));
    // This object's order comes before those of the objects inside it.
    const std::size_t first = orders.size();
    orders.resize(first + n);
    jmespath::ObjectFill fill(n);
    const std::span<jmespath::Member> members = fill.members();
    std::size_t count = 0;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(v, &pos, &key, &value)) {
      if (count == n || !PyUnicode_CheckExact(key)) return false;
      auto name = plain_text_view(key);
      if (!name) return false;
      if (*name == "type" && may_name_part(value)) return false;
      members[count].key.assign(*name);
      if (!build(value, members[count].value)) return false;
      ++count;
    }
    if (count != n) return false;
    // The evaluator keeps keys in byte order (a dict's keys are distinct); this object's orders
    // list its keys in that order by their own positions.
    auto by_key = orders.begin() + static_cast<std::ptrdiff_t>(first);
    for (std::size_t i = 0; i < n; ++i) by_key[static_cast<std::ptrdiff_t>(i)] = static_cast<std::uint32_t>(i);
    if (n <= kInsertionSorted) {
      // Few keys: sorted in place, each key moved down past the greater ones.
      for (std::size_t i = 1; i < n; ++i) {
        if (!key_less(members[i].key, members[i - 1].key)) continue;
        jmespath::Member moved = std::move(members[i]);
        const std::uint32_t position = by_key[static_cast<std::ptrdiff_t>(i)];
        std::size_t j = i;
        for (; j > 0 && key_less(moved.key, members[j - 1].key); --j) {
          members[j] = std::move(members[j - 1]);
          by_key[static_cast<std::ptrdiff_t>(j)] = by_key[static_cast<std::ptrdiff_t>(j - 1)];
        }
        members[j] = std::move(moved);
        by_key[static_cast<std::ptrdiff_t>(j)] = position;
      }
    } else {
      auto less = [&](std::uint32_t a, std::uint32_t b) { return key_less(members[a].key, members[b].key); };
      const auto by_key_end = by_key + static_cast<std::ptrdiff_t>(n);
      if (!std::is_sorted(by_key, by_key_end, less)) {
        std::sort(by_key, by_key_end, less);
        std::vector<jmespath::Member> sorted;
        sorted.reserve(n);
        for (auto it = by_key; it != by_key_end; ++it) sorted.push_back(std::move(members[*it]));
        std::move(sorted.begin(), sorted.end(), members.begin());
      }
    }
    out = fill.take();
    return true;
  }

  bool build_list(PyObject* v, jmespath::Value& out) {
    serialization::DepthGuard depth;
    if (!depth.ok()) return false;
    const Py_ssize_t n = plain_sequence_size(v);
    if (n < 0) return false;
    if (n == 0) {
      out = empty_list_;
      return true;
    }
    if (may_be_part(v, n)) return false;
    jmespath::ArrayFill fill(static_cast<std::size_t>(n));
    const std::span<jmespath::Value> items = fill.items();
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (!build(plain_sequence_item(v, i), items[static_cast<std::size_t>(i)])) return false;
    }
    out = fill.take();
    return true;
  }
};

}  // namespace

std::optional<PlainInput> hold_plain_python_input(PyObject* input) {
  VariableBuilder builder;
  jmespath::Value variable;
  if (!builder.build(input, variable)) return std::nullopt;
  return PlainInput(std::move(variable), std::move(builder.orders), std::move(builder.non_finite));
}

std::optional<InputValue> read_plain_python_input(PyObject* input) {
  InputValue out;
  if (!build(input, out)) return std::nullopt;
  return out;
}

PlainInputAnswer validate_plain_python_input(const InputSchema* schema, PyObject* input) {
  return walk(schema, input);
}

}  // namespace velmora::functions
