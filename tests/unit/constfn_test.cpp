/*
 * Checks how `const` is put into the tokens of a function item. Source text is lexed, handed to
 * constfn::insert_const with the span of a separately lexed `const`, and the result is compared
 * with lexed expected text, either by its structure or by the text under each span. Other tests
 * pin the ranking of the qualifiers, which decides how far ahead of `fn` the word lands, and the
 * error for an item without a top-level `fn`. Tests that lex create a TestHost first and keep it
 * until their tokens are gone.
 */
#include "constfn/constfn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "support.h"

namespace gatewise::testing {
namespace {

// The span of a `const` keyword as the `attr` arguments hold it.
Span keyword_span() {
  // The word is lexed as a source of its own, so its span differs from that of a `const` inside an
  // item. The caller must already have a TestHost.
  IterImpl iter(lex("const"));
  return iter.next().span();
}

TEST(QualifiersFromIdent, ClassifiesByTheWholeDisplayedText) {
  // Near misses such as `r#async`, `unsafe_` and `Async` give None, as does `const` itself, which
  // has no rank among the qualifiers.
  const struct {
    const char* ident;
    Qualifiers::Value value;
  } cases[] = {
      {"async", Qualifiers::Async}, {"unsafe", Qualifiers::Unsafe}, {"extern", Qualifiers::Extern},
      {"const", Qualifiers::None},  {"fn", Qualifiers::None},       {"pub", Qualifiers::None},
      {"Async", Qualifiers::None},  {"r#async", Qualifiers::None},  {"unsafe_", Qualifiers::None},
  };
  for (const auto& c : cases) {
    TestHost host;
    IterImpl iter(lex(c.ident));
    TokenTree tree = iter.next();
    // Stops before `ident()` is dereferenced below, in case a text does not lex to an identifier.
    ASSERT_TRUE(tree && tree.ident()) << c.ident;
    EXPECT_EQ(Qualifiers::from_ident(*tree.ident()).value, c.value) << c.ident;
  }
}

TEST(Qualifiers, ClimbInTheLanguageOrder) {
  const Qualifiers order[] = {
      {Qualifiers::None}, {Qualifiers::Async}, {Qualifiers::Unsafe}, {Qualifiers::Extern}, {Qualifiers::Abi}};
  // The comparison is strict, so two equal ranks fail as well. Stopping one short keeps `order[i +
  // 1]` in range.
  for (size_t i = 0; i + 1 < std::size(order); ++i) EXPECT_GT(order[i + 1], order[i]) << i;
}

TEST(InsertConst, PutsConstAheadOfTheQualifierRun) {
  // Qualifiers that climb in rank are held back, and `const` goes ahead of those still held when
  // `fn` arrives. In `pub async unsafe fn`, `async` and `unsafe` climb, so `const` precedes
  // `async`. In `unsafe async fn`, `async` ranks below `unsafe`; both are flushed, nothing is held
  // at `fn`, and `const` lands right before it.
  const struct {
    const char* item;
    const char* output;
  } cases[] = {
      {"fn f() {}", "const fn f() {}"},
      {"pub fn f() {}", "pub const fn f() {}"},
      {"#[inline] pub(crate) async unsafe fn f() {}", "#[inline] pub(crate) const async unsafe fn f() {}"},
      {"pub unsafe extern \"C\" fn f() {}", "pub const unsafe extern \"C\" fn f() {}"},
      {"async unsafe extern \"C\" fn f() {}", "const async unsafe extern \"C\" fn f() {}"},
      {"extern fn f() {}", "const extern fn f() {}"},
      // A token that breaks the climb flushes the run and starts over.
      {"unsafe async fn f() {}", "unsafe async const fn f() {}"},
      {"async async fn f() {}", "async async const fn f() {}"},
      {"unsafe pub fn f() {}", "unsafe pub const fn f() {}"},
      {"extern \"C\" \"Rust\" fn f() {}", "extern \"C\" \"Rust\" const fn f() {}"},
      {"\"C\" unsafe fn f() {}", "\"C\" const unsafe fn f() {}"},
      {"extern \"C\" {} unsafe fn g() {}", "extern \"C\" {} const unsafe fn g() {}"},
      {"const fn f() {}", "const const fn f() {}"},
      // Invisible groups are opened, before `fn` and after it.
      {"«pub» fn f() {}", "pub const fn f() {}"},
      {"«pub unsafe» fn f() {}", "pub const unsafe fn f() {}"},
      {"pub «unsafe» «extern \"C\"» fn f() {}", "pub const unsafe extern \"C\" fn f() {}"},
      {"fn f() -> «u8» { 1 }", "const fn f() -> u8 { 1 }"},
      // Only the first top-level `fn` counts.
      {"fn f() {} unsafe fn g() {}", "const fn f() {} unsafe fn g() {}"},
      {"#[doc = \"fn\"] mod m { fn g() {} } fn f() {}",
       "#[doc = \"fn\"] mod m { fn g() {} } const fn f() {}"},
  };
  for (const auto& c : cases) {
    TestHost host;
    Expected<TokenStream> output = constfn::insert_const(lex(c.item), keyword_span());
    // The streamed message is evaluated only when the assertion fails, so `output` is still whole
    // on the next line.
    ASSERT_TRUE(output) << c.item << ": " << seen(std::move(output));
    EXPECT_EQ(describe(std::move(output).take()), describe(lex(c.output))) << c.item;
  }
}

TEST(InsertConst, FailsAtTheKeywordWithoutATopLevelFn) {
  // A `fn` inside braces, brackets or a macro body is not at the top level, and `r#fn` is a plain
  // identifier. `pub unsafe extern "C"` ends while qualifiers are still held back.
  const char* items[] = {
      "",
      "struct S;",
      "impl S { fn f() {} }",
      "#[fn] struct S;",
      "extern \"C\" { fn f(); }",
      "pub unsafe extern \"C\"",
      "r#fn f() {}",
      "macro_rules! m { () => { fn f() {} } }",
  };
  for (const char* item : items) {
    TestHost host;
    Expected<TokenStream> output = constfn::insert_const(lex(item), keyword_span());
    ASSERT_FALSE(output) << item;
    // Counted while `output` still holds the error, so the error itself may not keep a handle
    // either.
    EXPECT_EQ(host.live_handles(), 0u) << "nothing of the item is kept: " << item;
    EXPECT_EQ(seen(std::move(output)), (CompileError{"only allowed on a fn item", "const"})) << item;
  }
}

TEST(InsertConst, OnlyTheInsertedConstTakesTheKeywordSpan) {
  TestHost host;
  const Span keyword = keyword_span();
  Expected<TokenStream> output = constfn::insert_const(lex("const fn f() {}"), keyword);
  ASSERT_TRUE(output);
  TokenStreamIter iter = std::move(output).take().into_iter();
  // The item's own `const` is an ordinary token, flushed ahead of `fn`.
  TokenTree existing = iter.next();
  // The item's `const` comes out first and the new one second; the text is the same, so only the
  // spans tell them apart.
  TokenTree inserted = iter.next();
  ASSERT_TRUE(inserted && existing);
  EXPECT_TRUE(inserted.is_ident("const"));
  EXPECT_EQ(inserted.span(), keyword);
  EXPECT_TRUE(existing.is_ident("const"));
  EXPECT_NE(existing.span(), keyword);
  EXPECT_EQ(text_under(existing.span()), "const");
}

TEST(InsertConst, ItemTokensKeepTheirTextSpacingAndSpans) {
  TestHost host;
  const std::string item =
      "/// doc\n#[inline] pub unsafe extern r#\"C\"# fn f<'a>(x: &'a str) -> «&'a str» { x }";
  Expected<TokenStream> output = constfn::insert_const(lex(item), keyword_span());
  ASSERT_TRUE(output);
  EXPECT_EQ(
      describe(std::move(output).take()),
      describe(
          lex("/// doc\n#[inline] pub const unsafe extern r#\"C\"# fn f<'a>(x: &'a str) -> &'a str { x }")));

  // Run a second time because the first output was used up by `describe`.
  Expected<TokenStream> again = constfn::insert_const(lex(item), keyword_span());
  ASSERT_TRUE(again);
  // The expected spans are the item's own with two edits: `const` goes in at index 9, just ahead
  // of `unsafe`, and the entry of the invisible group comes out while those of its tokens stay.
  std::vector<std::string> spans = span_texts(lex(item));
  // The doc comment (5 trees), `#[inline]` (3) and `pub` come first.
  spans.insert(spans.begin() + 9, "const");
  // The invisible group is emitted as its tokens.
  auto group = std::find(spans.begin(), spans.end(), "«&'a str»");
  // Erasing the end iterator is undefined, so a missing entry has to stop the test here.
  ASSERT_NE(group, spans.end());
  spans.erase(group);
  EXPECT_EQ(span_texts(std::move(again).take()), spans);
}

}  // namespace
}  // namespace gatewise::testing
