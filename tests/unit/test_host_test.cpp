// The test host itself: its lexer against the compiler's rules, its printer,
// its spans, and its bookkeeping of handles.
#include "test_host.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace gatewise::testing {
namespace {

// The two strings mean what the test using them says: mostly source text and its description or
// canonical form, but for string literals the raw value and the token written for it. They are
// std::string, not const char*, so that a value may hold a NUL byte.
struct Case {
  std::string source;
  std::string expected;
};

// Lexes and describes in one step. It goes through the current host, so a TestHost must already
// exist, which is why the tests begin by making one.
std::string described(std::string_view source) { return describe(lex(source)); }

// Empties the stream into a vector that owns the trees. Declare the vector after the TestHost:
// locals are destroyed in reverse order, so its trees are given back before the host counts what
// is still live.
std::vector<TokenTree> trees(TokenStream stream) {
  std::vector<TokenTree> out;
  TokenStreamIter iter = std::move(stream).into_iter();
  while (TokenTree tree = iter.next()) out.push_back(std::move(tree));
  return out;
}

// The trees of a stream built by the builder, as the core builds its output.
template <class Build>
std::vector<TokenTree> built(Build build) {
  // `build` receives the builder by reference and only adds to it; the building itself happens
  // here, by consuming the builder, so the callback must not call build() too.
  TokenStreamBuilder out;
  build(out);
  return trees(std::move(out).build());
}

// The size is known beforehand, so one reservation covers the whole result. That matters for the
// depth tests, which repeat a piece a million times.
std::string repeat(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A literal has to come out as one token with its text untouched: escapes are not decoded, leading
// zeros, underscores and suffixes stay, and a raw string keeps its `#` marks. The expected
// description is therefore built from the source itself.
TEST(TestHostLex, EveryLiteralFormIsOneLiteralAsWritten) {
  TestHost host;
  const std::string literals[] = {
      R"("plain")",
      R"("\" \\ \n \t \r \0 \' \x7f \u{1F600} \u{1_F6_00}")",
      "\"line \\\n    continued\"",
      "\"é😀\"",
      R"(r"raw \n")",
      R"(r#"with "quotes""#)",
      R"(r##"a"#b"##)",
      R"(b"bytes\xff\n")",
      R"(br"raw bytes")",
      R"(br#"x"#)",
      R"(c"c string \u{1F600} \xff")",
      R"(cr"raw c")",
      R"(cr#"x"#)",
      "'a'",
      R"('\n')",
      R"('\'')",
      R"('"')",
      R"('\u{1F600}')",
      "'😀'",
      "b'a'",
      R"(b'\x80')",
      R"(b'\'')",
      "0",
      "1",
      "007",
      "0x22",
      "0xFFu8",
      "0o17",
      "0b1010_1010",
      "3_4",
      "34u16",
      "1f32",
      "1.34f32",
      "0.1",
      "1e5",
      "1E5",
      "1.5e-3",
      "2.5E+10",
      "1_000.000_1",
      "1.0e5f64",
      "1.",
      R"("suffixed"sfx)",
      "'x'sfx",
  };
  for (const std::string& literal : literals) EXPECT_EQ(described(literal), "Literal(" + literal + ")");
}

// What follows the first dot decides. A digit continues the number, so `1.34.0` is `1.34`, a dot
// and `0`; an identifier or a second dot leaves the dot out, so `1.x` and `1..2` begin with a
// plain `1`; at the end of the input or before a space or a closing bracket, the dot belongs to
// the number, as in `1.`. A date such as `2025-01-01` is five tokens, its leading zeros kept.
TEST(TestHostLex, NumbersSplitWhereTheCompilerSplitsThem) {
  TestHost host;
  const Case cases[] = {
      {"1.34.0", "Literal(1.34) Punct(.) Literal(0)"},
      {"1.x", "Literal(1) Punct(.) Ident(x)"},
      {"1.e5", "Literal(1) Punct(.) Ident(e5)"},
      {"1..2", "Literal(1) Punct(., Joint) Punct(.) Literal(2)"},
      {"1..=2", "Literal(1) Punct(., Joint) Punct(., Joint) Punct(=) Literal(2)"},
      {"2025-01-01", "Literal(2025) Punct(-) Literal(01) Punct(-) Literal(01)"},
      {"x.0.1", "Ident(x) Punct(.) Literal(0.1)"},
      {"(1.)", "(Literal(1.))"},
      {"1. + 2", "Literal(1.) Punct(+) Literal(2)"},
      {"-1", "Punct(-) Literal(1)"},
      {"0x1.max", "Literal(0x1) Punct(.) Ident(max)"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.source), c.expected) << c.source;
}

// Joint needs another punct character directly after. A space, a comment, a bracket or the quote
// of a string ends the run. Two cases are less obvious: `+` before `/// d` is Alone although the
// comment turns into a `#`, and `&` before `'a` is Alone although a lifetime begins with a punct.
// The quote of a lifetime itself is Joint with an identifier after it.
TEST(TestHostLex, PunctIsJointOnlyBeforeAnAdjacentPunct) {
  TestHost host;
  const Case cases[] = {
      {"a::b", "Ident(a) Punct(:, Joint) Punct(:) Ident(b)"},
      {"#[a]", "Punct(#) [Ident(a)]"},
      {"#![a]", "Punct(#, Joint) Punct(!) [Ident(a)]"},
      {"a += b", "Ident(a) Punct(+, Joint) Punct(=) Ident(b)"},
      {"a + = b", "Ident(a) Punct(+) Punct(=) Ident(b)"},
      {"a=-1", "Ident(a) Punct(=, Joint) Punct(-) Literal(1)"},
      {"a=\"s\"", "Ident(a) Punct(=) Literal(\"s\")"},
      {"=>", "Punct(=, Joint) Punct(>)"},
      {"x!()", "Ident(x) Punct(!) ()"},
      {"+(+)+", "Punct(+) (Punct(+)) Punct(+)"},
      {"+/* c */+", "Punct(+) Punct(+)"},
      {"+// c\n+", "Punct(+) Punct(+)"},
      {"+/// d\n", "Punct(+) Punct(#) [Ident(doc) Punct(=) Literal(\" d\")]"},
      {"&'a T", "Punct(&) Punct(', Joint) Ident(a) Ident(T)"},
      {"'a'+", "Literal('a') Punct(+)"},
      {"$x", "Punct($) Ident(x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.source), c.expected) << c.source;
}

TEST(TestHostLex, DocCommentsBecomeDocAttributes) {
  TestHost host;
  const std::string doc = "Ident(doc) Punct(=) ";
  const Case cases[] = {
      {"/// text", "Punct(#) [" + doc + "Literal(\" text\")]"},
      {"///text\nfn", "Punct(#) [" + doc + "Literal(\"text\")] Ident(fn)"},
      {"/// x\r\n", "Punct(#) [" + doc + "Literal(\" x\")]"},
      {"//! inner", "Punct(#) Punct(!) [" + doc + "Literal(\" inner\")]"},
      {"/** block */", "Punct(#) [" + doc + "Literal(\" block \")]"},
      {"/*! inner */", "Punct(#) Punct(!) [" + doc + "Literal(\" inner \")]"},
      {"/*!*/", "Punct(#) Punct(!) [" + doc + "Literal(\"\")]"},
      {"/**\n * two\n */", "Punct(#) [" + doc + R"(Literal("\n * two\n ")])"},
      // As the compiler escapes them: `'` too.
      {"/// say \"hi\" \\ it's\ttab", "Punct(#) [" + doc + R"(Literal(" say \"hi\" \\ it\'s\ttab")])"},
      {"//// four slashes", ""},
      {"// plain", ""},
      {"/**/", ""},
      {"/***/", ""},
      {"/*** stars */", ""},
      {"/* /* nested */ still */ a", "Ident(a)"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.source), c.expected) << c.source;
}

// The prefix `r#` is part of an identifier's text, also within a lifetime. The letters that may
// begin a prefixed literal, such as `r`, `b` and `br`, are ordinary identifiers when no quote or
// `#` follows.
TEST(TestHostLex, IdentifiersRawOnesAndLifetimes) {
  TestHost host;
  const Case cases[] = {
      {"r#foo r#fn", "Ident(r#foo) Ident(r#fn)"},
      {"_ _x9 naïve", "Ident(_) Ident(_x9) Ident(naïve)"},
      {"r b c br crate", "Ident(r) Ident(b) Ident(c) Ident(br) Ident(crate)"},
      {"'a", "Punct(', Joint) Ident(a)"},
      {"'static", "Punct(', Joint) Ident(static)"},
      {"'_", "Punct(', Joint) Ident(_)"},
      {"'r#a", "Punct(', Joint) Ident(r#a)"},
      {"<'a>", "Punct(<) Punct(', Joint) Ident(a) Punct(>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.source), c.expected) << c.source;

  std::vector<TokenTree> raw = trees(lex("r#match"));
  // The size and the pointer are asserted, not just expected, since the lines after them index the
  // vector and dereference the pointer.
  ASSERT_EQ(raw.size(), 1u);
  ASSERT_NE(raw[0].ident(), nullptr);
  EXPECT_EQ(raw[0].ident()->text(), "r#match");
  // The comparison is with the full text, so a raw identifier is matched with its prefix.
  EXPECT_TRUE(raw[0].is_ident("r#match"));
}

// The marks `«` and `»` write a group with no visible delimiter (Delimiter::None), as source and
// in print. Such a group is one tree, and one inside another stays separate.
TEST(TestHostLex, InvisibleGroupsAreOneTree) {
  TestHost host;
  EXPECT_EQ(described("«a + b» c"), "«Ident(a) Punct(+) Ident(b)» Ident(c)");
  EXPECT_EQ(canonical("« ( «x» ) »"), "«(«x»)»");

  std::vector<TokenTree> top = trees(lex("«a b» c"));
  ASSERT_EQ(top.size(), 2u);
  EXPECT_TRUE(top[0].is_group(Delimiter::None));
  // stream() gives out a copy of the contents and leaves the group whole, which is why the group
  // can still be printed with its marks at the end.
  EXPECT_EQ(print(top[0].group()->stream()), "a b");
  EXPECT_EQ(text_under(top[0].span()), "«a b»");
  EXPECT_EQ(text_under(host.open_span(*top[0].group())), "«");
  EXPECT_EQ(print(std::move(top[0])), "«a b»");
}

TEST(TestHostLex, ErrorsAreReportedNotCrashed) {
  TestHost host;
  struct ErrorCase {
    const char* source;
    // The message and the byte offset it belongs to, counted from 0. An unclosed group is reported
    // at its opener, a wrong closer at the closer. In `0b102` the offending `2` is byte 4; in
    // `b"é"` the non-ASCII character is byte 2, after the `b` and the quote.
    LexError error;
  };
  const ErrorCase cases[] = {
      {"(a", {"unclosed delimiter `(`", 0}},
      {"a)", {"unexpected closing delimiter `)`", 1}},
      {"(]", {"mismatched closing delimiter `]` for `(` at 0", 1}},
      {"«a", {"unclosed delimiter `«`", 0}},
      {"\"abc", {"unterminated double quote string", 0}},
      {"'ab'", {"character literal may only contain one codepoint", 0}},
      {"''", {"empty character literal", 0}},
      {"0x", {"no valid digits found for number", 0}},
      {"1e", {"expected at least one digit in exponent", 0}},
      {"0x1.5", {"hexadecimal float literal is not supported", 0}},
      {"0b102", {"invalid digit for a base 2 literal", 4}},
      {R"("\q")", {"unknown character escape", 1}},
      {R"('\x80')", {"out of range hex escape: must be at most \\x7f", 1}},
      {R"('\u{110000}')", {"invalid unicode character escape", 1}},
      {"b\"é\"", {"non-ASCII character in byte string literal", 2}},
      {R"(b'\u{41}')", {"unicode escape in byte string", 2}},
      {R"(c"a\0")", {"null characters in C string literals are not supported", 3}},
      {"r#_", {"`_` cannot be a raw identifier", 0}},
      {"r#\"x", {"unterminated raw string", 0}},
      {"a /* x", {"unterminated block comment", 2}},
      {"'0", {"lifetimes cannot start with a number", 0}},
      {"foo#bar", {"prefix `foo` is unknown", 0}},
      {"a \\ b", {"unknown start of token: `\\`", 2}},
      {"a\xff", {"invalid UTF-8", 1}},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(host.lex_error(c.source), c.error) << c.source;

  // Source that lexes gives no error at all, which is distinct from an error with an empty
  // message.
  EXPECT_EQ(host.lex_error("fn f() {}"), std::nullopt);
  Lexed lexed = host.try_lex("{");
  // On failure the stream is empty and the error is filled in, without failing the test. The free
  // function lex, checked last, turns the same error into a test failure that names the byte.
  EXPECT_FALSE(lexed.stream);
  EXPECT_EQ(lexed.error, (LexError{"unclosed delimiter `{`", 0}));
  EXPECT_NONFATAL_FAILURE(lex("(a"), "unclosed delimiter `(` (at byte 0)");
}

// In canonical form a Joint punct is glued to what follows and other neighbouring tokens stand one
// space apart. So `a+=b` and `a + = b` remain different, as their spacing differs, while the
// layout of the source disappears. This lets tests compare output with expected text written in
// any layout.
TEST(TestHostPrint, CanonicalFormKeepsOnlySpacingThatMatters) {
  TestHost host;
  const Case cases[] = {
      {"#[allow(clippy::incompatible_msrv)] fn f() {}", "# [allow (clippy :: incompatible_msrv)] fn f () {}"},
      {"f( a , b )", "f (a , b)"},
      {"a+=b", "a += b"},
      {"a + = b", "a + = b"},
      {"&'a T", "& 'a T"},
      {"x.0.1", "x . 0.1"},
      {"/// d\nfn f() {}", "# [doc = \" d\"] fn f () {}"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical(c.source), c.expected) << c.source;
  EXPECT_EQ(canonical("fn  f ( ) {\n}"), canonical("fn f(){}"));
  EXPECT_EQ(print(lex("a :: b")), canonical("a::b"));
}

TEST(TestHostSpans, SpansCoverTheSourceText) {
  TestHost host;
  std::vector<TokenTree> top = trees(lex("fn f(x: u8) -> 'a { x }"));
  std::vector<std::string> texts;
  for (const TokenTree& tree : top) texts.push_back(text_under(tree.span()));
  // A group counts as one tree whose span includes its delimiters, and `->` is two puncts with a
  // span each. The indexes used below follow from this list: 3 is `-` and 6 is the `a` of the
  // lifetime.
  EXPECT_EQ(texts, (std::vector<std::string>{"fn", "f", "(x: u8)", "-", ">", "'", "a", "{ x }"}));
  // The text runs from the start of the first span to the end of the second, with the source
  // between them, spaces included.
  EXPECT_EQ(text_between(top[0].span(), top.back().span()), "fn f(x: u8) -> 'a { x }");
  EXPECT_EQ(text_between(top[3].span(), top[6].span()), "-> 'a");

  const Group& params = *top[2].group();
  EXPECT_EQ(text_under(host.open_span(params)), "(");
  EXPECT_EQ(text_under(host.close_span(params)), ")");
  std::vector<TokenTree> inside = trees(params.stream());
  // The contents are `x`, `:` and `u8`; their spans still refer to the whole source, not to the
  // group.
  ASSERT_EQ(inside.size(), 3u);
  EXPECT_EQ(text_under(inside[1].span()), ":");
  EXPECT_EQ(text_under(inside[2].span()), "u8");

  // The call site has no source text under it, so a fixed placeholder stands for it, also when
  // both ends of a range are the call site.
  EXPECT_EQ(text_under(Span::call_site()), "<call_site>");
  EXPECT_EQ(text_between(Span::call_site(), Span::call_site()), "<call_site>");

  // Every token of a doc comment spans the whole comment.
  std::vector<TokenTree> doc = trees(lex("x /// d\n"));
  // `x`, the `#` and the bracket group.
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(text_under(doc[1].span()), "/// d");
  EXPECT_EQ(text_under(doc[2].span()), "/// d");
  std::vector<TokenTree> attr = trees(doc[2].group()->stream());
  // Inside the brackets stand `doc`, `=` and the text, so index 2 is the string literal.
  EXPECT_EQ(text_under(attr[2].span()), "/// d");
}

TEST(TestHostCalls, LiteralStringEscapesLikeTheCompiler) {
  TestHost host;
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"\n\t\r", R"("\n\t\r")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"it's", R"("it's")"},
      {"é😀", R"("é😀")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
  };
  for (const Case& c : cases) {
    std::vector<TokenTree> literal =
        built([&](TokenStreamBuilder& out) { out.literal_string(as_str(c.source)); });
    // Whatever the value holds, it is one token, and as no span was given it stands at the call
    // site.
    ASSERT_EQ(literal.size(), 1u);
    ASSERT_NE(literal[0].literal(), nullptr);
    EXPECT_EQ(str(literal[0].literal()->text()), c.expected);
    EXPECT_EQ(text_under(literal[0].span()), "<call_site>");
    // What it writes lexes back as itself.
    EXPECT_EQ(canonical(c.expected), c.expected);
  }
}

// Follows tokens made by the core rather than lexed: a new group has the call site as its whole,
// opening and closing span, and a new identifier takes the span it is given.
TEST(TestHostCalls, TokensBehaveAsProcMacroTokens) {
  TestHost host;
  Group built = Group::new_(Delimiter::Brace, lex("a b"));
  EXPECT_EQ(built.delimiter(), Delimiter::Brace);
  EXPECT_EQ(text_under(built.span()), "<call_site>");
  EXPECT_EQ(text_under(host.open_span(built)), "<call_site>");
  EXPECT_EQ(text_under(host.close_span(built)), "<call_site>");

  // The contents come out as often as asked, the group unchanged.
  EXPECT_EQ(print(built.stream()), "a b");
  EXPECT_EQ(print(built.stream()), "a b");

  std::vector<TokenTree> source = trees(lex("name # c"));
  Span name = source[0].span();
  // Text and position are independent: the identifier reads `fresh` but points at `name` in the
  // source, so an error on it would cover `name`.
  Ident ident = Ident::new_("fresh", name);
  EXPECT_EQ(ident.text(), "fresh");
  EXPECT_EQ(text_under(ident.span()), "name");

  TokenStream stream;
  stream.push(std::move(ident));
  stream.push(std::move(source[1]));
  stream.push(std::move(built));
  stream.push(std::move(source[2]));
  // The four trees come out in the order they were pushed, whether lexed or newly made; source[0]
  // was only asked for its span and is not among them.
  EXPECT_EQ(print(std::move(stream)), "fresh # {a b} c");
}

// Checks the same tokens twice: first as the raw records of iter_next, then through the token
// types built on them. `value` holds the delimiter of a group and the character of a punct, and is
// 0 for identifiers and literals; spacing is Alone for whatever is not a punct.
TEST(TestHostCalls, IterNextHandsOutEachTreeWithItsKindValueAndSpacing) {
  TestHost host;
  using bridge::Kind;
  // Turns a delimiter or a character into the number that the record's `value` field carries, so
  // both can be compared with it.
  const auto code = [](auto value) { return static_cast<uint32_t>(value); };
  const struct {
    const char* text;  // the tree, printed alone
    Kind kind;
    uint32_t value;
    Spacing spacing;
  } expected[] = {
      {"a", Kind::Ident, 0, Spacing::Alone},
      {"(b)", Kind::Group, code(Delimiter::Parenthesis), Spacing::Alone},
      {"{}", Kind::Group, code(Delimiter::Brace), Spacing::Alone},
      {"[c]", Kind::Group, code(Delimiter::Bracket), Spacing::Alone},
      {"«d»", Kind::Group, code(Delimiter::None), Spacing::Alone},
      {"+", Kind::Punct, '+', Spacing::Joint},
      {"=", Kind::Punct, '=', Spacing::Alone},
      {"'", Kind::Punct, '\'', Spacing::Joint},
      {"x", Kind::Ident, 0, Spacing::Alone},
      {"'y'", Kind::Literal, 0, Spacing::Alone},
      {"\"s\"", Kind::Literal, 0, Spacing::Alone},
      {"$", Kind::Punct, '$', Spacing::Alone},
  };
  // The layout fixes the spacing expected above: `+` touches `=` and is Joint, `=` is followed by
  // a space and is Alone. `'x` is a lifetime, so a Joint quote and an identifier, while `'y'` is
  // one literal.
  const std::string source = "a (b) {} [c] «d» += 'x 'y' \"s\" $";

  // As the core receives it.
  IterHandle iter = bridge::call(&GatewiseHost::stream_into_iter, lex(source).release());
  for (const auto& e : expected) {
    TreeInfo info = bridge::call(&GatewiseHost::iter_next, iter);
    // A zero handle marks the end, so it is asserted before the handle is adopted further down.
    ASSERT_NE(info.tree, TreeHandle{}) << e.text;
    EXPECT_EQ(info.kind, e.kind) << e.text;
    EXPECT_EQ(info.value, e.value) << e.text;
    EXPECT_EQ(info.spacing, e.spacing) << e.text;
    // The handle is a live tree of that very token.
    EXPECT_EQ(print(TokenTree::adopt(info)), e.text);
  }
  TreeInfo end = bridge::call(&GatewiseHost::iter_next, iter);
  // The zero tree handle is what tells the end. The kind reads Group there, so it must not be
  // looked at before the handle.
  EXPECT_EQ(end.tree, TreeHandle{});
  EXPECT_EQ(end.kind, Kind::Group);
  EXPECT_EQ(end.value, 0u);
  EXPECT_EQ(end.spacing, Spacing::Alone);
  // The end frees the iterator: the core drops it no more.
  EXPECT_EQ(host.live().iters, 0u);

  // As the core's token model presents it.
  std::vector<TokenTree> top = trees(lex(source));
  // The loop indexes both lists with one counter, so their lengths must agree first.
  ASSERT_EQ(top.size(), std::size(expected));
  for (size_t i = 0; i < top.size(); ++i) {
    const auto& e = expected[i];
    const TokenTree& tree = top[i];
    // For each tree just the accessor of its own kind gives a pointer; the other three give null.
    EXPECT_EQ(tree.group() != nullptr, e.kind == Kind::Group) << e.text;
    EXPECT_EQ(tree.ident() != nullptr, e.kind == Kind::Ident) << e.text;
    EXPECT_EQ(tree.punct() != nullptr, e.kind == Kind::Punct) << e.text;
    EXPECT_EQ(tree.literal() != nullptr, e.kind == Kind::Literal) << e.text;
    if (const Group* group = tree.group()) {
      EXPECT_EQ(code(group->delimiter()), e.value) << e.text;
    }
    if (const Punct* punct = tree.punct()) {
      EXPECT_EQ(code(punct->as_char()), e.value) << e.text;
      EXPECT_EQ(punct->spacing(), e.spacing) << e.text;
    }
  }
  EXPECT_TRUE(host.problems().empty());
}

// iter_read reports a tree without handing out a tree handle: the span, the text and, for a group,
// an iterator over its contents come in the record itself. That iterator is the one thing in a
// record that the caller has to give back.
TEST(TestHostCalls, IterReadReportsEachTreeAndKeepsNone) {
  TestHost host;
  using bridge::Kind;
  const auto code = [](auto value) { return static_cast<uint32_t>(value); };
  const struct {
    const char* text;  // the tree, as the source under its span
    Kind kind;
    uint32_t value;
    Spacing spacing;
    const char* read;  // an identifier's or literal's text; a group's contents
  } expected[] = {
      {"a", Kind::Ident, 0, Spacing::Alone, "a"},
      {"(b c)", Kind::Group, code(Delimiter::Parenthesis), Spacing::Alone, "b c"},
      {"«d»", Kind::Group, code(Delimiter::None), Spacing::Alone, "d"},
      {"+", Kind::Punct, '+', Spacing::Joint, ""},
      {"=", Kind::Punct, '=', Spacing::Alone, ""},
      {"\"s\"", Kind::Literal, 0, Spacing::Alone, "\"s\""},
      {"r#x", Kind::Ident, 0, Spacing::Alone, "r#x"},
  };
  IterHandle iter = bridge::call(&GatewiseHost::stream_into_iter, lex("a (b c) «d» += \"s\" r#x").release());
  for (const auto& e : expected) {
    const TreeRead read = bridge::call(&GatewiseHost::iter_read, iter);
    // No tree handle exists here, so a zero span is what marks the end.
    ASSERT_NE(read.span, SpanHandle{}) << e.text;
    EXPECT_EQ(text_under(Span(read.span)), e.text);
    EXPECT_EQ(read.kind, e.kind) << e.text;
    EXPECT_EQ(read.value, e.value) << e.text;
    EXPECT_EQ(read.spacing, e.spacing) << e.text;
    if (e.kind == Kind::Group) {
      ASSERT_NE(read.contents, IterHandle{}) << e.text;
      // Takes ownership of the contents' iterator; reading it to its end, or dropping it, frees
      // it. Left as a raw handle, it would stay live.
      TokenStreamIter contents(read.contents);
      TokenStreamBuilder trees;
      while (TokenTree tree = contents.next()) trees.tree(std::move(tree));
      EXPECT_EQ(print(std::move(trees).build()), canonical(e.read)) << e.text;
    } else {
      // Other kinds have no contents to enter, and a punct has no text either: its character is in
      // `value`.
      EXPECT_EQ(read.contents, IterHandle{}) << e.text;
      EXPECT_EQ(view(read.text), e.read) << e.text;
    }
    // Nothing is left to give back.
    EXPECT_EQ(host.live().trees, 0u) << e.text;
  }
  const TreeRead end = bridge::call(&GatewiseHost::iter_read, iter);
  EXPECT_EQ(end.span, SpanHandle{});
  EXPECT_EQ(end.contents, IterHandle{});
  EXPECT_EQ(end.text.len, 0u);
  // As at the end of iter_next, the iterator is freed.
  EXPECT_EQ(host.live_handles(), 0u);
  EXPECT_TRUE(host.problems().empty());
}

TEST(TestHostCalls, AnEmptyStreamHoldsNoHandleUntilOneIsNeeded) {
  TestHost host;
  TokenStream empty;
  // An empty tree, as next() returns at the end, adds nothing when pushed, so the stream still
  // needs no handle.
  empty.push(TokenTree());
  EXPECT_EQ(host.live_handles(), 0u);
  TokenStreamIter nothing = std::move(empty).into_iter();
  // An empty stream without a handle turns into an iterator without one, which is at its end at
  // once.
  EXPECT_FALSE(nothing.next());
  EXPECT_EQ(host.live_handles(), 0u);

  // Handed to the host, it is a real empty stream, never handle 0.
  StreamHandle made = TokenStream().release();
  EXPECT_NE(made, StreamHandle{});
  EXPECT_EQ(print(TokenStream::adopt(made)), "");
  // The same holds where an empty stream becomes a group's contents: the group is real and prints
  // as `[]`.
  EXPECT_EQ(print(TokenStream(Group::new_(Delimiter::Bracket, TokenStream()))), "[]");
  EXPECT_EQ(host.live_handles(), 0u);
  EXPECT_TRUE(host.problems().empty());
}

// The builder records a flat list of steps in which each open() needs its close(), then makes the
// stream from it. Trees and streams handed to it are moved in and end up in the result.
TEST(TestHostCalls, BuilderMakesTheDescribedStreamAndSplicesByHandle) {
  TestHost host;
  std::vector<TokenTree> source = trees(lex("name (kept) 'x'"));
  Span name = source[0].span();

  TokenStreamBuilder out;
  out.punct('#').open(Delimiter::Bracket).ident("allow", name).open(Delimiter::Parenthesis);
  // The first close() ends the parentheses and the second the brackets, giving
  // `#[allow(clippy::x)]`. The first colon has to be Joint for the two to print as `::`.
  out.ident("clippy").punct(':', Spacing::Joint).punct(':').ident("x").close().close();
  out.open(Delimiter::Brace, name).close();
  // The kept group goes inside an invisible group. That one closes before the string is added, so
  // the string is a sibling of it within the parentheses.
  out.open(Delimiter::Parenthesis).open(Delimiter::None).tree(std::move(source[1])).close();
  out.literal_string("a \"b\"", name).close();
  // Splices the three trees at the top level, then an empty stream, which adds nothing.
  out.stream(lex("tail; more")).stream(TokenStream());
  TokenStream built = std::move(out).build();
  // The built stream, and the two trees not spliced: the spliced ones went to the host.
  EXPECT_EQ(host.live(), (LiveHandles{1, 2, 0}));
  EXPECT_EQ(print(std::move(built)), canonical(R"(#[allow(clippy::x)] {} («(kept)» "a \"b\"") tail; more)"));

  // Spans as given, the call site where none is, a spliced tree's own span.
  TokenStreamBuilder again;
  again.ident("allow", name).punct('!').open(Delimiter::Brace, name).tree(std::move(source[2])).close();
  TokenStreamIter iter = std::move(again).build().into_iter();
  std::vector<std::string> spans;
  while (TokenTree tree = iter.next()) spans.push_back(text_under(tree.span()));
  // Only the top level is walked: the identifier and the braces were given a span, the `!` was
  // not.
  EXPECT_EQ(spans, (std::vector<std::string>{"name", "<call_site>", "name"}));
  EXPECT_TRUE(host.problems().empty());
}

TEST(TestHostCalls, BuilderGivesBackWhatItWasNotAskedToBuild) {
  TestHost host;
  {
    // The inner scope ends before the count, so both the builder, which still owns a stream and a
    // tree, and the emptied source list are gone by then.
    std::vector<TokenTree> source = trees(lex("d"));
    TokenStreamBuilder unused;
    unused.ident("a").stream(lex("b c")).tree(std::move(source[0]));
  }
  EXPECT_EQ(host.live_handles(), 0u);
  EXPECT_TRUE(host.problems().empty());
}

// Finds the invocations wherever they stand, inside a function's body as well, with or without the
// `::core::` path. The message is the string's decoded value, from a plain or a raw literal, and
// the covered text runs from the first token of the invocation to its body.
TEST(TestHostCalls, CompileErrorsGiveMessageAndCoveredText) {
  TestHost host;
  EXPECT_EQ(compile_errors(lex(R"(fn f() {} ::core::compile_error! { "bad \"x\"" })")),
            (std::vector<CompileError>{{"bad \"x\"", R"(::core::compile_error! { "bad \"x\"" })"}}));
  EXPECT_EQ(
      compile_errors(lex(R"(fn f() { compile_error!("one") } compile_error!{r"two"})")),
      (std::vector<CompileError>{{"one", R"(compile_error!("one"))"}, {"two", R"(compile_error!{r"two"})"}}));

  // Built as the core builds one: the first tokens carry the start of the
  // range, the body its end.
  std::vector<TokenTree> input = trees(lex("1.x"));
  // `1.x` lexes as `1`, `.` and `x`, so these are the first and last of three tokens, and the
  // error has to cover all of `1.x`.
  Span begin = input[0].span();
  Span end = input[2].span();
  TokenStreamBuilder output;
  output.ident("compile_error", begin).punct('!', Spacing::Alone, begin);
  output.open(Delimiter::Brace, end).literal_string("expected `,`\n", end).close();
  EXPECT_EQ(compile_errors(std::move(output).build()),
            (std::vector<CompileError>{{"expected `,`\n", "1.x"}}));
}

// The groups differ from the first in one respect at a time: spacing, an inner delimiter, an
// identifier, an extra comma, no contents, and the outer delimiter. Contents are equal when their
// descriptions are, so `+-` and `+ -` count as different.
TEST(TestHostCalls, SameContentsIsWhatDescribeShows) {
  TestHost host;
  std::vector<TokenTree> groups =
      trees(lex("(a +- {b}) (a +- {b}) (a + - {b}) (a +- [b]) (a +- {c}) (a +- {b} ,) () [a +- {b}]"));
  auto same = [&](size_t i, size_t j) { return host.same_contents(*groups[i].group(), *groups[j].group()); };
  EXPECT_TRUE(same(0, 1));  // lexed apart, so nothing is shared
  EXPECT_TRUE(same(0, 7));  // the group's own delimiter is no part of its contents
  // Goes through all pairs in both orders, and each group with itself, with the text of describe
  // as the measure.
  for (size_t i = 0; i < groups.size(); ++i) {
    for (size_t j = 0; j < groups.size(); ++j) {
      EXPECT_EQ(same(i, j), describe(groups[i].group()->stream()) == describe(groups[j].group()->stream()))
          << i << " and " << j;
    }
  }
  // A new group around a copy of the contents.
  Group rebuilt = Group::new_(Delimiter::Brace, groups[2].group()->stream());
  // The delimiter of the new group and its spans differ from the original's, and neither counts.
  EXPECT_TRUE(host.same_contents(rebuilt, *groups[2].group()));
  EXPECT_FALSE(host.same_contents(rebuilt, *groups[0].group()));
  EXPECT_TRUE(host.problems().empty());
}

// LiveHandles counts streams, trees and iterators, in that order. Spans are not among them.
TEST(TestHostHandles, LiveHandlesAreCounted) {
  TestHost host;
  EXPECT_EQ(host.live_handles(), 0u);
  {
    TokenStream stream = lex("a (b) c");
    EXPECT_EQ(host.live(), (LiveHandles{1, 0, 0}));
    TokenStreamIter iter = std::move(stream).into_iter();
    // into_iter trades the stream for an iterator, so the total stays one.
    EXPECT_EQ(host.live(), (LiveHandles{0, 0, 1}));
    TokenTree a = iter.next();
    TokenTree group = iter.next();
    EXPECT_EQ(host.live(), (LiveHandles{0, 2, 1}));
    ASSERT_TRUE(a.is_ident("a") && group.is_group(Delimiter::Parenthesis));
    TokenStream inner = group.group()->stream();
    // Asking a group for its contents makes a new stream next to the group. At the end of the
    // scope the iterator still has a tree left; dropping it frees it all the same.
    EXPECT_EQ(host.live(), (LiveHandles{1, 2, 1}));
  }
  EXPECT_EQ(host.live_handles(), 0u);
  EXPECT_TRUE(host.problems().empty());
}

// EXPECT_NONFATAL_FAILURE wants exactly one failure with the given text, so each misuse must be
// reported once, without follow-up failures. The host also keeps a list of them, counted at the
// end: ten misuses, ten problems.
TEST(TestHostHandles, MisuseIsCaught) {
  TestHost host;
  auto call = [](auto fn, auto... args) { return bridge::call(fn, args...); };

  StreamHandle stream = lex("a").release();
  // The first drop is right and frees stream 1; the second is the misuse.
  call(&GatewiseHost::stream_drop, stream);
  EXPECT_NONFATAL_FAILURE(call(&GatewiseHost::stream_drop, stream),
                          "`stream_drop` was given a stale stream handle (#1)");

  std::vector<TokenTree> punct = trees(lex("+"));
  // Only borrowed: the vector still owns the tree, so it is live for all the calls below and is
  // freed once, with the vector. It is tree 1 although streams were handed out before it, as kinds
  // are numbered apart, hence the 101 below.
  const TreeHandle tree = punct[0].punct()->handle();
  size_t len = 0;
  EXPECT_NONFATAL_FAILURE(call(&GatewiseHost::tree_text, tree, &len),
                          "`tree_text` was given a punct where an identifier or a literal belongs");
  // The inner call is the misuse. The outer one drops whatever it returned and must not cause a
  // second failure.
  EXPECT_NONFATAL_FAILURE(call(&GatewiseHost::stream_drop, call(&GatewiseHost::group_stream, tree)),
                          "`group_stream` was given a punct where a group belongs");
  EXPECT_NONFATAL_FAILURE(call(&GatewiseHost::tree_span, TreeHandle{}),
                          "`tree_span` was given a zero tree handle");
  EXPECT_NONFATAL_FAILURE(call(&GatewiseHost::tree_span, TreeHandle{static_cast<uint32_t>(tree) + 100}),
                          "a tree handle it never gave out (#101)");
  // A new identifier or group is made through stream_build, which is why the messages name that
  // call.
  EXPECT_NONFATAL_FAILURE(Ident::new_("a", Span(SpanHandle{77})),
                          "`stream_build` was given a span handle it never gave out (#77)");
  EXPECT_NONFATAL_FAILURE(Ident::new_("r#raw", Span::call_site()), "`r#raw`, no plain identifier");
  EXPECT_NONFATAL_FAILURE(Ident::new_("1a", Span::call_site()), "`1a`, no plain identifier");
  EXPECT_NONFATAL_FAILURE(Group::new_(static_cast<Delimiter>(7), TokenStream()),
                          "`stream_build` was given 7 as a delimiter");

  // A misused iterator hands out the end, never a tree.
  IterHandle iter = call(&GatewiseHost::stream_into_iter, lex("a").release());
  call(&GatewiseHost::iter_drop, iter);
  // Starts with values unlike those of the end, so that the check after the call shows they were
  // overwritten.
  TreeInfo after_drop{TreeHandle{1}, bridge::Kind::Ident, 1, Spacing::Joint};
  EXPECT_NONFATAL_FAILURE(after_drop = call(&GatewiseHost::iter_next, iter),
                          "`iter_next` was given a stale iterator handle");
  EXPECT_EQ(after_drop.tree, TreeHandle{});
  EXPECT_EQ(host.problems().size(), 10u);
}

// The entries name only the fields a case is about; the rest are zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
TEST(TestHostHandles, StreamBuildRefusesEntriesNoStreamHas) {
  TestHost host;
  const struct {
    // One entry as the host receives it from a builder. `.size` is how many children follow a
    // group, so a group of size 2 sent as the only entry lacks both.
    TokenSpec entry;
    const char* problem;
  } cases[] = {
      {{.kind = static_cast<bridge::SpecKind>(9)}, "`stream_build` was given 9 as a kind of entry"},
      {{.kind = bridge::SpecKind::Group, .delimiter = static_cast<Delimiter>(4)},
       "`stream_build` was given 4 as a delimiter"},
      {{.kind = bridge::SpecKind::Punct, .spacing = static_cast<Spacing>(2), .character = '+'},
       "`stream_build` was given 2 as a spacing"},
      {{.kind = bridge::SpecKind::Punct, .character = 'a'},
       "`stream_build` was given 97 as a punct character"},
      {{.kind = bridge::SpecKind::Group, .size = 2}, "a group with fewer children than its size"},
      {{.kind = bridge::SpecKind::Stream, .stream = StreamHandle{50}},
       "`stream_build` was given a stream handle it never gave out"},
      {{.kind = bridge::SpecKind::Literal, .span = SpanHandle{9}}, "a span handle it never gave out (#9)"},
  };
  for (const auto& c : cases) {
    // Whatever a refused build returns is dropped at once. Since just one failure may occur, the
    // drop has to accept it without complaint.
    EXPECT_NONFATAL_FAILURE(bridge::call(&GatewiseHost::stream_drop,
                                         bridge::call(&GatewiseHost::stream_build, &c.entry, size_t{1})),
                            c.problem);
  }
}
#pragma GCC diagnostic pop

// The kinds of handle are types of their own: one passed for another does not compile.
static_assert(!std::is_convertible_v<StreamHandle, TreeHandle> &&
              !std::is_convertible_v<uint32_t, SpanHandle>);
// The right handle is accepted, which shows that the refusals next to it come from the argument's
// type and not from the shape of the call.
static_assert(std::is_invocable_v<decltype(GatewiseHost::stream_into_iter), void*, StreamHandle>);
static_assert(!std::is_invocable_v<decltype(GatewiseHost::stream_into_iter), void*, TreeHandle>);
static_assert(!std::is_invocable_v<decltype(GatewiseHost::group_stream), void*, uint32_t>);

// The leaking host lives and ends inside the checked statement, because the count is made when it
// is destroyed.
TEST(TestHostHandles, LeaksAreReportedWhenTheHostEnds) {
  EXPECT_NONFATAL_FAILURE(
      {
        TestHost leaky;
        static_cast<void>(lex("a").release());
      },
      "still live at the end: 1 streams, 0 trees, 0 iterators");
  // Leaks in the same way but says so, and its end must then cause no failure.
  TestHost tolerant;
  static_cast<void>(lex("a").release());
  tolerant.allow_leaks();
}

// EXPECT_DEATH runs its statement in a child process, so the abort does not end the test run. Its
// text is a regular expression, hence the escaped parentheses. The first death comes at the second
// drop, the other when the host is destroyed with a stream still live.
TEST(TestHostHandlesDeathTest, AbortOnProblemsAbortsAtTheMisuseOrTheLeak) {
  EXPECT_DEATH(
      {
        TestHost host;
        host.abort_on_problems();
        StreamHandle stream = lex("a").release();
        bridge::call(&GatewiseHost::stream_drop, stream);
        bridge::call(&GatewiseHost::stream_drop, stream);
      },
      "test host: `stream_drop` was given a stale stream handle \\(#1\\)");
  EXPECT_DEATH(
      {
        TestHost host;
        host.abort_on_problems();
        static_cast<void>(lex("a").release());
      },
      "test host: still live at the end: 1 streams, 0 trees, 0 iterators");
  // Released in time, nothing happens.
  TestHost host;
  // This host lives in the test's own process, where an abort would end the whole run, so the one
  // stream it hands out must be dropped before it ends.
  host.abort_on_problems();
  bridge::call(&GatewiseHost::stream_drop, lex("a").release());
  EXPECT_TRUE(host.problems().empty());
}

// Runs a macro by name on source text. A third argument asks for an attribute macro, so `cfg`,
// which is function-like, is not found that way. `since(1.0)` needs no particular compiler version
// to hold.
TEST(TestHostExpand, RunsTheCoreThroughTheTable) {
  TestHost host;
  EXPECT_EQ(print(expand("cfg", "since(1.0)")), "true");
  EXPECT_NONFATAL_FAILURE(expand("nope", "x"), "no function-like macro named `nope`");
  EXPECT_NONFATAL_FAILURE(expand("cfg", "x", "fn f() {}"), "no attribute macro named `cfg`");
}

// Nothing walks a stream by recursion, so depth costs heap, never stack.
constexpr size_t kDepth = 1'000'000;

TEST(TestHostDepth, AMillionNestedGroupsLexPrintCopyAndDrop) {
  TestHost host;
  const std::string source = repeat("not(", kDepth) + repeat(")", kDepth);
  const std::string printed = repeat("not (", kDepth) + repeat(")", kDepth);

  std::vector<TokenTree> top = trees(lex(source));
  // The first `not` and the group that holds all the rest.
  ASSERT_EQ(top.size(), 2u);
  // The group's span is the source without the three letters of the first `not`: 4,999,997 of
  // 5,000,000 characters.
  EXPECT_EQ(text_under(top[1].span()).size(), source.size() - 3);
  // A copy of the contents, then the group itself.
  EXPECT_EQ(print(top[1].group()->stream()), printed.substr(5, printed.size() - 6));
  // Printing the group itself leaves out just `not ` with its space. The tree is moved in, so the
  // original nesting is dropped here as well.
  EXPECT_EQ(print(std::move(top[1])), printed.substr(4));
}

TEST(TestHostDepth, AMillionGroupsBuiltThroughTheCalls) {
  TestHost host;
  TokenStream stream;
  // Each turn gives the stream away as the contents of a new group and takes back the stream made
  // of that group. The first turn wraps an empty stream, so there are exactly kDepth groups, and
  // no handle of an earlier turn may stay live.
  for (size_t i = 0; i < kDepth; ++i) stream = TokenStream(Group::new_(Delimiter::None, std::move(stream)));
  EXPECT_EQ(print(std::move(stream)), repeat("«", kDepth) + repeat("»", kDepth));
  EXPECT_EQ(host.live_handles(), 0u);
}

}  // namespace
}  // namespace gatewise::testing
