// Methods of strings, lists and dicts.
#include <algorithm>
#include <limits>

#include <unicode/uchar.h>

#include "internal.hpp"

namespace velmora::starlark::detail {

void dict_update(Heap& h, DictObj* d, const Value& pairs, std::vector<std::pair<std::string_view, Value>>& kwargs);

namespace {

// Builds the shared type-mismatch message in the form "fn: for parameter param: got <type name of
// got>, want wanted", for example "replace: for parameter count: got <type>, want int".
std::string want(std::string_view fn, std::string_view param, const Value& got, std::string_view wanted) {
  return std::string(fn) + ": for parameter " + std::string(param) + ": got " + std::string(type_name(got)) +
         ", want " + std::string(wanted);
}

// Returns a reference into the string object itself, so no bytes are copied. It fails with the
// want message when v is not a string.
const std::string& str_arg(const Value& v, std::string_view fn, std::string_view param) {
  if (!v.is_string()) fail(want(fn, param, v, "string"));
  return as_str(v)->s;
}

// Does no type check. methods_of only hands the string table to string receivers, so self is
// already a string when any s_ method runs.
const std::string& self_str(const Value& self) { return as_str(self)->s; }

// ----- string methods -----

Value s_capitalize(Evaluator& ev, const Value& self, Bound&) {
  // Passes the first code point through u_totitle and every later one through u_tolower, so "hELLO
  // wORLD" becomes "Hello world".
  const std::string& s = self_str(self);
  std::string out;
  std::size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    std::size_t start = i;
    std::uint32_t cp = utf8_decode(s, i);
    // A one-byte 0xFFFD result is taken as an undecodable byte. It is copied through unchanged
    // rather than replaced, and it still uses up the "first" position, so a letter after it is
    // lowered.
    if (cp == 0xFFFD && i - start == 1) {
      out.push_back(s[start]);
      first = false;
      continue;
    }
    append_utf8(out, static_cast<std::uint32_t>(first ? u_totitle(static_cast<UChar32>(cp)) : u_tolower(static_cast<UChar32>(cp))));
    first = false;
  }
  return make_string(ev.heap(), std::move(out));
}

// Counts non-overlapping matches of sub inside the byte range [start, end) that slice_bounds
// resolves from the optional arguments against the byte length.
Value s_count(Evaluator&, const Value& self, Bound& a) {
  const std::string& s = self_str(self);
  const std::string& sub = str_arg(a[0], "count", "sub");
  std::int64_t start, end;
  slice_bounds(a[1], a[2], static_cast<std::int64_t>(s.size()), start, end, "count");
  // A range whose start lies past its end is empty and holds no matches.
  if (start > end) return Value::integer(0);
  std::string_view region(s.data() + start, static_cast<std::size_t>(end - start));
  // An empty sub matches at every byte boundary, so a region "abc" gives 4.
  if (sub.empty()) return Value::integer(static_cast<std::int64_t>(region.size()) + 1);
  std::int64_t n = 0;
  std::size_t p = 0;
  while ((p = find_text(region, sub, p)) != std::string_view::npos) {
    ++n;
    // The search resumes after the whole match, so matches never overlap: "aaaa".count("aa") is 2,
    // not 3.
    p += sub.size();
  }
  return Value::integer(n);
}

Value s_elems(Evaluator& ev, const Value& self, Bound&) {
  // The result only keeps a reference to self; StringElemsObj produces the elements from it.
  auto* e = ev.heap().make<StringElemsObj>();
  e->str = self;
  return Value::object(e);
}

// Shared by startswith and endswith. fn and param are used only to word the error messages.
Value starts_ends(const Value& self, Bound& a, bool starts) {
  const char* fn = starts ? "startswith" : "endswith";
  const char* param = starts ? "prefix" : "suffix";
  const std::string& s = self_str(self);
  std::int64_t start, end;
  slice_bounds(a[1], a[2], static_cast<std::int64_t>(s.size()), start, end, fn);
  // When start exceeds end the region is empty, so only an empty prefix or suffix can match.
  std::string_view region = start <= end ? std::string_view(s).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))
                                         : std::string_view();
  auto test = [&](std::string_view x) {
    // This length guard keeps the substr calls in range; a candidate longer than the region can
    // never match.
    if (x.size() > region.size()) return false;
    return starts ? region.substr(0, x.size()) == x : region.substr(region.size() - x.size()) == x;
  };
  const Value& x = a[0];
  if (x.is_string()) return Value::boolean(test(as_str(x)->s));
  if (x.is_tuple()) {
    auto items = x.items();
    // Every tuple element is type-checked before any is tested, so a non-string element fails the
    // call even if an earlier element would have matched.
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!items[i].is_string())
        fail(std::string(fn) + ": for parameter " + param + ": got " + std::string(type_name(items[i])) +
             ", for element " + std::to_string(i) + ", want string");
    for (const Value& it : items)
      if (test(as_str(it)->s)) return Value::boolean(true);
    return Value::boolean(false);
  }
  fail(std::string(fn) + ": for parameter " + param + ": got " + std::string(type_name(x)) +
       ", want string or tuple of strings");
}

