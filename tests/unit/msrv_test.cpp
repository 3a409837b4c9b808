/*
 * Checks what a selector means for a crate with a given rust-version: the oldest release on which
 * it holds, whether the rust-version alone settles it, and the marking and warning that follow.
 * Small helpers turn most answers into words such as "any", "open" or "allow", so that a row reads
 * as a selector and its result. Releases are written without the leading 1: {63, {}} is 1.63 with
 * no patch given and {63, 1} is 1.63.1. The last test reads rust-version text alone, with neither
 * selector nor TestHost.
 */
#include "msrv/msrv.h"

#include <gtest/gtest.h>

#include "support.h"

namespace gatewise::testing {
namespace {

std::string text_of(const LongText& text) { return std::string(text.begin(), text.size()); }

// Puts the answer in one word or a release. A patch of 0 is left out: minor 65 with patch 3 gives
// "1.65.3", minor 70 with patch 0 gives "1.70".
std::string oldest_text(std::string_view selector, Release floor = {}) {
  const msrv::Oldest found = msrv::oldest(value(parse_selector(selector)), floor);
  switch (found.kind) {
    case msrv::Oldest::Kind::Release:
      return "1." + std::to_string(found.minor) + (found.patch != 0 ? "." + std::to_string(found.patch) : "");
    case msrv::Oldest::Kind::Any:
      return "any";
    case msrv::Oldest::Kind::Never:
      return "never";
  }
  // Reached only if kind is none of the cases above. No row expects "?", so such a value fails the
  // test.
  return "?";
}

// The oldest release on which the selector holds on a stable or beta compiler.
TEST(MsrvOldest, TheFirstStableOrBetaReleaseWhereTheSelectorHolds) {
  // "any" means that the selector holds from the start of the range, even if it stops later, as
  // `before(1.70)` does. Beta counts as well as stable: `all(since(1.70), not(stable(1.70)))` is
  // met by the 1.70 beta, and only with `stable` added does the answer move to 1.71. Nightly does
  // not count, so a selector that needs it, or needs a date to have passed, gives "never".
  const struct {
    const char* selector;
    const char* oldest;
  } cases[] = {
      {"since(1.70)", "1.70"},
      {"all(since(1.70), not(nightly))", "1.70"},
      {"any(since(1.70), since(1.65))", "1.65"},
      {"before(1.70)", "any"},
      {"not(since(1.70))", "any"},
      {"since(1.70.2)", "1.70.2"},
      {"since(1.0)", "any"},
      {"stable", "any"},
      {"stable(1.65)", "1.65"},
      {"stable(1.65.3)", "1.65.3"},
      {"all(stable, since(1.80))", "1.80"},
      {"all(beta, since(1.80))", "1.80"},
      {"all(since(1.70), not(stable(1.70)))", "1.70"},  // 1.70 beta
      {"all(stable, since(1.70), not(stable(1.70)))", "1.71"},
      {"all(since(1.70), before(1.75))", "1.70"},
      {"any(nightly, since(1.80))", "1.80"},
      {"nightly", "never"},
      {"nightly(2025-01-01)", "never"},
      {"since(2025-01-01)", "never"},
      {"all(nightly, since(1.80))", "never"},
      {"all(since(1.75), before(1.70))", "never"},
      {"before(2025-01-01)", "any"},
      {"any()", "never"},
      {"all()", "any"},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(oldest_text(c.selector), c.oldest) << c.selector;
  }
}

// From a rust-version on: the releases before it do not count.
TEST(MsrvOldest, FromTheRustVersionOn) {
  // The floor can change the answer, not just cut it off. `any(before(1.60), since(1.70))` holds
  // at once from 1.59, but from 1.63 its first half is out of reach and the answer is 1.70. A
  // floor without a patch starts at patch 0, so `since(1.63.1)` is still ahead of 1.63 but already
  // met at 1.63.1.
  const struct {
    const char* selector;
    Release floor;
    const char* oldest;
  } cases[] = {
      {"any(before(1.60), since(1.70))", {63, {}}, "1.70"},
      {"any(before(1.60), since(1.70))", {59, {}}, "any"},
      {"before(1.200)", {63, {}}, "any"},
      {"before(1.63)", {63, {}}, "never"},
      {"since(1.63)", {63, {}}, "any"},
      {"since(1.63.1)", {63, {}}, "1.63.1"},
      {"since(1.63.1)", {63, 1}, "any"},
      {"since(1.70)", {63, {}}, "1.70"},
      {"stable(1.65)", {63, {}}, "1.65"},
      {"stable(1.62)", {63, {}}, "never"},
      {"not(stable(1.63))", {63, {}}, "any"},  // 1.63 beta
      {"all(stable, not(stable(1.63)))", {63, {}}, "1.64"},
      {"all(stable, not(stable(1.63.0)))", {63, {}}, "1.63.1"},
      {"nightly", {63, {}}, "never"},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(oldest_text(c.selector, c.floor), c.oldest) << c.selector << " from 1." << c.floor.minor;
  }
}

// The release is read only for Msrv; the other kinds come out as a bare word.
std::string marking_text(const Marking& marking) {
  switch (marking.kind) {
    case Marking::Kind::Allow:
      return "allow";
    case Marking::Kind::Msrv:
      return "msrv " + str(marking.release.view());
    case Marking::Kind::Nothing:
      return "nothing";
  }
  return "?";
}

// What kept code carries: the release when it is newer than the crate's
// rust-version (or the crate has none), nothing when it adds nothing, the
// allowance for nightly-only selectors, without the feature, and for a
// compiler whose clippy predates the lint.
TEST(MsrvMarking, TheReleaseNothingOrTheAllowance) {
  // The flag says whether the crate has the feature, and the second value is its rust-version,
  // left empty in without_version.
  const CrateInfo at_63{true, Release{63, {}}};
  const CrateInfo at_63_5{true, Release{63, 5}};
  const CrateInfo without_version{true, {}};
  const CrateInfo without_feature{false, Release{63, {}}};
  const Version stable_95 = stable_version(95, 0);
  // The selector need not hold on the row's compiler: `before(1.70)` is false on 1.95 and still
  // gives "nothing". Equal to the rust-version is not newer, so `since(1.63.5)` adds nothing at
  // 1.63.5 while `since(1.63.6)` does. The compiler matters at one border: with the same selector
  // and crate, 1.77 gives "allow" and the 1.78 beta already gives "msrv 1.70".
  const struct {
    const char* selector;
    CrateInfo crate;
    Version compiler;
    const char* marking;
  } cases[] = {
      {"since(1.70)", at_63, stable_95, "msrv 1.70"},
      {"since(1.70.1)", at_63, stable_95, "msrv 1.70.1"},
      {"any(since(1.70), since(1.65))", at_63, stable_95, "msrv 1.65"},
      {"since(1.70)", without_version, stable_95, "msrv 1.70"},
      {"since(1.60)", at_63, stable_95, "nothing"},
      {"since(1.63)", at_63, stable_95, "nothing"},
      {"since(1.63.5)", at_63_5, stable_95, "nothing"},
      {"since(1.63.6)", at_63_5, stable_95, "msrv 1.63.6"},
      {"since(1.63.1)", at_63, stable_95, "msrv 1.63.1"},
      {"before(1.70)", at_63, stable_95, "nothing"},
      {"not(since(1.70))", without_version, stable_95, "nothing"},
      {"stable", at_63, stable_95, "nothing"},
      {"nightly", at_63, nightly_version(95, {2026, 1, 1}), "allow"},
      {"since(2025-01-01)", at_63, dev_version(95), "allow"},
      {"since(1.70)", without_feature, stable_95, "allow"},
      {"since(1.70)", at_63, stable_version(77, 0), "allow"},
      {"since(1.70)", at_63, beta_version(78, 0), "msrv 1.70"},
      {"any(before(1.60), since(1.70))", at_63, stable_95, "msrv 1.70"},
      {"any(before(1.60), since(1.70))", without_version, stable_95, "nothing"},
      {"before(1.200)", at_63, stable_95, "nothing"},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(marking_text(msrv::marking(value(parse_selector(c.selector)), c.crate, c.compiler)), c.marking)
        << c.selector;
  }
}

// An arm of select! is chosen when its selector holds and none before it:
// `_` after `before(1.70)` holds from 1.70 on.
TEST(MsrvChosenWhen, TheArmsBeforeFailAndItsOwnHolds) {
  TestHost host;
  Vec<Expr> earlier;
  earlier.push(value(parse_selector("before(1.70)")));
  // A null selector stands for the `_` arm, so the result is made of the negated earlier arms
  // alone.
  EXPECT_EQ(to_text(msrv::chosen_when(earlier, nullptr)), "all(not(before(1.70)))");
  const Expr own = value(parse_selector("any(stable, nightly)"));
  earlier.push(value(parse_selector("not(since(1.80))")));
  const Expr both = msrv::chosen_when(earlier, &own);
  // The earlier arms come first, in order, and the arm's own selector last. Nothing is simplified:
  // the double `not` stays as written.
  EXPECT_EQ(to_text(both), "all(not(before(1.70)), not(not(since(1.80))), any(stable, nightly))");
  // On stable 1.80.0 all three parts hold. 1.79.0 fails the second, as `since(1.80)` is false
  // there, and the 1.80 beta fails only the last, which wants stable or nightly.
  EXPECT_TRUE(both.eval(stable_version(80, 0)));
  EXPECT_FALSE(both.eval(stable_version(79, 0)));
  EXPECT_FALSE(both.eval(beta_version(80, 0)));
  // With no arm before it and no selector of its own, nothing can rule the arm out, so it holds
  // from the start.
  EXPECT_EQ(msrv::oldest(msrv::chosen_when(Vec<Expr>(), nullptr)).kind, msrv::Oldest::Kind::Any);
}

std::string decided_text(std::string_view selector, Release rust_version) {
  // There are three outcomes, so the Option is tested before the bool inside it: an empty one is
  // "open", which is not the same as false.
  Option<bool> decision = msrv::decided(value(parse_selector(selector)), rust_version);
  return !decision ? "open" : *decision ? "holds" : "fails";
}

// Release atoms decide from the rust-version on; dates and channels never.
TEST(MsrvDecided, ReleaseAtomsDecideFromTheRustVersionOn) {
  const Release v63{63, {}};
  // An atom is settled when it has the same answer on every release from the rust-version on.
  // `since(1.63.1)` is open at 1.63, because 1.63.0 is still allowed, and holds at 1.63.1.
  // `stable(1.62)` fails, as that release is past, but `stable(1.63)` may go either way. One true
  // operand settles `any` and one false operand settles `all`, whatever `nightly` beside it does.
  // In the row with the inner `all()`, it is `since(1.60)` that brings in the rust-version.
  const struct {
    const char* selector;
    Release rust_version;
    const char* decided;
  } cases[] = {
      {"since(1.60)", v63, "holds"},
      {"since(1.63)", v63, "holds"},
      {"since(1.63.0)", v63, "holds"},
      {"since(1.63.1)", v63, "open"},
      {"since(1.63.1)", Release{63, 1}, "holds"},
      {"since(1.64)", v63, "open"},
      {"before(1.60)", v63, "fails"},
      {"before(1.63)", v63, "fails"},
      {"before(1.64)", v63, "open"},
      {"stable(1.62)", v63, "fails"},
      {"stable(1.62.9)", v63, "fails"},
      {"stable(1.63)", v63, "open"},
      {"stable(1.63.0)", v63, "open"},
      {"stable(1.63.0)", Release{63, 1}, "fails"},
      {"not(since(1.60))", v63, "fails"},
      {"not(before(1.60))", v63, "holds"},
      {"any(since(1.60), nightly)", v63, "holds"},
      {"all(since(1.60), nightly)", v63, "open"},
      {"all(before(1.60), nightly)", v63, "fails"},
      {"any(before(1.60), nightly)", v63, "open"},
      {"all(since(1.60), any(stable, beta, nightly, all()))", v63, "holds"},
      {"stable", v63, "open"},
      {"beta", v63, "open"},
      {"nightly", v63, "open"},
      {"nightly(2020-01-01)", v63, "open"},
      {"since(2020-01-01)", v63, "open"},
      {"before(2020-01-01)", v63, "open"},
      // Constant without the rust-version: not its doing.
      {"all()", v63, "open"},
      {"any()", v63, "open"},
      {"not(any())", v63, "open"},
  };
  for (const auto& c : cases) {
    TestHost host;
    EXPECT_EQ(decided_text(c.selector, c.rust_version), c.decided)
        << c.selector << " at 1." << c.rust_version.minor;
  }
}

TEST(MsrvWarning, NamesTheSelectorTheRustVersionAndTheConsequence) {
  // The selector is quoted as to_text writes it, not as typed: 1.060 becomes 1.60 and 2025-1-2
  // becomes 2025-01-02. The rust-version shows its patch only when it has one.
  const struct {
    const char* selector;
    bool holds;
    Release rust_version;
    const char* message;
  } cases[] = {
      {"since(1.60)",
       true,
       {63, {}},
       "`since(1.60)` always holds: this crate's rust-version is 1.63, so the gate can go"},
      {"before(1.60)",
       false,
       {63, {}},
       "`before(1.60)` never holds: this crate's rust-version is 1.63, so the item is never compiled"},
      {"any(since(1.060), nightly(2025-1-2))",
       true,
       {63, 1},
       "`any(since(1.60), nightly(2025-01-02))` always holds: this crate's rust-version is 1.63.1, so the "
       "gate "
       "can go"},
      {"all(stable(1.62.0), not(all()), any())",
       false,
       {63, {}},
       "`all(stable(1.62.0), not(all()), any())` never holds: this crate's rust-version is 1.63, so the item "
       "is "
       "never compiled"},
  };
  for (const auto& c : cases) {
    TestHost host;
    // The consequence is passed for every row but appears only in the "never holds" text; the
    // other form ends with its own advice that the gate can go.
    EXPECT_EQ(text_of(msrv::warning(value(parse_selector(c.selector)), c.holds, c.rust_version,
                                    "the item is never compiled")),
              c.message);
  }
}

TEST(MsrvRustVersion, ReadsWhatCargoPasses) {
  // "1" reads as 1.0 without a patch. Rejected are an empty text, a major other than 1, an empty
  // or signed part, a fourth part, a leading space, a suffix such as `-beta`, and 65536, one more
  // than 16 bits can hold.
  const struct {
    const char* text;
    std::optional<std::pair<int, int>> release;  // minor, patch (-1 for none)
  } cases[] = {
      {"1.63", {{63, -1}}}, {"1.63.1", {{63, 1}}}, {"1", {{0, -1}}}, {"1.0", {{0, -1}}}, {"", {}},
      {"2.0", {}},          {"1.x", {}},           {"1.63.", {}},    {"1..63", {}},      {"1.+63", {}},
      {"1.63.1.2", {}},     {"1.65536", {}},       {" 1.63", {}},    {"1.63-beta", {}},
  };
  for (const auto& c : cases) {
    Option<Release> parsed = msrv::parse_rust_version(c.text);
    // Compares presence first and leaves the test on a mismatch, so past the `continue` both sides
    // are known to hold a release and can be dereferenced.
    ASSERT_EQ(static_cast<bool>(parsed), c.release.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->minor, c.release->first) << c.text;
    EXPECT_EQ(parsed->patch ? *parsed->patch : -1, c.release->second) << c.text;
  }
}

}  // namespace
}  // namespace gatewise::testing
