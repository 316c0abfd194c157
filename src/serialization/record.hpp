// Records: a fixed set of named fields, described once.
//
//   struct Plugin { std::string owner, name, version; std::optional<json::Object> arguments; };
//   template <> struct Model<Plugin> {
//     static constexpr auto description = record<Plugin>("Plugin",
//         field("owner", &Plugin::owner), field("name", &Plugin::name),
//         field("version", &Plugin::version),
//         field("arguments", &Plugin::arguments).defaulted().omitted_when_absent());
//   };
//
// From that one description the record is read from a buffered map (keys matched as text,
// bytes or field positions; unknown keys ignored unread), from its sequence form (field
// values in declaration order), straight from a Python dict, other mapping or data class,
// and written as a dict in declaration order with each field's rule for an absent value.
// The wire names, their order, the write rules and each field's value type are what a
// canonical JSON writer needs too: `for_each_field` walks them.
//
// Presence when a field's key is missing: required ("missing field `x`"), optional (absent;
// the default for std::optional members) or defaulted (takes its default; in the sequence
// form a defaulted field may also be passed over). A record may hold one flattened member
// (`flatten(&T::m)`), whose fields stand at the record's own level: the record then keeps
// every key that is not its own, with its value, and hands the kept entries to the member
// once its own fields are settled. Such a record has no sequence form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "serialization/model.hpp"

namespace velmora::serialization {

enum class Presence : std::uint8_t { required, optional, defaulted };

// How a record writes a field that may have no value.
enum class WriteRule : std::uint8_t {
  always,                        // written whatever it holds (None when absent)
  none_when_absent,              // the same, said explicitly for an optional
  omitted_when_absent,           // key left out when absent
  omitted_when_empty,            // key left out when the list is empty
  omitted_when_absent_or_empty,  // key left out when absent or empty
};

template <class T>
bool omitted_by(WriteRule rule, const T& value) {
  switch (rule) {
    case WriteRule::always:
    case WriteRule::none_when_absent: return false;
    case WriteRule::omitted_when_absent: return value_is_absent(value);
    case WriteRule::omitted_when_empty: return value_is_empty(value);
    case WriteRule::omitted_when_absent_or_empty: return value_is_absent(value) || value_is_empty(value);
  }
  return false;
}

template <class Owner, class M, class K>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  using codec = K;
  static constexpr bool is_flatten = false;

  std::string_view name;
  M Owner::*member;
  Presence presence;
  WriteRule python_rule;
  WriteRule json_rule;
  M (*make_default)() = nullptr;

  // Takes `make()` (or a value-initialised member) when its key is missing.
  constexpr Field defaulted(M (*make)() = nullptr) const {
    Field f = *this;
    f.presence = Presence::defaulted;
    f.make_default = make;
    return f;
  }
  // A key that must be given even though its value may be absent (a None or null value).
  constexpr Field required() const {
    Field f = *this;
    f.presence = Presence::required;
    return f;
  }
  constexpr Field written(WriteRule rule) const {
    Field f = *this;
    f.python_rule = f.json_rule = rule;
    return f;
  }
  // A canonical JSON rule that differs from the Python one.
  constexpr Field written_in_json(WriteRule rule) const {
    Field f = *this;
    f.json_rule = rule;
    return f;
  }
  constexpr Field none_when_absent() const { return written(WriteRule::none_when_absent); }
  constexpr Field omitted_when_absent() const { return written(WriteRule::omitted_when_absent); }
  constexpr Field omitted_when_empty() const { return written(WriteRule::omitted_when_empty); }
  constexpr Field omitted_when_absent_or_empty() const { return written(WriteRule::omitted_when_absent_or_empty); }

  M default_value() const { return make_default ? make_default() : M{}; }
};

