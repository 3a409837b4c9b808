#include "select/select.h"

#include <gtest/gtest.h>

#include "lib/entry.h"
#include "support.h"
#include "time/time.h"

namespace gatewise::testing {
namespace {

// An error in an arm's selector comes through with the wording of the selector parser, so this
// text has to agree with it.
const std::string EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
// The space at the end lets the attribute be joined directly to the code it precedes.
const std::string ALLOW = "#[allow(clippy::incompatible_msrv)] ";

const Version STABLE_93 = stable_version(93, 1);

// An expression arm that calls, as it comes out: the allowance on a tuple's
// element in a match's scrutinee; the warnings, if any, in a block before it.
std::string allowed(const std::string& expression, const std::string& warnings = "") {
  if (warnings.empty()) return "match (" + ALLOW + "(" + expression + "),) { (value,) => value }";
  return "match ({" + warnings + "}, " + ALLOW + "(" + expression + "),) { (_, value,) => value }";
}

// `select! { input }` as the compiler runs it on `version`.
TokenStream run_select(TokenStream input, const Version& version) {
  // The entry point gives back a stream in every case, so a failure arrives as tokens that stand
  // for an error. `select::expand` gives an `Expected` instead, which the later tests unwrap.
  return entry::run(macro("select"), std::move(input), {}, version);
}

struct Chosen {
  const char* input;
  Version version;
  std::string output;
};

TEST(Select, ChoosesTheFirstArmThatHolds) {
  const Version nightly_87 = nightly_version(87, {2025, 3, 10});
  const Chosen cases[] = {
      {"stable => { a } _ => { b }", STABLE_93, "a"},
      {"beta => { a } _ => { b }", STABLE_93, "b"},
      {"since(1.90) => { a } since(1.80) => { b } _ => { c }", STABLE_93, "a"},
      {"since(1.95) => { a } since(1.80) => { b } _ => { c }", STABLE_93, "b"},
      {"nightly => { a } stable => { b }", nightly_87, "a"},
      {"nightly => { a } stable => { b }", STABLE_93, "b"},
      {"stable => { a } stable => { b }", STABLE_93, "a"},
      {"_ => { only }", STABLE_93, "only"},
      // Commas after braces are optional, a trailing one is allowed.
      {"beta => { a }, stable => { b },", STABLE_93, "b"},
      {"beta => a, stable => b,", STABLE_93, "b"},
      {"beta => a, _ => b", STABLE_93, "b"},
      // A braced arm gives its contents, whatever they are.
      {"stable => { let x = 1; }", STABLE_93, ALLOW + "let x = 1;"},
      {"stable => { fn f() {} struct S; }", STABLE_93, ALLOW + "fn f() {} " + ALLOW + "struct S;"},
      {"stable => { match x { _ => 1 } }", STABLE_93, allowed("match x { _ => 1 }")},
      {"stable => {}", STABLE_93, ""},
      // An expression runs to a comma outside brackets, or to the end.
      {"stable => (len + 1) / 2, _ => 0", STABLE_93, "(len + 1) / 2"},
      {"stable => F(a, b) + [c, d][0], _ => 0", STABLE_93, "F(a, b) + [c, d][0]"},
      {"stable => match x { a => 1, _ => 2 }", STABLE_93, allowed("match x { a => 1, _ => 2 }")},
      {"stable => u32, _ => u64", STABLE_93, "u32"},
      {"stable => Some(x), _ => None", STABLE_93, "Some(x)"},
      {"stable => «a, b», _ => c", STABLE_93, "«a, b»"},
      {"stable => «{ a }», _ => c", STABLE_93, "«{ a }»"},
      // An unbraced arm runs to the last comma before the next arm's `=>`,
      // or to the end less one trailing comma.
      {"stable => |a: u8, b: u8| a + b, _ => |a: u8, b: u8| a - b", STABLE_93, "|a: u8, b: u8| a + b"},
      {"beta => |a: u8, b: u8| a + b, _ => |a: u8, b: u8| a - b", STABLE_93, "|a: u8, b: u8| a - b"},
      {"stable => HashMap<u8, u8>, _ => BTreeMap<u8, u8>", STABLE_93, "HashMap<u8, u8>"},
      {"beta => HashMap<u8, u8>, _ => BTreeMap<u8, u8>,", STABLE_93, "BTreeMap<u8, u8>"},
      {"stable => Result<u8, ()>, _ => Option<u8>", STABLE_93, "Result<u8, ()>"},
      {"beta => Result<u8, ()>, stable => Box<dyn Fn(u8, u8) -> u8>", STABLE_93, "Box<dyn Fn(u8, u8) -> u8>"},
      {"stable => a < b, _ => a > b", STABLE_93, "a < b"},
      {"beta => a < b, _ => a > b", STABLE_93, "a > b"},
      {"beta => a, stable => f::<A, B>, _ => c", STABLE_93, "f::<A, B>"},
      {"beta => x as Foo<A, B>, stable => y as Foo<A, B>, _ => c", STABLE_93, "y as Foo<A, B>"},
      {"beta => |a, b, c| a, stable => x, since(1.0) => y", STABLE_93, "x"},
      {"stable => a; b, _ => c", STABLE_93, "a; b"},
      {"stable => Foo<A, Item = B>, _ => c", STABLE_93, "Foo<A, Item = B>"},
      {"beta => a, stable => x, Y(z) w", STABLE_93, "x, Y(z) w"},
      {"stable => fn f() -> Result<u8, ()> { g() }, _ => c", STABLE_93, "fn f() -> Result<u8, ()> { g() }"},
      // Selectors read as elsewhere, through invisible groups too.
      {"«any(beta, stable)» => { a } _ => { b }", STABLE_93, "a"},
      {"all(since(1.31), before(1.34)) => { a } _ => { b }", stable_version(33, 0), "a"},
  };
  for (const Chosen& c : cases) {
    TestHost host;
    EXPECT_EQ(print(run_select(lex(c.input), c.version)), canonical(c.output)) << c.input;
    EXPECT_EQ(host.live_handles(), 0u) << c.input;
  }
}

// A method call comes in a block whose tail carries the allowance, around the
// whole expression; no type or pattern calls a method, so no position breaks.
TEST(Select, AnExpressionThatCallsAMethodCarriesTheAllowance) {
  const struct {
    const char* expression;
    bool calls_method;
  } cases[] = {
      {"len.div_ceil(2)", true},
      {"x.is_some_and(|v| v > 0)", true},
      {"iter.collect::<Vec<_>>()", true},
      {"1 + v.len()", true},
      {"-a.abs() as i64", true},
      {"0..v.len()", true},
      {"a.cmp(&b)", true},
      {"s.field", false},
      {"t.0", false},
      {"fut.await", false},
      {"0..f()", true},
      {"a..=b", false},
      {"usize::div_ceil(len, 2)", true},
      {"f(x.len())", true},
      {"«x.len()»", false},
      // Calls inside groups, turbofish calls, macro calls.
      {"Some(n.div_ceil(2))", true},
      {"S { a: n.div_ceil(2) }", true},
      {"vec![x.midpoint(1); 3]", true},
      {"size_of::<T>()", true},
      {"f::<Vec<u8>, fn() -> u8>(x)", true},
      {"Vec::<u8>::new()", true},
      {"<Vec<u8> as Default>::default()", true},
      {"Some(Some((a.f())))", true},
      // Arms only an expression begins as, calling or not.
      {"if a { b } else { c }", true},
      {"loop { break 1 }", true},
      {"unsafe { f() }", true},
      {"async move { 1 }", true},
      {"'a: { 1 }", true},
      {"for x in y { }", true},
      // Types, patterns, places and what may be one come as written.
      {"Vec::<u8>", false},
      {"for<'a> fn(&'a u8)", false},
      {"unsafe fn()", false},
      {"[u8; N.pow(2)]", false},
      {"Foo<{ n.f() }>", false},
      {"Some(x)", false},
      {"*cell.borrow_mut()", false},
      {"v.f()[0]", false},
      {"v.f().len", false},
      {"t.f().0", false},
      {"fut.f().await", true},
      {"ty!(a.b)", false},
      {"u32", false},
      {"&'a str", false},
      {"Some(x) | None", false},
      {"1.5", false},
  };
  for (const auto& c : cases) {
    for (const Version& version : {stable_version(77, 0), stable_version(78, 0), STABLE_93}) {
      TestHost host;
      const std::string input = std::string("since(1.0) => ") + c.expression + ", _ => 0";
      const std::string output = c.calls_method ? allowed(c.expression) : c.expression;
      EXPECT_EQ(print(run_select(lex(input), version)), canonical(output))
          << input << " on 1." << version.minor;
    }
  }
}

// A closure carries the allowance in a block, whose tail passes on the type
// it is expected to have; an arm that may borrow what a `let` keeps alive
// comes as written, as neither a match nor a block keeps it alive as long.
TEST(Select, ClosuresInABlockAndBorrowsAsWritten) {
  const struct {
    const char* expression;
    std::string output;
  } cases[] = {
      {"|s| s.len()", "{" + ALLOW + "(|s| s.len())}"},
      {"move || 1", "{" + ALLOW + "(move || 1)}"},
      {"async move |x| x.f()", "{" + ALLOW + "(async move |x| x.f())}"},
      {"|a: u8, b: u8| a + b", "|a: u8, b: u8| a + b"},
      {"&v.as_slice()[1..]", "&v.as_slice()[1..]"},
      {"&text.trim()", "&text.trim()"},
      {"Some(&s.trim())", "Some(&s.trim())"},
      {"(&a.f(), 1)", "(&a.f(), 1)"},
      {"[Some(&a.f())]", "[Some(&a.f())]"},
      {"S { a: &b.f() }", "S { a: &b.f() }"},
      {"if c { &a.f() } else { b.g() }", "if c { &a.f() } else { b.g() }"},
      {"match n { 0 => &a.f(), _ => b.g() }", "match n { 0 => &a.f(), _ => b.g() }"},
      // A call's arguments and a macro's tokens live as long either way.
      {"f(&a.g())", allowed("f(&a.g())")},
      {"Some(x.get(&k))", allowed("Some(x.get(&k))")},
      {"vec![&a.f()].len()", allowed("vec![&a.f()].len()")},
  };
  for (const auto& c : cases) {
    TestHost host;
    const std::string input = std::string("since(1.0) => ") + c.expression + ", _ => 0";
    EXPECT_EQ(print(run_select(lex(input), STABLE_93)), canonical(c.output)) << input;
    EXPECT_EQ(host.live_handles(), 0u) << input;
  }
}

TEST(Select, ChosenTokensKeepTheirSpansAndCreatedOnesAreAtTheCallSite) {
  TestHost host;
  std::vector<std::string> item(8, "<call_site>");  // # [allow (clippy :: incompatible_msrv)]
  const std::vector<std::string> written = span_texts(lex("/// doc\nfn f() {}"));
  item.insert(item.end(), written.begin(), written.end());
  EXPECT_EQ(span_texts(run_select(lex("stable => { /// doc\nfn f() {} }"), STABLE_93)), item);
  const std::vector<std::string> expression = span_texts(lex("len.div_ceil(2)"));
  // match ( # [allow (clippy :: incompatible_msrv)] (
  std::vector<std::string> wrapped(11, "<call_site>");
  wrapped.insert(wrapped.end(), expression.begin(), expression.end());
  wrapped.insert(wrapped.end(), 8, "<call_site>");  // , { (value ,) value , = > value
  EXPECT_EQ(span_texts(run_select(lex("beta => 0, stable => len.div_ceil(2)"), STABLE_93)), wrapped);
  EXPECT_EQ(span_texts(run_select(lex("stable => Some(x)"), STABLE_93)), span_texts(lex("Some(x)")));
}

// The host's table, with a count of the calls that enter a group or ask for a
// span: neither is needed for the arms that are not chosen.
struct CountingHost {
  // The host's table holds plain functions, which cannot capture anything, so the wrapped table
  // and the counters are static. They outlive a test and have to be set again before each use.
  static inline const GatewiseHost* inner = nullptr;
  static inline size_t group_streams = 0;
  static inline size_t spans = 0;

