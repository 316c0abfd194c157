// Objects, call machinery and shared helpers of the interpreter.
#pragma once

#include <velmora/encoding/utf8.hpp>
#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "program.hpp"
#include "velmora/starlark/starlark.hpp"

namespace velmora::starlark {
class Evaluator;
}

namespace velmora::starlark::detail {

// ---------------------------------------------------------------------------------------------
// Errors

[[noreturn]] void fail(std::string message);
[[noreturn]] void fail_recursion();  // nesting budget of a value walk exhausted

// Thrown when the host's interrupt hook asks to stop. Not a Failure: nothing inside the
// interpreter (nor a native function's try_call) catches it, so it ends the evaluation at once.
struct Interrupted {};

// ---------------------------------------------------------------------------------------------
// Objects

struct BigIntObj final : Object {
  mpz_t z;
  BigIntObj() : Object(ObjectKind::BigInt) { mpz_init(z); }
  ~BigIntObj() override { mpz_clear(z); }
};

struct StringObj final : Object {
  std::string s;
  mutable std::uint64_t hash = 0;
  mutable bool hashed = false;
  explicit StringObj(std::string v) : Object(ObjectKind::String), s(std::move(v)) {}
};

struct ListObj final : Object {
  std::vector<Value> items;
  std::uint32_t iterating = 0;
  ListObj() : Object(ObjectKind::List) {}
  explicit ListObj(std::vector<Value> v) : Object(ObjectKind::List), items(std::move(v)) {}
  void clear_references() noexcept override { std::vector<Value>().swap(items); }
};

struct TupleObj final : Object {
  std::vector<Value> items;
  TupleObj() : Object(ObjectKind::Tuple) {}
  explicit TupleObj(std::vector<Value> v) : Object(ObjectKind::Tuple), items(std::move(v)) {}
  void clear_references() noexcept override { std::vector<Value>().swap(items); }
};

// Insertion-ordered hash table. Deleted entries leave a hole in `entries` until compaction.
struct DictObj final : Object {
  struct Entry {
    Value key;
    Value value;
    std::uint64_t hash = 0;
    bool live = true;
  };
  std::vector<Entry> entries;
  std::vector<std::int32_t> index;  // open addressing; -1 empty, -2 deleted
  std::size_t live = 0;
  std::uint32_t iterating = 0;
  DictObj() : Object(ObjectKind::Dict) {}
  void clear_references() noexcept override {
    std::vector<Entry>().swap(entries);
    index.clear();
    live = 0;
  }

  // Lookup; -1 when absent. May throw (unhashable key, nesting budget).
  std::int64_t find(const Value& key, std::uint64_t h) const;
  const Value* get(const Value& key) const;
  // Insert or replace (no frozen/iteration checks).
  void put(const Value& key, const Value& value);
  void put_hashed(const Value& key, std::uint64_t h, const Value& value);
  bool erase(const Value& key, Value* removed_value);
  void clear_all();
  void rebuild_index();
};

// The ints start + i * step for 0 <= i < len. Every element fits in 64 bits, but the length may
// reach 2^64 - 1, and a slice of a range may have a step or a stop beyond 64 bits, so those are
// held wider.
struct RangeObj final : Object {
  std::int64_t start = 0;
  __int128 stop = 0, step = 1;
  std::uint64_t len = 0;
  RangeObj(std::int64_t a, __int128 b, __int128 s);
  std::int64_t at(std::uint64_t i) const { return static_cast<std::int64_t>(start + static_cast<__int128>(i) * step); }
};

struct CellObj final : Object {
  Value v;
  CellObj() : Object(ObjectKind::Cell), v(Value::unbound()) {}
  void clear_references() noexcept override { v = Value(); }
};

struct ModuleData;

struct FunctionObj final : Object {
  const FuncDef* def = nullptr;
  ModuleData* module = nullptr;
  std::vector<Value> defaults;   // per named parameter; unbound when required
  std::vector<Value> freevars;   // cells
  FunctionObj() : Object(ObjectKind::Function) {}
  void clear_references() noexcept override {
    std::vector<Value>().swap(defaults);
    std::vector<Value>().swap(freevars);
  }
};

// ---------------------------------------------------------------------------------------------
// Calls

// Parameter flags of built-ins. By default a parameter is required and positional only.
enum : std::uint8_t {
  kOptional = 1,   // may be omitted
  kKeyword = 2,    // may also be given by name
  kKwOnly = 4,     // may only be given by name
};

struct ParamSpec {
  std::string_view name;
  std::uint8_t flags = 0;
  const TypeSpec* type = nullptr;  // declared type, checked when binding
};

struct Signature {
  std::string_view name;
  std::vector<ParamSpec> params;
  bool varargs = false;
  bool kwargs = false;
  bool any_keyword() const {
    if (kwargs) return true;
    for (const auto& p : params)
      if (p.flags & (kKeyword | kKwOnly)) return true;
    return false;
  }
};

// A vector that keeps up to N elements inline (calls rarely take more arguments).
template <class T, std::size_t N>
class SmallVec {
 public:
  SmallVec() = default;
  SmallVec(const SmallVec&) = delete;
  SmallVec& operator=(const SmallVec&) = delete;