Value s_startswith(Evaluator&, const Value& self, Bound& a) { return starts_ends(self, a, true); }
Value s_endswith(Evaluator&, const Value& self, Bound& a) { return starts_ends(self, a, false); }

// Returns an absolute byte offset, or -1 when there is no match. Searching happens inside the
// region, so start is added back: "abcabc".find("c", 3) finds offset 2 in "abc" and returns 5.
std::int64_t find_impl(const Value& self, Bound& a, bool last, const char* fn) {
  const std::string& s = self_str(self);
  const std::string& sub = str_arg(a[0], fn, "sub");
  std::int64_t start, end;
  slice_bounds(a[1], a[2], static_cast<std::int64_t>(s.size()), start, end, fn);
  if (start > end) return -1;
  std::string_view region(s.data() + start, static_cast<std::size_t>(end - start));
  std::size_t p = last ? rfind_text(region, sub) : find_text(region, sub);
  if (p == std::string_view::npos) return -1;
  return start + static_cast<std::int64_t>(p);
}

Value s_find(Evaluator&, const Value& self, Bound& a) { return Value::integer(find_impl(self, a, false, "find")); }
Value s_rfind(Evaluator&, const Value& self, Bound& a) { return Value::integer(find_impl(self, a, true, "rfind")); }
// Behaves like find, except that a miss fails instead of returning -1.
Value s_index(Evaluator&, const Value& self, Bound& a) {
  std::int64_t i = find_impl(self, a, false, "index");
  if (i < 0) fail("index: substring not found");
  return Value::integer(i);
}
Value s_rindex(Evaluator&, const Value& self, Bound& a) {
  std::int64_t i = find_impl(self, a, true, "rindex");
  if (i < 0) fail("rindex: substring not found");
  return Value::integer(i);
}

// The positional and keyword arguments pass straight through, which the table entry allows by
// accepting both varargs and kwargs.
Value s_format(Evaluator& ev, const Value& self, Bound& a) {
  return make_string(ev.heap(), string_format(self_str(self), a.varargs, a.kwargs));
}

// Returns true only if every decoded code point satisfies p. An empty string gives false, so
// "".isdigit() is false.
template <class Pred>
bool all_code_points(const std::string& s, Pred p) {
  if (s.empty()) return false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!p(utf8_decode(s, i))) return false;
  }
  return true;
}

// A code point counts as cased when it is upper, lower or title case.
bool is_cased(UChar32 c) { return u_isupper(c) || u_islower(c) || u_istitle(c); }

Value s_isalnum(Evaluator&, const Value& self, Bound&) {
  return Value::boolean(all_code_points(self_str(self), [](std::uint32_t c) {
    return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
  }));
}
Value s_isalpha(Evaluator&, const Value& self, Bound&) {
  return Value::boolean(all_code_points(self_str(self), [](std::uint32_t c) { return static_cast<bool>(u_isalpha(static_cast<UChar32>(c))); }));
}
Value s_isdigit(Evaluator&, const Value& self, Bound&) {
  return Value::boolean(all_code_points(self_str(self), [](std::uint32_t c) { return static_cast<bool>(u_isdigit(static_cast<UChar32>(c))); }));
}
Value s_isspace(Evaluator&, const Value& self, Bound&) {
  return Value::boolean(all_code_points(self_str(self), [](std::uint32_t c) { return is_unicode_space(c); }));
}

// Skips uncased code points. The result is false when no cased code point was seen, so
// "123".islower() is false while "abc1".islower() is true. A title-case letter makes both islower
// and isupper false.
Value case_test(const Value& self, bool lower) {
  const std::string& s = self_str(self);
  bool cased = false;
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<UChar32>(utf8_decode(s, i));
    if (!is_cased(c)) continue;
    cased = true;
    if (u_istitle(c)) return Value::boolean(false);
    if (lower ? u_isupper(c) : u_islower(c)) return Value::boolean(false);
  }
  return Value::boolean(cased);
}

Value s_islower(Evaluator&, const Value& self, Bound&) { return case_test(self, true); }
Value s_isupper(Evaluator&, const Value& self, Bound&) { return case_test(self, false); }