  static StreamHandle group_stream(void* ctx, TreeHandle group) {
    ++group_streams;
    return inner->group_stream(ctx, group);
  }
  static SpanHandle tree_span(void* ctx, TreeHandle tree) {
    ++spans;
    return inner->tree_span(ctx, tree);
  }
};

TEST(Select, OnlyTheChosenBracedArmIsEntered) {
  TestHost host;
  TokenStream input =
      lex("beta => { (a) [b] {c} } nightly => x (y) [z] {w}, stable => { Chosen (tokens) } _ => { {d} }");
  GatewiseHost table = host.table();
  CountingHost::inner = &host.table();
  CountingHost::group_streams = 0;
  CountingHost::spans = 0;
  table.group_stream = &CountingHost::group_stream;
  table.tree_span = &CountingHost::tree_span;
  TokenStream output;
  {
    bridge::Scope counted(table);
    output = run_select(std::move(input), STABLE_93);
  }
  // The chosen arm's contents, and its parentheses, looked into for a call.
  EXPECT_EQ(CountingHost::group_streams, 2u);
  EXPECT_EQ(CountingHost::spans, 0u);
  EXPECT_EQ(print(std::move(output)), canonical("Chosen (tokens)"));
  EXPECT_EQ(host.live_handles(), 0u);
}

// Each tree of an unbraced arm costs a call to take it and, unless it goes
// out, one to drop it; the arm, a few calls more, whatever its size.
// The host calls of a use whose arms hold one token or 10,001 trees each, the
// chosen arm first or not: reading an arm costs a few calls over its trees.
// The counts are recorded (--gtest_output=xml) for the bench's figures.
TEST(Select, AnArmCostsAFewCallsOverItsTrees) {
  const size_t trees = 10'001;
  const struct {
    const char* name;
    std::string small;
    size_t small_trees;
    size_t allowance;  // the calls of the allowance's match around an arm that calls
  } arms[] = {{"plain", "a", 1, 0}, {"calls", "a.f()", 4, 16}};
  const struct {
    const char* name;
    const char* shape;
  } shapes[] = {{"last", "beta => %, stable => %, _ => %"}, {"first", "stable => %, beta => %, _ => %"}};
  for (const auto& arm : arms) {
    std::string big = arm.small;
    for (size_t held = arm.small_trees; held < trees; held += 2) big += " + a";
    for (const auto& [name, shape] : shapes) {
      size_t calls[2] = {};
      for (int size = 0; size < 2; ++size) {
        std::string input;
        for (const char* at = shape; *at != '\0'; ++at)
          input += *at == '%' ? (size == 1 ? big : arm.small) : std::string(1, *at);
        TestHost host;
        TokenStream lexed = lex(input);
        const size_t before = host.host_calls();
        const std::string out = print(run_select(std::move(lexed), STABLE_93));
        EXPECT_NE(out.find(canonical(size == 1 ? big : arm.small)), std::string::npos) << shape;
        calls[size] = host.host_calls() - before;
      }
      const std::string key = std::string(arm.name) + "_" + name;
      RecordProperty(key + "_small", static_cast<int>(calls[0]));
      RecordProperty(key + "_large", static_cast<int>(calls[1]));
      EXPECT_LE(calls[0], 3 * 12u + arm.allowance) << shape;
      EXPECT_LE(calls[1] - calls[0], 2 * 3 * (trees - 1)) << shape;
    }
  }
}

// A group rebuilt by the macro would carry a created span; `(b)` under the span shows that the
// original group came through.
TEST(Select, TheChosenBracedArmComesOutByHandle) {
  TestHost host;
  TokenStream output = run_select(lex("stable => { A (b) }"), STABLE_93);
  IterImpl iter(std::move(output));
  TokenTree a = iter.next();
  TokenTree group = iter.next();
  ASSERT_TRUE(a.is_ident("A"));
  ASSERT_TRUE(group.is_group(Delimiter::Parenthesis));
  EXPECT_EQ(text_under(group.span()), "(b)");
  EXPECT_FALSE(iter.next());
}

TEST(Select, ReportsTheFirstProblemOfAnyArmAndNothingElse) {
  const std::string bound_error =
      "expected rustc release number like 1.85, or nightly date like " + str(time::today());
  const struct {
    const char* input;
    std::string message;
    const char* under;
  } cases[] = {
      {"", "expected one or more arms", "<call_site>"},
      {"«»", "expected one or more arms", "<call_site>"},
      {"beta => { a }", "none of the selectors in this `select!` holds", "<call_site>"},
      {"beta => a, not(stable) => b,", "none of the selectors in this `select!` holds", "<call_site>"},
      {"_ => { a } stable => { b }", "unreachable arm: `_` always holds", "stable"},
      {"_ => a, _ => b", "unreachable arm: `_` always holds", "_"},
      {"_ => { a },, stable => b", "unreachable arm: `_` always holds", ","},
      {"stable { a }", "expected `=>`", "{ a }"},
      {"stable", "expected `=>`", "<call_site>"},
      {"stable = > { a }", "expected `=>`", "="},
      {"stable => { a } _ { b }", "expected `=>`", "{ b }"},
      {"stable(1.93) x => a", "expected `=>`", "x"},
      {"_", "expected `=>`", "<call_site>"},
      {"stable =>", "expected `{` or an expression after `=>`", "=>"},
      {"stable => , _ => b", "expected `{` or an expression after `=>`", ","},
      {"beta => a, stable =>", "expected `{` or an expression after `=>`", "=>"},
      {"stable => a _ => b", "expected `,` before the next arm", "=>"},
      {"beta => { a } stable => a since(1.0) => b", "expected `,` before the next arm", "=>"},
      // Every selector is read, before and after the chosen arm.
      {"stabel => a", EXPECTED_SELECTOR, "stabel"},
      {"stable => a, since(abc) => b", bound_error, "abc"},
      {"stable => { a } beta(1.0) => { b }", "expected `=>`", "(1.0)"},
      {"beta => a, since => b, _ => c", "expected `(`", "="},
      {"beta => a, since", "expected `(` after `since`", "since"},
      {"stable => { a }, , _ => b", EXPECTED_SELECTOR, ","},
      {"not(stable, beta) => a", "unexpected token", "beta"},
      {"{ a } => b", EXPECTED_SELECTOR, "{ a }"},
      // After an unbraced arm, as after a braced one.
      {"stable => a, sinse(1.2) => b", EXPECTED_SELECTOR, "sinse"},
      {"beta => HashMap::<u8, u8>::new(), sinse(1.2) => b", EXPECTED_SELECTOR, "sinse"},
      {"stable => |a, b| a, since(abc) => b", bound_error, "abc"},
      {"stable => a; _ => b", "expected `,` before the next arm", ";"},
      {"stable => HashMap::<u8, u8>::new(); _ => b", "expected `,` before the next arm", ";"},
      {"stable => a, b; _ => c", "expected `,` before the next arm", ";"},
      {"_ => a, since(1.0) => b", "unreachable arm: `_` always holds", "since"},
      {"_ => |a, b| a, since(1.0) => b", "unreachable arm: `_` always holds", "since"},
      {"_ => a, b", "unreachable arm: `_` always holds", "b"},
      {"stable => a, b", EXPECTED_SELECTOR, "b"},
      {"stable => a, since(1.0)", "expected `=>`", "<call_site>"},
      {"stable => a, _", "expected `=>`", "<call_site>"},
      {"stable => a, _,", "expected `=>`", "<call_site>"},
      {"stable => a, since(1.0) = > b", "expected `=>`", "="},
      {"stable => a, since(1.0) x => b", "expected `=>`", "x"},
      {"stable => a, _ x => b", "expected `=>`", "x"},
      {"stable => a,, _ => b", EXPECTED_SELECTOR, ","},
      {"stable => a,,", EXPECTED_SELECTOR, ","},
      {"stable => a, => b", EXPECTED_SELECTOR, "="},
      {"beta => a, stable => , _ => b", "expected `{` or an expression after `=>`", ","},
  };
  for (const auto& c : cases) {
    TestHost host;
    TokenStream output = run_select(lex(c.input), STABLE_93);
    EXPECT_EQ(host.live_handles(), 1u) << "only the output is left: " << c.input;
    EXPECT_EQ(sole_error(std::move(output)), (CompileError{c.message, c.under})) << c.input;
  }
}

TEST(Select, AMillionNestedGroupsInAnArmCostNoStack) {
  TestHost host;
  // A million parentheses opened and then closed, each pair inside the one before.
  const std::string deep = std::string(1'000'000, '(') + std::string(1'000'000, ')');
  // Here the deep group is in an arm that is skipped; in the next check it is in the chosen one,
  // so both paths have to get by without recursing into it.
  EXPECT_EQ(print(run_select(lex("beta => " + deep + ", _ => { x }"), STABLE_93)), "x");
  EXPECT_FALSE(print(run_select(lex("stable => { " + deep + " }"), STABLE_93)).empty());
  EXPECT_EQ(host.live_handles(), 0u);
}

// Items and `let` statements at the top level of a braced arm carry the
// allowance; a braced arm that is an expression and calls comes in the
// allowance's block; a type, a pattern, a block and the rest come as written.
TEST(Select, BracedArmsCarryTheAllowanceWhereTheyCan) {
  const struct {
    const char* contents;
    std::string output;
  } cases[] = {
      {"let x = 1; let y = x.len();", ALLOW + "let x = 1; " + ALLOW + "let y = x.len();"},
      {"v.push(1); let y = 2;", "v.push(1); " + ALLOW + "let y = 2;"},
      {"let Some(x) = o else { return 0 };", ALLOW + "let Some(x) = o else { return 0 };"},
      {"#[inline] pub fn f() {}", ALLOW + "#[inline] pub fn f() {}"},
      {"/// doc\npub(crate) struct S { a: u32 } impl S { fn g() {} }",
       ALLOW + "/// doc\npub(crate) struct S { a: u32 } " + ALLOW + "impl S { fn g() {} }"},
      {"match x { _ => f() } let y = 1;", "match x { _ => f() } " + ALLOW + "let y = 1;"},
      {"const X: u32 = 1; static Y: u8 = 2; type T = u8;",
       ALLOW + "const X: u32 = 1; " + ALLOW + "static Y: u8 = 2; " + ALLOW + "type T = u8;"},
      {"const unsafe extern \"C\" fn f() {} async fn g() {}",
       ALLOW + "const unsafe extern \"C\" fn f() {} " + ALLOW + "async fn g() {}"},
      {"macro_rules! m { () => {} } extern crate alloc; use std::fmt; mod m {}",
       ALLOW + "macro_rules! m { () => {} } " + ALLOW + "extern crate alloc; " + ALLOW + "use std::fmt; " +
           ALLOW + "mod m {}"},
      {"unsafe impl Send for S {} extern \"C\" {} union U { a: u8 } trait T {}",
       ALLOW + "unsafe impl Send for S {} " + ALLOW + "extern \"C\" {} " + ALLOW + "union U { a: u8 } " +
           ALLOW + "trait T {}"},
      {"f(x);", "f(x);"},
      {"n.div_ceil(7)", allowed("n.div_ceil(7)")},
      {"usize::div_ceil(n, 6)", allowed("usize::div_ceil(n, 6)")},
      {"std::hint::black_box(n)", allowed("std::hint::black_box(n)")},
      {"(x.len())", allowed("(x.len())")},
      {"unsafe { f() }", allowed("unsafe { f() }")},
      {"const { 1 }", "const { 1 }"},
      {"async move { 1 }", allowed("async move { 1 }")},
      {"if let Some(x) = o { x } else { 0 }", allowed("if let Some(x) = o { x } else { 0 }")},
      {"return x.f()", "{" + ALLOW + "(return x.f())}"},
      {"break", "break"},
      {"u128", "u128"},
      {"fn(u32) -> u32", "fn(u32) -> u32"},
      {"unsafe extern \"C\" fn(u8)", "unsafe extern \"C\" fn(u8)"},
      {"impl Iterator<Item = u32>", "impl Iterator<Item = u32>"},
      {"&'a (u8, u8)", "&'a (u8, u8)"},
      {"&mut (a, b)", "&mut (a, b)"},
      {"*const (u8, u8)", "*const (u8, u8)"},
      {"Some(x) | None", "Some(x) | None"},
      {"Box<dyn Fn(u32) -> u32>", "Box<dyn Fn(u32) -> u32>"},
      {"union", "union"},
  };
  for (const auto& c : cases) {
    TestHost host;
    const std::string input = std::string("stable => {") + c.contents + "}";
    EXPECT_EQ(print(run_select(lex(input), STABLE_93)), canonical(c.output)) << c.contents;
    EXPECT_EQ(host.live_handles(), 0u) << c.contents;
  }
}

// The note the feature `msrv` adds, as it prints: the read of the
// rust-version, and a warning if there is one.
const std::string READ = "let _ = option_env!(\"CARGO_PKG_RUST_VERSION\");";
const std::string NOTE = "const _: () = { " + READ + " };";
std::string warning_text(const std::string& message) {
  return "const _: () = { " + READ + " #[deprecated(note = \"" + message +
         "\")] struct StaleGate; let _ = StaleGate; };";
}

// With the feature `msrv`: items and lets carry what the condition that
// chooses the arm guarantees from the rust-version on (its own selector, and
// that the arms before it fail); expressions the allowance, or nothing where
// that adds nothing to the rust-version; the note stands in a block the
// macro makes, before statements with a `let` or after an item that stands
// only among items, with the warnings of the arms the rust-version decides.
TEST(Select, WithTheFeatureMsrv) {
  const CrateInfo at_63{true, Release{63, {}}};
  const Version stable_95 = stable_version(95, 0);
  const std::string always_60 =
      warning_text("`since(1.60)` always holds: this crate's rust-version is 1.63, so the gate can go");
  const std::string never_60 = warning_text(
      "`before(1.60)` never holds: this crate's rust-version is 1.63, so the arm is never chosen");
  const struct {
    const char* input;
    CrateInfo crate;
    Version version;
    std::string output;
  } cases[] = {
      {"since(1.80) => { let x = 1; fn f() {} } _ => { b }", at_63, stable_95,
       NOTE + " #[clippy::msrv = \"1.80\"] let x = 1; #[clippy::msrv = \"1.80\"] fn f() {}"},
      {"before(1.70) => { fn f() {} } _ => { fn f() {} }", at_63, stable_95,
       "#[clippy::msrv = \"1.70\"] fn f() {}"},
      {"since(1.80) => { struct S; } _ => { b }", at_63, stable_95,
       "#[clippy::msrv = \"1.80\"] struct S; " + NOTE},
      {"since(1.99) => { a } since(1.75) => { fn f() {} } _ => { b }", at_63, stable_95,
       "#[clippy::msrv = \"1.75\"] fn f() {}"},
      {"since(1.90) => { a } _ => { fn f() {} }", at_63, stable_version(85, 0), "fn f() {}"},
      {"nightly => { fn f() {} } _ => { b }", at_63, nightly_version(95, {2026, 1, 1}), ALLOW + "fn f() {}"},
      {"since(1.80) => { fn f() {} } _ => { b }", at_63, stable_version(77, 0), "b"},
      {"since(1.70) => { fn f() {} } _ => { b }", at_63, stable_version(77, 0), ALLOW + "fn f() {}"},
      {"since(1.80) => x.div_ceil(2), _ => 0", at_63, stable_95, allowed("x.div_ceil(2)", NOTE)},
      {"since(1.80) => { x.div_ceil(2) } _ => { 0 }", at_63, stable_95, allowed("x.div_ceil(2)", NOTE)},
      // Chosen on every compiler from the rust-version on: nothing to allow.
      {"before(1.200) => n.div_ceil(2), _ => n", at_63, stable_95,
       "match ({" + NOTE + "}, n.div_ceil(2),) { (_, value,) => value }"},
      {"before(1.200) => return n.div_ceil(2), _ => n", at_63, stable_95,
       "{" + NOTE + " return n.div_ceil(2)}"},
      {"since(1.80) => { u128 } _ => { u64 }", at_63, stable_95, "u128"},
      {"since(1.80) => { fn f() {} } _ => { b }", CrateInfo{false, Release{63, {}}}, stable_95,
       ALLOW + "fn f() {}"},
      {"since(1.80) => x.div_ceil(2), _ => 0", CrateInfo{false, Release{63, {}}}, stable_95,
       allowed("x.div_ceil(2)")},
      // Warnings: in the block the macro makes, or before statements with a `let`.
      {"since(1.60) => x.len(), _ => 0", at_63, stable_95,
       "match ({" + always_60 + "}, x.len(),) { (_, value,) => value }"},
      {"since(1.60) => { let x = 1; } _ => { b }", at_63, stable_95, always_60 + "let x = 1;"},
      {"before(1.60) => { a } _ => { let y = 1; }", at_63, stable_95, never_60 + "let y = 1;"},
      {"before(1.60) => { a } since(1.60) => x.len(), _ => 0", at_63, stable_95,
       "match ({" + never_60 + " " + always_60 + "}, x.len(),) { (_, value,) => value }"},
      {"since(1.60) => { fn f() {} } _ => { b }", at_63, stable_95, "fn f() {}"},
      {"since(1.60) => 1, _ => 0", at_63, stable_95, "1"},
      {"since(1.60) => { let x = 1; } _ => { b }", CrateInfo{true, {}}, stable_95,
       NOTE + " #[clippy::msrv = \"1.60\"] let x = 1;"},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(print(value(select::expand(lex(c.input), c.version, c.crate))), canonical(c.output)) << c.input;
    EXPECT_EQ(host.live_handles(), 0u) << c.input;
  }
}

TEST(Select, AWarningStandsAtItsArmsSelector) {
  TestHost host;
  const CrateInfo at_63{true, Release{63, {}}};
  TokenStream output = value(select::expand(lex("before(1.60) => a, stable => x.len()"), STABLE_93, at_63));
  std::vector<std::string> uses;
  // match ({ warnings }, ...)
  IterImpl outer(std::move(output));
  ASSERT_TRUE(outer.next().is_ident("match"));
  IterImpl scrutinee(outer.next().take_group()->stream());
  IterImpl block(scrutinee.next().take_group()->stream());
  while (TokenTree tree = block.next()) {
    if (!tree.is_group(Delimiter::Brace)) continue;
    IterImpl inside(tree.group()->stream());
    while (TokenTree inner = inside.next())
      if (inner.is_ident("StaleGate")) uses.push_back(text_under(inner.span()));
  }
  EXPECT_EQ(uses, (std::vector<std::string>{"<call_site>", "before"}));
}

}  // namespace
}  // namespace gatewise::testing
