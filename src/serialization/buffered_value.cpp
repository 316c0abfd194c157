/*
 * Implements the deep copy of a buffered value and its three JSON fillers. from_json_value moves
 * an already parsed JSON tree in by recursion. from_json_text and from_json_events both feed
 * events to a TextFiller, which builds the value on its own stack of open containers. The first
 * borrows texts the reader marks as input; the second copies every text.
 */
#include "serialization/buffered_value.hpp"

#include <memory>
#include <optional>

namespace velmora::serialization {

BufferedValue BufferedValue::deep_copy() const {
  using K = Kind;
  // Owned strings are copied, boxed and container kinds recurse, and every other kind falls to the
  // default case.
  switch (kind_) {
    case K::text:
    case K::bytes: return BufferedValue(kind_, Data(std::get<std::string>(data_)));
    case K::some:
    case K::newtype: return BufferedValue(kind_, box(inner().deep_copy()));
    case K::sequence: {
      Sequence copy;
      copy.reserve(items().size());
      for (const BufferedValue& item : items()) copy.push_back(item.deep_copy());
      return BufferedValue(kind_, Data(std::move(copy)));
    }
    case K::map: {
      Map copy;
      copy.reserve(entries().size());
      for (const Entry& e : entries()) copy.push_back(Entry{e.key.deep_copy(), e.value.deep_copy()});
      return BufferedValue(kind_, Data(std::move(copy)));
    }
    default: {
      // Scalars, none, unit and the borrowed kinds (which keep referring into the input).
      BufferedValue out;
      out.kind_ = kind_;
      std::visit(
          [&](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            // Only payloads that copy by assignment are listed, so the lambda compiles for every
            // variant alternative; the owning kinds are handled above, and a copied string_view
            // still points into the same input.
            if constexpr (std::is_same_v<P, std::monostate> || std::is_same_v<P, bool> ||
                          std::is_same_v<P, std::uint64_t> || std::is_same_v<P, std::int64_t> ||
                          std::is_same_v<P, double> || std::is_same_v<P, char32_t> ||
                          std::is_same_v<P, std::string_view>) {
              out.data_ = payload;
            }
          },
          data_);
      return out;
    }
  }
}

BufferedValue BufferedValue::from_json_value(json::Value value) {
  using JK = json::Value::Kind;
  switch (value.kind()) {
    case JK::null: return unit();
    case JK::boolean: return boolean(value.as_bool());
    case JK::u64: return u64(value.as_u64());
    case JK::i64: return i64(value.as_i64());
    case JK::f64: return f64(value.as_f64());
    case JK::string: return text(std::move(value.as_string()));
    case JK::array: {
      json::Array& array = value.as_array();
      Sequence items;
      // Caps only the up-front reservation; larger arrays still fit, because push_back grows past
      // the cap.
      items.reserve(std::min<size_t>(array.size(), 32768));
      for (json::Value& element : array) items.push_back(from_json_value(std::move(element)));
      return sequence(std::move(items));
    }
    case JK::object: {
      json::Object& object = value.as_object();
      Map entries;
      entries.reserve(std::min<size_t>(object.size(), 16384));
      // Keys become text kinds, and values are moved out by index, so entries keep the object's
      // order.
      for (size_t i = 0; i < object.size(); ++i) {
        entries.push_back(Entry{text(object[i].key), from_json_value(std::move(object.value_at(i)))});
      }
      return map(std::move(entries));
    }
  }
  // Reached only by a kind value that matches none of the cases above.
  return unit();
}

namespace {

// Builds the value from the reader's events with an explicit stack of open containers;
// the reader itself enforces the nesting budget.
class TextFiller final : public json::Handler {
 public:
  // Borrows the texts the reader hands out as views into the input, unless told to copy all.
  explicit TextFiller(bool copy_texts = false) : copy_texts_(copy_texts) {}

  // Set when the outermost value is complete; empty when no value was reported.
  std::optional<BufferedValue> result;

  json::Status null() override { return put(BufferedValue::unit()); }
  json::Status boolean(bool v) override { return put(BufferedValue::boolean(v)); }
  json::Status u64(std::uint64_t v) override { return put(BufferedValue::u64(v)); }
  json::Status i64(std::int64_t v) override { return put(BufferedValue::i64(v)); }
  json::Status f64(double v) override { return put(BufferedValue::f64(v)); }
  json::Status string(std::string_view v, json::Storage storage) override { return put(text_of(v, storage)); }
  json::Status begin_array() override {
    open_.push_back(Open{BufferedValue::sequence(), {}});
    return {};
  }
  json::Status end_array(std::size_t) override { return close(); }
  json::Status begin_object() override {
    open_.push_back(Open{BufferedValue::map(), {}});
    return {};
  }
  json::Status key(std::string_view k, json::Storage storage) override {
    // The key waits on the top container until put pairs it with the next value.
    open_.back().key = text_of(k, storage);
    return {};
  }
  json::Status end_object(std::size_t) override { return close(); }

 private:
  struct Open {
    BufferedValue container;
    BufferedValue key;
  };

  BufferedValue text_of(std::string_view v, json::Storage storage) const {
    // Any storage other than input is copied, since only the input text outlives the value.
    if (storage == json::Storage::input && !copy_texts_) return BufferedValue::borrowed_text(v);
    return BufferedValue::text(std::string(v));
  }

  json::Status put(BufferedValue v) {
    // With no container open, the value is the whole result: a top-level scalar, or the outermost
    // container being closed.
    if (open_.empty()) {
      result.emplace(std::move(v));
      return {};
    }
    Open& top = open_.back();
    if (top.container.is_sequence()) {
      top.container.items().push_back(std::move(v));
    } else {
      // Moving the key out leaves unit in its place until the next key event.
      top.container.entries().push_back(BufferedValue::Entry{std::move(top.key), std::move(v)});
    }
    return {};
  }

  // Pops the finished container and puts it into its parent. For [1,[2]]: A opens, 1 goes into A,
  // B opens, 2 goes into B, closing B puts it into A, and closing A sets result.
  json::Status close() {
    BufferedValue done = std::move(open_.back().container);
    open_.pop_back();
    return put(std::move(done));
  }

  std::vector<Open> open_;
  bool copy_texts_;
};

}  // namespace

Result<BufferedValue, json::Error> BufferedValue::from_json_text(std::string_view text) {
  // The reader's scratch is kept per thread, on the heap: the module's thread-local block
  // stays small.
  thread_local std::unique_ptr<json::Reader> reader;
  // Created lazily, once per thread, and reused by later calls on that thread.
  if (!reader) reader = std::make_unique<json::Reader>();
  TextFiller filler;
  if (std::optional<json::Error> error = reader->parse(text, filler)) return Err{std::move(*error)};
  return std::move(*filler.result);
}

Result<BufferedValue, json::Error> BufferedValue::from_json_events(
    const std::function<json::Status(json::Handler&)>& produce) {
  // Copies every text, even those reported as input storage, so the value owns all its strings.
  TextFiller filler(true);
  json::Status status = produce(filler);
  // A stop status from produce becomes the error, carrying its message and no position.
  if (!status.ok()) return Err{json::Error{status.take_message()}};
  // A producer that reports no value at all is an error, not an empty result.
  if (!filler.result) return Err{json::Error{"no value"}};
  return std::move(*filler.result);
}

}  // namespace velmora::serialization
