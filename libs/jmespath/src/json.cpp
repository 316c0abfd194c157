/*
 * Converts between the engine's `Value` tree and JSON. `from_json` feeds reader events into a
 * `Builder`, which assembles values on a stack of open arrays and objects. `write_json` replays a
 * value as handler events through `emit`, and `to_json_text` renders compact text directly with
 * `append_text`. Neither output form has a type for an expression reference, so one is written as
 * a string of the form `<expression: ...>`.
 */
#include "velmora/jmespath/json.hpp"

#include <velmora/encoding/number_text.hpp>
#include <velmora/json/writer.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velmora::jmespath {

namespace {

// Builds values from reader events with an explicit stack (the reader bounds
// the nesting).
class Builder final : public json::Handler {
 public:
  // Moves the finished value out, so it yields the parsed value only once.
  Value take() { return std::move(result_); }

  json::Status null() override { return put(Value()); }
  json::Status boolean(bool b) override { return put(Value::boolean(b)); }
  json::Status u64(std::uint64_t n) override { return put(Value::u64(n)); }
  json::Status i64(std::int64_t n) override { return put(Value::i64(n)); }
  json::Status f64(double d) override { return put(Value::f64(d)); }
  json::Status string(std::string_view s, json::Storage) override { return put(Value::string(s)); }
  json::Status begin_array() override {
    frames_.push_back(Frame{false, {}, {}, {}});
    return {};
  }
  json::Status end_array(std::size_t) override {
    // The element count the reader passes is unused; the frame's own items already hold the
    // elements.
    Value v = Value::array(std::move(frames_.back().items));
    frames_.pop_back();
    return put(std::move(v));
  }
  json::Status begin_object() override {
    frames_.push_back(Frame{true, {}, {}, {}});
    return {};
  }
  json::Status key(std::string_view k, json::Storage) override {
    // The key is held in the top frame until its value arrives; `put` then moves it into the
    // member.
    frames_.back().key.assign(k);
    return {};
  }
  json::Status end_object(std::size_t) override {
    // Members are kept in the order the reader delivered them.
    Value v = Value::object(std::move(frames_.back().members));
    frames_.pop_back();
    return put(std::move(v));
  }

 private:
  struct Frame {
    bool object;
    std::vector<Value> items;
    std::vector<Member> members;
    std::string key;
  };

  // A completed value goes into the innermost open container. With no container open it is the
  // top-level result.
  json::Status put(Value v) {
    if (frames_.empty()) {
      result_ = std::move(v);
    } else if (frames_.back().object) {
      frames_.back().members.push_back(Member{std::move(frames_.back().key), std::move(v)});
    } else {
      frames_.back().items.push_back(std::move(v));
    }
    return {};
  }

  std::vector<Frame> frames_;
  Value result_;
};



std::string expref_description(const Value& v) {
  std::string text = "<expression: ";
  text += v.expref_text();
  text += '>';
  return text;
}

// Produces text with no whitespace. Integers use `std::to_string`, and floats use the shared JSON
// float formatter.
void append_text(std::string& out, const Value& v) {
  switch (v.type()) {
    case Type::Null: out += "null"; return;
    case Type::Boolean: out += v.as_boolean() ? "true" : "false"; return;
    case Type::Number:
      switch (v.number_kind()) {
        case NumberKind::Unsigned: out += std::to_string(v.as_u64()); return;
        case NumberKind::Signed: out += std::to_string(v.as_i64()); return;
        case NumberKind::Float: encoding::append_json_float(out, v.as_f64()); return;
      }
      return;
    case Type::String: json::append_string(out, v.as_string()); return;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.as_array()) {
        if (!first) out += ',';
        first = false;
        append_text(out, item);
      }
      out += ']';
      return;
    }
    case Type::Object: {
      out += '{';
      bool first = true;
      for (const Member& m : v.as_object()) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, m.key);
        out += ':';
        append_text(out, m.value);
      }
      out += '}';
      return;
    }
    // The expression's text goes out quoted, as a JSON string.
    case Type::Expref: json::append_string(out, expref_description(v)); return;
  }
}

json::Status emit(const Value& v, json::Handler& h) {
  switch (v.type()) {
    case Type::Null: return h.null();
    case Type::Boolean: return h.boolean(v.as_boolean());
    case Type::Number:
      switch (v.number_kind()) {
        case NumberKind::Unsigned: return h.u64(v.as_u64());
        case NumberKind::Signed:
          // Handlers see negative integers only as signed.
          if (v.as_i64() >= 0) return h.u64(static_cast<std::uint64_t>(v.as_i64()));
          return h.i64(v.as_i64());
        // JSON has no NaN or infinity, so non-finite floats are sent as null.
        case NumberKind::Float: return std::isfinite(v.as_f64()) ? h.f64(v.as_f64()) : h.null();
      }
      return h.null();
    // The string lives in the value for the whole call, so it is passed as input storage.
    case Type::String: return h.string(v.as_string(), json::Storage::input);
    case Type::Array: {
      if (auto s = h.begin_array(); !s.ok()) return s;
      for (const Value& item : v.as_array())
        if (auto s = emit(item, h); !s.ok()) return s;
      return h.end_array(v.as_array().size());
    }
    case Type::Object: {
      if (auto s = h.begin_object(); !s.ok()) return s;
      for (const Member& m : v.as_object()) {
        if (auto s = h.key(m.key, json::Storage::input); !s.ok()) return s;
        if (auto s = emit(m.value, h); !s.ok()) return s;
      }
      return h.end_object(v.as_object().size());
    }
    case Type::Expref: {
      std::string text = expref_description(v);
      // The text is local and gone once this returns, so it is passed as scratch storage.
      return h.string(text, json::Storage::scratch);
    }
  }
  // Reached only for a type the switch does not list.
  return h.null();
}

}  // namespace

Result<Value> from_json(std::string_view text) {
  Builder builder;
  // Reader errors become `Parse` errors at offset 0 that carry the reader's message text.
  if (auto err = json::parse(text, builder)) return Error(ErrorKind::Parse, text, 0, err->text());
  return builder.take();
}

json::Status write_json(const Value& value, json::Handler& handler) {
  // `emit` recurses once per nesting level, so over-deep values are refused before any event is
  // sent.
  if (value.depth() >= kMaxValueDepth) return json::Status::stop("value nested too deeply");
  return emit(value, handler);
}

std::string to_json_text(const Value& value) {
  std::string out;
  append_text(out, value);
  return out;
}

}  // namespace velmora::jmespath
