/*
 * Exercises IterImpl, a cursor over a token stream that hands out tokens in two forms: as
 * TokenTree through next and peek, and as Token through read and peek_read. Both forms open
 * invisible groups, written « and », in place, while next_tree and read_tree return such a group
 * whole unless the cursor has already opened it. A peeked token stays in the cursor and comes out
 * first on the next call that takes one. Several tests end by asking TestHost for its live
 * handles, to show that nothing of the host's is still held.
 */
#include "iter/iter.h"

#include <gtest/gtest.h>

#include "support.h"

namespace gatewise::testing {
namespace {

// Every token the cursor yields, printed one by one.
std::vector<std::string> drain(IterImpl& iter) {
  // An empty TokenTree tests as false and ends the loop, so the cursor is at its end when this
  // returns.
  std::vector<std::string> tokens;
  while (TokenTree tree = iter.next()) tokens.push_back(print(std::move(tree)));
  return tokens;
}

// Every token the cursor reads, as the source under its span.
std::vector<std::string> read_all(IterImpl& iter) {
  std::vector<std::string> tokens;
  while (const Token token = iter.read()) tokens.push_back(text_under(token.span()));
  return tokens;
}

TEST(Cursor, FlattensInvisibleGroupsOnly) {
  // A visible group comes out as one token with its contents untouched: `[«a»]` keeps its inner
  // marks. Empty invisible groups give no token at any depth.
  const struct {
    const char* source;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a (b) c", {"a", "(b)", "c"}},
      {"«x» y", {"x", "y"}},
      {"««x» y» z", {"x", "y", "z"}},
      {"a «» b", {"a", "b"}},
      {"«» «««»»»", {}},
      {"[«a»] {b}", {"[«a»]", "{b}"}},
      {"«since» «(1.34)»", {"since", "(1.34)"}},
  };
  for (const auto& c : cases) {
    TestHost host;
    IterImpl iter = iter::new_(lex(c.source));
    EXPECT_EQ(drain(iter), c.tokens) << c.source;
    EXPECT_FALSE(iter.next());
    EXPECT_EQ(iter.peek(), nullptr);
    // Read, the same tokens come, and no handle is left.
    IterImpl reader = iter::new_(lex(c.source));
    EXPECT_EQ(read_all(reader), c.tokens) << c.source;
    EXPECT_EQ(reader.peek_read(), nullptr);
    // Both cursors are still in scope, so the zero shows that a cursor run to its end has let go
    // of its handles without waiting for its destructor.
    EXPECT_EQ(host.live_handles(), 0u) << c.source;
  }
}

TEST(Cursor, ReadTokensSayWhatTheyAreAndHoldOnlyAGroupsContents) {
  TestHost host;
  IterImpl iter(lex("since 1.34 (a, «b») += r#x"));
  const Token keyword = iter.read();
  EXPECT_TRUE(keyword.is_ident("since"));
  EXPECT_FALSE(keyword.is_literal());
  const Token literal = iter.read();
  EXPECT_TRUE(literal.is_literal());
  EXPECT_EQ(literal.text(), "1.34");
  Token group = iter.read();
  EXPECT_TRUE(group.is_group(Delimiter::Parenthesis));
  EXPECT_FALSE(group.is_group(Delimiter::Brace));
  EXPECT_EQ(text_under(group.span()), "(a, «b»)");
  // One iterator belongs to the cursor and one to the contents that the group token holds; the
  // identifier and the literal read before hold none.
  EXPECT_EQ(host.live().iters, 2u);
  // Taking the contents needs an rvalue, as the token gives them up. The new cursor flattens in
  // turn, so `«b»` is read as b.
  IterImpl contents(std::move(group).take_contents());
  EXPECT_EQ(read_all(contents), (std::vector<std::string>{"a", ",", "b"}));
  const Token plus = iter.read();
  EXPECT_TRUE(plus.is_punct('+'));
  // Joint because `=` follows directly: `+=` arrives as two tokens, and the spacing is what tells
  // it from `+ =`.
  EXPECT_EQ(plus.spacing(), Spacing::Joint);
  EXPECT_TRUE(iter.read().is_punct('='));
  // As displayed: a raw identifier keeps its prefix.
  EXPECT_TRUE(iter.read().is_ident("r#x"));
  const Token end = iter.read();
  EXPECT_FALSE(end);
  // The end is no token of any kind, though its fields are zero.
  EXPECT_FALSE(end.is_group(Delimiter::Parenthesis));
  EXPECT_EQ(text_under(end.span()), "<call_site>");
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Cursor, PeekReadHoldsOneTokenAndReadTreeKeepsInvisibleGroupsWhole) {
  TestHost host;
  IterImpl iter(lex("«a» «b c» d"));
  const Token* first = iter.peek_read();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->is_ident("a"));
  // The same pointer again: a second peek returns the held token and does not advance.
  EXPECT_EQ(iter.peek_read(), first);
  EXPECT_TRUE(iter.read().is_ident("a"));
  const Token* whole = iter.peek_read_tree();
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(whole->is_group(Delimiter::None));
  // Peeked whole, then read in flattened order: the group opens in place.
  EXPECT_TRUE(iter.peek_read()->is_ident("b"));
  EXPECT_TRUE(iter.read().is_ident("b"));
  // The group around b and c is already open, so read_tree continues inside it with c before it
  // reaches d.
  EXPECT_EQ(text_under(iter.read_tree().span()), "c");
  EXPECT_EQ(text_under(iter.read_tree().span()), "d");
  EXPECT_FALSE(iter.read_tree());
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Cursor, PeekHoldsOneTokenUntilNext) {
  TestHost host;
  IterImpl iter(lex("«a» b"));
  const TokenTree* first = iter.peek();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->is_ident("a"));
  EXPECT_EQ(iter.peek(), first);
  EXPECT_TRUE(iter.next().is_ident("a"));
  EXPECT_TRUE(iter.peek()->is_ident("b"));
  EXPECT_TRUE(iter.next().is_ident("b"));
  EXPECT_EQ(iter.peek(), nullptr);
  EXPECT_FALSE(iter.next());
  // Asking again after the end must give an empty tree again.
  EXPECT_FALSE(iter.next());
}