// Words start at a cased letter that follows an uncased character: each must be upper or title
// case, and every cased letter inside a word lower case.
Value s_istitle(Evaluator&, const Value& self, Bound&) {
  const std::string& s = self_str(self);
  bool any = false, prev_cased = false;
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<UChar32>(utf8_decode(s, i));
    if (u_isupper(c) || u_istitle(c)) {
      // An upper or title letter directly after a cased letter means a word has a capital inside
      // it, as in "HEllo".
      if (prev_cased) return Value::boolean(false);
    } else if (u_islower(c)) {
      // A lower letter that starts a word fails the test, as in "hello World".
      if (!prev_cased) return Value::boolean(false);
    } else {
      // Any uncased character ends the current word. The next cased letter then has to be upper or
      // title case.
      prev_cased = false;
      continue;
    }
    prev_cased = true;
    any = true;
  }
  return Value::boolean(any);
}

Value s_join(Evaluator& ev, const Value& self, Bound& a) {
  // Checks that the argument is iterable before it is turned into a vector.
  if (!is_iterable(a[0])) fail("join: got " + std::string(type_name(a[0])) + ", want iterable");
  std::vector<Value> items = iterate_to_vector(ev.heap(), a[0]);
  const std::string& sep = self_str(self);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_string())
      fail("join: in list, want string, got " + std::string(type_name(items[i])));
    // Sums the final length first, counting the separator only between items, so an oversized
    // result is refused before anything is copied. For example, "-".join(["ab", "c"]) gives 2 + 1
    // + 1 = 4.
    total += as_str(items[i])->s.size() + (i ? sep.size() : 0);
  }
  // Element size 1, because total is already a byte count.
  check_size(total, 1, "join");
  std::string out;
  out.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += as_str(items[i])->s;
  }
  return make_string(ev.heap(), std::move(out));
}

Value s_lower(Evaluator& ev, const Value& self, Bound&) { return make_string(ev.heap(), utf8_lower(self_str(self))); }
Value s_upper(Evaluator& ev, const Value& self, Bound&) { return make_string(ev.heap(), utf8_upper(self_str(self))); }

// When cutset is absent or None, Unicode white space is stripped. Otherwise the characters
// stripped are exactly the code points of cutset.
Value strip_impl(Evaluator& ev, const Value& self, Bound& a, bool left, bool right, const char* fn) {
  const std::string& s = self_str(self);
  std::vector<std::uint32_t> cut;
  bool spaces = true;
  if (a.has(0) && !a[0].is_none()) {
    const std::string& cs = str_arg(a[0], fn, "cutset");
    spaces = false;
    std::size_t i = 0;
    while (i < cs.size()) cut.push_back(utf8_decode(cs, i));
    // Sorted, so that a long cut set costs a logarithm per character, not its length.
    std::sort(cut.begin(), cut.end());
  }
  auto strip_cp = [&](std::uint32_t c) {
    return spaces ? is_unicode_space(c) : std::binary_search(cut.begin(), cut.end(), c);
  };
  // b and e bound the kept bytes. The right-hand loop never moves e below b, so a string that is
  // all strippable ends empty.
  std::size_t b = 0, e = s.size();
  if (left) {
    while (b < e) {
      std::size_t i = b;
      std::uint32_t c = utf8_decode(s, i);
      if (!strip_cp(c)) break;
      b = i;
    }
  }
  if (right) {
    while (e > b) {
      std::size_t k = e - 1;
      while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
      std::size_t i = k;
      std::uint32_t c = utf8_decode(s, i);
      // If decoding from k does not end exactly at e, the last character is malformed, and
      // stripping stops there instead of cutting into it.
      if (i != e || !strip_cp(c)) break;
      e = k;
    }
  }
  return make_string(ev.heap(), s.substr(b, e - b));
}

Value s_strip(Evaluator& ev, const Value& self, Bound& a) { return strip_impl(ev, self, a, true, true, "strip"); }
Value s_lstrip(Evaluator& ev, const Value& self, Bound& a) { return strip_impl(ev, self, a, true, false, "lstrip"); }
Value s_rstrip(Evaluator& ev, const Value& self, Bound& a) { return strip_impl(ev, self, a, false, true, "rstrip"); }

// Returns a 3-tuple. When sep is missing, partition gives (s, "", "") and rpartition gives ("",
// "", s).
Value partition_impl(Evaluator& ev, const Value& self, Bound& a, bool last) {
  const char* fn = last ? "rpartition" : "partition";
  const std::string& s = self_str(self);
  const std::string& sep = str_arg(a[0], fn, "sep");
  if (sep.empty()) fail(std::string(fn) + ": empty separator");
  std::size_t p = last ? rfind_text(s, sep) : find_text(s, sep);
  Heap& h = ev.heap();
  if (p == std::string::npos) {
    if (last) return make_tuple(h, {make_string(h, ""), make_string(h, ""), self});
    return make_tuple(h, {self, make_string(h, ""), make_string(h, "")});
  }
  // The middle element reuses the separator argument value rather than building a new string.
  return make_tuple(h, {make_string(h, s.substr(0, p)), a[0], make_string(h, s.substr(p + sep.size()))});
}

