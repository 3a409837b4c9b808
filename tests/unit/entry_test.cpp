/*
 * Exercises the dispatch from a macro table entry to the code that expands it, at two levels.
 * `entry::run` is called with token streams and a Version, while the lower `gatewise_expand` takes
 * raw handles, a macro index and a CompilerInfo. Ownership of the inputs passes to the callee at
 * both levels, so the handle counts after a call show what it released. The macro table itself is
 * checked for names, kinds and order, because an index into it selects the macro.
 */
#include "lib/entry.h"

#include <gtest/gtest.h>

#include "support.h"

namespace gatewise::testing {
namespace {

const std::string EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
// What a kept item is prefixed with. The closing space lets an item or a further attribute be
// appended directly.
const std::string ALLOW = "#[allow(clippy::incompatible_msrv)] ";

// The one identifier a `cfg!` answer holds, with the text under its span, or
// what else came out.
std::string answer(TokenStream output) {
  TokenStreamIter iter = std::move(output).into_iter();
  TokenTree first = iter.next();
  // A second tree is pulled just to prove that the stream ends after one. An empty stream, a
  // longer one or a lone token of another kind gives the fallback text, which matches no expected
  // answer.
  TokenTree second = iter.next();
  if (!first || second || first.ident() == nullptr) return "not one identifier";
  return str(first.ident()->text()) + " at " + text_under(first.span());
}

// `cfg!(input)` as the compiler runs it on `version`.
TokenStream run_cfg(TokenStream input, const Version& version) {
  // A function-like macro has no item, so an empty stream fills that argument.
  return entry::run(macro("cfg"), std::move(input), {}, version);
}

TEST(EntryCfg, AnswersTrueOrFalseAtTheCallSite) {
  const Version stable_93_1 = stable_version(93, 1);
  const Version beta_93 = beta_version(93, 0);
  const Version nightly_87 = nightly_version(87, {2025, 3, 10});
  // A dev build counts as `nightly` but has no date to compare; the table expects `nightly` to
  // hold on it and `stable` not to.
  const Version dev_93 = dev_version(93);
  const struct {
    const char* input;
    Version version;
    bool holds;
  } cases[] = {
      {"stable", stable_93_1, true},
      {"stable", beta_93, false},
      {"stable", nightly_87, false},
      {"stable", dev_93, false},
      {"beta", beta_93, true},
      {"beta", stable_93_1, false},
      {"nightly", nightly_87, true},
      {"nightly", dev_93, true},
      {"nightly", stable_93_1, false},
      {"since(1.93.1)", stable_93_1, true},
      {"since(1.93.1)", stable_version(93, 0), false},
      {"any(stable, beta)", beta_93, true},
      {"any(stable, beta)", nightly_87, false},
      {"«stable»", stable_93_1, true},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(answer(run_cfg(lex(c.input), c.version)),
              c.holds ? "true at <call_site>" : "false at <call_site>")
        << c.input;
  }
}

TEST(EntryCfg, ReportsOnlyTheError) {
  const struct {
    const char* input;
    std::string message;
    const char* under;
  } cases[] = {
      {"", EXPECTED_SELECTOR, "<call_site>"},      {"stable, beta", "unexpected token", ","},
      {"stable beta", "unexpected token", "beta"}, {"since", "expected `(` after `since`", "since"},
      {"1.34", EXPECTED_SELECTOR, "1.34"},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(sole_error(run_cfg(lex(c.input), stable_version(93, 1))), (CompileError{c.message, c.under}))
        << c.input;
  }
}

// The first ten keep their names, kinds and order; `select` comes after them.
TEST(Macros, ElevenInTheRegistrationOrder) {
  // The tests below address MACROS by number, 0 to 7 for the selector attributes, then 8 for
  // `attr`, 9 for `cfg` and 10 for `select`, so a reordering shows up here first.
  const MacroInfo expected[] = {
      {"stable", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"beta", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"nightly", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"since", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"before", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"not", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"any", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"all", MacroKind::Attribute, MacroBody::SelectorAttribute},
      {"attr", MacroKind::Attribute, MacroBody::Attr},
      {"cfg", MacroKind::Function, MacroBody::Cfg},
      {"select", MacroKind::Function, MacroBody::Select},
  };
  // Stops the test on a wrong count, as the loop would otherwise index `expected` past its end if
  // MACROS were longer.
  ASSERT_EQ(MACRO_COUNT, std::size(expected));
  for (size_t i = 0; i < MACRO_COUNT; ++i) {
    EXPECT_EQ(MACROS[i].name, expected[i].name) << i;
    EXPECT_EQ(MACROS[i].kind, expected[i].kind) << i;
    EXPECT_EQ(MACROS[i].body, expected[i].body) << i;
  }
}

TEST(EntryRun, EachSelectorAttributeParsesItsOwnName) {
  const char* item = "fn f() {}";
  const struct {
    size_t index;
    const char* output;   // when kept or dropped
    const char* message;  // when it fails
  } cases[] = {
      {0, "#[allow(clippy::incompatible_msrv)] fn f() {}", nullptr},
      {1, "", nullptr},
      {2, "", nullptr},
      {3, nullptr, "expected `(` after `since`"},
      {4, nullptr, "expected `(` after `before`"},
      {5, nullptr, "expected `(` after `not`"},
      {6, nullptr, "expected `(` after `any`"},
      {7, nullptr, "expected `(` after `all`"},
  };
  // The arguments are empty throughout. `stable`, `beta` and `nightly` are complete without any
  // and answer for 1.93.1; the other five need parentheses, and the name quoted in the error shows
  // that the entry's own name was used as the selector.
  for (const auto& c : cases) {
    TestHost host;
    TokenStream output = entry::run(MACROS[c.index], lex(""), lex(item), stable_version(93, 1));
    if (c.output != nullptr) {
      EXPECT_EQ(print(std::move(output)), canonical(c.output)) << MACROS[c.index].name;
    } else {
      // With no argument token to point at, the error lies at the call site.
      EXPECT_EQ(sole_error(std::move(output)), (CompileError{c.message, "<call_site>"}))
          << MACROS[c.index].name;
    }
  }
}

TEST(EntryRun, DispatchesAttrCfgAndSelect) {
  TestHost host;
  EXPECT_EQ(print(entry::run(MACROS[8], lex("stable, inline"), lex("fn f() {}"), stable_version(93, 1))),
            canonical(ALLOW + "#[cfg_attr(all(), inline)] fn f() {}"));
  EXPECT_EQ(answer(entry::run(MACROS[9], lex("beta"), {}, beta_version(93, 0))), "true at <call_site>");
  // On beta the `stable` arm fails and `_` is taken; its braces are removed and no allowance is
  // put before `b`.
  EXPECT_EQ(print(entry::run(MACROS[10], lex("stable => { a } _ => { b }"), {}, beta_version(93, 0))), "b");
}

TEST(GatewiseExpand, RunsEachMacroAsTheCompilerCallsIt) {
  // TEST_COMPILER is stable 1.93.1; `stable(1.93.1)` holds for exactly that
  // compiler, so its answer shows each part of the version.
  const struct {
    const char* name;
    const char* args;
    const char* item;  // null for `cfg`
    const char* output;
  } cases[] = {
      {"since", "1.34", "/// doc\nfn f() {}", "#[allow(clippy::incompatible_msrv)] /// doc\nfn f() {}"},
      {"before", "1.34", "/// doc\nfn f() {}", ""},
      {"stable", "", "struct S;", "#[allow(clippy::incompatible_msrv)] struct S;"},
      {"attr", "since(1.33), repr(packed(2))", "struct Six(i16, i32);",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), repr(packed(2)))] struct Six(i16, i32);"},
      {"attr", "nightly, repr(packed(2))", "struct Six(i16, i32);", "struct Six(i16, i32);"},
      {"attr", "stable, const", "pub unsafe fn f() {}",
       "#[allow(clippy::incompatible_msrv)] pub const unsafe fn f() {}"},
      {"cfg", "stable(1.93.1)", nullptr, "true"},
      {"cfg", "nightly", nullptr, "false"},
      {"select", "before(1.70) => { old } since(1.70) => { fn f() {} }", nullptr,
       "#[allow(clippy::incompatible_msrv)] fn f() {}"},
      {"select", "since(1.73) => len.div_ceil(2), _ => (len + 1) / 2", nullptr,
       "match (#[allow(clippy::incompatible_msrv)] (len.div_ceil(2)),) { (value,) => value }"},
  };
  for (const auto& c : cases) {
    TestHost host;
    // A null item selects the overload without one, for `cfg` and `select`.
    TokenStream output =
        c.item != nullptr ? host.expand(c.name, c.args, c.item) : host.expand(c.name, c.args);
    EXPECT_EQ(describe(std::move(output)), describe(lex(c.output))) << c.name << "(" << c.args << ")";
  }
}

