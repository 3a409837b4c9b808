/*
 * Tests the expansion step beneath the macro entry: `expand::cfg` keeps or drops an item by a
 * selector, and `expand::try_attr` adds attributes or `const` from arguments that `attr::parse`
 * has read first. Without crate data, a selector that holds puts the clippy allowance in front of
 * the output. Comparison is by token description or canonical text, and by spans where it matters
 * which source a token points to. Handle counts check that dropped items are released. The later
 * tests also pass a CrateInfo, under which the rust-version can replace the allowance by a release
 * marking and add a note or warning.
 */
#include "expand/expand.h"

#include <gtest/gtest.h>

#include "attr/attr.h"
#include "support.h"
#include "time/time.h"

namespace gatewise::testing {
namespace {

const std::string EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
const std::string ALLOW = "#[allow(clippy::incompatible_msrv)] ";
// ALLOW as `describe` writes it: groups show as their delimiters, and the first colon of `::` is
// joint. It has no closing space, since it also has to equal the output for an empty item.
const std::string ALLOW_DESCRIBED =
    "Punct(#) [Ident(allow) (Ident(clippy) Punct(:, Joint) Punct(:) Ident(incompatible_msrv))]";
// One entry per token and per group: `#`, the brackets, `allow`, the parentheses, `clippy`, two
// colons and the lint name make eight.
const std::vector<std::string> ALLOW_SPANS(8, "<call_site>");

// `since` takes a release or a date, whereas `nightly` takes a date only, hence two messages. Both
// quote today's date and are therefore built on call.
std::string bound_error() {
  return "expected rustc release number like 1.85, or nightly date like " + str(time::today());
}
std::string date_error() { return "expected nightly date, like " + str(time::today()); }

std::string described(std::string_view source) { return describe(lex(source)); }

std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(AllowIncompatibleMsrv, PrefixesTheExactAttributeAtTheCallSite) {
  TestHost host;
  EXPECT_EQ(describe(expand::allow_incompatible_msrv(lex("struct S;"))),
            ALLOW_DESCRIBED + " Ident(struct) Ident(S) Punct(;)");
  EXPECT_EQ(span_texts(expand::allow_incompatible_msrv(lex("struct S;"))),
            concat(ALLOW_SPANS, {"struct", "S", ";"}));
  EXPECT_EQ(describe(expand::allow_incompatible_msrv(lex(""))), ALLOW_DESCRIBED);
}

// Every compiler gets the allowance, also those whose clippy predates the
// lint (1.78): a lint at a procedural macro's output counts as another
// crate's, so an older clippy does not warn that it is unknown.
TEST(AllowIncompatibleMsrv, OnEveryCompiler) {
  const struct {
    Version version;
  } cases[] = {
      {stable_version(63, 0)},
      {stable_version(77, 2)},
      {beta_version(77, 0)},
      {dev_version(77)},
      {nightly_version(78, {2024, 3, 21})},
      {stable_version(95, 0)},
  };
  for (const auto& c : cases) {
    TestHost host;
    const std::string kept = described(ALLOW + "struct S;");
    // `since(1.0)` holds on each listed version, so the item is kept throughout and the table
    // varies nothing but the compiler.
    EXPECT_EQ(describe(value(expand::cfg("since", lex("1.0"), lex("struct S;"), c.version))), kept)
        << c.version.minor;

    // An empty `all()` has no condition that could fail and is true, which makes both forms below
    // apply on each version.
    Expected<Args> inline_args = attr::parse(lex("all(), inline"));
    ASSERT_TRUE(inline_args);
    Expected<TokenStream> with_inline =
        expand::try_attr(std::move(inline_args).take(), lex("fn f() {}"), c.version);
    ASSERT_TRUE(with_inline);
    EXPECT_EQ(print(std::move(with_inline).take()), canonical(ALLOW + "#[cfg_attr(all(), inline)] fn f() {}"))
        << c.version.minor;
    Expected<Args> const_args = attr::parse(lex("all(), const"));
    ASSERT_TRUE(const_args);
    Expected<TokenStream> made_const =
        expand::try_attr(std::move(const_args).take(), lex("fn f() {}"), c.version);
    ASSERT_TRUE(made_const);
    EXPECT_EQ(print(std::move(made_const).take()), canonical(ALLOW + "const fn f() {}")) << c.version.minor;
  }
}

TEST(AllowIncompatibleMsrv, LeavesInvisibleGroupsOfTheItemInPlace) {
  TestHost host;
  // Arguments have their invisible groups opened, but the item is the user's code and keeps them.
  EXPECT_EQ(print(expand::allow_incompatible_msrv(lex("«pub» fn f() {}"))),
            canonical(ALLOW + "«pub» fn f() {}"));
}

TEST(SelectorAttribute, ItemTokensPassThroughWithTheirTextAndSpans) {
  TestHost host;
  // Mixes a doc comment, an attribute, a lifetime and a raw string, so a changed spelling of one
  // of these would show in the description.
  const std::string item = "/// doc\n#[inline] static X: &'static str = r#\"x\"#;";
  const Version stable_93_1 = stable_version(93, 1);
  EXPECT_EQ(describe(value(expand::cfg("stable", lex(""), lex(item), stable_93_1))), described(ALLOW + item));
  // Only the eight prefix tokens lie at the call site; the item's own spans must follow as lexed,
  // or compiler messages about the item would point at the macro use instead.
  EXPECT_EQ(span_texts(value(expand::cfg("stable", lex(""), lex(item), stable_93_1))),
            concat(ALLOW_SPANS, span_texts(lex(item))));
}

// What one use costs the compiler is mostly its calls into the token host:
// the arguments are read straight from their stream, a call a token with
// nothing to give back, and the item is handed back by handle with the
// allowance in one build.
TEST(SelectorAttribute, AUseCostsAFewHostCalls) {
  const struct {
    const char* name;
    const char* args;
    const char* item;
    // An upper bound, so fewer calls also pass. The two `since` rows share the bound 4 although
    // one item is far longer, which shows that the item is not walked token by token.
    size_t most;
  } cases[] = {
      {"since", "1.63", "fn f() {}", 4},
      {"since", "1.63", "pub fn f(x: u32) -> u32 { let y = x * 2; y + 1 }", 4},
      {"before", "1.63", "fn f() {}", 5},
      {"nightly", "", "fn f() {}", 4},
      {"any", "nightly, since(1.63)", "fn f() {}", 9},
  };
  for (const auto& c : cases) {
    TestHost host;
    const size_t before = host.host_calls();
    TokenStream output = host.expand(c.name, c.args, c.item);
    EXPECT_LE(host.host_calls() - before, c.most) << "#[" << c.name << "(" << c.args << ")] " << c.item;
    (void)print(std::move(output));
  }
}

TEST(SelectorAttribute, KeepsOrDropsTheItemByTheSelector) {
  const Version stable_93_1 = stable_version(93, 1);
  const Version beta_93 = beta_version(93, 0);
  const Version nightly_87 = nightly_version(87, {2025, 3, 10});
  const Version dev_93 = dev_version(93);
  // A release without a patch matches the whole series, so `stable(1.93)` holds on 1.93.1 but
  // `stable(1.93.0)` does not. Dates compare against the nightly's own: `before(2025-01-01)` fails
  // on the one of 2025-03-10.
  const struct {
    const char* name;
    const char* args;
    Version version;
    bool kept;
  } cases[] = {
      {"stable", "", stable_93_1, true},
      {"stable", "", beta_93, false},
      {"beta", "", beta_93, true},
      {"beta", "", nightly_87, false},
      {"nightly", "", nightly_87, true},
      {"nightly", "", dev_93, true},
      {"nightly", "", stable_93_1, false},
      {"nightly", "2025-03-10", nightly_87, true},
      {"nightly", "2025-03-11", nightly_87, false},
      {"stable", "1.93", stable_93_1, true},
      {"stable", "1.93.0", stable_93_1, false},
      {"since", "1.93.1", stable_93_1, true},
      {"since", "1.93.2", stable_93_1, false},
      {"before", "1.94", beta_93, true},
      {"before", "2025-01-01", nightly_87, false},
      {"not", "nightly", stable_93_1, true},
      {"not", "nightly", dev_93, false},
      {"any", "beta, nightly", stable_93_1, false},
      {"any", "beta, nightly", beta_93, true},
      {"all", "since(1.31), before(1.34)", stable_version(33, 2), true},
      {"all", "since(1.31), before(1.34)", stable_version(34, 0), false},
      {"any", "«stable»", stable_93_1, true},
  };
  const std::string item = "/// doc\n#[inline]\nfn f() {}";
  for (const auto& c : cases) {
    TestHost host;
    Expected<TokenStream> output = expand::cfg(c.name, lex(c.args), lex(item), c.version);
    const std::string kept = described(ALLOW + item);
    // A dropped item leaves nothing at all, not even the allowance.
    EXPECT_EQ(describe(value(std::move(output))), c.kept ? kept : "") << c.name << "(" << c.args << ")";
    EXPECT_EQ(host.live_handles(), 0u) << "a dropped item is released";
  }
}

TEST(SelectorAttribute, KeepsAnyItemWhateverItHolds) {
  // Without crate data the content of the item plays no part, so text that is no item, such as `x
  // + y`, is kept like a struct.
  const char* items[] = {"", "struct S;", "mod m { fn f() {} }", "x + y", "«»"};
  for (const char* item : items) {
    TestHost host;
    EXPECT_EQ(print(value(expand::cfg("stable", lex(""), lex(item), stable_version(93, 1)))),
              canonical(ALLOW + item))
        << item;
  }
}

TEST(SelectorAttribute, ReportsTheErrorAndDropsTheItem) {
  const struct {
    const char* name;
    const char* args;
    std::string message;
    const char* under;
  } cases[] = {
      // The synthesised name and parentheses carry the call-site span.
      {"since", "", "expected `(` after `since`", "<call_site>"},
      {"before", "", "expected `(` after `before`", "<call_site>"},
      {"not", "", "expected `(` after `not`", "<call_site>"},
      {"any", "", "expected `(` after `any`", "<call_site>"},
      {"all", "", "expected `(` after `all`", "<call_site>"},
      {"beta", "1.34", "unexpected token", "<call_site>"},
      {"not", "«»", EXPECTED_SELECTOR, "<call_site>"},
      // Errors inside the arguments point at the user's tokens.
      {"stable", "1.34 x", "unexpected token", "x"},
      {"since", "1.34, 1.35", "unexpected token", "1.35"},
      {"since", "abc", bound_error(), "abc"},
      {"nightly", "1.34", date_error(), "1.34"},
      {"not", "stable, beta", "unexpected token", "beta"},
      {"all", "since(1.31) before(1.34)", "expected `,`", "before"},
      {"any", "Stable", EXPECTED_SELECTOR, "Stable"},
  };
  for (const auto& c : cases) {
    TestHost host;
    Expected<TokenStream> output =
        expand::cfg(c.name, lex(c.args), lex("/// doc\nfn f() {}"), stable_version(93, 1));
    // Counted while `output` still holds the error, so the release is the work of `expand::cfg`
    // and not of a later destructor.
    EXPECT_EQ(host.live_handles(), 0u) << "the item is released";
    EXPECT_EQ(seen(std::move(output)), (CompileError{c.message, c.under})) << c.name << "(" << c.args << ")";
  }
}

TEST(Apply, WrapsTheAttributesInCfgAttrBehindTheAllowance) {
  TestHost host;
  Expected<Args> args = attr::parse(lex("stable, inline, repr(packed),"));
  ASSERT_TRUE(args);
  Expected<TokenStream> output =
      expand::try_attr(std::move(args).take(), lex("struct S;"), stable_version(93, 1));
  ASSERT_TRUE(output);
  // The selector was already decided, so `cfg_attr` gets the predicate `all()`, which is true, and
  // the user's list follows as written with its last comma.
  EXPECT_EQ(describe(std::move(output).take()),
            ALLOW_DESCRIBED +
                " Punct(#) [Ident(cfg_attr) (Ident(all) () Punct(,) Ident(inline) Punct(,) "
                "Ident(repr) (Ident(packed)) Punct(,))] Ident(struct) Ident(S) Punct(;)");

  Expected<Args> again = attr::parse(lex("stable, inline, repr(packed),"));
  ASSERT_TRUE(again);
  Expected<TokenStream> spanned =
      expand::try_attr(std::move(again).take(), lex("struct S;"), stable_version(93, 1));
  ASSERT_TRUE(spanned);
  // Tokens made for the wrapper: `#`, the brackets, `cfg_attr`, the parentheses, `all`, its empty
  // parentheses and the comma, seven in all. From `inline` on, the spans are the user's.
  const std::vector<std::string> created(7, "<call_site>");
  EXPECT_EQ(span_texts(std::move(spanned).take()),
            concat(concat(ALLOW_SPANS, created),
                   {"inline", ",", "repr", "(packed)", "packed", ",", "struct", "S", ";"}));
}

TEST(Apply, FalseConditionReturnsTheVerySameItem) {
  const char* forms[] = {"beta, inline", "beta, const"};
  for (const char* form : forms) {
    TestHost host;
    Expected<Args> args = attr::parse(lex(form));
    ASSERT_TRUE(args);
    // Released to a raw handle and adopted again below, so that the returned handle can be
    // compared by identity and not merely by content.
    StreamHandle item = lex("/// doc\nstruct S;").release();
    Expected<TokenStream> output =
        expand::try_attr(std::move(args).take(), TokenStream::adopt(item), stable_version(93, 1));
    ASSERT_TRUE(output) << form;
    TokenStream same = std::move(output).take();
    EXPECT_EQ(host.live_handles(), 1u) << "only the item is left: " << form;
    StreamHandle returned = std::move(same).release();
    EXPECT_EQ(returned, item) << form;
    EXPECT_EQ(print(TokenStream::adopt(returned)), canonical("/// doc\nstruct S;")) << form;
  }
}

TEST(Apply, ConstFormInsertsConstAtTheKeywordSpan) {
  TestHost host;
  Expected<Args> args = attr::parse(lex("stable, const"));
  ASSERT_TRUE(args);
  ASSERT_EQ(args->then.kind, Then::Kind::Const);
  // Read before `args` is moved into `try_attr`.
  const Span keyword = args->then.const_span;
  Expected<TokenStream> output =
      expand::try_attr(std::move(args).take(), lex("pub fn f() {}"), stable_version(93, 1));
  ASSERT_TRUE(output);
  TokenStream tokens = std::move(output).take();
  IterImpl iter(std::move(tokens));
  TokenStream rest;
  // The first three trees are `#`, the bracket group and `pub`; `const` must come fourth. They go
  // into `rest` so that the output without its `const` can be compared as a whole.
  for (int i = 0; i < 3; ++i) {
    TokenTree tree = iter.next();
    ASSERT_TRUE(tree) << i;
    rest.push(std::move(tree));
  }
  TokenTree inserted = iter.next();
  ASSERT_TRUE(inserted.is_ident("const"));
  // An inserted keyword with the user's span lets a compiler message about it point at the `const`
  // in the attribute.
  EXPECT_EQ(inserted.span(), keyword);
  iter::extend(rest, iter);
  EXPECT_EQ(print(std::move(rest)), canonical(ALLOW + "pub fn f() {}"));
}

TEST(Apply, ConstOnANonFunctionFailsAndReleasesTheItem) {
  TestHost host;
  Expected<Args> args = attr::parse(lex("stable, const"));
  ASSERT_TRUE(args);
  Expected<TokenStream> output =
      expand::try_attr(std::move(args).take(), lex("struct S;"), stable_version(93, 1));
  ASSERT_FALSE(output);
  EXPECT_EQ(host.live_handles(), 0u);
  EXPECT_EQ(seen(std::move(output)), (CompileError{"only allowed on a fn item", "const"}));
}

// The note the feature `msrv` adds, as it prints: the read of the
// rust-version, and a warning if there is one.
const std::string READ = "let _ = option_env!(\"CARGO_PKG_RUST_VERSION\");";
// An unnamed constant can stand both among items and among the statements of a body, so the same
// note serves for either place.
const std::string NOTE = "const _: () = { " + READ + " };";
// Using the struct marked `deprecated` makes the compiler print the note text as a warning. The
// message is put between quotes unescaped, so it must hold no double quote or backslash.
std::string warning_text(const std::string& message) {
  return "const _: () = { " + READ + " #[deprecated(note = \"" + message +
         "\")] struct StaleGate; let _ = StaleGate; };";
}

// The crate supports nothing older than 1.63, so 1.60 is reached on every compiler it allows;
// `before(1.60)` below is the mirror case and can never hold.
const std::string ALWAYS_60 =
    warning_text("`since(1.60)` always holds: this crate's rust-version is 1.63, so the gate can go");
const std::string NEVER_60 = warning_text(
    "`before(1.60)` never holds: this crate's rust-version is 1.63, so the item is never compiled");

// With the feature `msrv`: the release the selector guarantees from the
// rust-version on, nothing, or the allowance; the note where it can stand,
// in a function's body (after its inner attributes) or beside an item that
// stands only among items, with a warning where the rust-version decides
// the selector. Without it, today's output, whatever the crate's
// rust-version.
TEST(SelectorAttribute, WithTheFeatureMsrv) {
  // The first field switches the feature on, the second is the rust-version; Release{63, {}} is
  // 1.63 without a patch, and an empty one means the crate states none.
  const CrateInfo at_63{true, Release{63, {}}};
  const CrateInfo without_version{true, {}};
  const Version stable_95 = stable_version(95, 0);
  // With 1.63 as the floor, `any(since(1.70), since(1.65))` guarantees the lower release, 1.65. In
  // `any(before(1.60), since(1.70))` the first part cannot hold from 1.63 on, which leaves 1.70.
  // Without a rust-version nothing is decided beforehand, so `since(1.60)` gives a marking and no
  // warning. The rows on 1.69, 1.70, 1.77 and on nightly get the allowance in place of the
  // marking.
  const struct {
    const char* name;
    const char* args;
    const char* item;
    CrateInfo crate;
    Version version;
    // The note follows a kept struct or goes into a function body. A dropped struct still leaves
    // its note, as `since(1.99)` does on 1.95, but a dropped function leaves nothing, its body
    // being gone. `allow(deprecated)` or `expect` on a struct turns the warning into the plain
    // note; on a function the warning stays.
    std::string output;
  } cases[] = {
      {"since", "1.70", "struct S;", at_63, stable_95, "#[clippy::msrv = \"1.70\"] struct S; " + NOTE},
      {"since", "1.70.2", "struct S;", at_63, stable_95, "#[clippy::msrv = \"1.70.2\"] struct S; " + NOTE},
      {"all", "since(1.70), not(nightly)", "struct S;", at_63, stable_95,
       "#[clippy::msrv = \"1.70\"] struct S; " + NOTE},
      {"any", "since(1.70), since(1.65)", "struct S;", at_63, stable_95,
       "#[clippy::msrv = \"1.65\"] struct S; " + NOTE},
      // Kept only from 1.70 on the compilers the crate supports.
      {"any", "before(1.60), since(1.70)", "struct S;", at_63, stable_95,
       "#[clippy::msrv = \"1.70\"] struct S; " + NOTE},
      {"since", "1.60", "struct S;", without_version, stable_95,
       "#[clippy::msrv = \"1.60\"] struct S; " + NOTE},
      {"before", "1.70", "struct S;", at_63, stable_version(69, 0), ALLOW + "struct S; " + NOTE},
      {"before", "1.99", "struct S;", at_63, stable_95, "struct S; " + NOTE},
      {"not", "since(1.99)", "struct S;", at_63, stable_95, "struct S; " + NOTE},
      {"stable", "", "struct S;", at_63, stable_95, "struct S; " + NOTE},
      {"nightly", "", "struct S;", at_63, nightly_version(95, {2026, 1, 1}), ALLOW + "struct S; " + NOTE},
      {"since", "1.70", "struct S;", at_63, stable_version(77, 0), ALLOW + "struct S; " + NOTE},
      {"since", "1.70", "struct S;", CrateInfo{false, Release{63, {}}}, stable_95, ALLOW + "struct S;"},
      {"since", "1.70", "fn f() {}", at_63, stable_95, "#[clippy::msrv = \"1.70\"] fn f() { " + NOTE + " }"},
      {"since", "1.70", "fn f() { #![allow(unused)] #![deny(unsafe_code)] 1 }", at_63, stable_95,
       "#[clippy::msrv = \"1.70\"] fn f() { #![allow(unused)] #![deny(unsafe_code)] " + NOTE + " 1 }"},
      {"since", "1.70", "fn f() { #![allow(unused)] }", at_63, stable_95,
       "#[clippy::msrv = \"1.70\"] fn f() { #![allow(unused)] " + NOTE + " }"},
      {"since", "1.70", "fn f() { #[inline] fn g() {} }", at_63, stable_95,
       "#[clippy::msrv = \"1.70\"] fn f() { " + NOTE + " #[inline] fn g() {} }"},
      // The rust-version decides: a warning, also where clippy predates the lint.
      {"since", "1.60", "struct S;", at_63, stable_95, "struct S; " + ALWAYS_60},
      {"since", "1.60", "struct S;", at_63, stable_version(70, 0), ALLOW + "struct S; " + ALWAYS_60},
      {"since", "1.60", "fn f() -> u8 { 1 }", at_63, stable_95, "fn f() -> u8 { " + ALWAYS_60 + " 1 }"},
      {"since", "1.60", "pub(crate) const unsafe fn f() {}", at_63, stable_95,
       "pub(crate) const unsafe fn f() { " + ALWAYS_60 + " }"},
      {"since", "1.60", "#[allow(deprecated)] struct S;", at_63, stable_95,
       "#[allow(deprecated)] struct S; " + NOTE},
      {"since", "1.60", "#[expect(unused, deprecated)] struct S;", at_63, stable_95,
       "#[expect(unused, deprecated)] struct S; " + NOTE},
      {"since", "1.60", "#[allow(deprecated)] fn f() {}", at_63, stable_95,
       "#[allow(deprecated)] fn f() { " + ALWAYS_60 + " }"},
      {"since", "1.60", "impl S {}", at_63, stable_95, "impl S {} " + ALWAYS_60},
      // Maybe an associated item: nothing can stand beside it.
      {"since", "1.60", "const X: u8 = 1;", at_63, stable_95, "const X: u8 = 1;"},
      {"since", "1.60", "type T = u8;", at_63, stable_95, "type T = u8;"},
      {"since", "1.60", "static X: u8 = 1;", at_63, stable_95, "static X: u8 = 1;"},
      {"since", "1.60", "fn f();", at_63, stable_95, "fn f();"},
      {"before", "1.60", "struct S;", at_63, stable_95, NEVER_60},
      {"before", "1.60", "fn f() {}", at_63, stable_95, ""},
      {"before", "1.60", "#[allow(deprecated)] struct S;", at_63, stable_95, NOTE},
      {"since", "1.99", "struct S;", at_63, stable_95, NOTE},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(print(value(expand::cfg(c.name, lex(c.args), lex(c.item), c.version, c.crate))),
              canonical(c.output))
        << c.name << "(" << c.args << ") " << c.item;
    EXPECT_EQ(host.live_handles(), 0u);
  }
}

TEST(SelectorAttribute, TheWarningStandsAtTheAttribute) {
  TestHost host;
  const CrateInfo at_63{true, Release{63, {}}};
  IterImpl iter(value(expand::cfg("before", lex("1.60"), lex("struct S;"), stable_version(95, 0), at_63)));
  std::vector<std::string> uses;
  while (TokenTree tree = iter.next()) {
    // The code of the note sits in the braces of `const _: () = { ... };`, so one level of descent
    // reaches both places where the name stands.
    if (tree.is_group(Delimiter::Brace)) {
      IterImpl inside(tree.group()->stream());
      while (TokenTree inner = inside.next())
        if (inner.is_ident("StaleGate")) uses.push_back(text_under(inner.span()));
    }
  }
  // Two hits are expected, the declaration and the use in `let _ = StaleGate;`. With both at the
  // call site, the warning appears at the attribute and not at the item.
  EXPECT_EQ(uses, (std::vector<std::string>{"<call_site>", "<call_site>"}));
}

// `attr` with the feature: the item is compiled on every compiler, so it
// carries no marking, but a `const fn` the release from which it is one,
// against which clippy checks what its body calls in a `const` context.
TEST(Apply, WithTheFeatureMsrv) {
  const CrateInfo at_63{true, Release{63, {}}};
  const Version stable_95 = stable_version(95, 0);
  // The end of the message depends on the form: attributes are never added, a function is never
  // `const`. The item itself remains in either case, unlike with a selector attribute.
  const std::string never_added = warning_text(
      "`before(1.60)` never holds: this crate's rust-version is 1.63, so the attributes are never added");
  const std::string never_const = warning_text(
      "`stable(1.62)` never holds: this crate's rust-version is 1.63, so the function is never `const`");
  // `since(1.70), const` marks the function with 1.70, but `since(1.70), must_use` marks nothing.
  // `any(before(1.60), since(1.83))` comes down to 1.83, as the first part is out of reach from
  // 1.63 on. `since(1.60), const` needs no marking because 1.63 already covers it, and gets the
  // warning instead. Where the condition fails, as `nightly` does on 1.95, the function is
  // unchanged but for the note.
  const struct {
    const char* args;
    const char* item;
    CrateInfo crate;
    std::string output;
  } cases[] = {
      {"since(1.70), must_use", "fn f() {}", at_63, "#[cfg_attr(all(), must_use)] fn f() { " + NOTE + " }"},
      {"since(1.70), const", "fn f() {}", at_63, "#[clippy::msrv = \"1.70\"] const fn f() { " + NOTE + " }"},
      {"any(before(1.60), since(1.83)), const", "fn f() {}", at_63,
       "#[clippy::msrv = \"1.83\"] const fn f() { " + NOTE + " }"},
      {"nightly, const", "fn f() {}", at_63, "fn f() { " + NOTE + " }"},
      {"since(1.99), inline", "fn f() {}", at_63, "fn f() { " + NOTE + " }"},
      {"nightly, inline", "fn f() {}", at_63, "fn f() { " + NOTE + " }"},
      {"stable, inline", "fn f() {}", at_63, "#[cfg_attr(all(), inline)] fn f() { " + NOTE + " }"},
      {"stable, const", "fn f() {}", at_63, "const fn f() { " + NOTE + " }"},
      {"since(1.60), const", "fn f() {}", at_63, "const fn f() { " + ALWAYS_60 + " }"},
      {"before(1.60), inline", "fn f() {}", at_63, "fn f() { " + never_added + " }"},
      {"before(1.60), inline", "struct S;", at_63, "struct S; " + never_added},
      {"stable(1.62), const", "fn f() {}", at_63, "fn f() { " + never_const + " }"},
      {"since(1.70), inline", "fn f() {}", CrateInfo{false, Release{63, {}}},
       ALLOW + "#[cfg_attr(all(), inline)] fn f() {}"},
  };
  for (const auto& c : cases) {
    TestHost host;
    Expected<Args> args = attr::parse(lex(c.args));
    ASSERT_TRUE(args) << c.args;
    EXPECT_EQ(print(value(expand::try_attr(std::move(args).take(), lex(c.item), stable_95, c.crate))),
              canonical(c.output))
        << c.args << " " << c.item;
  }
}

}  // namespace
}  // namespace gatewise::testing