  std::size_t size() const { return spilled_ ? heap_.size() : n_; }
  bool empty() const { return size() == 0; }
  T* data() { return spilled_ ? heap_.data() : inline_; }
  const T* data() const { return spilled_ ? heap_.data() : inline_; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

  void reserve(std::size_t n) {
    if (n > N && !spilled_) spill(n);
    else if (spilled_) heap_.reserve(n);
  }
  void push_back(T v) {
    if (!spilled_ && n_ == N) spill(2 * N);
    if (spilled_) heap_.push_back(std::move(v));
    else inline_[n_++] = std::move(v);
  }
  template <class It>
  void append(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }
  void assign(std::size_t n, const T& v) {
    clear();
    reserve(n);
    for (std::size_t i = 0; i < n; ++i) push_back(v);
  }
  void clear() {
    if (spilled_) heap_.clear();
    for (std::size_t i = 0; i < n_; ++i) inline_[i] = T();
    n_ = 0;
  }

 private:
  void spill(std::size_t cap) {
    heap_.reserve(cap);
    for (std::size_t i = 0; i < n_; ++i) heap_.push_back(std::move(inline_[i]));
    n_ = 0;
    spilled_ = true;
  }
  T inline_[N];
  std::size_t n_ = 0;
  bool spilled_ = false;
  std::vector<T> heap_;
};

struct CallArgs {
  SmallVec<Value, 6> pos;
  std::vector<std::pair<std::string_view, Value>> named;
  std::vector<Value> keep;  // owners of names taken from **kwargs dicts
};

struct Bound {
  SmallVec<Value, 6> slots;  // one per parameter; unbound when not given
  std::vector<Value> varargs;
  std::vector<std::pair<std::string_view, Value>> kwargs;
  Value& operator[](std::size_t i) { return slots[i]; }
  bool has(std::size_t i) const { return !slots[i].is_unbound(); }
};

// The one argument binder of every built-in, method and native function.
void bind_args(const Signature& sig, CallArgs& args, Bound& out);

using BuiltinFn = Value (*)(Evaluator&, Bound&);
using MethodFn = Value (*)(Evaluator&, const Value& self, Bound&);

struct NativeEntry {
  Signature sig;
  NativeSignature public_sig;
  NativeFunction fn;
  std::string name;
  std::string doc;
  std::vector<std::string> param_names;  // owners of the names in `sig`
};

struct BuiltinObj final : Object {
  const Signature* sig = nullptr;
  BuiltinFn fn = nullptr;
  std::shared_ptr<NativeEntry> native;
  BuiltinObj() : Object(ObjectKind::Builtin) {}
  std::string_view name() const { return sig->name; }
};

struct MethodDesc {
  Signature sig;
  MethodFn fn;
};

struct BoundMethodObj final : Object {
  Value receiver;
  const MethodDesc* method = nullptr;
  BoundMethodObj() : Object(ObjectKind::BoundMethod) {}
  void clear_references() noexcept override { receiver = Value(); }
};

struct StringElemsObj final : Object {
  Value str;
  StringElemsObj() : Object(ObjectKind::StringElems) {}
  void clear_references() noexcept override { str = Value(); }
};

// The methods of a value's type, sorted by name; nullptr when it has none.
const std::vector<MethodDesc>* methods_of(const Value& v);
const MethodDesc* find_method(const Value& v, std::string_view name);

// ---------------------------------------------------------------------------------------------
// Modules and global environments

struct ModuleData {
  Heap heap;  // first member: destroyed last
  std::vector<std::string> names;
  std::vector<Value> values;
  std::unordered_map<std::string, int> index;
  int slot(const std::string& name) {
    auto it = index.find(name);
    if (it != index.end()) return it->second;
    int s = static_cast<int>(names.size());
    names.push_back(name);
    values.push_back(Value::unbound());
    index.emplace(name, s);
    return s;
  }
};

struct GlobalsData {
  Heap heap;  // immortal objects; first member: destroyed last
  std::vector<std::shared_ptr<const GlobalsData>> keep_alive;
  std::unique_ptr<ProgramData> types;  // arena for declared parameter types
  std::vector<std::pair<std::string, Value>> entries;
  std::unordered_map<std::string, std::size_t> index;
  std::string doc;
  bool frozen = false;
  GlobalsData() { heap.set_immortal(true); }
  const Value* find(std::string_view name) const {
    auto it = index.find(std::string(name));
    return it == index.end() ? nullptr : &entries[it->second].second;
  }
};

// The built-in functions of the standard environment, in their registration order.
void add_standard_builtins(GlobalsData& g);

// Makes a heap value for a built-in (immortal when the heap is).
Value make_builtin(Heap& heap, const Signature* sig, BuiltinFn fn);

// ---------------------------------------------------------------------------------------------
// Ints (int.cpp)

Value int_from_mpz(Heap& heap, const mpz_t z);
void int_to_mpz(const Value& v, mpz_t out);  // out must be initialised
Value int_parse(Heap& heap, std::string_view digits, int base);  // digits only; throws
Value int_add(Heap& h, const Value& a, const Value& b);
Value int_sub(Heap& h, const Value& a, const Value& b);
Value int_mul(Heap& h, const Value& a, const Value& b);
Value int_floordiv(Heap& h, const Value& a, const Value& b);
Value int_mod(Heap& h, const Value& a, const Value& b);
Value int_and(Heap& h, const Value& a, const Value& b);
Value int_or(Heap& h, const Value& a, const Value& b);
Value int_xor(Heap& h, const Value& a, const Value& b);
Value int_shl(Heap& h, const Value& a, const Value& b);
Value int_shr(Heap& h, const Value& a, const Value& b);
Value int_neg(Heap& h, const Value& a);
Value int_invert(Heap& h, const Value& a);
int int_sign(const Value& a);
int int_cmp(const Value& a, const Value& b);
int int_cmp_float(const Value& a, double d);  // exact; NaN is greater than every int
double int_to_double(const Value& a);          // nearest; infinity beyond the float range
double int_to_double_checked(const Value& a);  // fails when beyond the float range
Value int_from_double(Heap& h, double d);      // truncates; fails for NaN and infinities
std::string int_to_string(const Value& a, int base = 10, bool upper = false);
std::uint64_t int_hash(const Value& a);
std::uint64_t mix64(std::uint64_t x) noexcept;
std::uint64_t hash_bytes(std::string_view s) noexcept;
std::uint64_t float_hash(double d);
// Reads an int argument as int64 (fails when it does not fit).
bool int_fits_i64(const Value& a);
// An unsigned 64-bit count as an int.
Value int_from_u64(Heap& h, std::uint64_t n);
// An int as a 128-bit integer, exact within ±2^100 and saturated beyond (enough for positions
// in sequences, which never reach 2^65).
__int128 int_to_i128_saturated(const Value& a);
std::string i128_text(__int128 v);

// ---------------------------------------------------------------------------------------------
// Values (value.cpp)

std::string_view type_name(const Value& v) noexcept;
bool truth(const Value& v) noexcept;
bool values_equal(const Value& a, const Value& b, int depth = 0);
// Three-way comparison for ordered types; fails for values without an order.
int compare_values(const Value& a, const Value& b, std::string_view op = "<", int depth = 0);
std::uint64_t hash_value(const Value& v, int depth = 0);
void repr_to(std::string& out, const Value& v);
std::string repr_of(const Value& v);
std::string str_of(const Value& v);
void quote_string(std::string& out, std::string_view s);
std::string format_float(double d);  // shortest round-trip, %g style
Value make_string(Heap& h, std::string s);
Value make_list(Heap& h, std::vector<Value> items);
Value make_tuple(Heap& h, std::vector<Value> items);
Value make_dict(Heap& h);

inline StringObj* as_str(const Value& v) { return static_cast<StringObj*>(v.obj()); }
inline ListObj* as_list(const Value& v) { return static_cast<ListObj*>(v.obj()); }
inline TupleObj* as_tuple(const Value& v) { return static_cast<TupleObj*>(v.obj()); }
inline DictObj* as_dict(const Value& v) { return static_cast<DictObj*>(v.obj()); }
inline RangeObj* as_range(const Value& v) { return static_cast<RangeObj*>(v.obj()); }
inline BigIntObj* as_bigint(const Value& v) { return static_cast<BigIntObj*>(v.obj()); }

// Mutation checks, with the texts users see.
void check_list_mutable(const ListObj* l, std::string_view what);
void check_dict_mutable(const DictObj* d, std::string_view what);

// Refuses a materialisation of `count` units of `unit` bytes that would be too large.
void check_size(std::uint64_t count, std::uint64_t unit, std::string_view what);

// Elements of an iterable (list, tuple, dict keys, range, string.elems); fails with
// "{fn}: for parameter {param}: got T, want iterable" style texts given in `context`.
bool is_iterable(const Value& v);
std::vector<Value> iterate_to_vector(Heap& h, const Value& v);

// Marks a list or dict as being iterated for the lifetime of the guard.
class IterGuard {
 public:
  IterGuard() = default;
  explicit IterGuard(const Value& v);
  IterGuard(const IterGuard&) = delete;
  IterGuard& operator=(const IterGuard&) = delete;
  ~IterGuard();

