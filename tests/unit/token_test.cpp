/*
 * Runs the token parsers over short lexed snippets and checks what they return, which source text
 * an error points at, and how much input is left. The usual path is to lex a string, wrap it in an
 * IterImpl, call a parser, then compare `seen(...)` of a failure with a CompileError holding the
 * message and the text under its span. Each test puts a TestHost in place before it lexes, and the
 * table-driven ones make a new one per row. The marks `«` and `»` enclose groups that the parsers
 * look through, so `««x»»` presents just `x`.
 */
#include "token/token.h"

#include <gtest/gtest.h>

#include "support.h"

namespace gatewise::testing {
namespace {

// A group of the wrong kind is reported but still returned, because EXPECT does not stop the test.
Token first_group(std::string_view source) {
  IterImpl iter(lex(source));
  Token group = iter.read_tree();
  EXPECT_TRUE(group.is_group(Delimiter::Parenthesis)) << source;
  return group;
}

// An error about a keyword's arguments covers them whole, from the first
// token to the last, however many the reader took before it failed.
TEST(ArgumentsError, CoversTheArgumentsWholeWithoutTheDelimiters) {
  // `read` is how many tokens are taken before the error is made, and `under` is the text it must
  // cover. `(a b c)` expects `a b c` after 0, 2 or 3 reads, so the span must not depend on
  // progress. With no tokens inside, `()` falls back to the parentheses themselves.
  const struct {
    const char* group;
    size_t read;
    const char* under;
  } cases[] = {
      {"()", 0, "()"},
      {"(x)", 0, "x"},
      {"(x)", 1, "x"},
      {"(a b c)", 0, "a b c"},
      {"(a b c)", 2, "a b c"},
      {"(a b c)", 3, "a b c"},
      {"(1 . 2 x)", 3, "1 . 2 x"},
      {"((a) b (c d))", 1, "(a) b (c d)"},
      {"(«a» b)", 0, "«a» b"},
      {"(a «b c»)", 0, "a «b c»"},
      {"(«»)", 0, "«»"},
  };
  for (const auto& c : cases) {
    TestHost host;
    Token paren = first_group(c.group);
    // Read the span first, since the next line moves `paren` away.
    const Span paren_span = paren.span();
    IterImpl inner(std::move(paren).take_contents());
    token::Arguments args(inner, paren_span);
    for (size_t i = 0; i < c.read; ++i) EXPECT_NE(args.next(), nullptr) << c.group;
    EXPECT_EQ(seen(args.error(Text("message"))), (CompileError{"message", c.under}))
        << c.group << " " << c.read;
  }
}

// An attribute's own arguments come without their parentheses: with none,
// the error is at the call site.
TEST(ArgumentsError, BareArgumentsSpanTheirTokensOrTheCallSite) {
  TestHost host;
  {
    IterImpl some(lex("1 . x"));
    token::Arguments args(some, Span());
    EXPECT_NE(args.next_literal(), nullptr);
    EXPECT_TRUE(args.optional_punct('.'));
    // The literal `1` and the `.` are taken, then `x` is refused as a literal; the error still
    // reaches from `1` to `x`.
    EXPECT_EQ(args.next_literal(), nullptr);
    EXPECT_EQ(seen(args.error(Text("message"))), (CompileError{"message", "1 . x"}));

    IterImpl none(lex(""));
    token::Arguments empty(none, Span());
    EXPECT_EQ(seen(empty.error(Text("message"))), (CompileError{"message", "<call_site>"}));
  }
  // The iterators and arguments died with the inner block, so a nonzero count here means some
  // handle outlived them.
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(ParseParen, TakesAParenthesisedGroup) {
  TestHost host;
  IterImpl keyword(lex("since"));
  const Token since = keyword.read();
  IterImpl iter(lex("«(1.34)» x"));
  Expected<Token> group = token::parse_paren("since", &since, iter);
  ASSERT_TRUE(group);
  // The span is that of the parenthesised group, without the `«»` around it.
  EXPECT_EQ(text_under(group->span()), "(1.34)");
  IterImpl contents(std::move(group).take().take_contents());
  EXPECT_EQ(contents.read().text(), "1.34");
  EXPECT_FALSE(contents.read());
  EXPECT_TRUE(iter.next().is_ident("x"));
}

TEST(ParseParen, FailsWithoutConsuming) {
  // Only empty input blames the introducer and names it in the message; otherwise the error covers
  // the token found in place of the group.
  const struct {
    const char* source;
    CompileError error;
  } cases[] = {
      {"", {"expected `(` after `since`", "since"}},
      {"[1.34]", {"expected `(`", "[1.34]"}},
      {"{1.34}", {"expected `(`", "{1.34}"}},
      {"1.34", {"expected `(`", "1.34"}},
      {"x", {"expected `(`", "x"}},
  };
  for (const auto& c : cases) {
    TestHost host;
    IterImpl introducer_iter(lex("since"));
    const Token introducer = introducer_iter.read();
    ASSERT_TRUE(introducer.is_ident("since"));
    IterImpl iter(lex(c.source));
    Expected<Token> group = token::parse_paren("since", &introducer, iter);
    ASSERT_FALSE(group) << c.source;
    EXPECT_EQ(seen(std::move(group)), c.error) << c.source;
    // Nothing consumed: the token is still next.
    const Token next = iter.read();
    // At the end of input `read` gives a false token, which is matched with the empty source
    // instead of being asked for its span.
    EXPECT_EQ(next ? text_under(next.span()) : "", c.source);
  }
}

TEST(ParsePunct, AcceptsTheCharacterWhateverItsSpacing) {
  // `,,` covers a comma directly followed by more punctuation. `under` is compared only on
  // failure, so it stays empty in the accepted rows.
  const struct {
    const char* source;
    bool ok;
    const char* under;
  } cases[] = {
      {",", true, ""}, {",,", true, ""}, {"; x", false, ";"}, {"", false, "<call_site>"}, {"x", false, "x"},
  };
  for (const auto& c : cases) {
    TestHost host;
    IterImpl iter(lex(c.source));
    Expected<void> comma = token::parse_punct(iter, ',');
    EXPECT_EQ(static_cast<bool>(comma), c.ok) << c.source;
    if (!comma) {
      EXPECT_EQ(seen(std::move(comma)), (CompileError{"expected `,`", c.under}));
    }
  }
}

TEST(ParseLiteral, AnyLiteralOrAnError) {
  TestHost host;
  IterImpl iter(lex("b\"x\" 1.5f32 ident"));
  EXPECT_EQ(str(token::parse_literal(iter)->text()), "b\"x\"");
  EXPECT_EQ(str(token::parse_literal(iter)->text()), "1.5f32");
  EXPECT_EQ(seen(token::parse_literal(iter)), (CompileError{"expected literal", "ident"}));
  // The failed call before this one consumed `ident`, unlike a failed `parse_paren`, so no token
  // is left to point at and the error lands on the call site.
  EXPECT_EQ(seen(token::parse_literal(iter)), (CompileError{"expected literal", "<call_site>"}));
}

TEST(ParseOptionalPunct, ConsumesOnlyAMatch) {
  TestHost host;
  IterImpl iter(lex(", ; "));
  EXPECT_TRUE(token::parse_optional_punct(iter, ','));
  EXPECT_FALSE(token::parse_optional_punct(iter, ','));
  EXPECT_TRUE(iter.peek_read()->is_punct(';'));
  (void)iter.read();
  // Running out of input is a plain false, just like a mismatch.
  EXPECT_FALSE(token::parse_optional_punct(iter, ','));
}

TEST(ParseOptionalKeyword, MatchesTheWholeTextExactly) {
  const struct {
    const char* source;
    bool matches;
  } cases[] = {{"const", true},      {"Const", false}, {"r#const", false}, {"constant", false},
               {"\"const\"", false}, {"", false},      {"«const»", true}};
  for (const auto& c : cases) {
    TestHost host;
    IterImpl iter(lex(c.source));
    Option<Span> span = token::parse_optional_keyword(iter, "const");
    EXPECT_EQ(static_cast<bool>(span), c.matches) << c.source;
    if (span) {
      EXPECT_EQ(text_under(*span), "const");
      // For `«const»` this also shows that the enclosing group is used up along with the keyword.
      EXPECT_EQ(iter.peek(), nullptr);
    } else {
      EXPECT_EQ(print(iter::collect(iter)), canonical(c.source)) << "nothing consumed";
    }
  }
}

TEST(ParseEnd, FailsAtTheFirstTokenLeft) {
  TestHost host;
  // An empty `«»` counts as the end of input.
  IterImpl empty(lex("«»"));
  EXPECT_TRUE(token::parse_end(empty));
  IterImpl hidden(lex("««x»»"));
  EXPECT_EQ(seen(token::parse_end(hidden)), (CompileError{"unexpected token", "x"}));
}

}  // namespace
}  // namespace gatewise::testing
