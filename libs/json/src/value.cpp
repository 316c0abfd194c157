#include "velmora/json/value.hpp"
#include "velmora/json/writer.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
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

Value::~Value() { release(); }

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

// Leaves `v` (a container) without nested containers, so that releasing it frees only
// one level. Nested containers are moved to a work list and emptied the same way.
void drain_nested(Value& v) noexcept {
  auto has_nested = [](const Value& c) {
    if (c.kind_ == Value::Kind::array) {
      for (const Value& x : c.a_) {
        if (x.is_container()) return true;
      }
    } else {
      for (const auto& m : c.o_.entries_) {
        if (m.value.is_container()) return true;
      }
    }
    return false;
  };
  if (!has_nested(v)) return;
  std::vector<Value> work;
  auto take_nested = [&work](Value& c) {
    if (c.kind_ == Value::Kind::array) {
      for (Value& x : c.a_) {
        if (x.is_container()) work.push_back(std::move(x));
      }
    } else {
      for (auto& m : c.o_.entries_) {
        if (m.value.is_container()) work.push_back(std::move(m.value));
      }
    }
  };
  take_nested(v);
  while (!work.empty()) {
    Value x = std::move(work.back());
    work.pop_back();
    take_nested(x);
  }  // each `x` is released here with no container left inside it
}

void Value::release() noexcept {
  switch (kind_) {
    case Kind::string:
      s_.~basic_string();
      break;
    case Kind::array:
      drain_nested(*this);
      a_.~Array();
      break;
    case Kind::object:
      drain_nested(*this);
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

namespace {

// Finished values wait on one stack until their container closes; the reader tells
// how many items the container holds, so each array and object is allocated once at
// its final size.
class Builder final : public Handler {
 public:
  Value result;

  Status null() override { return push(Value()); }
  Status boolean(bool v) override { return push(Value(v)); }
  Status u64(std::uint64_t v) override { return push(Value::from_u64(v)); }
  Status i64(std::int64_t v) override { return push(Value::from_i64(v)); }
  Status f64(double v) override { return push(Value::from_f64(v)); }
  Status string(std::string_view v, Storage) override { return push(Value(v)); }
  Status begin_array() override {
    ++open_;
    return {};
  }
  Status end_array(std::size_t n) override {
    Array a;
    a.reserve(n);
    const std::size_t first = values_.size() - n;
    for (std::size_t i = first; i < values_.size(); ++i) a.push_back(std::move(values_[i]));
    values_.resize(first);
    --open_;
    return push(Value(std::move(a)));
  }
  Status begin_object() override {
    ++open_;
    return {};
  }
  Status key(std::string_view k, Storage) override {
    keys_.emplace_back(k);
    return {};
  }
  Status end_object(std::size_t n) override {
    Object o;
    o.reserve(n);
    const std::size_t first = values_.size() - n;
    const std::size_t first_key = keys_.size() - n;
    for (std::size_t i = 0; i < n; ++i) o.set(std::move(keys_[first_key + i]), std::move(values_[first + i]));
    values_.resize(first);
    keys_.resize(first_key);
    --open_;
    return push(Value(std::move(o)));
  }

 private:
  Status push(Value v) {
    if (open_ == 0) {
      result = std::move(v);
    } else {
      values_.push_back(std::move(v));
    }
    return {};
  }

  std::size_t open_ = 0;
  std::vector<Value> values_;
  std::vector<std::string> keys_;
};

}  // namespace

std::optional<Error> parse_value(std::string_view text, Value& out) {
  Builder builder;
  thread_local Reader reader;
  if (auto err = reader.parse(text, builder)) {
    out = Value();
    return err;
  }
  out = std::move(builder.result);
  return std::nullopt;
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

#if !defined(__SSE2__)
// Each byte of x that is 0 gives its high bit (exact for the lowest such byte; enough to tell
// whether any byte matches).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline std::uint64_t zero_bytes(std::uint64_t x) noexcept { return (x - kOnes) & ~x & kHighs; }
inline std::uint64_t escape_bytes(std::uint64_t w) noexcept {
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  return below_space | zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\'));
}
#endif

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
    if (escape_bytes(w) != 0) break;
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
  const auto* end = p + text.size();
#if defined(__SSE2__)
  // Each block is stored whole; the output then moves on to the first byte that needs an
  // escape, which is written over the rest of the block.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const unsigned mask = escape_mask(v);
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
    out = put_escape(out + k, p[k]);
    p += k + 1;
  }
#endif
  // The last bytes (all of them without SSE2) one at a time.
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
