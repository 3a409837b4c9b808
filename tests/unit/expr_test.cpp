/*
 * Takes selectors from source text to answer: the text is parsed into an Expr, written back by
 * to_text, and evaluated against a compiler Version. The table tests build a new TestHost for each
 * row, so nothing a row leaves in the host reaches the next one. Error rows compare the message
 * together with the source text under the error's span, so a change to either one fails the row.
 * The marks « and » in a source stand for the borders of an invisible group. The depth tests at
 * the end repeat the same path on selectors nested a million levels deep.
 */
#include "expr/expr.h"

#include <gtest/gtest.h>

#include "support.h"
#include "time/time.h"

namespace gatewise::testing {
namespace {

// Compared whole with the parser's message, so rewording that message or adding a keyword to it
// means changing this text too.
const std::string EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
const std::string RELEASE_ERROR = "expected rustc release number, like 1.31";
// A function, not a constant, because the message ends in today's date: it is built while the test
// runs, not at program start.
std::string date_error() { return "expected nightly date, like " + str(time::today()); }
// Expected where the argument may be a release or a date, that is in `since` and `before`, and its
// text looks like neither: `since(abc)` gets this one. `stable(abc)` gets RELEASE_ERROR, as a date
// is no choice there, and `since(2025)` gets date_error, as a number without a dot is taken for
// the start of a date.
std::string bound_error() {
  return "expected rustc release number like 1.85, or nightly date like " + str(time::today());
}

// The two texts differ where parsing drops detail: `stable(1.034)` comes back as `stable(1.34)`.
struct Parsed {
  const char* source;
  const char* selector;  // as to_text writes it back
};

TEST(ExprParse, AcceptsEveryForm) {
  // Spaces, trailing commas and leading zeros are lost, and dates are padded to four, two and two
  // digits. A written patch is kept even when it is 0, because `stable(1.34)` and `stable(1.34.0)`
  // evaluate differently. Dates are checked by range, not by calendar: 2025-02-31 and 2025-00-00
  // parse, while the error table refuses month 13, day 32 and year 3000. Minor 65535 is the
  // largest accepted; 65536 is an error.
  const Parsed cases[] = {
      {"stable", "stable"},
      {"beta", "beta"},
      {"nightly", "nightly"},
      {"stable(1.34)", "stable(1.34)"},
      {"stable(1.34.0)", "stable(1.34.0)"},
      {"stable(1.0)", "stable(1.0)"},
      {"stable(1.034)", "stable(1.34)"},
      {"stable(1.65535)", "stable(1.65535)"},
      {"since(1.34 . 0)", "since(1.34.0)"},
      {"since(1.34,)", "since(1.34)"},
      {"before(1.34)", "before(1.34)"},
      {"nightly(2025-01-01)", "nightly(2025-01-01)"},
      {"nightly(2025-1-1)", "nightly(2025-01-01)"},
      {"nightly(2025 - 01 - 01)", "nightly(2025-01-01)"},
      {"nightly(2999-12-31)", "nightly(2999-12-31)"},
      {"nightly(2025-00-00)", "nightly(2025-00-00)"},
      {"nightly(0-1-1)", "nightly(0000-01-01)"},
      {"nightly(2025-02-31)", "nightly(2025-02-31)"},
      {"since(2025-01-01)", "since(2025-01-01)"},
      {"before(2025-01-01,)", "before(2025-01-01)"},
      {"not(nightly,)", "not(nightly)"},
      {"not(not(stable))", "not(not(stable))"},
      {"any()", "any()"},
      {"all()", "all()"},
      {"any(stable,)", "any(stable)"},
      {"any(stable, beta, nightly)", "any(stable, beta, nightly)"},
      {"all(stable, not(beta), any(nightly,),)", "all(stable, not(beta), any(nightly))"},
      {"all(since(1.31), before(1.34))", "all(since(1.31), before(1.34))"},
      {"any(all(), not(any(beta)), stable)", "any(all(), not(any(beta)), stable)"},
      // Invisible groups read as if the tokens were written out.
      {"«stable»", "stable"},
      {"«since»(1.34)", "since(1.34)"},
      {"since«(1.34)»", "since(1.34)"},
      {"any(«stable, beta»)", "any(stable, beta)"},
      {"not(«««nightly»»»)", "not(nightly)"},
      {"«»stable«»", "stable"},
  };
  for (const Parsed& c : cases) {
    // Declared before the Expr and so destroyed after it: the host outlives what was parsed under
    // it.
    TestHost host;
    Expected<Expr> expr = parse_selector(c.source);
    // The streamed part runs only when the assertion fails, so on success expr has not been moved
    // from and the next line may use it.
    ASSERT_TRUE(expr) << c.source << ": " << seen(std::move(expr));
    EXPECT_EQ(to_text(*expr), c.selector) << c.source;
  }
}

struct Failed {
  const char* source;
  // Owns its text because date_error and bound_error return temporaries; a pointer into one would
  // dangle once the table is built.
  std::string message;
  const char* under;  // the source text the error covers
};

TEST(ExprParse, ReportsEachErrorAtItsTokens) {
  // An error with no token to point at, as for empty input or `not()`, falls on the call site,
  // while `stable()` can point at its own `()`. A bad release or date is covered whole:
  // `2025-13-01`, not just the 13. The same extra token reads differently by place: after a
  // complete selector `beta(1.34)` is an unexpected token, but inside `any(...)` a comma was due.
  // In `not(stable, beta)` the comma passes as a trailing one, so the error lands on `beta`.
  const Failed cases[] = {
      {"", EXPECTED_SELECTOR, "<call_site>"},
      {"Stable", EXPECTED_SELECTOR, "Stable"},
      {"r#stable", EXPECTED_SELECTOR, "r#stable"},
      {"1.34", EXPECTED_SELECTOR, "1.34"},
      {"(stable)", EXPECTED_SELECTOR, "(stable)"},
      {"not()", EXPECTED_SELECTOR, "<call_site>"},
      {"any(,)", EXPECTED_SELECTOR, ","},
      {"any(stable,,beta)", EXPECTED_SELECTOR, ","},
      {"since", "expected `(` after `since`", "since"},
      {"before", "expected `(` after `before`", "before"},
      {"not(any)", "expected `(` after `any`", "any"},
      {"since [1.34]", "expected `(`", "[1.34]"},
      {"since 1.34", "expected `(`", "1.34"},
      {"all{}", "expected `(`", "{}"},
      {"stable[1.34]", "unexpected token", "[1.34]"},
      {"beta(1.34)", "unexpected token", "(1.34)"},
      {"stable, beta", "unexpected token", ","},
      {"not(stable, beta)", "unexpected token", "beta"},
      {"since(1.34 1)", "unexpected token", "1"},
      {"nightly(2025-01-01 x)", "unexpected token", "x"},
      {"any(beta(1.34))", "expected `,`", "(1.34)"},
      {"any(stable beta)", "expected `,`", "beta"},
      {"all(stable; beta)", "expected `,`", ";"},
      {"stable()", RELEASE_ERROR, "()"},
      {"nightly()", date_error(), "()"},
      {"not(since())", bound_error(), "()"},
      {"since(abc)", bound_error(), "abc"},
      {"since(\"1.34\")", bound_error(), "\"1.34\""},
      {"since(-1)", bound_error(), "-1"},
      {"before(x.1)", bound_error(), "x.1"},
      {"since(2025)", date_error(), "2025"},
      {"since(1)", date_error(), "1"},
      {"nightly(2025-13-01)", date_error(), "2025-13-01"},
      {"nightly(2025-12-32)", date_error(), "2025-12-32"},
      {"nightly(3000-01-01)", date_error(), "3000-01-01"},
      {"nightly(2025/01/01)", date_error(), "2025/01/01"},
      {"nightly(2025-01)", date_error(), "2025-01"},
      {"nightly(2025-01-1x)", date_error(), "2025-01-1x"},
      {"nightly(99999999999999999999-1-1)", date_error(), "99999999999999999999-1-1"},
      {"since(2.0)", RELEASE_ERROR, "2.0"},
      {"since(1.)", RELEASE_ERROR, "1."},
      {"since(2025.1)", RELEASE_ERROR, "2025.1"},
      {"stable(1.34f32)", RELEASE_ERROR, "1.34f32"},
      {"stable(1.3_4)", RELEASE_ERROR, "1.3_4"},
      {"stable(1.65536)", RELEASE_ERROR, "1.65536"},
      {"stable(1.34.x)", RELEASE_ERROR, "1.34.x"},
      {"stable(1.34.)", RELEASE_ERROR, "1.34."},
      {"stable(1.34.65536)", RELEASE_ERROR, "1.34.65536"},
      {"stable(1.34.0x1)", RELEASE_ERROR, "1.34.0x1"},
      {"stable(abc)", RELEASE_ERROR, "abc"},
  };
  for (const Failed& c : cases) {
    TestHost host;
    Expected<Expr> expr = parse_selector(c.source);
    // to_text runs only if the assertion fails, which is when expr holds a value, so the
    // dereference is valid.
    ASSERT_FALSE(expr) << c.source << " parsed as " << to_text(*expr);
    EXPECT_EQ(seen(std::move(expr)), (CompileError{c.message, c.under})) << c.source;
  }
}

// Calls expr::parse on a cursor instead of parse_selector, which refuses `stable[1.34]` as a
// whole. Here the parser has to stop after `stable` and leave the rest to its caller: brackets are
// not an argument list, so the group must still be there to read.
TEST(ExprParse, LeavesWhatFollowsTheSelector) {
  TestHost host;
  IterImpl iter(lex("stable[1.34] , x"));
  Expected<Expr> expr = expr::parse(iter);
  ASSERT_TRUE(expr);
  EXPECT_EQ(to_text(*expr), "stable");
  // The next token is read, as the selector may have peeked it so.
  const Token next = iter.read();
  EXPECT_TRUE(next.is_group(Delimiter::Bracket));
  EXPECT_EQ(text_under(next.span()), "[1.34]");
  // Reading the group took one token, so collecting must give the comma and x, with nothing lost
  // or repeated.
  EXPECT_EQ(print(iter::collect(iter)), canonical(", x"));
}

struct Evaluated {
  const char* selector;
  Version version;
  bool holds;
};

// The helpers take the minor number first, so stable_version(93, 1) is 1.93.1. dev_93 counts as
// nightly but has no date of its own.
TEST(ExprEval, AnswersForEveryChannel) {
  const Version stable_93_1 = stable_version(93, 1);
  const Version stable_93_0 = stable_version(93, 0);
  const Version beta_93 = beta_version(93, 0);
  const Version nightly_87 = nightly_version(87, {2025, 3, 10});
  const Version dev_93 = dev_version(93);
  // `since` and `before` read a missing patch as 0, so 1.93.1 is not before 1.93, while
  // `stable(1.93)` takes any patch and `stable(1.93.0)` just that one. Release bounds ignore the
  // channel: beta 1.93 satisfies `since(1.93)`. Stable and beta have no date, so `since` a date
  // fails and `before` it holds. A dev build is later than any date bound here, even 2999-12-31,
  // yet matches no exact `nightly(date)`. Empty lists follow logic: `any()` is false and `all()`
  // is true.
  const Evaluated cases[] = {
      {"stable", stable_93_1, true},
      {"stable", beta_93, false},
      {"stable", nightly_87, false},
      {"stable", dev_93, false},
      {"beta", beta_93, true},
      {"beta", stable_93_1, false},
      {"nightly", nightly_87, true},
      {"nightly", dev_93, true},
      {"nightly", beta_93, false},
      {"since(1.93)", stable_93_1, true},
      {"since(1.93.0)", stable_93_1, true},
      {"since(1.93.1)", stable_93_1, true},
      {"since(1.92.7)", stable_93_1, true},
      {"since(1.93.2)", stable_93_1, false},
      {"since(1.94)", stable_93_1, false},
      {"before(1.93.2)", stable_93_1, true},
      {"before(1.93)", stable_93_1, false},
      {"since(1.93)", beta_93, true},
      {"since(1.94)", beta_93, false},
      {"since(1.87)", nightly_87, true},
      {"since(1.87.0)", nightly_87, true},
      {"since(1.88)", nightly_87, false},
      {"since(1.93)", dev_93, true},
      {"before(1.94)", dev_93, true},
      {"stable(1.93)", stable_93_1, true},
      {"stable(1.93.1)", stable_93_1, true},
      {"stable(1.93.0)", stable_93_1, false},
      {"stable(1.93)", stable_93_0, true},
      {"stable(1.93.0)", stable_93_0, true},
      {"stable(1.94)", stable_93_1, false},
      {"stable(1.93)", beta_93, false},
      {"stable(1.87)", nightly_87, false},
      {"stable(1.93)", dev_93, false},
      {"since(2025-01-01)", stable_93_1, false},
      {"before(2025-01-01)", stable_93_1, true},
      {"since(2025-01-01)", beta_93, false},
      {"since(2025-03-10)", nightly_87, true},
      {"since(2025-03-11)", nightly_87, false},
      {"since(2024-12-31)", nightly_87, true},
      {"before(2025-03-11)", nightly_87, true},
      {"since(2999-12-31)", dev_93, true},
      {"before(2000-01-01)", dev_93, false},
      {"nightly(2025-03-10)", nightly_87, true},
      {"nightly(2025-03-11)", nightly_87, false},
      {"nightly(2025-03-10)", dev_93, false},
      {"nightly(2025-03-10)", stable_93_1, false},
      {"not(stable)", stable_93_1, false},
      {"not(not(stable))", stable_93_1, true},
      {"any()", stable_93_1, false},
      {"all()", stable_93_1, true},
      {"any(stable, beta, nightly)", beta_93, true},
      {"any(beta, nightly)", stable_93_1, false},
      {"all(stable, since(1.90))", stable_93_1, true},
      {"all(stable, since(1.95))", stable_93_1, false},
      {"all(since(1.31), before(1.34))", stable_version(30, 9), false},
      {"all(since(1.31), before(1.34))", stable_version(31, 0), true},
      {"all(since(1.31), before(1.34))", nightly_version(33, {2019, 1, 1}), true},
      {"all(since(1.31), before(1.34))", beta_version(34, 0), false},
      {"any(not(any()), all(beta))", stable_93_1, true},
  };
  for (const Evaluated& c : cases) {
    TestHost host;
    Expected<Expr> expr = parse_selector(c.selector);
    ASSERT_TRUE(expr) << c.selector;
    EXPECT_EQ(expr->eval(c.version), c.holds) << c.selector;
  }
}

TEST(ExprEval, BeforeIsTheNegationOfSince) {
  // The bounds lie below, at and above 1.87 and 2025-03-10, where an off-by-one would show. Beta
  // 1.87.1 meets the bound 1.87.1 exactly.
  const char* bounds[] = {"1.86", "1.87",       "1.87.0",     "1.87.1",
                          "1.88", "2025-03-09", "2025-03-10", "2025-03-11"};
  const Version versions[] = {stable_version(87, 0), beta_version(87, 1), nightly_version(87, {2025, 3, 10}),
                              dev_version(87)};
  for (const char* bound : bounds) {
    for (const Version& version : versions) {
      TestHost host;
      Expected<Expr> since = parse_selector(std::string("since(") + bound + ")");
      Expected<Expr> before = parse_selector(std::string("before(") + bound + ")");
      ASSERT_TRUE(since && before);
      // The two must differ for every pair, also where a date bound meets a version without a
      // date: on stable 1.87.0, `since(2025-03-10)` is false and `before(2025-03-10)` is true.
      EXPECT_NE(since->eval(version), before->eval(version)) << bound;
    }
  }
}

// Built from text without the lexer's help, so only the core's own depth matters.
std::string nested(std::string_view keyword, std::string_view leaf, size_t depth) {
  std::string text;
  // Each level adds the keyword and two parentheses. For "not", "beta" and depth 2 that is 2 * (3
  // + 2) + 4 = 14, the length of `not(not(beta))`.
  text.reserve(depth * (keyword.size() + 2) + leaf.size());
  for (size_t i = 0; i < depth; ++i) (text += keyword) += '(';
  text += leaf;
  text.append(depth, ')');
  return text;
}

// At this depth, code that recursed once per level would be likely to exhaust the call stack. That
// goes for parsing, for eval and also for the destructor, which runs as each pass of the loop
// ends.
TEST(ExprDepth, AMillionLevelsParseEvaluateAndRelease) {
  const struct {
    const char* keyword;
    const char* leaf;
    size_t depth;
    // On stable 1.93.1 the leaf `beta` is false, and the odd 1'000'001 negations turn it into
    // true; an even depth would give false. `any` and `all` with a single operand just pass the
    // leaf's value up.
    bool holds;
  } cases[] = {{"not", "beta", 1'000'001, true},
               {"any", "stable", 1'000'000, true},
               {"all", "beta", 1'000'000, false}};
  for (const auto& c : cases) {
    TestHost host;
    Expected<Expr> expr = parse_selector(nested(c.keyword, c.leaf, c.depth));
    ASSERT_TRUE(expr) << c.keyword;
    // One node for each keyword and one for the leaf, so no level is folded away, not even a
    // double `not`.
    EXPECT_EQ(expr->nodes().size(), c.depth + 1);
    EXPECT_EQ(expr->eval(stable_version(93, 1)), c.holds) << c.keyword;
  }
}

// The parse fails while a million lists are still open. The error must come out unchanged by the
// levels around it, naming the missing comma and pointing at `beta`.
TEST(ExprDepth, AnErrorAMillionLevelsDownIsReportedAtItsToken) {
  TestHost host;
  Expected<Expr> expr = parse_selector(nested("any", "stable beta", 1'000'000));
  ASSERT_FALSE(expr);
  EXPECT_EQ(seen(std::move(expr)), (CompileError{"expected `,`", "beta"}));
}

}  // namespace
}  // namespace gatewise::testing
