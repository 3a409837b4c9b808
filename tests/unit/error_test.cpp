/*
 * Checks how an Error becomes a `compile_error!` call in tokens. The first test covers the message
 * and its escaping, the second which of the two spans each token carries.
 */
#include "error/error.h"

#include <gtest/gtest.h>

#include "support.h"

namespace gatewise::testing {
namespace {

TEST(IntoCompileError, ThreeTreesCarryingTheSpans) {
  TestHost host;
  IterImpl iter(lex("first middle last"));
  // The token between the two is skipped, so the reported range must stretch from the first across
  // it to the last.
  Span first = iter.next().span();
  (void)iter.next();
  Span last = iter.next().span();
  TokenStream output = Error::new2(first, last, "bad \"input\"\\ here\nnext line: é").into_compile_error();
  // Quotes, the backslash and the newline are escaped inside the literal, while `é` stays as it
  // is.
  EXPECT_EQ(host.describe(std::move(output)),
            "Ident(compile_error) Punct(!) {Literal(\"bad \\\"input\\\"\\\\ here\\nnext line: é\")}");

  TokenStream again = Error::new2(first, last, "bad \"input\"\\ here\nnext line: é").into_compile_error();
  std::vector<CompileError> errors = compile_errors(std::move(again));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], (CompileError{"bad \"input\"\\ here\nnext line: é", "first middle last"}));
}

TEST(IntoCompileError, SpansOfEachToken) {
  TestHost host;
  IterImpl iter(lex("a b"));
  Span a = iter.next().span();
  Span b = iter.next().span();
  IterImpl output(Error::new2(a, b, "m").into_compile_error());
  TokenTree ident = output.next();
  TokenTree bang = output.next();
  TokenTree body = output.next();
  EXPECT_FALSE(output.next());
  ASSERT_TRUE(ident.is_ident("compile_error"));
  ASSERT_TRUE(bang.is_punct('!'));
  ASSERT_TRUE(body.is_group(Delimiter::Brace));
  // The name and the `!` carry the first span; the group, both its braces and the literal carry
  // the second.
  EXPECT_EQ(text_under(ident.span()), "a");
  EXPECT_EQ(text_under(bang.span()), "a");
  EXPECT_EQ(bang.punct()->spacing(), Spacing::Alone);
  EXPECT_EQ(text_under(body.span()), "b");
  EXPECT_EQ(text_under(host.open_span(*body.group())), "b");
  EXPECT_EQ(text_under(host.close_span(*body.group())), "b");
  IterImpl inner(body.group()->stream());
  EXPECT_EQ(text_under(inner.next().span()), "b");
  EXPECT_FALSE(inner.next());
}

}  // namespace
}  // namespace gatewise::testing
