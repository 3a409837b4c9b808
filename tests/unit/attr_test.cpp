/*
 * Runs the `attr` macro at two depths: the parse of its arguments alone, and a full expansion
 * through `entry::run` with an item and a chosen compiler version. Source text is lexed into
 * streams, which are moved into the code under test, so a second run lexes its text again. Results
 * are compared as token descriptions, as printed text, or as the one error left with the text
 * under its span. A TestHost is created before the first `lex` of a test, and its live handle
 * count shows whether failed runs released their item.
 */
#include "attr/attr.h"

#include <gtest/gtest.h>

#include "lib/entry.h"
#include "support.h"
#include "time/time.h"

namespace gatewise::testing {
namespace {

const std::string EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

// `#[attr(args)] item` as the compiler runs it on `version`.
TokenStream run_attr(TokenStream args, TokenStream item, const Version& version) {
  return entry::run(macro("attr"), std::move(args), std::move(item), version);
}

// The expected text quotes the current date, so it is built on call instead of being a constant
// like the selector message.
std::string bound_error() {
  return "expected rustc release number like 1.85, or nightly date like " + str(time::today());
}

TEST(AttrParse, ReadsTheSelectorThenConstOrTheAttributes) {
  const struct {
    const char* args;
    const char* condition;
    const char* attributes;  // null for the `const` form
  } cases[] = {
      {"stable, const", "stable", nullptr},
      {"stable, const,", "stable", nullptr},
      {"any(stable, beta), «const»", "any(stable, beta)", nullptr},
      {"since(1.33), repr(packed(2))", "since(1.33)", "repr(packed(2))"},
      {"stable, inline, repr(packed),", "stable", "inline, repr(packed),"},
      // Only a first `const` that stands alone is the keyword.
      {"stable, inline, const", "stable", "inline, const"},
      {"stable, Const", "stable", "Const"},
      {"stable, r#const", "stable", "r#const"},
      // Invisible groups are opened and leave no trace.
      {"stable, «inline», «»cold", "stable", "inline, cold"},
      {"«stable,» «inline, cold»", "stable", "inline, cold"},
  };
  for (const auto& c : cases) {
    TestHost host;
    Expected<Args> args = attr::parse(lex(c.args));
    // Moving `args` in the failure message does not disturb the checks below: the message is
    // evaluated only when the assertion fails, and ASSERT_TRUE then leaves the test.
    ASSERT_TRUE(args) << c.args << ": " << seen(std::move(args));
    EXPECT_EQ(to_text(args->condition), c.condition) << c.args;
    if (c.attributes == nullptr) {
      // The kind is asserted before the payload. In the `const` form the comma of `stable, const,`
      // must leave no token behind, whereas `inline, repr(packed),` keeps its last comma among the
      // tokens.
      ASSERT_EQ(args->then.kind, Then::Kind::Const) << c.args;
      EXPECT_EQ(text_under(args->then.const_span), "const") << c.args;
      EXPECT_TRUE(args->then.tokens.empty()) << c.args;
    } else {
      ASSERT_EQ(args->then.kind, Then::Kind::Attribute) << c.args;
      TokenStreamBuilder attributes;
      for (TokenTree& tree : args->then.tokens) attributes.tree(std::move(tree));
      EXPECT_EQ(describe(std::move(attributes).build()), describe(lex(c.attributes))) << c.args;
    }
  }
}

struct Output {
  const char* args;
  const char* item;
  Version version;
  const char* output;
};

TEST(Attr, AddsTheAttributesOnlyWhenTheConditionHolds) {
  // The arguments are minor and patch, so this is 1.93.1: `since(1.33)` holds on it and
  // `since(1.94)` does not.
  const Version stable_93_1 = stable_version(93, 1);
  const Output cases[] = {
      {"since(1.33), repr(packed(2))", "struct Six(i16, i32);", stable_93_1,
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), repr(packed(2)))] struct Six(i16, i32);"},
      {"since(1.94), repr(packed(2))", "struct Six(i16, i32);", stable_93_1, "struct Six(i16, i32);"},
      {"stable, inline, repr(packed),", "/// doc\nfn f() {}", stable_93_1,
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), inline, repr(packed),)] /// doc\nfn f() {}"},
      {"stable, inline, const", "fn f() {}", stable_93_1,
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), inline, const)] fn f() {}"},
      {"stable, «inline»", "fn f() {}", stable_93_1,
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), inline)] fn f() {}"},
      {"not(stable), inline", "/// doc\nfn f() {}", stable_93_1, "/// doc\nfn f() {}"},
      {"stable, const", "pub fn f() {}", stable_93_1,
       "#[allow(clippy::incompatible_msrv)] pub const fn f() {}"},
      {"stable, const,", "fn f() {}", stable_93_1, "#[allow(clippy::incompatible_msrv)] const fn f() {}"},
      {"stable, const", "pub fn f() {}", beta_version(93, 0), "pub fn f() {}"},
      // A false condition never looks at the item.
      {"beta, const", "struct S;", stable_93_1, "struct S;"},
  };
  for (const Output& c : cases) {
    TestHost host;
    EXPECT_EQ(describe(run_attr(lex(c.args), lex(c.item), c.version)), describe(lex(c.output))) << c.args;
  }
}