TEST(GatewiseExpand, FailuresGiveOnlyTheErrorAndReleaseEverything) {
  const struct {
    const char* name;
    const char* args;
    const char* item;
    CompileError error;
  } cases[] = {
      {"not", "stable, beta", "/// doc\nfn f() {}", {"unexpected token", "beta"}},
      {"since", "", "/// doc\nfn f() {}", {"expected `(` after `since`", "<call_site>"}},
      {"attr", "stable, const", "/// doc\nstruct S;", {"only allowed on a fn item", "const"}},
      {"attr", "stable,", "/// doc\nfn f() {}", {"expected one or more attrs", "<call_site>"}},
      {"cfg", "", nullptr, {EXPECTED_SELECTOR, "<call_site>"}},
      {"select",
       "nightly => { a } beta => b",
       nullptr,
       {"none of the selectors in this `select!` holds", "<call_site>"}},
  };
  for (const auto& c : cases) {
    TestHost host;
    TokenStream output =
        c.item != nullptr ? host.expand(c.name, c.args, c.item) : host.expand(c.name, c.args);
    // Counted before `sole_error` takes the output: one handle is the output itself, so the
    // arguments and the item are already gone.
    EXPECT_EQ(host.live_handles(), 1u) << "only the output is left: " << c.name;
    EXPECT_EQ(sole_error(std::move(output)), c.error) << c.name << "(" << c.args << ")";
  }
}