Value s_partition(Evaluator& ev, const Value& self, Bound& a) { return partition_impl(ev, self, a, false); }
Value s_rpartition(Evaluator& ev, const Value& self, Bound& a) { return partition_impl(ev, self, a, true); }

Value s_removeprefix(Evaluator& ev, const Value& self, Bound& a) {
  const std::string& s = self_str(self);
  const std::string& p = str_arg(a[0], "removeprefix", "prefix");
  // compare clips its range to the length of s. The size test then rules out a prefix longer than
  // s that merely starts with all of s. On no match, self itself is returned.
  if (s.compare(0, p.size(), p) == 0 && s.size() >= p.size()) return make_string(ev.heap(), s.substr(p.size()));
  return self;
}

Value s_removesuffix(Evaluator& ev, const Value& self, Bound& a) {
  const std::string& s = self_str(self);
  const std::string& p = str_arg(a[0], "removesuffix", "suffix");
  // The size test comes first, so s.size() - p.size() cannot wrap around.
  if (s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0)
    return make_string(ev.heap(), s.substr(0, s.size() - p.size()));
  return self;
}

// count defaults to -1, which means no limit; limit below turns it into a cap.
Value s_replace(Evaluator& ev, const Value& self, Bound& a) {
  const std::string& s = self_str(self);
  const std::string& old = str_arg(a[0], "replace", "old");
  const std::string& neu = str_arg(a[1], "replace", "new");
  std::int64_t count = -1;
  if (a.has(2)) {
    if (!a[2].is_int()) fail(want("replace", "count", a[2], "int"));
    count = to_index(a[2], "replace");
  }
  // The size of the result is known before anything is built, so an oversized one is refused at
  // once.
  auto limit = [count](std::uint64_t n) { return count < 0 ? n : std::min(n, static_cast<std::uint64_t>(count)); };
  std::string out;
  if (old.empty()) {
    // `new` goes before every character and at the end, as many times as allowed.
    std::uint64_t slots = 1;
    // slots is the number of code points plus one, one before each character and one at the end:
    // "ab" has 3.
    for (std::size_t i = 0; i < s.size(); ++slots) utf8_decode(s, i);
    std::uint64_t inserts = limit(slots);
    check_size(s.size() + inserts * neu.size(), 1, "replace");
    out.reserve(s.size() + inserts * neu.size());
    std::size_t i = 0;
    // Inserts new before each character and once after the last, while inserts remain.
    // "ab".replace("", "-") gives "-a-b-", and with count 2 it gives "-a-b".
    for (std::uint64_t done = 0;; ++done) {
      if (done < inserts) out += neu;
      if (i >= s.size()) break;
      std::size_t start = i;
      utf8_decode(s, i);
      out.append(s, start, i - start);
    }
    return make_string(ev.heap(), std::move(out));
  }
  // The maximum stands for "unlimited" in the non-empty-old case.
  std::uint64_t replacements = limit(std::numeric_limits<std::uint64_t>::max());
  // Only a longer replacement can make the result grow, so the matches are counted first to bound
  // the final size. An equal or shorter new can never exceed the input length. For example, "aaa"
  // with "a" replaced by "bb" finds 3 matches, giving 3 + 3 × 1 = 6 bytes.
  if (neu.size() > old.size()) {
    std::uint64_t found = 0;
    for (std::size_t p = 0; found < replacements; ++found) {
      std::size_t q = find_text(s, old, p);
      if (q == std::string::npos) break;
      p = q + old.size();
    }
    replacements = found;
    check_size(s.size() + found * (neu.size() - old.size()), 1, "replace");
  }
  std::size_t p = 0;
  for (std::uint64_t done = 0; done < replacements; ++done) {
    std::size_t q = find_text(s, old, p);
    if (q == std::string::npos) break;
    out.append(s, p, q - p);
    out += neu;
    p = q + old.size();
  }
  // Copies whatever follows the last replaced match, or the whole string when nothing matched.
  out.append(s, p, std::string::npos);
  return make_string(ev.heap(), std::move(out));
}

// ASCII white space is the space and the bytes from tab to carriage return (9 to 13).
bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space character at byte i (0 when there is none there).
std::size_t space_at(const std::string& s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // ASCII bytes are checked directly without decoding.
  if (c < 0x80) return ascii_space(c) ? 1 : 0;
  std::size_t k = i;
  // utf8_decode advances k past the character, so k - i is its byte length.
  return is_unicode_space(utf8_decode(s, k)) ? k - i : 0;
}