TEST(Attr, ConstOnANonFunctionFailsOnlyWhenTheConditionHolds) {
  TestHost host;
  EXPECT_EQ(sole_error(run_attr(lex("stable, const"), lex("struct S;"), stable_version(93, 1))),
            (CompileError{"only allowed on a fn item", "const"}));
  // An `fn` inside the braces of an `impl` does not make the item a function, so the error is the
  // same.
  EXPECT_EQ(sole_error(run_attr(lex("stable, const"), lex("impl S { fn f() {} }"), stable_version(93, 1))),
            (CompileError{"only allowed on a fn item", "const"}));
  EXPECT_EQ(host.live_handles(), 0u);
  // Same arguments and item, but `stable` is false on beta, so the struct comes back unchanged and
  // no error is raised.
  EXPECT_EQ(print(run_attr(lex("stable, const"), lex("struct S;"), beta_version(93, 0))),
            canonical("struct S;"));
}

TEST(Attr, ReportsMalformedArgumentsWhetherOrNotTheConditionHolds) {
  const struct {
    const char* args;
    std::string message;
    // Text at the error's span: the token that does not fit, or `<call_site>` where the arguments
    // end too early and there is none, as in `stable,`.
    const char* under;
  } cases[] = {
      {"", EXPECTED_SELECTOR, "<call_site>"},
      {"Stable, inline", EXPECTED_SELECTOR, "Stable"},
      {"since(abc), inline", bound_error(), "abc"},
      {"stable", "expected `,`", "<call_site>"},
      {"stable;", "expected `,`", ";"},
      {"stable inline", "expected `,`", "inline"},
      {"beta(1.34), inline", "expected `,`", "(1.34)"},
      {"stable,", "expected one or more attrs", "<call_site>"},
      {"stable, «»", "expected one or more attrs", "<call_site>"},
      {"stable, const, inline", "unexpected token", "inline"},
      {"stable, const fn", "unexpected token", "fn"},
      {"stable, const,,", "unexpected token", ","},
  };
  // `stable` holds on the first and fails on the second, `beta` the other way round, so an
  // argument error has to win over a false condition as well as a true one.
  const Version versions[] = {stable_version(93, 1), beta_version(93, 0)};
  for (const auto& c : cases) {
    for (const Version& version : versions) {
      TestHost host;
      EXPECT_EQ(sole_error(run_attr(lex(c.args), lex("/// doc\nfn f() {}"), version)),
                (CompileError{c.message, c.under}))
          << c.args;
      EXPECT_EQ(host.live_handles(), 0u) << "the item is released: " << c.args;
    }
  }
}

}  // namespace
}  // namespace gatewise::testing