// A field read and written by the codec of its member type, or by codec `K` when given.
template <class K = void, class Owner, class M>
constexpr auto field(std::string_view name, M Owner::*member) {
  using Used = std::conditional_t<std::is_void_v<K>, Codec<M>, K>;
  constexpr bool optional = IsOptional<M>::value;
  return Field<Owner, M, Used>{name, member, optional ? Presence::optional : Presence::required,
                               optional ? WriteRule::none_when_absent : WriteRule::always,
                               optional ? WriteRule::none_when_absent : WriteRule::always};
}

template <class Owner, class M, class K>
struct Flatten {
  using owner_type = Owner;
  using member_type = M;
  using codec = K;
  static constexpr bool is_flatten = true;
  M Owner::*member;
};

// The flattened member: a record, a union or a record with its own flattened member.
template <class K = void, class Owner, class M>
constexpr auto flatten(M Owner::*member) {
  using Used = std::conditional_t<std::is_void_v<K>, Codec<M>, K>;
  return Flatten<Owner, M, Used>{member};
}

enum class RecordKind : std::uint8_t { record, struct_variant };

template <class T, class... Fs>
struct RecordDescription {
  static constexpr std::size_t field_count = sizeof...(Fs);
  static constexpr std::size_t flattened_count = (std::size_t{Fs::is_flatten} + ... + 0);
  static_assert(flattened_count <= 1, "a record has at most one flattened member");
  static constexpr bool has_flatten = flattened_count == 1;
  static constexpr std::size_t own_count = field_count - flattened_count;

  std::string_view name;  // "Plugin", or "RemotePath::Github" for a struct variant
  RecordKind kind;
  bool sequence_form;
  std::tuple<Fs...> fields;
  std::array<std::string_view, own_count> names;  // wire names of the own fields, in order

  constexpr RecordDescription(std::string_view record_name, RecordKind record_kind, Fs... fs)
      : name(record_name), kind(record_kind), sequence_form(!has_flatten), fields(fs...), names(own_names(fs...)) {}

  // A record read from maps only (struct variants of untagged unions).
  constexpr RecordDescription without_sequence_form() const {
    RecordDescription d = *this;
    d.sequence_form = false;
    return d;
  }

  // "struct Plugin" or "struct variant RemotePath::Github".
  std::string expecting() const {
    std::string out(kind == RecordKind::record ? "struct " : "struct variant ");
    out.append(name);
    return out;
  }

 private:
  static constexpr std::array<std::string_view, own_count> own_names(const Fs&... fs) {
    std::array<std::string_view, own_count> out{};
    std::size_t i = 0;
    (
        [&] {
          if constexpr (!Fs::is_flatten) out[i++] = fs.name;
        }(),
        ...);
    (void)i;  // a record without own fields names none
    return out;
  }
};

template <class T, class... Fs>
constexpr auto record(std::string_view name, Fs... fields) {
  return RecordDescription<T, Fs...>(name, RecordKind::record, fields...);
}

// The record form of a union's variant: "struct variant {union}::{variant}".
template <class T, class... Fs>
constexpr auto struct_variant(std::string_view name, Fs... fields) {
  return RecordDescription<T, Fs...>(name, RecordKind::struct_variant, fields...);
}

// Calls f(field) for every field of a description in declaration order (the flattened
// member included, at its place).
template <class D, class F>
void for_each_field(const D& description, F&& f) {
  std::apply([&](const auto&... fs) { (f(fs), ...); }, description.fields);
}

namespace detail {

// Calls f(field) for each field in order until it returns false; returns false then.
template <class D, class F>
bool each_field_while(const D& description, F&& f) {
  return std::apply([&](const auto&... fs) { return (f(fs) && ...); }, description.fields);
}

// The tuple position of every own field.
template <class... Fs>
constexpr auto own_positions() {
  constexpr bool flags[] = {Fs::is_flatten..., false};
  std::array<std::size_t, sizeof...(Fs) - (std::size_t{Fs::is_flatten} + ... + 0)> out{};
  std::size_t j = 0;
  for (std::size_t i = 0; i < sizeof...(Fs); ++i) {
    if (!flags[i]) out[j++] = i;
  }
  return out;
}

}  // namespace detail

