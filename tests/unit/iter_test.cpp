/*
 * Checks the cursor that walks a token stream and opens invisible groups on the way, while groups
 * with visible delimiters come out whole. Peeking, stepping, taking a whole tree and draining
 * share one held token, so the tests mix these calls and look for a token lost or given twice.
 * Live handles are counted to see that nothing stays behind.
 */
#include "iter/iter.h"

#include <gtest/gtest.h>

#include "support.h"

namespace gatewise::testing {
namespace {

// Every token the cursor yields, printed one by one.
std::vector<std::string> drain(IterImpl& iter) {
  // Ends at the first empty tree, so the cursor is used up on return and callers can go on to test
  // its exhausted state.
  std::vector<std::string> tokens;
  while (TokenTree tree = iter.next()) tokens.push_back(print(std::move(tree)));
  return tokens;
}

// An invisible group inside a visible one stays as it is: `[«a»]` is a single token here, because
// the cursor does not enter the brackets. Empty invisible groups yield nothing, however they are
// nested.
TEST(Cursor, FlattensInvisibleGroupsOnly) {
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
    // The end is lasting: asking again after exhaustion gives an empty tree and a null peek.
    EXPECT_FALSE(iter.next());
    EXPECT_EQ(iter.peek(), nullptr);
  }
}

TEST(Cursor, PeekHoldsOneTokenUntilNext) {
  TestHost host;
  IterImpl iter(lex("«a» b"));
  const TokenTree* first = iter.peek();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->is_ident("a"));
  // The same address shows that a second peek returns the held token and does not advance.
  EXPECT_EQ(iter.peek(), first);
  EXPECT_TRUE(iter.next().is_ident("a"));
  EXPECT_TRUE(iter.peek()->is_ident("b"));
  EXPECT_TRUE(iter.next().is_ident("b"));
  EXPECT_EQ(iter.peek(), nullptr);
  EXPECT_FALSE(iter.next());
  EXPECT_FALSE(iter.next());
}

// A peeked token has already left the underlying stream, so `collect` and `extend` must give it
// out before the rest; otherwise `b` and `x` would be missing.
TEST(Cursor, DrainsThePeekedTokenFirst) {
  TestHost host;
  IterImpl iter(lex("a «b c» d"));
  ASSERT_TRUE(iter.next().is_ident("a"));
  ASSERT_NE(iter.peek(), nullptr);
  EXPECT_EQ(print(iter::collect(iter)), canonical("b c d"));

  IterImpl rest(lex("x «y»"));
  ASSERT_NE(rest.peek(), nullptr);
  TokenStream out(Ident::new_("w", Span::call_site()));
  iter::extend(out, rest);
  EXPECT_EQ(print(std::move(out)), canonical("w x y"));
}

// `next_tree` does not open the group it meets, but it must still hand out a token that `peek`
// holds, as with `c`.
TEST(Cursor, NextTreeKeepsInvisibleGroupsWhole) {
  TestHost host;
  IterImpl iter(lex("«a, b» c «d e» f"));
  EXPECT_EQ(print(iter.next_tree()), canonical("«a, b»"));
  ASSERT_NE(iter.peek(), nullptr);
  EXPECT_EQ(print(iter.next_tree()), canonical("c"));
  // A group that next opened stays open: its trees come, then those after it.
  EXPECT_TRUE(iter.next().is_ident("d"));
  EXPECT_EQ(print(iter.next_tree()), canonical("e"));
  EXPECT_EQ(print(iter.next_tree()), canonical("f"));
  EXPECT_FALSE(iter.next_tree());
  // Checked while the cursor is still alive: once exhausted it holds no handles.
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Cursor, DroppingReleasesEverythingItHolds) {
  TestHost host;
  {
    IterImpl iter(lex("«a «(b) c» d» e"));
    ASSERT_TRUE(iter.next().is_ident("a"));
    ASSERT_NE(iter.peek(), nullptr);  // the group (b), two invisible levels down
  }
  // The inner scope destroys the cursor halfway through, with a peeked token and two opened groups
  // that still have tokens left.
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(Cursor, OpensAMillionNestedInvisibleGroups) {
  TestHost host;
  // The marks are multi-byte characters in UTF-8, so they are appended as strings; a repeated
  // single `char` could not build them.
  std::string source;
  for (int i = 0; i < 1'000'000; ++i) source += "«";
  source += "x";
  for (int i = 0; i < 1'000'000; ++i) source += "»";
  IterImpl iter(lex(source));
  EXPECT_TRUE(iter.next().is_ident("x"));
  EXPECT_FALSE(iter.next());
}

}  // namespace
}  // namespace gatewise::testing