// Collects the fields between runs of white space. The maxsplit handling then decides which fields
// stay separate and which are merged into one remainder piece.
std::vector<Value> whitespace_split(Heap& h, const std::string& s, std::int64_t maxsplit, bool from_right) {
  // Fields separated by runs of white space; leading and trailing white space dropped.
  std::vector<std::pair<std::size_t, std::size_t>> all;  // [begin, end) of each field
  std::vector<Value> out;
  // Without a limit the fields go straight into the result.
  const bool direct = maxsplit < 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = space_at(s, i)) {
      i += n;
      continue;
    }
    std::size_t b = i;
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (ascii_space(c)) break;
        ++i;
        continue;
      }
      std::size_t k = i;
      if (is_unicode_space(utf8_decode(s, k))) break;
      i = k;
    }
    if (direct) out.push_back(make_string(h, s.substr(b, i - b)));
    else all.emplace_back(b, i);
  }
  // A string that is empty or all white space yields an empty list.
  if (direct || all.empty()) return out;
  // When maxsplit is at least the number of fields, nothing is left to merge, and every field is
  // returned.
  if (static_cast<std::size_t>(maxsplit) >= all.size()) {
    for (auto& [b, e] : all) out.push_back(make_string(h, s.substr(b, e - b)));
    return out;
  }
  std::size_t m = static_cast<std::size_t>(maxsplit);
  if (!from_right) {
    for (std::size_t f = 0; f < m; ++f) out.push_back(make_string(h, s.substr(all[f].first, all[f].second - all[f].first)));
    // the remainder runs from the next field to the end, trailing space kept
    out.push_back(make_string(h, s.substr(all[m].first)));
  } else {
    // Keeps the last m fields separate. The first piece runs from byte 0, leading white space
    // included, to the end of the field just before them. "  a b c".rsplit(None, 1) gives ["  a
    // b", "c"].
    std::size_t first_kept = all.size() - m;
    out.push_back(make_string(h, s.substr(0, all[first_kept - 1].second)));
    for (std::size_t f = first_kept; f < all.size(); ++f)
      out.push_back(make_string(h, s.substr(all[f].first, all[f].second - all[f].first)));
  }
  return out;
}

Value split_impl(Evaluator& ev, const Value& self, Bound& a, bool from_right) {
  const char* fn = from_right ? "rsplit" : "split";
  const std::string& s = self_str(self);
  std::int64_t maxsplit = -1;
  // An absent or None maxsplit leaves -1, which means no limit.
  if (a.has(1) && !a[1].is_none()) {
    if (!a[1].is_int()) fail(want(fn, "maxsplit", a[1], "int"));
    maxsplit = to_index(a[1], fn);
  }
  Heap& h = ev.heap();
  if (!a.has(0) || a[0].is_none()) {
    // With maxsplit 0 and no separator, only the white space on the side being split from is
    // removed. "  a b ".split(None, 0) gives ["a b "], and an all-blank string gives [].
    if (maxsplit == 0) {
      // no split: only the white space at the start (or end) goes
      Bound b;
      // A single unbound slot makes strip_impl see no cutset, so it strips white space.
      b.slots.assign(1, Value::unbound());
      Value rest = strip_impl(ev, self, b, !from_right, from_right, fn);
      if (as_str(rest)->s.empty()) return make_list(h, {});
      return make_list(h, {rest});
    }
    return make_list(h, whitespace_split(h, s, maxsplit, from_right));
  }
  const std::string& sep = str_arg(a[0], fn, "sep");
  // An empty separator is refused because it would match everywhere.
  if (sep.empty()) fail(std::string(fn) + ": empty separator");
  std::vector<Value> out;
  if (!from_right) {
    std::size_t p = 0;
    std::int64_t n = 0;
    while (maxsplit < 0 || n < maxsplit) {
      std::size_t q = find_text(s, sep, p);
      if (q == std::string::npos) break;
      out.push_back(make_string(h, s.substr(p, q - p)));
      p = q + sep.size();
      ++n;
    }
    // The text after the last split, possibly empty: "a,".split(",") gives ["a", ""].
    out.push_back(make_string(h, s.substr(p)));
  } else {
    std::size_t end = s.size();
    std::int64_t n = 0;
    std::vector<Value> rev;
    while (maxsplit < 0 || n < maxsplit) {
      // Searches only the part before end, so each match lies to the left of the previous one.
      std::size_t q = rfind_text(std::string_view(s).substr(0, end), sep);
      if (q == std::string::npos) break;
      rev.push_back(make_string(h, s.substr(q + sep.size(), end - q - sep.size())));
      end = q;
      ++n;
    }
    rev.push_back(make_string(h, s.substr(0, end)));
    // Pieces are collected right to left and then reversed: "a,b,c".rsplit(",", 1) collects ["c",
    // "a,b"] and returns ["a,b", "c"].
    out.assign(rev.rbegin(), rev.rend());
  }
  return make_list(h, std::move(out));
}

Value s_split(Evaluator& ev, const Value& self, Bound& a) { return split_impl(ev, self, a, false); }
Value s_rsplit(Evaluator& ev, const Value& self, Bound& a) { return split_impl(ev, self, a, true); }