inline constexpr std::size_t kIgnoredKey = std::numeric_limits<std::size_t>::max();

// The position of a name among the names, or kIgnoredKey; lengths are compared first.
template <std::size_t N>
std::size_t match_key(std::string_view key, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i].size() == key.size() && names[i] == key) return i;
  }
  return kIgnoredKey;
}

// The entry of a plain dict that a record read from it passes over (a tagged union's tag):
// its key text, and the interned str of that text (or null). `start` is the dict position
// from which the record walks: past the tag when the tag is the dict's first entry, so that
// the entry is not visited twice.
struct PlainSkip {
  std::string_view text;
  PyObject* object;
  Py_ssize_t start = 0;
};

// A record may check its value once read: `static std::optional<std::string> check(const T&)`
// in its Model gives the error text of a value that must be refused (inside an untagged union
// the refusal only moves the union on to its next member).
template <class T>
std::optional<std::string> record_check(const T& value) {
  if constexpr (requires { Model<T>::check(value); }) {
    return Model<T>::check(value);
  } else {
    return std::nullopt;
  }
}

template <class T, class... Fs>
struct DescribedCodec<T, RecordDescription<T, Fs...>> {
  using Description = RecordDescription<T, Fs...>;
  static constexpr std::size_t own_count = Description::own_count;
  static constexpr bool has_flatten = Description::has_flatten;
  using Seen = std::array<bool, own_count>;

  static const Description& description() { return Model<T>::description; }

  // ---- reading from a buffered value ----

  template <class C>
  static ReadResult<C, T> read(const BufferedValue& value) {
    return checked<C>(read_value<C, false>(value));
  }
  template <class C>
  static ReadResult<C, T> take(BufferedValue& value) {
    return checked<C>(read_value<C, true>(value));
  }

  // `identify_field`: a position for u8 and u64 keys (past the last field: ignored), a
  // name match for texts and byte strings, the invalid-type error for any other key.
  template <class C>
  static ReadResult<C, std::size_t> identify_field(const BufferedValue& key) {
    if (key.is_index()) return key.as_unsigned() < own_count ? key.as_unsigned() : kIgnoredKey;
    if (key.is_text() || key.is_bytes()) return match_key(key.as_view(), description().names);
    return fail<C>(invalid_type(describe(key, C::wording), "field identifier"));
  }

  // The member's read from the entries its record kept: a plain record claims (takes) the
  // entries whose text key names one of its fields and reads their values by taking; a
  // record with its own flattened member reads the entries not taken, without taking them.
  template <class C>
  static ReadResult<C, T> read_flattened(KeptEntries& kept) {
    return checked<C>(claim<C>(kept));
  }

  // ---- reading straight from Python ----

  // A dict, another Mapping or a data-class instance, key by key: keys must be str, a key
  // naming no field is passed over (its value fetched and dropped), a field met twice fails
  // before its value is fetched. There is no sequence form on this road.
  static PyResult<T> from_python(PyObject* object) { return checked<PyCarrier>(read_python(object)); }

  // ---- the buffered road straight from plain objects (see read_plain_with) ----

