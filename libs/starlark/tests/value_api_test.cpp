// The embedding interface: values made by the host, module variables, inspection of results,
// native functions and the rendering of errors.
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"

using namespace velmora::starlark;

namespace {

// Values are built on the module's own heap and handed to the code as module variables. The result
// dict is then read through the `Value` API.
TEST(ValueApi, HostValuesReachTheCodeAndResultsCanBeInspected) {
  Module m;
  Heap& h = m.heap();
  // `big` is outside the int64 range, so it is built from text.
  Value input = h.dict({{h.string("name"), h.string("ada")},
                        {h.string("scores"), h.list({Value::integer(3), Value::floating(0.5)})},
                        {h.string("big"), h.integer_from_text("-123456789012345678901234567890")}});
  m.set("input", input);
  m.set("output", Value());
  m.set("map", Value::integer(7));
  auto r = exec("expression",
                "{'upper': input['name'].upper(), 'n': len(input['scores']) + map, 'big': input['big'] // 10,"
                " 'out': output, 'pair': (1, 'b'), 'order': {'z': 1, 'a': 2}}",
                m, shared_starlark_globals());
  ASSERT_TRUE(r.ok()) << r.error().render();
  const Value& v = *r;
  ASSERT_TRUE(v.is_dict());
  // `dict_items` keeps insertion order, which is why positions index the keys upper, n, big, out,
  // pair and order.
  auto items = v.dict_items();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].first.as_string(), "upper");
  EXPECT_EQ(items[0].second.as_string(), "ADA");
  // 9 is the two entries of `scores` plus `map`, which is bound to 7.
  EXPECT_EQ(items[1].second.to_i64(), 9);
  // -123456789012345678901234567890 // 10 is exactly -12345678901234567890123456789. That is still
  // outside int64, so `to_i64` is empty and only the text forms carry the digits.
  EXPECT_FALSE(items[2].second.to_i64().has_value());
  EXPECT_EQ(items[2].second.int_text(), "-12345678901234567890123456789");
  EXPECT_NE(items[2].second.i64_range_error().find("-12345678901234567890123456789"), std::string::npos);
  EXPECT_TRUE(items[3].second.is_none());
  EXPECT_TRUE(items[4].second.is_tuple());
  EXPECT_FALSE(items[4].second.is_list());
  EXPECT_EQ(items[4].second.items().size(), 2u);
  auto order = items[5].second.dict_items();
  // Order follows insertion, not key sort: 'z' comes before 'a'.
  EXPECT_EQ(order[0].first.as_string(), "z");
  EXPECT_EQ(order[1].first.as_string(), "a");
}

TEST(ValueApi, NumbersAsFloats) {
  EXPECT_EQ(Value::integer(-3).to_f64(), -3.0);
  EXPECT_EQ(Value::floating(0.25).to_f64(), 0.25);
  // Bools are not numbers here: both `to_f64` and `is_int` refuse true.
  EXPECT_FALSE(Value::boolean(true).to_f64().has_value());
  EXPECT_FALSE(Value::boolean(true).is_int());
  Heap h;
  // Nearest float, ties to even; beyond the float range an infinity of the int's sign.
  EXPECT_EQ(h.integer_from_text("9007199254740993").to_f64(), 9007199254740992.0);
  EXPECT_EQ(h.integer_from_text("9007199254740995").to_f64(), 9007199254740996.0);
  // 2^64-1 has no exact double and rounds up to 2^64.
  EXPECT_EQ(h.integer_from_text("18446744073709551615").to_f64(), 18446744073709551616.0);
  // 10^400 exceeds the largest double, so it becomes an infinity of its sign.
  EXPECT_EQ(h.integer_from_text("1" + std::string(400, '0')).to_f64(), HUGE_VAL);
  EXPECT_EQ(h.integer_from_text("-1" + std::string(400, '0')).to_f64(), -HUGE_VAL);
  EXPECT_EQ(h.integer_from_text("9223372036854775807").to_i64(), INT64_MAX);
  // Malformed digit text throws `Failure` rather than returning a value.
  EXPECT_THROW(h.integer_from_text("12a"), Failure);
}

TEST(ValueApi, GarbageAndCyclesBelongToTheHeap) {
  Heap h;
  {
    Value a = h.list();
    Value b = h.list({a});
    list_append(a, b);  // a cycle
    Value s = h.string("temp");
    // The count is the two lists and the string; integers and None are not counted here.
    EXPECT_EQ(h.object_count(), 3u);
  }
  // The string went with its last handle; the cycle stays until the heap goes.
  EXPECT_EQ(h.object_count(), 2u);
}

TEST(ValueApi, ReprAndTruth) {
  Heap h;
  Value v = h.list({Value(), Value::boolean(false), h.string("q\"\n\x01"), h.tuple({Value::integer(1)}),
                    Value::floating(2.0)});
  // Strings repr in double quotes with the quote, newline and control byte escaped. A one-element
  // tuple keeps its trailing comma, and 2.0 keeps its fraction.
  EXPECT_EQ(v.repr(), "[None, False, \"q\\\"\\n\\x01\", (1,), 2.0]");
  EXPECT_EQ(h.string("plain").str(), "plain");
  EXPECT_TRUE(v.truth());
  // An empty dict is false.
  EXPECT_FALSE(h.dict().truth());
  // The byte 0xff cannot occur in UTF-8, so it is shown as a \x escape.
  EXPECT_EQ(h.string("x\xff").repr(), "\"x\\xff\"");
}

