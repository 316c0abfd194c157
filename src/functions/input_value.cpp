/*
 * Turns InputValue trees into JSON text and JMESPath values, and turns JMESPath results back into
 * value trees. A content part becomes an object holding its body under the part's own key plus a
 * type member, and a non-finite double becomes JMESPath null. plain_from_jmespath rebuilds a tree
 * only when the result can read as nothing but plain values, and it gives up on shapes that might
 * be content parts. PlainInput keeps the JMESPath variable and restores its InputValue lazily,
 * using the stored key orders and non-finite numbers to bring back what byte-ordered objects and
 * nulls lose.
 */
#include "functions/input_value.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "python/fault.hpp"
#include "serialization/canonical_json.hpp"

namespace velmora::functions {

namespace {

using Part = msg::RichContentPart;
using jmespath::Member;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

jmespath::Value text(const std::string& t) { return jmespath::Value::string(t); }

// url is pushed before detail, which is out of byte order, and the object is built with
// Value::object rather than object_from_sorted.
jmespath::Value image_url(const msg::ImageUrl& body) {
  std::vector<Member> members;
  members.push_back(Member{"url", text(body.url)});
  if (body.detail) members.push_back(Member{"detail", jmespath::Value::string(msg::name_of(*body.detail))});
  return jmespath::Value::object(std::move(members));
}

jmespath::Value video_url(const msg::VideoUrl& body) {
  return jmespath::Value::object_from_sorted({Member{"url", text(body.url)}});
}

// Members are pushed in byte order (file_data, file_id, file_url, filename), so any subset of
// present fields stays sorted for object_from_sorted.
jmespath::Value file(const msg::File& body) {
  std::vector<Member> members;
  if (body.file_data) members.push_back(Member{"file_data", text(*body.file_data)});
  if (body.file_id) members.push_back(Member{"file_id", text(*body.file_id)});
  if (body.file_url) members.push_back(Member{"file_url", text(*body.file_url)});
  if (body.filename) members.push_back(Member{"filename", text(*body.filename)});
  return jmespath::Value::object_from_sorted(std::move(members));
}

}  // namespace

// A cheap pre-check on the buffered value. It returns false when the value surely cannot read as
// the InputValue alternative at index member, and true when it might. For example, a map may be a
// content part only if some text or bytes key equals "type".
bool input_member_may_read(std::size_t member, const serialization::BufferedValue& value) {
  using Kind = InputValue::Kind;
  switch (static_cast<Kind>(member)) {
    case Kind::content_part:
      if (value.is_map()) {
        for (const auto& entry : value.entries()) {
          if ((entry.key.is_text() || entry.key.is_bytes()) && entry.key.as_view() == "type") return true;
        }
        return false;
      }
      // A non-empty sequence may be a part only when its first item, the tag, is text, bytes or an
      // index; an empty one has no tag.
      if (value.is_sequence()) {
        if (value.items().empty()) return false;
        const auto& tag = value.items().front();
        return tag.is_text() || tag.is_bytes() || tag.is_index();
      }
      return false;
    case Kind::object: return value.is_map();
    case Kind::array: return value.is_sequence();
    case Kind::string: return value.is_text() || value.is_bytes();
    case Kind::integer: return value.is_integer();
    // A number may be read from an integer as well as from a float.
    case Kind::number: return value.is_integer() || value.is_float();
    case Kind::boolean: return value.kind() == serialization::BufferedValue::Kind::boolean;
  }
  // An index outside the listed kinds is not ruled out.
  return true;
}

// A text part's body is the bare string, and InputVideo and VideoUrl share the video_url form; the
// body sits under body_key, beside a type member holding the kind name.
jmespath::Value to_jmespath_variable(const Part& part) {
  jmespath::Value body = std::visit(
      Overloaded{
          [](const Part::Text& p) { return text(p.text); },
          [](const Part::ImageUrl& p) { return image_url(p.image_url); },
          [](const Part::InputAudio& p) {
            return jmespath::Value::object_from_sorted(
                {Member{"data", text(p.input_audio.data)}, Member{"format", text(p.input_audio.format)}});
          },
          [](const Part::InputVideo& p) { return video_url(p.video_url); },
          [](const Part::VideoUrl& p) { return video_url(p.video_url); },
          [](const Part::File& p) { return file(p.file); },
      },
      part.value);
  std::vector<Member> members;
  members.push_back(Member{std::string(part.body_key()), std::move(body)});
  members.push_back(Member{"type", jmespath::Value::string(part.type_name())});
  return jmespath::Value::object(std::move(members));
}

// Object entries are written in their stored order, and content parts go through the message
// serializer.
void InputValue::write_json(std::string& out) const {
  std::visit(Overloaded{
                 [&](const Part& p) { msg::write_json(out, p); },
                 [&](const Object& o) {
                   sz::JsonObjectWriter w(out);
                   for (const auto& entry : o) entry.value.write_json(w.key(entry.key));
                 },
                 [&](const Array& a) {
                   sz::append_json_array(out, a, [](std::string& s, const InputValue& v) { v.write_json(s); });
                 },
                 [&](const std::string& s) { sz::append_json_text(out, s); },
                 [&](std::int64_t i) { sz::append_json_signed(out, i); },
                 [&](double d) { sz::append_json_float(out, d); },
                 [&](bool b) { sz::append_json_bool(out, b); },
             },
             static_cast<const variant&>(*this));
}

// A NaN or infinite double becomes null, which loses the number; PlainInputRestorer brings such
// numbers back from its own list.
jmespath::Value InputValue::to_jmespath_variable() const {
  return std::visit(Overloaded{
                        [](const Part& p) { return functions::to_jmespath_variable(p); },
                        [](const Object& o) {
                          std::vector<Member> members;
                          members.reserve(o.size());
                          for (const auto& entry : o) {
                            members.push_back(Member{entry.key, entry.value.to_jmespath_variable()});
                          }
                          return jmespath::Value::object(std::move(members));
                        },
                        [](const Array& a) {
                          std::vector<jmespath::Value> items;
                          items.reserve(a.size());
                          for (const InputValue& v : a) items.push_back(v.to_jmespath_variable());
                          return jmespath::Value::array(std::move(items));
                        },
                        [](const std::string& s) { return jmespath::Value::string(s); },
                        [](std::int64_t i) { return jmespath::Value::integer(i); },
                        [](double d) { return std::isfinite(d) ? jmespath::Value::f64(d) : jmespath::Value::null(); },
                        [](bool b) { return jmespath::Value::boolean(b); },
                    },
                    static_cast<const variant&>(*this));
}

namespace {

// The deepest nesting of containers allowed in a rebuilt result.
constexpr std::size_t kMaxPlainResultDepth = 64;
// may_name_part also treats a number from 0 up to, but not including, 6 as an index into this
// list.
constexpr std::string_view kPartKinds[] = {"text", "image_url", "input_audio", "input_video", "video_url", "file"};

// Whether a list's first element could name a content-part kind: a kind's name, or its index.
bool may_name_part(const jmespath::Value& tag) {
  if (tag.is_string()) {
    for (std::string_view kind : kPartKinds) {
      if (kind == tag.as_string()) return true;
    }
    return false;
  }
  if (tag.is_number()) {
    const double d = tag.to_double();
    // Fractional numbers in range count as well: 2.5 is taken as naming a part, while -1 and 6 are
    // not.
    return d >= 0 && d < 6;
  }
  return false;
}

// Where a plain result's element or member is built: an expression-form member holds its value.
InputValueExpression& slot(InputValueExpression::Member& member) { return member.value.emplace<1>(); }
InputValue& slot(InputValue& value) { return value; }

// The value of a result that plainly reads as a value tree, containers allowed `room` levels
// deep; false where it might read otherwise. V is InputValue or InputValueExpression (one layout).
template <class V>
bool plain_from_jmespath(const jmespath::Value& v, std::size_t depth, std::size_t room, V& out) {
  // Returns false as soon as any piece might read differently; out may then hold partial content
  // and must be discarded.
  switch (v.type()) {
    case jmespath::Type::Boolean: out.template emplace<bool>(v.as_boolean()); return true;
    case jmespath::Type::String: out.template emplace<std::string>(v.as_string()); return true;
    case jmespath::Type::Number:
      switch (v.number_kind()) {
        case jmespath::NumberKind::Unsigned:
          // An unsigned value above INT64_MAX becomes a double, so 2^64 - 1 is stored as
          // 18446744073709551616.0.
          if (v.as_u64() > static_cast<std::uint64_t>(INT64_MAX)) {
            out.template emplace<double>(static_cast<double>(v.as_u64()));
          } else {
            out.template emplace<std::int64_t>(static_cast<std::int64_t>(v.as_u64()));
          }
          return true;
        case jmespath::NumberKind::Signed: out.template emplace<std::int64_t>(v.as_i64()); return true;
        case jmespath::NumberKind::Float:
          if (!std::isfinite(v.as_f64())) return false;
          out.template emplace<double>(v.as_f64());
          return true;
      }
      return false;
    case jmespath::Type::Array: {
      // depth counts the containers above this one. With room 0 no container is allowed; with room
      // 2 a list of lists passes, but a third level fails.
      if (depth >= room) return false;
      const auto items = v.as_array();
      // A content part's list form is its tag and its body: two elements.
      if (items.size() == 2 && may_name_part(items.front())) return false;
      typename V::Array array(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        // A null element makes the whole rebuild give up rather than become some value.
        if (items[i].is_null()) return false;
        if (!plain_from_jmespath(items[i], depth + 1, room, slot(array[i]))) return false;
      }
      out.template emplace<typename V::Array>(std::move(array));
      return true;
    }
    case jmespath::Type::Object: {
      if (depth >= room) return false;
      const auto members = v.as_object();
      // Only an object of exactly one member whose key starts with '$' gives up here; objects with
      // more members pass this check.
      if (members.size() == 1 && members.front().key.starts_with('$')) return false;
      typename V::Object object;
      object.reserve(members.size());
      for (const Member& m : members) {
        // A "type" key could make the object read as a content part, so any object holding one
        // gives up, as does any null member.
        if (m.key == "type" || m.value.is_null()) return false;
        // The evaluator's keys are distinct and in order: each goes last.
        using Slot = decltype(std::declval<typename V::Object::Entry&>().value);
        // Each key is appended with a default slot, which is then filled in place.
        auto& member = object.set(m.key, Slot());
        if (!plain_from_jmespath(m.value, depth + 1, room, slot(member))) return false;
      }
      out.template emplace<typename V::Object>(std::move(object));
      return true;
    }
    default: return false;  // null below the top, expression references
  }
}

}  // namespace

// Uses the full nesting budget of 64.
std::optional<InputValueExpression> input_value_expression_from_plain_jmespath(const jmespath::Value& value) {
  InputValueExpression out;
  if (!plain_from_jmespath(value, 0, kMaxPlainResultDepth, out)) return std::nullopt;
  return out;
}

std::optional<InputValue> input_value_from_plain_jmespath(const jmespath::Value& value, std::size_t room) {
  InputValue out;
  // The caller's room is capped at the budget: a room of 100 allows 64 levels, and a room of 3
  // allows 3.
  if (!plain_from_jmespath(value, 0, std::min(room, kMaxPlainResultDepth), out)) return std::nullopt;
  return out;
}

namespace {

// Walks the JMESPath value of a plain input in the order its objects had, taking their orders
// and the non-finite numbers as it meets them. The value is the one the builder made: no
// deeper than the nesting budget, every null a non-finite number.
struct PlainInputRestorer {
  // Both lists are read through counters that persist across the recursion, so the walk must meet
  // objects and nulls in exactly the order the builder recorded them.
  const std::vector<std::uint32_t>& orders;
  const std::vector<double>& non_finite;
  std::size_t next_order = 0;
  std::size_t next_number = 0;