Value s_splitlines(Evaluator& ev, const Value& self, Bound& a) {
  bool keep = false;
  if (a.has(0)) {
    // keepends must be a real bool; other truthy values are refused.
    if (!a[0].is_bool()) fail(want("splitlines", "keepends", a[0], "bool"));
    keep = a[0].as_bool();
  }
  const std::string& s = self_str(self);
  std::vector<Value> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '\n' && s[j] != '\r') ++j;
    std::size_t eol = j;
    if (j < s.size()) {
      // "\r\n" counts as one line break, while a lone "\r" or "\n" is a break of its own.
      if (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') j += 2;
      else j += 1;
    }
    // A trailing break adds no empty last line: "a\n" gives ["a"], and an empty string gives [].
    out.push_back(make_string(ev.heap(), s.substr(i, (keep ? j : eol) - i)));
    i = j;
  }
  return make_list(ev.heap(), std::move(out));
}

// A cased letter after an uncased character becomes title case, and one after a cased letter
// becomes lower case: "hello wORLD" becomes "Hello World".
Value s_title(Evaluator& ev, const Value& self, Bound&) {
  const std::string& s = self_str(self);
  std::string out;
  bool prev_cased = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    auto c = static_cast<UChar32>(utf8_decode(s, i));
    // A malformed byte is copied unchanged and ends the current word, as an uncased character
    // would.
    if (c == 0xFFFD && i - start == 1) {
      out.push_back(s[start]);
      prev_cased = false;
      continue;
    }
    if (is_cased(c)) {
      append_utf8(out, static_cast<std::uint32_t>(prev_cased ? u_tolower(c) : u_totitle(c)));
      prev_cased = true;
    } else {
      append_utf8(out, static_cast<std::uint32_t>(c));
      prev_cased = false;
    }
  }
  return make_string(ev.heap(), std::move(out));
}

// ----- list methods -----

Value l_append(Evaluator&, const Value& self, Bound& a) {
  ListObj* l = as_list(self);
  // The mutability check comes before the size check and the change, so a refused append leaves
  // the list untouched.
  check_list_mutable(l, "append to");
  check_size(l->items.size() + 1, sizeof(Value), "append");
  l->items.push_back(a[0]);
  return Value();
}

Value l_clear(Evaluator&, const Value& self, Bound&) {
  ListObj* l = as_list(self);
  check_list_mutable(l, "clear");
  // Swapping into a local empties the list before the old elements are destroyed when old goes out
  // of scope.
  std::vector<Value> old;
  old.swap(l->items);
  return Value();
}

Value l_extend(Evaluator& ev, const Value& self, Bound& a) {
  ListObj* l = as_list(self);
  check_list_mutable(l, "extend");
  if (!is_iterable(a[0])) fail(want("extend", "iterable", a[0], "iterable"));
  // The argument is copied into a vector first, so l.extend(l) reads only the original elements
  // and doubles the list once.
  std::vector<Value> add = iterate_to_vector(ev.heap(), a[0]);
  check_size(l->items.size() + add.size(), sizeof(Value), "extend");
  l->items.insert(l->items.end(), add.begin(), add.end());
  return Value();
}

Value l_index(Evaluator&, const Value& self, Bound& a) {
  ListObj* l = as_list(self);
  std::int64_t start, end;
  // The search covers only the resolved [start, end) slice, compared with values_equal, and fails
  // when no element matches.
  slice_bounds(a[1], a[2], static_cast<std::int64_t>(l->items.size()), start, end, "index");
  for (std::int64_t i = start; i < end; ++i)
    if (values_equal(l->items[static_cast<std::size_t>(i)], a[0])) return Value::integer(i);
  fail("index: value not in list");
}

Value l_insert(Evaluator&, const Value& self, Bound& a) {
  ListObj* l = as_list(self);
  check_list_mutable(l, "insert into");
  if (!a[0].is_int()) fail(want("insert", "index", a[0], "int"));
  auto n = static_cast<std::int64_t>(l->items.size());
  std::int64_t i = to_index(a[0], "insert");
  // A negative index counts from the end. INT64_MIN is mapped to 0 directly because adding n to it
  // could overflow.
  if (i < 0) i = i == INT64_MIN ? 0 : i + n;
  // Out-of-range positions insert at an end: on [a, b], insert(-1, x) gives [a, x, b], and
  // insert(9, x) appends.
  i = std::clamp<std::int64_t>(i, 0, n);
  check_size(l->items.size() + 1, sizeof(Value), "insert");
  l->items.insert(l->items.begin() + i, a[1]);
  return Value();
}