TEST(Cursor, DrainsThePeekedTokenFirst) {
  TestHost host;
  IterImpl iter(lex("a «b c» d"));
  ASSERT_TRUE(iter.next().is_ident("a"));
  ASSERT_NE(iter.peek(), nullptr);
  // The peek has already taken b out of its group, so collect must start with the held token or b
  // would be lost.
  EXPECT_EQ(print(iter::collect(iter)), canonical("b c d"));

  IterImpl rest(lex("x «y»"));
  ASSERT_NE(rest.peek(), nullptr);
  TokenStream out(Ident::new_("w", Span::call_site()));
  iter::extend(out, rest);
  // extend appends: the w already in the stream stays in front.
  EXPECT_EQ(print(std::move(out)), canonical("w x y"));
}

TEST(Cursor, NextTreeKeepsInvisibleGroupsWhole) {
  TestHost host;
  IterImpl iter(lex("«a, b» c «d e» f"));
  EXPECT_EQ(print(iter.next_tree()), canonical("«a, b»"));
  // The peek makes the cursor hold c, which next_tree must then hand out before it goes on to the
  // next group.
  ASSERT_NE(iter.peek(), nullptr);
  EXPECT_EQ(print(iter.next_tree()), canonical("c"));
  // A group that next opened stays open: its trees come, then those after it.
  EXPECT_TRUE(iter.next().is_ident("d"));
  EXPECT_EQ(print(iter.next_tree()), canonical("e"));
  EXPECT_EQ(print(iter.next_tree()), canonical("f"));
  EXPECT_FALSE(iter.next_tree());
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Cursor, DroppingReleasesEverythingItHolds) {
  TestHost host;
  {
    IterImpl iter(lex("«a «(b) c» d» e"));
    ASSERT_TRUE(iter.next().is_ident("a"));
    ASSERT_NE(iter.peek(), nullptr);  // the group (b), two invisible levels down
  }
  // The cursor was destroyed halfway, holding the peeked (b), with c, d and e unread on three
  // levels. The inner scope makes that happen before the count.
  EXPECT_EQ(host.live_handles(), 0u);
}

// Opening the groups must not cost a stack frame for each level. The call after x matters too, as
// it has to leave a million exhausted groups to find the end.
TEST(Cursor, OpensAMillionNestedInvisibleGroups) {
  TestHost host;
  std::string source;
  for (int i = 0; i < 1'000'000; ++i) source += "«";
  source += "x";
  for (int i = 0; i < 1'000'000; ++i) source += "»";
  IterImpl iter(lex(source));
  EXPECT_TRUE(iter.next().is_ident("x"));
  EXPECT_FALSE(iter.next());
  IterImpl reader(lex(source));
  EXPECT_TRUE(reader.read().is_ident("x"));
  EXPECT_FALSE(reader.read());
}

}  // namespace
}  // namespace gatewise::testing