  void restore(const jmespath::Value& v, InputValue& out) {
    switch (v.type()) {
      case jmespath::Type::Null:
        // Each null stands for the next non-finite number; running out of them raises a fault.
        if (next_number >= non_finite.size()) raise_fault("plain input numbers out of step");
        out.emplace<double>(non_finite[next_number++]);
        return;
      case jmespath::Type::Boolean: out.emplace<bool>(v.as_boolean()); return;
      case jmespath::Type::Number:
        switch (v.number_kind()) {
          // Unsigned values are cast straight to int64.
          case jmespath::NumberKind::Unsigned: out.emplace<std::int64_t>(static_cast<std::int64_t>(v.as_u64())); return;
          case jmespath::NumberKind::Signed: out.emplace<std::int64_t>(v.as_i64()); return;
          case jmespath::NumberKind::Float: out.emplace<double>(v.as_f64()); return;
        }
        return;
      case jmespath::Type::String: out.emplace<std::string>(v.as_string()); return;
      case jmespath::Type::Array: {
        const auto items = v.as_array();
        InputValue::Array array(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) restore(items[i], array[i]);
        out.emplace<InputValue::Array>(std::move(array));
        return;
      }
      case jmespath::Type::Object: {
        const auto members = v.as_object();
        // This object's orders are claimed before its members are restored, so a parent's slice
        // comes before the slices of objects nested in it.
        const std::size_t first = next_order;
        if (orders.size() - first < members.size()) raise_fault("plain input orders out of step");
        next_order += members.size();
        // orders[first + j] is the own position of the j-th key in byte order.
        std::vector<std::uint32_t> by_position(members.size());
        for (std::size_t j = 0; j < members.size(); ++j) {
          if (orders[first + j] >= members.size()) raise_fault("plain input orders out of step");
          // Inverts the permutation. Example: for byte-order keys a and b with orders [1, 0],
          // by_position[1] = 0 and by_position[0] = 1, so b is restored first, then a.
          by_position[orders[first + j]] = static_cast<std::uint32_t>(j);
        }
        InputValue::Object object;
        object.reserve(members.size());
        // Members are set in their original order, so the restored object keeps the input's key
        // order.
        for (std::uint32_t j : by_position) {
          const Member& m = members[j];
          restore(m.value, object.set(m.key, InputValue()));
        }
        out.emplace<InputValue::Object>(std::move(object));
        return;
      }
      // An expression reference leaves out untouched.
      case jmespath::Type::Expref: return;
    }
  }
};

}  // namespace

// Restored once on the first call and cached in value_; later calls return the same object.
const InputValue& PlainInput::value() const {
  if (!value_) {
    PlainInputRestorer restorer{orders_, non_finite_};
    InputValue out;
    restorer.restore(variable_, out);
    value_ = std::move(out);
  }
  return *value_;
}

// Rebuilds the tree as an expression by wrapping each object value and array element in a Member;
// the other alternatives are copied over at the same index.
InputValueExpression InputValueExpression::from_input_value(const InputValue& value) {
  switch (value.kind()) {
    case Kind::content_part: return InputValueExpression(std::in_place_index<0>, std::get<0>(value));
    case Kind::object: {
      Object out;
      out.reserve(value.object()->size());
      for (const auto& entry : *value.object()) out.set(entry.key, Member(from_input_value(entry.value)));
      return InputValueExpression(std::in_place_index<1>, std::move(out));
    }
    case Kind::array: {
      Array out;
      out.reserve(value.array()->size());
      for (const InputValue& element : *value.array()) out.push_back(Member(from_input_value(element)));
      return InputValueExpression(std::in_place_index<2>, std::move(out));
    }
    case Kind::string: return InputValueExpression(std::in_place_index<3>, std::get<3>(value));
    case Kind::integer: return InputValueExpression(std::in_place_index<4>, std::get<4>(value));
    case Kind::number: return InputValueExpression(std::in_place_index<5>, std::get<5>(value));
    case Kind::boolean: return InputValueExpression(std::in_place_index<6>, std::get<6>(value));
  }
  // Reached only for a kind outside the switch, and then yields a default expression.
  return {};
}

}  // namespace velmora::functions

namespace velmora::serialization {
// Out-of-line serialization definitions for InputValue and InputValueExpression.
VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(fn::InputValue)
VELMORA_DEFINE_OUT_OF_LINE_ALL_ROADS(fn::InputValueExpression)
}  // namespace velmora::serialization