  static bool read_plain(PyObject* object, T& out) {
    // A flattened member reads from the kept entries: that record reads its plain copy.
    if (!has_flatten && PyDict_CheckExact(object)) return read_plain_map(object, nullptr, out);
    return read_plain_buffered<DescribedCodec>(object, out);
  }
  static bool plain_rejects(PyObject* object) {
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) return plain_sequence_rejects(object, 0);
    return plain_scalar(object);
  }

  // Whether the sequence form read from the items of an exact list or tuple from position
  // `from` on surely fails, judged without reading or copying them: no sequence form, more
  // items than fields, too few for a field that is not defaulted, or an item that its
  // field's codec surely refuses. A tagged union asks this of the items after its tag.
  static bool plain_sequence_rejects(PyObject* sequence, std::size_t from) {
    if (!description().sequence_form) return true;
    const Py_ssize_t n = plain_sequence_size(sequence);
    if (n < 0) return false;
    const std::size_t count = static_cast<std::size_t>(n) > from ? static_cast<std::size_t>(n) - from : 0;
    if (count > own_count) return true;
    // The items' codecs may look into them in turn (a recursive type): one level per sequence.
    DepthGuard depth;
    if (!depth.ok()) return false;
    bool rejects = false;
    std::size_t index = 0;
    detail::each_field_while(description(), [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (!F::is_flatten) {
        const std::size_t i = index++;
        if (i < count) {
          const auto at = static_cast<Py_ssize_t>(from + i);
          rejects = plain_rejected_by<typename F::codec>(plain_sequence_item(sequence, at));
        } else {
          rejects = f.presence != Presence::defaulted;
        }
      }
      return !rejects;
    });
    return rejects;
  }

  // The record read from the entries of an exact dict as the buffered road reads them, the
  // entry keyed `skip` (a tagged union's tag) passed over. Keys must be str; the values of
  // keys naming no field are not read, but must be plain, as their copy would be made. A key
  // that is the interned str of a name is that name without reading its text.
  static bool read_plain_map(PyObject* dict, const PlainSkip* skip, T& out) {
    if constexpr (has_flatten) {
      return false;
    } else {
      DepthGuard depth;
      if (!depth.ok()) return false;
      PyObject* const* names = interned_names();
      Seen seen{};
      Py_ssize_t position = skip ? skip->start : 0;
      PyObject *key = nullptr, *value = nullptr;
      std::size_t next = 0;  // a dict written by this record holds its fields in order
      while (PyDict_Next(dict, &position, &key, &value)) {
        if (skip && key == skip->object) continue;
        std::size_t i = next;
        if (i >= own_count || key != names[i]) {
          i = 0;
          while (i < own_count && key != names[i]) ++i;
        }
        if (i == own_count) {
          if (!PyUnicode_CheckExact(key)) return false;
          const auto key_text = plain_text_view(key);
          if (!key_text) return false;
          const std::string_view text = *key_text;
          if (skip && text == skip->text) continue;
          i = match_key(text, description().names);
          if (i == kIgnoredKey) {
            if (!BufferedValue::plain_python_fills(value)) return false;
            continue;
          }
        }
        if (seen[i]) return false;
        seen[i] = true;
        next = i + 1;
        bool read = false;
        visit_own(i, [&](const auto& f) {
          using F = std::remove_cvref_t<decltype(f)>;
          read = read_plain_with<typename F::codec>(value, out.*(f.member));
        });
        if (!read) return false;
      }
      if (settle_absent(out, seen)) return false;
      return !record_check(out);
    }
  }

  // The interned strs of the own fields' names, in order (a name that could not be made is null).
  static PyObject* const* interned_names() {
    static constinit InternedNames<own_count> interned;
    return interned.get(description().names);
  }

  // ---- writing to Python ----

  // Beside the dict the value was read from (see write_like): a copy of `like` when its keys
  // are the written ones in the writer's order, each value replaced unless already the one
  // that would be written; else written anew.
  static PyResult<PyRef> to_python_like(const T& value, PyObject* like) {
    if constexpr (has_flatten) {
      return to_python(value);
    } else {
      if (!PyDict_CheckExact(like)) return to_python(value);
      PyObject* copied = PyDict_Copy(like);
      if (!copied) creation_fault("a dict");
      PyRef copy = PyRef::steal(copied);
      PyObject* const* names = interned_names();
      Py_ssize_t position = 0;
      PyObject *key = nullptr, *held = nullptr;
      bool same_form = true;
      PyStatus status;
      std::size_t index = 0;
      detail::each_field_while(description(), [&](const auto& f) {
        using F = std::remove_cvref_t<decltype(f)>;
        const std::size_t i = index++;
        const auto& member = value.*(f.member);
        if (omitted_by(f.python_rule, member)) return true;
        if (!PyDict_Next(copied, &position, &key, &held) || key != names[i]) {
          same_form = false;
          return false;
        }
        // `held` stays alive in the copy, which only this call can reach, until replaced.
        auto object = write_like<typename F::codec>(member, held);
        if (!object) {
          status = object.take_error();
          return false;
        }
        if (object.value().get() != held && PyDict_SetItem(copied, key, object.value().get()) < 0) {
          status = python_error();
          return false;
        }
        return true;
      });
      if (!status) return status.take_error();
      if (same_form && !PyDict_Next(copied, &position, &key, &held)) return copy;
      return to_python(value);
    }
  }

  static PyResult<PyRef> to_python(const T& value) {
    PyRef dict = new_dict();
    PyStatus status = write_into(dict.get(), value);
    if (!status) return status.take_error();
    return dict;
  }

  // The record's items into a dict under construction, in declaration order; a flattened
  // member's items stand at its place.
  static PyStatus write_into(PyObject* dict, const T& value) {
    PyStatus status;
    PyObject* const* names = interned_names();
    std::size_t index = 0;
    detail::each_field_while(description(), [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      const auto& member = value.*(f.member);
      if constexpr (F::is_flatten) {
        status = F::codec::write_into(dict, member);
      } else {
        PyObject* const name = names[index++];
        if (omitted_by(f.python_rule, member)) return true;
        auto object = F::codec::to_python(member);
        if (!object) {
          status = object.take_error();
          return false;
        }
        if (!name) {
          status = set_field(dict, f.name, std::move(object).value());
        } else if (PyDict_SetItem(dict, name, object.value().get()) < 0) {
          status = python_error();
        }
      }
      return status.ok();
    });
    return status;
  }

 private:
  static constexpr auto positions = detail::own_positions<Fs...>();

  template <class C>
  static ReadResult<C, T> checked(ReadResult<C, T> r) {
    if (r) {
      if (std::optional<std::string> refusal = record_check(r.value())) return fail<C>(std::move(*refusal));
    }
    return r;
  }

  // The member's read from the entries its record kept (see read_flattened).
  template <class C>
  static ReadResult<C, T> claim(KeptEntries& kept) {
    T out{};
    Seen seen{};
    if constexpr (!has_flatten) {
      for (KeptEntry& entry : kept) {
        if (entry.taken) continue;
        const BufferedValue& key = entry.key;
        if (!(key.is_text() || (key.is_bytes() && is_utf8(key.as_view())))) continue;
        const std::size_t i = match_key(key.as_view(), description().names);
        if (i == kIgnoredKey) continue;
        entry.taken = true;
        ReadStatus<C> status = own_field<C, true>(i, out, seen, entry.value);
        if (!status) return status.take_error();
      }
      ReadStatus<C> status = settle<C>(out, seen);
      if (!status) return status.take_error();
    } else {
      KeptEntries own_kept;
      for (KeptEntry& entry : kept) {
        if (entry.taken) continue;
        ReadStatus<C> status = flattened_entry<C, false>(entry.key, entry.value, out, seen, own_kept);
        if (!status) return status.take_error();
      }
      ReadStatus<C> status = finish_flattened<C>(out, seen, own_kept);
      if (!status) return status.take_error();
    }
    return out;
  }

  static PyResult<T> read_python(PyObject* object) {
    DepthGuard depth;
    if (!depth.ok()) return Err{ConversionError::message(std::string(kRecursionLimit))};
    auto access = PythonRecordAccess::open(object);
    if (!access) return access.take_error();
    T out{};
    Seen seen{};
    KeptEntries kept;
    for (std::size_t k = 0; k < access->size(); ++k) {
      PyObject* key = access->key(k);
      if (!PyUnicode_Check(key)) return Err{ConversionError::key_not_text()};
      auto text = text_view(key);
      if (!text) return text.take_error();
      const std::size_t i = match_key(text.value(), description().names);
      if (i == kIgnoredKey) {
        auto value = access->value(k);
        if (!value) return value.take_error();
        if constexpr (has_flatten) {
          auto buffered = BufferedValue::from_python(value->get());
          if (!buffered) return buffered.take_error();
          kept.push_back(KeptEntry{BufferedValue::text(std::string(text.value())), std::move(buffered).value()});
        }
        continue;
      }
      if (seen[i]) return Err{ConversionError::message(duplicate_field(description().names[i]))};
      seen[i] = true;
      auto value = access->value(k);
      if (!value) return value.take_error();
      PyStatus status = own_field_from_python(i, out, value->get());
      if (!status) return status.take_error();
    }
    if constexpr (has_flatten) {
      PyStatus status = finish_flattened<PyCarrier>(out, seen, kept);
      if (!status) return status.take_error();
    } else {
      PyStatus status = settle<PyCarrier>(out, seen);
      if (!status) return status.take_error();
    }
    return out;
  }

  template <class C, bool Owned>
  static ReadResult<C, T> read_value(Source<Owned> value) {
    if (value.is_map()) {
      if constexpr (has_flatten) {
        return read_flattened_map<C, Owned>(value);
      } else {
        return read_map<C, Owned>(value);
      }
    }
    if (value.is_sequence() && description().sequence_form) return read_sequence<C, Owned>(value);
    return fail<C>(invalid_type(describe(value, C::wording), description().expecting()));
  }

  // Calls f(field) on own field i.
  template <class F>
  static void visit_own(std::size_t i, F&& f) {
    [&]<std::size_t... J>(std::index_sequence<J...>) {
      (void)((i == J ? (f(std::get<positions[J]>(description().fields)), true) : false) || ...);
    }(std::make_index_sequence<own_count>{});
  }

  // Reads the value of own field i (duplicates are checked here).
  template <class C, bool Owned>
  static ReadStatus<C> own_field(std::size_t i, T& out, Seen& seen, Source<Owned> value) {
    if (seen[i]) return fail<C>(duplicate_field(description().names[i]));
    seen[i] = true;
    ReadStatus<C> status;
    visit_own(i, [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      auto r = read_with<typename F::codec, C, Owned>(value);
      if (r) {
        out.*(f.member) = std::move(r).value();
      } else {
        status = r.take_error();
      }
    });
    return status;
  }

  static PyStatus own_field_from_python(std::size_t i, T& out, PyObject* value) {
    PyStatus status;
    visit_own(i, [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      auto r = F::codec::from_python(value);
      if (r) {
        out.*(f.member) = std::move(r).value();
      } else {
        status = r.take_error();
      }
    });
    return status;
  }

  // The fields without a value, in declaration order: a required one fails, an optional
  // one is absent, a defaulted one takes its default.
  template <class C>
  static ReadStatus<C> settle(T& out, const Seen& seen) {
    if (const std::string_view* missing = settle_absent(out, seen)) return fail<C>(missing_field(*missing));
    return {};
  }

  // The fields not seen given their absent values; the name of the first required one of
  // them, if any (those after it are left as they are).
  static const std::string_view* settle_absent(T& out, const Seen& seen) {
    const std::string_view* missing = nullptr;
    std::size_t i = 0;
    detail::each_field_while(description(), [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (!F::is_flatten) {
        const std::size_t index = i++;
        if (seen[index]) return true;
        switch (f.presence) {
          case Presence::required: missing = &f.name; return false;
          case Presence::optional:
            if constexpr (IsOptional<typename F::member_type>::value) {
              (out.*(f.member)).reset();
            } else {
              out.*(f.member) = typename F::member_type{};
            }
            break;
          case Presence::defaulted: out.*(f.member) = f.default_value(); break;
        }
      }
      return true;
    });
    return missing;
  }

  template <class C, bool Owned>
  static ReadResult<C, T> read_map(Source<Owned> value) {
    T out{};
    Seen seen{};
    for (auto& entry : value.entries()) {
      auto id = identify_field<C>(entry.key);
      if (!id) return id.take_error();
      if (id.value() == kIgnoredKey) continue;
      ReadStatus<C> status = own_field<C, Owned>(id.value(), out, seen, entry.value);
      if (!status) return status.take_error();
    }
    ReadStatus<C> status = settle<C>(out, seen);
    if (!status) return status.take_error();
    return out;
  }

  // Element i for field i; a missing element is the field's default or the length error; an
  // element left over is the leftover error.
  template <class C, bool Owned>
  static ReadResult<C, T> read_sequence(Source<Owned> value) {
    return read_sequence_items<C, Owned>(value.items());
  }

 public:
  // The sequence form read from `items` where they stand: a tagged union reads the items after
  // its tag this way instead of copying them into a sequence of their own (the answers and
  // texts are those of such a sequence). Only for records with a sequence form.
  template <class C, bool Owned, class Items>
  static ReadResult<C, T> read_sequence_in_place(Items&& items) {
    return checked<C>(read_sequence_items<C, Owned>(std::forward<Items>(items)));
  }

 private:
  template <class C, bool Owned, class Items>
  static ReadResult<C, T> read_sequence_items(Items&& items) {
    T out{};
    std::size_t cursor = 0, index = 0;
    ReadStatus<C> status;
    detail::each_field_while(description(), [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (!F::is_flatten) {
        const std::size_t i = index++;
        if (cursor < items.size()) {
          auto r = read_with<typename F::codec, C, Owned>(items[cursor++]);
          if (!r) {
            status = r.take_error();
            return false;
          }
          out.*(f.member) = std::move(r).value();
        } else if (f.presence == Presence::defaulted) {
          out.*(f.member) = f.default_value();
        } else {
          status = fail<C>(invalid_length(i, with_elements(description().expecting(), own_count)));
          return false;
        }
      }
      return true;
    });
    if (!status) return status.take_error();
    if (cursor < items.size()) return fail<C>(invalid_length(items.size(), elements_in_sequence(cursor)));
    return out;
  }

  // One entry of a record with a flattened member: an own key reads its field, any other
  // text, byte-string or position key is kept with its value for the member, a key of
  // another kind fails.
  template <class C, bool Owned>
  static ReadStatus<C> flattened_entry(Source<Owned> key, Source<Owned> value, T& out, Seen& seen,
                                       KeptEntries& kept) {
    std::size_t i = kIgnoredKey;
    if (key.is_text() || key.is_bytes()) {
      i = match_key(key.as_view(), description().names);
    } else if (!key.is_index()) {
      return fail<C>(invalid_type(describe(key, C::wording), "field identifier"));
    }
    if (i == kIgnoredKey) {
      if constexpr (Owned) {
        kept.push_back(KeptEntry{std::move(key), std::move(value)});
      } else {
        kept.push_back(KeptEntry{key.deep_copy(), value.deep_copy()});
      }
      return {};
    }
    return own_field<C, Owned>(i, out, seen, value);
  }

  template <class C, bool Owned>
  static ReadResult<C, T> read_flattened_map(Source<Owned> value) {
    T out{};
    Seen seen{};
    KeptEntries kept;
    for (auto& entry : value.entries()) {
      ReadStatus<C> status = flattened_entry<C, Owned>(entry.key, entry.value, out, seen, kept);
      if (!status) return status.take_error();
    }
    ReadStatus<C> status = finish_flattened<C>(out, seen, kept);
    if (!status) return status.take_error();
    return out;
  }

  // Own fields settled first, then the member read from the kept entries.
  template <class C>
  static ReadStatus<C> finish_flattened(T& out, const Seen& seen, KeptEntries& kept) {
    ReadStatus<C> status = settle<C>(out, seen);
    if (!status) return status;
    detail::each_field_while(description(), [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (F::is_flatten) {
        auto member = F::codec::template read_flattened<C>(kept);
        if (member) {
          out.*(f.member) = std::move(member).value();
        } else {
          status = member.take_error();
        }
      }
      return true;
    });
    return status;
  }
};

}  // namespace velmora::serialization