TEST(NativeFunctions, BindingCallsAndFailures) {
  GlobalsBuilder b = GlobalsBuilder::standard();
  NativeSignature sig;
  NativeParam x;
  x.name = "x";
  x.type = "int";
  NativeParam scale;
  scale.name = "scale";
  scale.required = false;
  // `scale` may be passed by keyword. `x` keeps the `NativeParam` defaults, which the
  // `scaled(x=1)` case shows refuse a keyword.
  scale.positional_only = false;
  scale.default_value = Value::integer(10);
  sig.params = {x, scale};
  b.add_function("scaled", sig, [](CallContext&, BoundArguments& a) -> Value {
    // Trace for the first call: `scaled(3)` gives 3*10 = 30, `scale=2` gives 6, and `apply` on a-b
    // with 5 and 2 gives 3.
    return Value::integer(*a.params[0].to_i64() * *a.params[1].to_i64());
  });
  NativeSignature apply_sig;
  NativeParam f;
  f.name = "f";
  apply_sig.params = {f};
  // With varargs, the extra positional arguments arrive in `a.varargs` and are passed on to `f`
  // unchanged.
  apply_sig.varargs = true;
  b.add_function("apply", apply_sig, [](CallContext& ctx, BoundArguments& a) -> Value {
    // `ctx.call` passes the callee's error through, as the `boom` and 1 // 0 cases show.
    return ctx.call(a.params[0], a.varargs);
  });
  // `fail` does not return normally, so the lambda needs no return statement.
  b.add_function("boom", NativeSignature{}, [](CallContext&, BoundArguments&) -> Value { CallContext::fail("boom!"); });
  Globals g = b.build();
  using velmora::starlark::testing::run;
  EXPECT_EQ(run("scaled(3), scaled(3, scale=2), apply(lambda a, b: a - b, 5, 2)", g), "(30, 6, 3)");
  EXPECT_EQ(run("scaled('a')", g), "error: scaled: parameter `x` must be of type `int`, got \"a\" of type `string`");
  EXPECT_EQ(run("scaled(x=1)", g), "error: scaled: unexpected keyword argument \"x\"");
  EXPECT_EQ(run("def f():\n  return boom()\napply(f)", g), "error: boom!");
  EXPECT_EQ(run("apply(lambda: 1 // 0)", g), "error: integer division by zero");
}

TEST(Errors, RenderingShowsPositionsAndCalls) {
  Module m;
  auto r = exec("expression", "def f(x):\n  return x // 0\n\ny = 1\nf(y)", m, shared_starlark_globals());
  ASSERT_FALSE(r.ok());
  const Error& e = r.error();
  EXPECT_EQ(e.kind, Error::Kind::Evaluation);
  EXPECT_EQ(e.message, "integer division by zero");
  ASSERT_TRUE(e.location.has_value());
  EXPECT_EQ(e.location->line, 2);
  EXPECT_EQ(e.location->column, 12);
  ASSERT_EQ(e.stack.size(), 2u);
  EXPECT_EQ(e.stack[0].function, "<toplevel>");
  EXPECT_EQ(e.stack[0].location.line, 5);
  EXPECT_EQ(e.stack[1].function, "f");
  EXPECT_EQ(e.render(),
            "expression:2:12: integer division by zero\n"
            "Traceback (most recent call last):\n"
            "  expression:5:2: in <toplevel>\n"
            "  expression:2:12: in f");

  auto p = Program::parse("expression", "x = (1,\n  2");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().kind, Error::Kind::Parse);
  // The unclosed bracket is reported at the end of the input, column 4, just after "  2".
  EXPECT_EQ(p.error().render(), "expression:2:4: unexpected end of file (unclosed bracket)");

  Module m2;
  auto q = exec("expression", "x = 1\nx.nope", m2, shared_starlark_globals());
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().render(), "expression:2:2: int has no .nope field or method");
}

TEST(Programs, CanBeEvaluatedInSeveralModules) {
  auto p = Program::parse("expression", "def f(v):\n  return v * 2\nf(input)");
  ASSERT_TRUE(p.ok());
  for (int i = 0; i < 3; ++i) {
    Module m;
    m.set("input", Value::integer(i));
    // The same parsed `p` is reused with a new module each time; for i=2 the result is 4.
    auto r = evaluate(*p, m, shared_starlark_globals());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->to_i64(), 2 * i);
  }
  // The first evaluation resolved `input` as a module variable; a module that leaves it unset
  // leaves it unbound.
  Module other;
  auto r = evaluate(*p, other, shared_starlark_globals());
  ASSERT_FALSE(r.ok());
  // The position 3:3 is `input` inside `f(input)`.
  EXPECT_EQ(r.error().render(), "expression:3:3: global variable input referenced before assignment");
  // A fresh program resolved against that module does not know the name at all.
  Module empty;
  auto q = exec("expression", "input", empty, shared_starlark_globals());
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().render(), "expression:1:1: undefined: input");
}

}  // namespace
