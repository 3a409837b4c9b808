#include "select/select.h"

#include <gtest/gtest.h>

#include "lib/entry.h"
#include "support.h"
#include "time/time.h"

namespace gatewise::testing {
namespace {

const std::string EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
const std::string ALLOW = "#[allow(clippy::incompatible_msrv)] ";

const Version STABLE_93 = stable_version(93, 1);

// `select! { input }` as the compiler runs it on `version`.
TokenStream run_select(TokenStream input, const Version& version) {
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
      {"stable => { let x = 1; }", STABLE_93, "let x = 1;"},
      {"stable => { fn f() {} struct S; }", STABLE_93, "fn f() {} struct S;"},
      {"stable => { match x { _ => 1 } }", STABLE_93, "match x { _ => 1 }"},
      {"stable => {}", STABLE_93, ""},
      // An expression runs to a comma outside brackets, or to the end.
      {"stable => (len + 1) / 2, _ => 0", STABLE_93, "(len + 1) / 2"},
      {"stable => f(a, b) + [c, d][0], _ => 0", STABLE_93, "f(a, b) + [c, d][0]"},
      {"stable => match x { a => 1, _ => 2 }", STABLE_93, "match x { a => 1, _ => 2 }"},
      {"stable => u32, _ => u64", STABLE_93, "u32"},
      {"stable => Some(x), _ => None", STABLE_93, "Some(x)"},
      {"stable => «a, b», _ => c", STABLE_93, "«a, b»"},
      {"stable => «{ a }», _ => c", STABLE_93, "«{ a }»"},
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
      {"&v.as_slice()[1..]", true},
      {"s.field", false},
      {"t.0", false},
      {"fut.await", false},
      {"0..f()", false},
      {"a..=b", false},
      {"usize::div_ceil(len, 2)", false},
      {"f(x.len())", false},
      {"«x.len()»", false},
      {"u32", false},
      {"&'a str", false},
      {"Some(x) | None", false},
      {"1.5", false},
  };
  for (const auto& c : cases) {
    for (const Version& version : {stable_version(77, 0), stable_version(78, 0), STABLE_93}) {
      TestHost host;
      const std::string input = std::string("since(1.0) => ") + c.expression + ", _ => 0";
      const std::string output = c.calls_method ? "{" + ALLOW + "(" + c.expression + ")}" : c.expression;
      EXPECT_EQ(print(run_select(lex(input), version)), canonical(output))
          << input << " on 1." << version.minor;
    }
  }
}

TEST(Select, ChosenTokensKeepTheirSpansAndCreatedOnesAreAtTheCallSite) {
  TestHost host;
  EXPECT_EQ(span_texts(run_select(lex("stable => { /// doc\nfn f() {} }"), STABLE_93)),
            span_texts(lex("/// doc\nfn f() {}")));
  const std::vector<std::string> expression = span_texts(lex("len.div_ceil(2)"));
  std::vector<std::string> wrapped(10, "<call_site>");  // { # [allow (clippy :: incompatible_msrv)] (
  wrapped.insert(wrapped.end(), expression.begin(), expression.end());
  EXPECT_EQ(span_texts(run_select(lex("beta => 0, stable => len.div_ceil(2)"), STABLE_93)), wrapped);
  EXPECT_EQ(span_texts(run_select(lex("stable => Some(x)"), STABLE_93)), span_texts(lex("Some(x)")));
}

// The host's table, with a count of the calls that enter a group or ask for a
// span: neither is needed for the arms that are not chosen.
struct CountingHost {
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
      lex("beta => { (a) [b] {c} } nightly => x (y) [z] {w}, stable => { chosen (tokens) } _ => { {d} }");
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
  EXPECT_EQ(CountingHost::group_streams, 1u);
  EXPECT_EQ(CountingHost::spans, 0u);
  EXPECT_EQ(print(std::move(output)), canonical("chosen (tokens)"));
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Select, TheChosenBracedArmComesOutByHandle) {
  TestHost host;
  TokenStream output = run_select(lex("stable => { a (b) }"), STABLE_93);
  IterImpl iter(std::move(output));
  TokenTree a = iter.next();
  TokenTree group = iter.next();
  ASSERT_TRUE(a.is_ident("a"));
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
  const std::string deep = std::string(1'000'000, '(') + std::string(1'000'000, ')');
  EXPECT_EQ(print(run_select(lex("beta => " + deep + ", _ => { x }"), STABLE_93)), "x");
  EXPECT_FALSE(print(run_select(lex("stable => { " + deep + " }"), STABLE_93)).empty());
  EXPECT_EQ(host.live_handles(), 0u);
}

}  // namespace
}  // namespace gatewise::testing