 private:
  Object* o_ = nullptr;
};

// Steps through an iterable value.
class Iteration {
 public:
  Iteration(Heap& h, const Value& seq);  // fails for non-iterables ("T value is not iterable")
  bool next(Value& out);

 private:
  Heap& heap_;
  Value seq_;
  IterGuard guard_;
  std::size_t i_ = 0;
};

std::string suggest(std::string_view name, const std::vector<std::string_view>& candidates);

// ---------------------------------------------------------------------------------------------
// Operators (ops.cpp)

const char* binop_text(BinOp op);
Value binary_op(Heap& h, BinOp op, const Value& a, const Value& b);
Value unary_op(Heap& h, UnOp op, const Value& a);
Value index_value(Heap& h, const Value& obj, const Value& key);
void set_index(const Value& obj, const Value& key, const Value& v);
Value slice_value(Heap& h, const Value& obj, const Value& lo, const Value& hi, const Value& step);
bool value_contains(const Value& container, const Value& x);
Value get_attr(Heap& h, const Value& obj, std::string_view name);  // fails when absent
bool has_attr(const Value& obj, std::string_view name);
std::vector<std::string_view> attr_names(const Value& obj);
// An int argument as int64 (fails when not an int, or out of range, naming `what`).
std::int64_t to_index(const Value& v, std::string_view what);
// Clamps an optional start/end of a substring operation (None means the bound).
void slice_bounds(const Value& lo, const Value& hi, std::int64_t n, std::int64_t& start, std::int64_t& end,
                  std::string_view fn);
Value repeat(Heap& h, const Value& seq, const Value& count);
double to_float_operand(const Value& v);

// ---------------------------------------------------------------------------------------------
// Formatting (format.cpp)

Value string_interpolate(Heap& h, std::string_view format, const Value& args);
std::string string_format(std::string_view format, const std::vector<Value>& args,
                          const std::vector<std::pair<std::string_view, Value>>& kwargs);

// ---------------------------------------------------------------------------------------------
// Resolution (resolver.cpp)

// Binds every name of the program against the global environment and the names of the module
// variables the host provides; throws SyntaxError for undefined names and bad annotations.
void resolve_program(ProgramData& program, const GlobalsData& globals,
                     std::span<const std::string_view> module_names);

// Unicode helpers (text.cpp)
std::string utf8_lower(std::string_view s);
std::string utf8_upper(std::string_view s);
std::uint32_t utf8_decode(std::string_view s, std::size_t& i);  // 0xFFFD for bad bytes
using encoding::append_utf8;
bool is_unicode_space(std::uint32_t cp);
// Substring search, linear in the length of the text: the first occurrence of `sub` at or after
// byte `from`, and the last occurrence; npos when there is none.
std::size_t find_text(std::string_view text, std::string_view sub, std::size_t from = 0);
std::size_t rfind_text(std::string_view text, std::string_view sub);

}  // namespace velmora::starlark::detail

namespace velmora::starlark {

// Runs one evaluation: owns the value stack, the call depth, the functions being called and the
// step count of the interrupt hook. It only reads the program.
class Evaluator {
 public:
  Evaluator(detail::ModuleData& module, const EvalOptions& options);
  ~Evaluator();