TEST(GatewiseExpand, UnknownMacroIndexReleasesItsInputs) {
  TestHost host;
  StreamHandle args = lex("stable").release();
  StreamHandle item = lex("fn f() {}").release();
  // MACRO_COUNT is the first index past the table. The null handle reports the refusal, and the
  // zero count afterwards shows that the callee still took over and freed both released handles.
  EXPECT_EQ(gatewise_expand(&host.table(), static_cast<uint32_t>(MACRO_COUNT), args, item, TEST_COMPILER,
                            Lints::Allow, Utf8{"", 0}),
            StreamHandle{});
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(GatewiseExpand, UnknownChannelReleasesItsInputs) {
  TestHost host;
  CompilerInfo compiler = TEST_COMPILER;
  // Macro index 0 is valid, which leaves this channel value as the sole cause of the null result.
  compiler.channel = static_cast<bridge::CompilerChannel>(4);
  StreamHandle args = lex("stable").release();
  StreamHandle item = lex("fn f() {}").release();
  EXPECT_EQ(gatewise_expand(&host.table(), 0, args, item, compiler, Lints::Allow, Utf8{"", 0}),
            StreamHandle{});
  EXPECT_EQ(host.live_handles(), 0u);
}

TEST(GatewiseExpand, ReadsTheCompilerItIsHanded) {
  using bridge::CompilerChannel;
  const CompilerInfo stable{93, 1, CompilerChannel::Stable, 0, 0, 0};
  const CompilerInfo beta{94, 0, CompilerChannel::Beta, 0, 0, 0};
  const CompilerInfo nightly{95, 0, CompilerChannel::Nightly, 2025, 11, 30};
  const CompilerInfo dev{95, 0, CompilerChannel::Dev, 0, 0, 0};
  // A date on another channel means nothing.
  const CompilerInfo dated_stable{93, 1, CompilerChannel::Stable, 2025, 11, 30};
  // `beta` on 1.94.0 satisfies `since(1.94)` just like a release. `nightly(2025-11-30)` needs both
  // the channel and the exact date, so it fails on dev, which has none, and on the stable compiler
  // that carries one.
  const struct {
    CompilerInfo compiler;
    const char* selector;
    bool holds;
  } cases[] = {
      {stable, "stable(1.93.1)", true},
      {stable, "stable(1.93.0)", false},
      {stable, "beta", false},
      {beta, "beta", true},
      {beta, "since(1.94)", true},
      {beta, "since(1.95)", false},
      {nightly, "nightly(2025-11-30)", true},
      {nightly, "nightly(2025-11-29)", false},
      {nightly, "since(1.95)", true},
      {dev, "nightly", true},
      {dev, "nightly(2025-11-30)", false},
      {dated_stable, "nightly(2025-11-30)", false},
      {dated_stable, "stable(1.93.1)", true},
  };
  // `macro` returns a reference into MACROS, so the pointer difference is the index, 9 for `cfg`.
  const uint32_t cfg = static_cast<uint32_t>(&macro("cfg") - MACROS);
  for (const auto& c : cases) {
    TestHost host;
    StreamHandle output = gatewise_expand(&host.table(), cfg, lex(c.selector).release(), {}, c.compiler,
                                          Lints::Allow, Utf8{"", 0});
    // A null handle would mean a refused call, so it is ruled out before `adopt` makes a
    // TokenStream the owner of the handle.
    ASSERT_NE(output, StreamHandle{}) << c.selector;
    EXPECT_EQ(answer(TokenStream::adopt(output)), c.holds ? "true at <call_site>" : "false at <call_site>")
        << c.selector << " on 1." << c.compiler.minor;
  }
}

}  // namespace
}  // namespace gatewise::testing