Value l_pop(Evaluator&, const Value& self, Bound& a) {
  ListObj* l = as_list(self);
  check_list_mutable(l, "pop from");
  auto n = static_cast<std::int64_t>(l->items.size());
  std::int64_t i = n - 1;
  if (a.has(0)) {
    if (!a[0].is_int()) fail(want("pop", "index", a[0], "int"));
    i = to_index(a[0], "pop");
    // INT64_MIN is mapped to -1 so that it falls into the out-of-range branch rather than
    // overflowing.
    std::int64_t j = i < 0 ? (i == INT64_MIN ? -1 : i + n) : i;
    if (j < 0 || j >= n) {
      if (n == 0) fail("pop: index " + std::to_string(i) + " out of range: empty list");
      // Reports the valid range; for three elements it reads [-3:2].
      fail("pop: index " + int_to_string(a[0]) + " out of range [" + std::to_string(-n) + ":" + std::to_string(n - 1) + "]");
    }
    i = j;
  } else if (n == 0) {
    fail("pop: empty list");
  }
  // The element is copied before erase, which shifts the later elements down.
  Value v = l->items[static_cast<std::size_t>(i)];
  l->items.erase(l->items.begin() + i);
  return v;
}

Value l_remove(Evaluator&, const Value& self, Bound& a) {
  ListObj* l = as_list(self);
  check_list_mutable(l, "remove from");
  // Only the first equal element is removed. A miss fails instead of doing nothing.
  for (std::size_t i = 0; i < l->items.size(); ++i) {
    if (values_equal(l->items[i], a[0])) {
      l->items.erase(l->items.begin() + static_cast<std::ptrdiff_t>(i));
      return Value();
    }
  }
  fail("remove: element not found");
}

// ----- dict methods -----

Value d_clear(Evaluator&, const Value& self, Bound&) {
  DictObj* d = as_dict(self);
  check_dict_mutable(d, "clear");
  // Uses the same swap as list clear; clear_all then resets the rest of the dict.
  std::vector<DictObj::Entry> old;
  old.swap(d->entries);
  d->clear_all();
  return Value();
}

Value d_get(Evaluator&, const Value& self, Bound& a) {
  // get returns a pointer to the stored value, or null when the key is absent; the default is None
  // unless one is given.
  const Value* v = as_dict(self)->get(a[0]);
  if (v) return *v;
  return a.has(1) ? a[1] : Value();
}

Value d_items(Evaluator& ev, const Value& self, Bound&) {
  std::vector<Value> out;
  // Skips entries that are not live, so only present keys appear, in the order of the entries
  // vector.
  for (const auto& e : as_dict(self)->entries)
    if (e.live) out.push_back(make_tuple(ev.heap(), {e.key, e.value}));
  return make_list(ev.heap(), std::move(out));
}

Value d_keys(Evaluator& ev, const Value& self, Bound&) {
  std::vector<Value> out;
  for (const auto& e : as_dict(self)->entries)
    if (e.live) out.push_back(e.key);
  return make_list(ev.heap(), std::move(out));
}

Value d_values(Evaluator& ev, const Value& self, Bound&) {
  std::vector<Value> out;
  for (const auto& e : as_dict(self)->entries)
    if (e.live) out.push_back(e.value);
  return make_list(ev.heap(), std::move(out));
}

Value d_pop(Evaluator&, const Value& self, Bound& a) {
  DictObj* d = as_dict(self);
  check_dict_mutable(d, "delete from");
  Value v;
  if (d->erase(a[0], &v)) return v;
  if (a.has(1)) return a[1];
  fail("pop: missing key " + repr_of(a[0]));
}

Value d_popitem(Evaluator& ev, const Value& self, Bound&) {
  DictObj* d = as_dict(self);
  check_dict_mutable(d, "delete from");
  // Removes the first live entry in the entries vector.
  for (const auto& e : d->entries) {
    if (!e.live) continue;
    // The key and value are copied out before erase, so the returned pair does not depend on what
    // erase does to the entry.
    Value k = e.key, v = e.value;
    d->erase(k, nullptr);
    return make_tuple(ev.heap(), {k, v});
  }
  fail("popitem: empty dict");
}

Value d_setdefault(Evaluator&, const Value& self, Bound& a) {
  DictObj* d = as_dict(self);
  // An existing key is returned before the mutability check, so setdefault succeeds on a frozen
  // dict when the key is present.
  if (const Value* v = d->get(a[0])) return *v;
  check_dict_mutable(d, "insert into");
  Value dflt = a.has(1) ? a[1] : Value();
  d->put(a[0], dflt);
  return dflt;
}

Value d_update(Evaluator& ev, const Value& self, Bound& a) {
  DictObj* d = as_dict(self);
  check_dict_mutable(d, "insert into");
  // An explicit None is refused here with its own message before dict_update runs.
  if (a.has(0) && a[0].is_none()) fail("update: got NoneType, want iterable");
  dict_update(ev.heap(), d, a[0], a.kwargs);
  return Value();
}

constexpr std::uint8_t O = kOptional;