  Value run(const detail::ProgramData& program);
  Value call(const Value& fn, detail::CallArgs& args);
  Heap& heap() { return module_.heap; }
  void print(std::string_view text);

 private:
  struct Frame;
  enum class Flow { Normal, Break, Continue, Return };

  Value eval(const detail::Expr* e, Frame& fr);
  Flow exec(const std::vector<detail::Stmt*>& body, Frame& fr);
  Flow exec_stmt(const detail::Stmt* s, Frame& fr);
  void assign(const detail::Expr* target, const Value& v, Frame& fr);
  void store_ident(const detail::Ident* id, const Value& v, Frame& fr);
  Value load_ident(const detail::Ident* id, Frame& fr);
  Value eval_call(const detail::CallExpr* c, Frame& fr);
  void eval_args(const detail::CallExpr* c, Frame& fr, detail::CallArgs& args);
  Value eval_comprehension(const detail::Comprehension* c, Frame& fr);
  void comp_clause(const detail::Comprehension* c, std::size_t k, Frame& fr, const Value& result);
  Value make_function(const detail::FuncDef* def, Frame& fr);
  Value call_function(detail::FunctionObj* fn, detail::CallArgs& args);
  void check_stack();
  Value& global(int slot) { return module_.values[static_cast<std::size_t>(global_slots_[static_cast<std::size_t>(slot)])]; }
  // Counts one step (a loop iteration or a call); every kInterruptInterval steps asks the hook.
  void step() {
    if (--countdown_ == 0) poll_interrupt();
  }
  void poll_interrupt();

  detail::ModuleData& module_;
  const EvalOptions& options_;
  const detail::ProgramData* program_ = nullptr;
  std::vector<Value> constants_;
  std::vector<int> global_slots_;         // module slot of each program slot
  std::vector<std::uint8_t> active_;      // per function of the program: a call is in progress
  std::uint32_t countdown_ = kInterruptInterval;
  int depth_ = 0;
  char* stack_limit_ = nullptr;
};

}  // namespace velmora::starlark
