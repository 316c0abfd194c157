#include "velmora/json/value.hpp"
#include "velmora/json/writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <memory>
#include <new>
#include <random>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace velmora::json {

// ---------------------------------------------------------------------------
// The index of ordered maps

namespace detail {

// Hash seeds are drawn per thread from a generator seeded by the system, so that no input
// can be prepared to collide.
std::uint64_t fresh_seed() noexcept {
  thread_local std::uint64_t state = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t key_hash(std::string_view key, std::uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(key.data(), key.size(), seed);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Value: construction, copy, destruction

Value Value::from_u64(std::uint64_t v) noexcept {
  Value out;
  out.kind_ = Kind::u64;
  out.u_ = v;
  return out;
}

Value Value::from_i64(std::int64_t v) noexcept {
  if (v >= 0) return from_u64(static_cast<std::uint64_t>(v));
  Value out;
  out.kind_ = Kind::i64;
  out.i_ = v;
  return out;
}

Value Value::from_f64(double v) noexcept {
  Value out;
  out.kind_ = Kind::f64;
  out.f_ = v;
  return out;
}

// Moves the payload of `other` into this (which holds nothing) and leaves `other` null.
void Value::steal(Value& other) noexcept {
  switch (other.kind_) {
    case Kind::string: new (&s_) std::string(std::move(other.s_)); break;
    case Kind::array: new (&a_) Array(std::move(other.a_)); break;
    case Kind::object: new (&o_) Object(std::move(other.o_)); break;
    default: u_ = other.u_; break;
  }
  kind_ = other.kind_;
  other.release();
}

Value::Value(Value&& other) noexcept : kind_(Kind::null), u_(0) { steal(other); }

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value: take it out before releasing.
    Value taken(std::move(other));
    release();
    steal(taken);
  }
  return *this;
}

Value::Value(const Value& other) : kind_(Kind::null), u_(0) {
  try {
    copy_value(*this, other);
  } catch (...) {
    release();
    throw;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Builds `dst` (null on entry) as a copy of `src`, level by level: each container is
// created with its full size first, so the addresses of its elements stay put while
// they wait on the work list.
void copy_value(Value& dst, const Value& src) {
  std::vector<std::pair<Value*, const Value*>> work;
  work.emplace_back(&dst, &src);
  while (!work.empty()) {
    auto [d, s] = work.back();
    work.pop_back();
    switch (s->kind_) {
      case Value::Kind::string:
        new (&d->s_) std::string(s->s_);
        break;
      case Value::Kind::array: {
        new (&d->a_) Array();
        d->kind_ = Value::Kind::array;
        d->a_.resize(s->a_.size());
        for (std::size_t i = 0; i < s->a_.size(); ++i) work.emplace_back(&d->a_[i], &s->a_[i]);
        continue;
      }
      case Value::Kind::object: {
        new (&d->o_) Object();
        d->kind_ = Value::Kind::object;
        const Object& so = s->o_;
        Object& dobj = d->o_;
        dobj.entries_.resize(so.entries_.size());
        for (std::size_t i = 0; i < so.entries_.size(); ++i) {
          dobj.entries_[i].key = so.entries_[i].key;
          work.emplace_back(&dobj.entries_[i].value, &so.entries_[i].value);
        }
        if (so.index_) dobj.index_ = std::make_unique<detail::KeyIndex>(*so.index_);
        continue;
      }
      default:
        d->u_ = s->u_;
        break;
    }
    d->kind_ = s->kind_;
  }
}

// Frees every container and text nested in `v` (a container), leaving only scalars inside
// it, so that releasing it frees one level. Without recursion: one walk in depth-first order
// with an explicit stack frees each text as it passes and each container once everything
// inside it is freed.
namespace {

struct DestroyFrame {
  Value* container;
  std::size_t next;
};

// The walk's stack, kept per thread between releases. A value released after the thread's
// own objects are gone (a static one, at exit) walks with a stack of its own.
struct SharedDestroyStack {
  std::vector<DestroyFrame> frames;
  bool busy = false;
  ~SharedDestroyStack();
};
constinit thread_local bool destroy_stack_gone = false;
SharedDestroyStack::~SharedDestroyStack() { destroy_stack_gone = true; }

}  // namespace

void destroy_nested(Value& v) noexcept {
  using Frame = DestroyFrame;
  std::vector<Frame> own;
  SharedDestroyStack* shared = nullptr;
  if (!destroy_stack_gone) {
    // On the heap, so that the module's thread-local block stays small; none when memory is
    // short (the walk then uses its own stack).
    thread_local std::unique_ptr<SharedDestroyStack> kept;
    if (!kept) kept.reset(new (std::nothrow) SharedDestroyStack());
    if (kept && !kept->busy) shared = kept.get();
  }
  const bool use_shared = shared != nullptr;
  std::vector<Frame>& stack = use_shared ? shared->frames : own;
  if (use_shared) shared->busy = true;
  stack.push_back(Frame{&v, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    Value* const c = frame.container;
    Value* inner = nullptr;
    auto visit = [&](Value& x, std::size_t i) {
      if (x.kind_ == Value::Kind::string) {
        x.s_.~basic_string();
        x.kind_ = Value::Kind::null;
      } else if (x.is_container()) {
        frame.next = i + 1;
        inner = &x;
      }
    };
    if (c->kind_ == Value::Kind::array) {
      Array& a = c->a_;
      for (std::size_t i = frame.next; i < a.size() && inner == nullptr; ++i) visit(a[i], i);
    } else {
      auto& entries = c->o_.entries_;
      for (std::size_t i = frame.next; i < entries.size() && inner == nullptr; ++i) visit(entries[i].value, i);
    }
    if (inner != nullptr) {
      stack.push_back(Frame{inner, 0});  // `frame` is not used past this point
      continue;
    }
    stack.pop_back();
    if (c != &v) {
      if (c->kind_ == Value::Kind::array) {
        c->a_.~Array();
      } else {
        c->o_.~Object();
      }
      c->kind_ = Value::Kind::null;
    }
  }
  if (use_shared) {
    // A stack kept for the next release, unless an unusually deep value made it large.
    if (stack.capacity() > (std::size_t{1} << 16)) std::vector<Frame>().swap(stack);
    shared->busy = false;
  }
}

void Value::release() noexcept {
  switch (kind_) {
    case Kind::string:
      s_.~basic_string();
      break;
    case Kind::array:
      destroy_nested(*this);
      a_.~Array();
      break;
    case Kind::object:
      destroy_nested(*this);
      o_.~Object();
      break;
    default:
      break;
  }
  kind_ = Kind::null;
}

// ---------------------------------------------------------------------------
// Equality

bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> work;
  const Value* x = &a;
  const Value* y = &b;
  for (;;) {
    if (x->kind_ != y->kind_) return false;
    switch (x->kind_) {
      case Value::Kind::null: break;
      case Value::Kind::boolean: if (x->b_ != y->b_) return false; break;
      case Value::Kind::u64: if (x->u_ != y->u_) return false; break;
      case Value::Kind::i64: if (x->i_ != y->i_) return false; break;
      case Value::Kind::f64: if (!(x->f_ == y->f_)) return false; break;
      case Value::Kind::string: if (x->s_ != y->s_) return false; break;
      case Value::Kind::array:
        if (x->a_.size() != y->a_.size()) return false;
        for (std::size_t i = 0; i < x->a_.size(); ++i) work.emplace_back(&x->a_[i], &y->a_[i]);
        break;
      case Value::Kind::object:
        if (x->o_.size() != y->o_.size()) return false;
        // Keys are unique on both sides, so equal sizes and every key found means
        // the same key sets.
        for (const auto& m : x->o_) {
          const Value* other = y->o_.find(m.key);
          if (other == nullptr) return false;
          work.emplace_back(&m.value, other);
        }
        break;
    }
    if (work.empty()) return true;
    x = work.back().first;
    y = work.back().second;
    work.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Reading

namespace detail {

// Finished items wait on a stack until their container closes, which the reader reports with
// the number of items, so each array and object is allocated once at its final size and
// every item is built in its final place: a text straight from its bytes (a view into the
// input, or a copy of the reader's scratch kept until its container closes), a number as
// it is. Only finished containers are moved, from a stack of their own.
class ValueBuilder final : public Handler {
 public:
  Value result;

  // Empties the stacks after a parse (a failed one leaves items behind), keeping their room
  // unless an unusual text made it large.
  void reset() noexcept {
    result = Value();
    items_.clear();
    keys_.clear();
    containers_.clear();
    saved_.clear();
    saved_marks_.clear();
    constexpr std::size_t kKeep = std::size_t{1} << 16;
    if (items_.capacity() > kKeep) std::vector<Item>().swap(items_);
    if (keys_.capacity() > kKeep) std::vector<Key>().swap(keys_);
    if (containers_.capacity() > kKeep) std::vector<Value>().swap(containers_);
    if (saved_.capacity() > kKeep) std::string().swap(saved_);
  }

  Status null() override { return scalar(Value::Kind::null, 0); }
  Status boolean(bool v) override { return scalar(Value::Kind::boolean, v ? 1 : 0); }
  Status u64(std::uint64_t v) override { return scalar(Value::Kind::u64, v); }
  Status i64(std::int64_t v) override { return scalar(Value::Kind::i64, static_cast<std::uint64_t>(v)); }
  Status f64(double v) override { return scalar(Value::Kind::f64, std::bit_cast<std::uint64_t>(v)); }
  Status string(std::string_view v, Storage storage) override {
    if (saved_marks_.empty()) {
      result = Value(v);
    } else if (storage == Storage::scratch) {
      items_.emplace_back(Value::Kind::string, save(v), v.size(), true);
    } else {
      items_.emplace_back(Value::Kind::string, reinterpret_cast<std::uintptr_t>(v.data()), v.size(), false);
    }
    return {};
  }
  Status begin_array() override { return open(); }
  Status begin_object() override { return open(); }
  Status key(std::string_view k, Storage storage) override {
    // The first bytes of the key (up to eight), to tell most keys apart without comparing them.
    std::uint64_t head = 0;
    if (k.size() >= 8) {
      std::memcpy(&head, k.data(), 8);
    } else {
      for (std::size_t i = 0; i < k.size(); ++i) head |= std::uint64_t{static_cast<unsigned char>(k[i])} << (8 * i);
    }
    if (storage == Storage::scratch) {
      keys_.emplace_back(save(k), k.size(), head, true);
    } else {
      keys_.emplace_back(reinterpret_cast<std::uintptr_t>(k.data()), k.size(), head, false);
    }
    return {};
  }
  Status end_array(std::size_t n) override {
    Value out{Array()};
    Array& a = out.a_;
    a.reserve(n);
    const std::size_t first = items_.size() - n;
    const std::size_t first_nested = first_container(first);
    std::size_t container = first_nested;
    for (std::size_t i = first; i < items_.size(); ++i) {
      const Item& item = items_[i];
      if (is_container(item.kind)) {
        a.push_back(std::move(containers_[container++]));
      } else {
        fill(a.emplace_back(), item);
      }
    }
    return close(first, first_nested, std::move(out));
  }
  Status end_object(std::size_t n) override {
    Value out{Object()};
    Object& o = out.o_;
    o.reserve(n);
    const std::size_t first = items_.size() - n;
    const std::size_t first_key = keys_.size() - n;
    const std::size_t first_nested = first_container(first);
    std::size_t container = first_nested;
    // Entry of each key so far, while the object is small enough to search this way.
    std::uint32_t entry_of[kSmallObject];
    for (std::size_t i = 0; i < n; ++i) {
      const Item& item = items_[first + i];
      const Key& key = keys_[first_key + i];
      std::size_t repeated = o.entries_.size();
      if (n <= kSmallObject) {
        for (std::size_t j = 0; j < i; ++j) {
          const Key& other = keys_[first_key + j];
          if (other.head == key.head && other.size == key.size &&
              (key.size <= 8 || std::memcmp(view(other).data(), view(key).data(), key.size) == 0)) {
            repeated = entry_of[j];
            break;
          }
        }
        entry_of[i] = static_cast<std::uint32_t>(repeated < o.entries_.size() ? repeated : o.entries_.size());
      } else {
        repeated = o.lookup(view(key));
      }
      Value* slot;
      if (repeated < o.entries_.size()) {
        // A repeated key keeps its first place and takes this value.
        slot = &o.entries_[repeated].value;
        *slot = Value();
      } else {
        slot = &o.append_key(view(key));
      }
      if (is_container(item.kind)) {
        *slot = std::move(containers_[container++]);
      } else {
        fill(*slot, item);
      }
    }
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(first_key), keys_.end());
    return close(first, first_nested, std::move(out));
  }

 private:
  // Objects up to this size find repeated keys among the builder's own keys.
  static constexpr std::size_t kSmallObject = 16;

  // A finished item: a scalar (its bits), a text (its bytes in the input, or at an offset of
  // `saved_`), or a container (waiting on `containers_`).
  struct Item {
    Item(Value::Kind k, std::uint64_t b, std::size_t n, bool s) noexcept : bits(b), size(n), kind(k), saved(s) {}
    std::uint64_t bits;
    std::size_t size;
    Value::Kind kind;
    bool saved;
  };
  struct Key {
    Key(std::uint64_t b, std::size_t n, std::uint64_t h, bool s) noexcept : bits(b), size(n), head(h), saved(s) {}
    std::uint64_t bits;  // where its bytes are, as for a text item
    std::size_t size;
    std::uint64_t head;
    bool saved;
  };

  static bool is_container(Value::Kind kind) noexcept { return kind == Value::Kind::array || kind == Value::Kind::object; }

  Status scalar(Value::Kind kind, std::uint64_t bits) {
    if (saved_marks_.empty()) {
      fill(result, Item(kind, bits, 0, false));
    } else {
      items_.emplace_back(kind, bits, 0, false);
    }
    return {};
  }

  // Copies a text of the reader's scratch to where it stays until its container closes.
  std::uint64_t save(std::string_view v) {
    const std::size_t offset = saved_.size();
    saved_.append(v);
    return offset;
  }
  template <class T>
  std::string_view view(const T& item) const {
    if (item.saved) return std::string_view(saved_.data() + item.bits, item.size);
    return std::string_view(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(item.bits)), item.size);
  }

  // Builds the scalar or text `item` into `slot`, which holds null.
  void fill(Value& slot, const Item& item) {
    switch (item.kind) {
      case Value::Kind::string: {
        const std::string_view v = view(item);
        new (&slot.s_) std::string(v.data(), v.size());
        break;
      }
      case Value::Kind::boolean: slot.b_ = item.bits != 0; break;
      default: slot.u_ = item.bits; break;
    }
    slot.kind_ = item.kind;
  }

  Status open() {
    saved_marks_.push_back(saved_.size());
    return {};
  }

  // Index in `containers_` of the first container among the items from `first` on.
  std::size_t first_container(std::size_t first) const {
    std::size_t count = 0;
    for (std::size_t i = first; i < items_.size(); ++i) count += is_container(items_[i].kind);
    return containers_.size() - count;
  }

  // Drops the items of the container just built (and the texts saved for them) and hands
  // the container on.
  Status close(std::size_t first, std::size_t first_nested, Value out) {
    containers_.resize(first_nested);
    items_.resize(first, Item(Value::Kind::null, 0, 0, false));
    saved_.resize(saved_marks_.back());
    saved_marks_.pop_back();
    if (saved_marks_.empty()) {
      result = std::move(out);
    } else {
      items_.emplace_back(out.kind_, 0, 0, false);
      containers_.push_back(std::move(out));
    }
    return {};
  }

  std::vector<Item> items_;
  std::vector<Key> keys_;
  std::vector<Value> containers_;
  std::string saved_;
  std::vector<std::size_t> saved_marks_;  // size of `saved_` as each open container began
};

}  // namespace detail

std::optional<Error> parse_value(std::string_view text, Value& out) {
  // The builder's stacks and the reader's scratch are kept per thread between parses, on the
  // heap: the thread-local block of a dlopen'd module must stay small for its variables to be
  // reached without a call into the loader.
  struct Kept {
    detail::ValueBuilder builder;
    Reader reader;
  };
  thread_local std::unique_ptr<Kept> kept;
  if (!kept) kept = std::make_unique<Kept>();
  auto& [builder, reader] = *kept;
  // The document's arrays and objects are carved from chunks of about its size and more.
  detail::DocumentArena arena(text.size() * 2);
  auto err = reader.parse(text, builder);
  if (err) {
    out = Value();
  } else {
    out = std::move(builder.result);
  }
  builder.reset();
  return err;
}

// ---------------------------------------------------------------------------
// Writing

namespace {


void write_f64(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
  out += digits;
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: out += "null"; break;
    case Value::Kind::boolean: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::u64: out += std::to_string(v.as_u64()); break;
    case Value::Kind::i64: out += std::to_string(v.as_i64()); break;
    case Value::Kind::f64: write_f64(out, v.as_f64()); break;
    case Value::Kind::string: append_string(out, v.as_string()); break;
    default: break;
  }
}

}  // namespace

std::string write(const Value& value) {
  std::string out;
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const Value* v = &value;
  for (;;) {
    if (v != nullptr) {
      // Write `v`, or open it and descend into its first item.
      if (v->is_array()) {
        if (!v->as_array().empty()) {
          out.push_back('[');
          stack.push_back(Frame{v, 0});
          v = &v->as_array()[0];
          continue;
        }
        out += "[]";
      } else if (v->is_object()) {
        if (!v->as_object().empty()) {
          out.push_back('{');
          stack.push_back(Frame{v, 0});
          const auto& m = v->as_object()[0];
          append_string(out, m.key);
          out.push_back(':');
          v = &m.value;
          continue;
        }
        out += "{}";
      } else {
        write_scalar(out, *v);
      }
    }
    // An item is complete: move on to its next sibling or close its container.
    if (stack.empty()) return out;
    Frame& f = stack.back();
    ++f.next;
    if (f.container->is_array()) {
      const Array& a = f.container->as_array();
      if (f.next < a.size()) {
        out.push_back(',');
        v = &a[f.next];
        continue;
      }
      out.push_back(']');
    } else {
      const Object& o = f.container->as_object();
      if (f.next < o.size()) {
        out.push_back(',');
        append_string(out, o[f.next].key);
        out.push_back(':');
        v = &o[f.next].value;
        continue;
      }
      out.push_back('}');
    }
    stack.pop_back();
    v = nullptr;
  }
}

namespace {

// A byte needs an escape when it is below 0x20, a quotation mark or a backslash.
constexpr bool needs_escape(unsigned char c) noexcept { return c < 0x20 || c == '"' || c == '\\'; }

// Each byte of x that is 0 gives its high bit (exact for the lowest such byte; enough to tell
// whether any byte matches). W is a 32- or 64-bit word.
template <class W>
constexpr W kOnes = static_cast<W>(~W{0}) / 0xFF;
template <class W>
inline W zero_bytes(W x) noexcept {
  return (x - kOnes<W>) & ~x & (kOnes<W> * 0x80);
}
template <class W>
inline W escape_bytes(W w) noexcept {
  const W below_space = (w - kOnes<W> * 0x20) & ~w & (kOnes<W> * 0x80);
  return below_space | zero_bytes<W>(w ^ (kOnes<W> * '"')) | zero_bytes<W>(w ^ (kOnes<W> * '\\'));
}

// Whether none of the `n` bytes at `p` (fewer than 16) needs an escape: two overlapping words.
inline bool clean_short(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    return (escape_bytes(a) | escape_bytes(b)) == 0;
  }
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return (escape_bytes(a) | escape_bytes(b)) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (needs_escape(p[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t unescaped_prefix(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // max(v, 0x1F) == 0x1F exactly for the bytes at most 0x1F (unsigned).
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#else
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (escape_bytes<std::uint64_t>(w) != 0) break;
  }
#endif
  while (i < n && !needs_escape(p[i])) ++i;
  return i;
}

namespace {

// The escape of each byte up to the backslash that needs one, padded to eight bytes with its
// length in the last: written eight bytes at a time.
struct Escape {
  char text[7];
  unsigned char length;
};
static_assert(sizeof(Escape) == 8);

constexpr std::array<Escape, '\\' + 1> make_escapes() {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<Escape, '\\' + 1> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = Escape{{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF], 0}, 6};
  table['"'] = Escape{{'\\', '"'}, 2};
  table['\\'] = Escape{{'\\', '\\'}, 2};
  table['\b'] = Escape{{'\\', 'b'}, 2};
  table['\f'] = Escape{{'\\', 'f'}, 2};
  table['\n'] = Escape{{'\\', 'n'}, 2};
  table['\r'] = Escape{{'\\', 'r'}, 2};
  table['\t'] = Escape{{'\\', 't'}, 2};
  return table;
}
constexpr auto kEscapes = make_escapes();

inline char* put_escape(char* out, unsigned char c) noexcept {
  std::memcpy(out, &kEscapes[c], sizeof(Escape));
  return out + kEscapes[c].length;
}

#if defined(__SSE2__)
inline unsigned escape_mask(__m128i v) noexcept {
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

}  // namespace

char* write_escaped(char* out, std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
#if defined(__SSE2__)
  // Block by block; a block is stored whole, and when it holds bytes that need an escape, the
  // runs between them are moved into place and each escape is written after its run. The runs
  // are loaded from the text while a whole block lies beyond them, else from a copy of the
  // block. Every store stays within escaped_room.
  alignas(16) unsigned char block[32] = {};
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    unsigned mask = escape_mask(v);
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const unsigned char* runs = p;
    if (end - p < 32) {
      _mm_store_si128(reinterpret_cast<__m128i*>(block), v);
      runs = block;
    }
    unsigned start = 0;  // the first byte of the block not yet in place
    do {
      const auto k = static_cast<unsigned>(__builtin_ctz(mask));
      if (start != 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs + start)));
      }
      out = put_escape(out + (k - start), p[k]);
      start = k + 1;
      mask &= mask - 1;
    } while (mask != 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(runs + start)));
    out += 16 - start;
    p += 16;
  }
#endif
  // The last bytes (all of them without SSE2): copied at once when none needs an escape.
  const auto rest = static_cast<std::size_t>(end - p);
  if (rest < 16 && clean_short(p, rest)) {
    std::memcpy(out, p, rest);
    return out + rest;
  }
  for (; p < end; ++p) {
    if (needs_escape(*p)) {
      out = put_escape(out, *p);
    } else {
      *out++ = static_cast<char>(*p);
    }
  }
  return out;
}

void append_escape(std::string& out, unsigned char c) { out.append(kEscapes[c].text, kEscapes[c].length); }

void append_string(std::string& out, std::string_view s) {
  std::size_t clean = unescaped_prefix(s);
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  out.append(s.data(), clean);
  // The rest escaped in pieces through a block on the stack.
  constexpr std::size_t kPiece = 256;
  char room[escaped_room(kPiece)];
  while (clean < s.size()) {
    const std::string_view piece = s.substr(clean, kPiece);
    out.append(room, static_cast<std::size_t>(write_escaped(room, piece) - room));
    clean += piece.size();
  }
  out.push_back('"');
}

}  // namespace velmora::json