// Sorts a table by name so that find_method can binary-search it.
std::vector<MethodDesc>* sorted_methods(std::vector<MethodDesc>* v) {
  std::sort(v->begin(), v->end(), [](const MethodDesc& a, const MethodDesc& b) { return a.sig.name < b.sig.name; });
  return v;
}

const std::vector<MethodDesc>& string_methods() {
  // Built once, on the first call; the vector is never deleted. Its order in the source does not
  // matter because it is sorted.
  static const auto* m = sorted_methods(new std::vector<MethodDesc>{
      {{"capitalize", {}}, s_capitalize},
      {{"count", {{"sub"}, {"start", O}, {"end", O}}}, s_count},
      {{"elems", {}}, s_elems},
      {{"endswith", {{"suffix"}, {"start", O}, {"end", O}}}, s_endswith},
      {{"find", {{"sub"}, {"start", O}, {"end", O}}}, s_find},
      {{"format", {}, true, true}, s_format},
      {{"index", {{"sub"}, {"start", O}, {"end", O}}}, s_index},
      {{"isalnum", {}}, s_isalnum},
      {{"isalpha", {}}, s_isalpha},
      {{"isdigit", {}}, s_isdigit},
      {{"islower", {}}, s_islower},
      {{"isspace", {}}, s_isspace},
      {{"istitle", {}}, s_istitle},
      {{"isupper", {}}, s_isupper},
      {{"join", {{"iterable"}}}, s_join},
      {{"lower", {}}, s_lower},
      {{"lstrip", {{"cutset", O}}}, s_lstrip},
      {{"partition", {{"sep"}}}, s_partition},
      {{"removeprefix", {{"prefix"}}}, s_removeprefix},
      {{"removesuffix", {{"suffix"}}}, s_removesuffix},
      {{"replace", {{"old"}, {"new"}, {"count", O}}}, s_replace},
      {{"rfind", {{"sub"}, {"start", O}, {"end", O}}}, s_rfind},
      {{"rindex", {{"sub"}, {"start", O}, {"end", O}}}, s_rindex},
      {{"rpartition", {{"sep"}}}, s_rpartition},
      {{"rsplit", {{"sep", O}, {"maxsplit", O}}}, s_rsplit},
      {{"rstrip", {{"cutset", O}}}, s_rstrip},
      {{"split", {{"sep", O}, {"maxsplit", O}}}, s_split},
      {{"splitlines", {{"keepends", O}}}, s_splitlines},
      {{"startswith", {{"prefix"}, {"start", O}, {"end", O}}}, s_startswith},
      {{"strip", {{"cutset", O}}}, s_strip},
      {{"title", {}}, s_title},
      {{"upper", {}}, s_upper},
  });
  return *m;
}

const std::vector<MethodDesc>& list_methods() {
  static const auto* m = sorted_methods(new std::vector<MethodDesc>{
      {{"append", {{"x"}}}, l_append},
      {{"clear", {}}, l_clear},
      {{"extend", {{"iterable"}}}, l_extend},
      {{"index", {{"x"}, {"start", O}, {"end", O}}}, l_index},
      {{"insert", {{"index"}, {"x"}}}, l_insert},
      {{"pop", {{"index", O}}}, l_pop},
      {{"remove", {{"x"}}}, l_remove},
  });
  return *m;
}

const std::vector<MethodDesc>& dict_methods() {
  static const auto* m = sorted_methods(new std::vector<MethodDesc>{
      {{"clear", {}}, d_clear},
      {{"get", {{"key"}, {"default", O}}}, d_get},
      {{"items", {}}, d_items},
      {{"keys", {}}, d_keys},
      {{"pop", {{"key"}, {"default", O}}}, d_pop},
      {{"popitem", {}}, d_popitem},
      {{"setdefault", {{"key"}, {"default", O}}}, d_setdefault},
      {{"update", {{"pairs", O}}, false, true}, d_update},
      {{"values", {}}, d_values},
  });
  return *m;
}

}  // namespace

// Returns null for any type that has no methods.
const std::vector<MethodDesc>* methods_of(const Value& v) {
  if (v.is_string()) return &string_methods();
  if (v.is_list()) return &list_methods();
  if (v.is_dict()) return &dict_methods();
  return nullptr;
}

// Binary-searches the name-sorted table and requires an exact match: looking up "str" lands on
// "strip", which does not match, so the result is null.
const MethodDesc* find_method(const Value& v, std::string_view name) {
  const auto* ms = methods_of(v);
  if (!ms) return nullptr;
  auto it = std::lower_bound(ms->begin(), ms->end(), name,
                             [](const MethodDesc& m, std::string_view n) { return m.sig.name < n; });
  if (it == ms->end() || it->sig.name != name) return nullptr;
  return &*it;
}

}  // namespace velmora::starlark::detail
