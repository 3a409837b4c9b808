// libFuzzer target: every one of the macros on token streams built from
// the input bytes through the in-memory test host, with the host's checks
// made fatal and the output's shape checked.
//
// The byte format. The input is a program of one-byte opcodes, read from the
// start; the high nibble is the operation, the low nibble (L) its operand, and
// some operations read the bytes that follow (a byte past the end reads as 0).
// Every byte string is a valid program. Tokens go to the attribute's
// arguments (the input of a function-like macro) until the first split, then
// to the item.
//
//   0x0L  open a group: L & 3 is the delimiter, 0 ( ) 1 { } 2 [ ] 3 invisible
//   0x1L  close L + 1 groups (as many as are open)
//   0x2L  identifier KEYWORDS[L]: the selector keywords of expr/keywords.def
//         (stable beta nightly since before not any all), then const fn async
//         unsafe extern pub static mut
//   0x3L  identifier NAMES[L]: _ a b f x T crate self Self super struct impl
//         compile_error allow cfg_attr true
//   0x4L  raw identifier r#KEYWORDS[L]
//   0x5L  identifier from bytes: n, then n % 32 + 1 bytes, each a character
//         of a-zA-Z_0-9 by its value (a digit never comes first); raw (r#)
//         when L & 1, unless the name cannot be raw (_ crate self super Self)
//   0x6L  punct PUNCTS[L], Alone: , . - ! # = : ; + < > & | * / '
//   0x7L  punct PUNCTS[L], Joint
//   0x8L  operator OPERATORS[L & 7]: :: -> => .. ..= ... && #!; every punct
//         but the last Joint, the last Joint when L & 8, else Alone
//   0x9L  punct: one byte b, the character =<>!~+-*/%^&|@.,;:#$?' [b % 22];
//         Joint when L & 1
//   0xAL  literal INTEGERS[L]: 0 1 2 01 13 31 32 34 2025 3000 65535 65536
//         18446744073709551616 0x1F 1u16 1_0
//   0xBL  literal OTHER_LITERALS[L]: 1.34 1. 2.0 1.34f32 1.0e5 1.65535 0.5 1.0
//         'c' '\n' b'a' '\u{1F600}' b"bytes" br"x" c"c" '\''
//   0xCL  number from bytes: digits D, then by L & 3: 0 D, 1 D.D, 2 D., 3 DeD
//         (each D read anew); then, when L & 4 and not D., a suffix byte s:
//         u8 u16 u32 u64 usize i32 f32 f64 [s % 8]. Digits D: n, then
//         n % 24 + 1 bytes, each `_` if at least 0xF0 and not the first,
//         else the digit b % 10
//   0xDL  string: L < 8 the literal STRINGS[L]: "" "x" "1.34" "2025-01-01"
//         r"raw" r#"a"b"# "s"suffix "a\"b\\n"; L >= 8 a string literal whose value is
//         n % 32 bytes (each & 0x7F) that follow n
//   0xEL  repeat: one byte n; the last (L & 7) + 1 events of the stream
//         (tokens, opens and closes, as far as there are any) happen again,
//         n + 1 times, or (n + 1) * 64 times when L & 8: `not (` repeated
//         nests selectors, `«` repeated nests invisible groups, as far as the
//         limits let them; a close only closes what is open
//   0xFL  split: close every open group, go on with the item (once; later
//         splits do nothing)
//
// Groups still open at the split or the end are closed there. An input makes
// at most 128 events (tokens, opens and closes) and opens no group inside 16
// others (Limits, in format.h); past that, operations that add one do
// nothing, so that every input stays cheap to run. Longer and deeper streams
// are the few fixed large_inputs() below, run once as each process starts,
// with every check; the unit tests take depth to millions.
//
// Identifiers and puncts are made as the core makes its output, by one
// stream_build (TokenStreamBuilder), groups, identifiers, puncts and plain
// strings each with a span of its own.
// Literals and raw identifiers are lexed from their text alone, one token
// each. fuzz/make_corpus.cpp writes the seeds in this format from source text.
//
// For each input, every macro runs through gatewise_expand with the host's
// table (the compiler's path, for the test host's compiler) and through
// entry::run for a stable, a beta, a nightly and a development compiler (an
// input of more than 64 events on the compiler's path only). The process
// aborts when:
//   - the host sees a misuse of a handle (TestHost::abort_on_problems), a
//     handle is still live after a call beyond those the fuzzer holds, or
//     gatewise_expand reports an internal failure;
//   - an output is neither the error `compile_error ! { "message" }` (three
//     trees: the ident, `!` Alone, a brace group of one string literal; the
//     message one the library writes; its spans call-site or of argument
//     tokens) nor what the macro gives: for `cfg`, the one ident `true` or
//     `false`; for a selector attribute nothing, or `#` `[allow(clippy::
//     incompatible_msrv)]` then the item's own trees, by handle (same spans,
//     same contents); for `attr`, the item as it came, or the allowance then
//     `#[cfg_attr(all(), <the attributes>)]` then the item, or the allowance
//     then the item with one `const` (spanned at the argument) before its
//     first `fn` and the qualifiers directly before it; for `select`, the
//     contents of a brace group of the input, bare or with the allowance
//     before statements, or trees of the input, bare or, exactly when they
//     call a method or a function, in `{ <the allowance> ( ... ) }`;
//   - the macros disagree where they cannot: `since` and `before` with the
//     same arguments fail alike or decide oppositely; `not` decides opposite
//     to `any` and `all` whenever it succeeds; a selector's failure and its
//     message do not depend on the compiler (but for `select!`'s that no
//     arm holds); `stable`, `beta` and `nightly`
//     without arguments decide by the channel;
//   - on the simplest arguments (a release `1.m`, `1.m . p` or a date
//     `y - m - d` of plain digits, maybe a comma after), `since`, `stable` and
//     `nightly` decide otherwise than the README says.
//
// GATEWISE_FUZZ_SHOW=1 in the environment prints each input's streams and
// each macro's outcome to stderr, for reading a finding.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "format.h"
#include "lib/entry.h"
#include "lib/macros.h"
#include "msrv/msrv.h"
#include "test_host.h"
#include "time/time.h"

namespace gatewise::fuzz {
namespace {

using testing::str;
using testing::TestHost;
using testing::view;

constexpr size_t macro_index(Str name) {
  for (size_t i = 0; i < MACRO_COUNT; ++i)
    if (MACROS[i].name == name) return i;
  return MACRO_COUNT;
}
constexpr size_t STABLE = macro_index("stable");
constexpr size_t BETA = macro_index("beta");
constexpr size_t NIGHTLY = macro_index("nightly");
constexpr size_t SINCE = macro_index("since");
constexpr size_t BEFORE = macro_index("before");
constexpr size_t NOT = macro_index("not");
constexpr size_t ANY = macro_index("any");
constexpr size_t ALL = macro_index("all");
static_assert(STABLE < MACRO_COUNT && BETA < MACRO_COUNT && NIGHTLY < MACRO_COUNT && SINCE < MACRO_COUNT &&
                  BEFORE < MACRO_COUNT && NOT < MACRO_COUNT && ANY < MACRO_COUNT && ALL < MACRO_COUNT,
              "the selector attributes are all declared");

// Run 0 is the compiler's path; run r > 0 injects VERSIONS[r - 1]. They sit
// on the releases and the date the tables and seeds hold, so that comparisons
// meet their edges: 1.34 . 2, 1.34 . 0, 2025-01-01, 1.65535.
const Version VERSIONS[] = {
    {34, 2, {Channel::Kind::Stable, {}}},
    {34, 0, {Channel::Kind::Beta, {}}},
    {34, 0, {Channel::Kind::Nightly, {2025, 1, 1}}},
    {65535, 0, {Channel::Kind::Dev, {}}},
};
constexpr size_t RUNS = 1 + std::size(VERSIONS);
constexpr size_t LARGE_INPUT = 64;  // events, of both streams

// Run 0's compiler: the test host's, as the core reads it.
static_assert(testing::TEST_COMPILER.channel == bridge::CompilerChannel::Stable);
const Version COMPILER_VERSION{
    testing::TEST_COMPILER.minor, testing::TEST_COMPILER.patch, {Channel::Kind::Stable, {}}};

const Version& version_of(size_t run) { return run == 0 ? COMPILER_VERSION : VERSIONS[run - 1]; }

const std::string_view CONST_ERROR = "only allowed on a fn item";
const std::string_view NO_ARM_HOLDS = "none of the selectors in this `select!` holds";

bool show = false;

struct Context {
  size_t macro = 0;
  size_t run = 0;
};
Context context;

const char* large_input = nullptr;  // its name, while one runs

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_macros: %s (macro `%s`, run %zu%s%s)\n", what.c_str(),
               str(MACROS[context.macro].name).c_str(), context.run,
               large_input != nullptr ? ", large input " : "", large_input != nullptr ? large_input : "");
  std::abort();
}
void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

// The messages the library writes.
bool known_message(std::string_view message) {
  static const std::unordered_set<std::string_view> fixed = {
      "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`",
      "expected `(`",
      "expected `(` after `since`",
      "expected `(` after `before`",
      "expected `(` after `not`",
      "expected `(` after `any`",
      "expected `(` after `all`",
      "expected `,`",
      "unexpected token",
      "expected rustc release number, like 1.31",
      "expected one or more attrs",
      CONST_ERROR,
      "expected one or more arms",
      NO_ARM_HOLDS,
      "unreachable arm: `_` always holds",
      "expected `=>`",
      "expected `{` or an expression after `=>`",
      "expected `,` before the next arm",
  };
  if (fixed.contains(message)) return true;
  // Two messages show today's date, which is read anew: a run may pass midnight.
  constexpr std::string_view dated[] = {"expected nightly date, like ",
                                        "expected rustc release number like 1.85, or nightly date like "};
  for (std::string_view start : dated)
    if (message.starts_with(start))
      return message.substr(start.size()) == view(to_text(time::today()).view());
  return false;
}

// A tree as the checks compare it: its kind, what describe() writes of it
// but a group's contents, and its span. Two trees are alike when all of this
// is and, for groups, the host finds their contents alike.
struct Shown {
  enum Kind : uint8_t { Group, Ident, Punct, Literal };
  Kind kind = Group;
  uint32_t value = 0;  // a group's Delimiter, a punct's character
  Spacing spacing = Spacing::Alone;
  std::string_view text;  // an identifier's or a literal's: the host's, valid while it lives
  SpanHandle span{};
  friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(const TokenTree& tree) {
  Shown out;
  out.span = tree.span().handle();
  if (const Group* group = tree.group()) {
    out.value = static_cast<uint32_t>(group->delimiter());
  } else if (const Ident* ident = tree.ident()) {
    out.kind = Shown::Ident;
    out.text = view(ident->text());
  } else if (const Literal* literal = tree.literal()) {
    out.kind = Shown::Literal;
    out.text = view(literal->text());
  } else {
    out.kind = Shown::Punct;
    out.value = static_cast<uint32_t>(tree.punct()->as_char());
    out.spacing = tree.punct()->spacing();
  }
  return out;
}

// Vectors given back empty with their room, for the next list of trees: the
// checks list trees all the time, and each allocation costs under ASan.
template <class T>
class Spare {
 public:
  static std::vector<T> take() {
    if (spare().empty()) return {};
    std::vector<T> out = std::move(spare().back());
    spare().pop_back();
    return out;
  }
  static void give(std::vector<T>& used) {
    used.clear();
    if (used.capacity() != 0) spare().push_back(std::move(used));
  }

 private:
  static std::vector<std::vector<T>>& spare() {
    static std::vector<std::vector<T>> vectors;
    return vectors;
  }
};

// The top-level trees of a stream, or with `flatten` the trees a cursor reads
// from it: invisible groups opened in place. Holds handles while it lives.
struct Trees {
  Trees() = default;
  Trees(Trees&&) noexcept = default;
  Trees& operator=(Trees&&) noexcept = default;
  ~Trees() {
    Spare<TokenTree>::give(trees);
    Spare<Shown>::give(shown);
  }
  size_t size() const { return trees.size(); }

  std::vector<TokenTree> trees = Spare<TokenTree>::take();
  std::vector<Shown> shown = Spare<Shown>::take();
};

// Which trees of a stream to list: the top-level ones; those with invisible
// groups opened in their place (flattened); or, for what an arm of `select!`
// can pass on, those inside invisible groups at any depth, the groups too.
enum class Walk { Top, Flatten, Reachable };

Trees trees_of(TokenStream stream, Walk walk) {
  Trees out;
  if (walk == Walk::Top) {
    TokenStreamIter iter = std::move(stream).into_iter();
    while (TokenTree tree = iter.next()) {
      out.shown.push_back(shown(tree));
      out.trees.push_back(std::move(tree));
    }
    return out;
  }
  std::vector<TokenStreamIter> stack;
  stack.push_back(std::move(stream).into_iter());
  while (!stack.empty()) {
    TokenTree tree = stack.back().next();
    if (!tree) {
      stack.pop_back();
      continue;
    }
    if (tree.is_group(Delimiter::None)) {
      stack.push_back(tree.group()->stream().into_iter());
      if (walk == Walk::Flatten) continue;
    }
    out.shown.push_back(shown(tree));
    out.trees.push_back(std::move(tree));
  }
  return out;
}

// Every span in a stream, at any depth.
std::unordered_set<SpanHandle> spans_of(TokenStream stream) {
  std::unordered_set<SpanHandle> spans;
  std::vector<TokenStreamIter> stack;
  stack.push_back(std::move(stream).into_iter());
  while (!stack.empty()) {
    TokenTree tree = stack.back().next();
    if (!tree) {
      stack.pop_back();
      continue;
    }
    spans.insert(tree.span().handle());
    if (const Group* group = tree.group()) stack.push_back(group->stream().into_iter());
  }
  return spans;
}

// Tree `i` of `a` and tree `j` of `b` are alike: the span and what describe()
// writes. The span tells trees of the input apart, so the host is asked about
// contents only for groups that are alike in all else.
bool alike(TestHost& host, const Trees& a, size_t i, const Trees& b, size_t j) {
  return a.shown[i] == b.shown[j] &&
         (a.shown[i].kind != Shown::Group || host.same_contents(*a.trees[i].group(), *b.trees[j].group()));
}

// `count` trees of `a` from `a_from` on and of `b` from `b_from` on are alike.
bool alike(TestHost& host, const Trees& a, size_t a_from, const Trees& b, size_t b_from, size_t count) {
  if (a.size() < a_from + count || b.size() < b_from + count) return false;
  for (size_t k = 0; k < count; ++k)
    if (a.shown[a_from + k] != b.shown[b_from + k]) return false;
  for (size_t k = 0; k < count; ++k)
    if (!alike(host, a, a_from + k, b, b_from + k)) return false;
  return true;
}

// The trees of `a` from `from` on are all of `b`'s.
bool equal(TestHost& host, const Trees& a, size_t from, const Trees& b) {
  return a.size() >= from && a.size() - from == b.size() && alike(host, a, from, b, 0, b.size());
}

bool is_punct(const TokenTree& tree, char ch, Spacing spacing) {
  return tree.is_punct(ch) && tree.punct()->spacing() == spacing;
}

// A group with nothing in it, not even an invisible group.
bool is_empty_group(const TokenTree& tree, Delimiter delimiter) {
  return tree.is_group(delimiter) && !tree.group()->stream().into_iter().next();
}

// The macro's input, built once; each run takes copies of its streams.
struct Input {
  Input(TestHost& host, const Decoded& decoded)
      : args(Group::new_(Delimiter::None, build(host, decoded.args))),
        item(Group::new_(Delimiter::None, build(host, decoded.item))),
        item_trees(trees_of(item.stream(), Walk::Top)),
        item_flat(trees_of(item.stream(), Walk::Flatten)),
        args_flat(trees_of(args.stream(), Walk::Flatten)),
        args_reachable(trees_of(args.stream(), Walk::Reachable)),
        args_spans(spans_of(args.stream())),
        // Every event makes a token or a group: no events, no tokens.
        args_empty(decoded.args.empty()) {
    args_spans.insert(Span::call_site().handle());
    for (size_t i = 0; i < args_reachable.size(); ++i) {
      reachable_at.emplace(args_reachable.shown[i].span, i);
      if (args_reachable.trees[i].is_group(Delimiter::Brace))
        brace_contents.push_back(trees_of(args_reachable.trees[i].group()->stream(), Walk::Top));
    }
  }

  Group args;
  Group item;
  Trees item_trees;
  Trees item_flat;
  Trees args_flat;
  Trees args_reachable;
  std::unordered_multimap<SpanHandle, size_t> reachable_at;  // by span, into args_reachable
  std::vector<Trees> brace_contents;                         // of every reachable brace group
  std::unordered_set<SpanHandle> args_spans;                 // and the call site
  bool args_empty;
};

struct Outcome {
  enum Kind { Error, Dropped, Kept, Unchanged, True, False };
  Kind kind = Error;
  std::string_view message;  // of an Error: the host's text, valid while it lives
  SpanHandle begin{};
  SpanHandle end{};
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome decided(Outcome::Kind kind) {
  Outcome outcome;
  outcome.kind = kind;
  return outcome;
}

const char* name_of(Outcome::Kind kind) {
  constexpr const char* names[] = {"error", "dropped", "kept", "unchanged", "true", "false"};
  return names[kind];
}

// The outcome when `out` is exactly the library's error; fails the run when
// it is that shape with a wrong message or span.
std::optional<Outcome> as_error(const Trees& out, const Input& in) {
  if (out.size() != 3 || !out.trees[0].is_ident("compile_error") ||
      !is_punct(out.trees[1], '!', Spacing::Alone) || !out.trees[2].is_group(Delimiter::Brace))
    return std::nullopt;
  Trees body = trees_of(out.trees[2].group()->stream(), Walk::Top);
  if (body.size() != 1 || body.trees[0].literal() == nullptr ||
      !body.trees[0].literal()->text().starts_with("\""))
    return std::nullopt;
  const std::string_view literal = body.shown[0].text;
  require(literal.size() >= 2 && literal.ends_with('"'), "the error's literal is no string");
  // The library's messages need no escape, so each is its literal but the
  // quotes; a literal with an escape holds none of them.
  const std::string_view message = literal.substr(1, literal.size() - 2);
  if (message.find('\\') != std::string_view::npos || !known_message(message))
    fail("unknown message: " + std::string(literal));
  Outcome error{Outcome::Error, message, out.shown[0].span, out.shown[2].span};
  require(out.shown[1].span == error.begin, "the error's `!` is not at its start");
  require(body.shown[0].span == error.end, "the error's message is not at its end");
  require(in.args_spans.contains(error.begin) && in.args_spans.contains(error.end),
          "the error points outside the arguments");
  return error;
}

// `#` `[allow(clippy::incompatible_msrv)]` at `from`, read only as far as it
// is alike.
bool is_allowance(const Trees& out, size_t from = 0) {
  if (out.size() < from + 2 || !is_punct(out.trees[from], '#', Spacing::Alone) ||
      !out.trees[from + 1].is_group(Delimiter::Bracket))
    return false;
  Trees attribute = trees_of(out.trees[from + 1].group()->stream(), Walk::Top);
  if (attribute.size() != 2 || !attribute.trees[0].is_ident("allow") ||
      !attribute.trees[1].is_group(Delimiter::Parenthesis))
    return false;
  Trees lint = trees_of(attribute.trees[1].group()->stream(), Walk::Top);
  return lint.size() == 4 && lint.trees[0].is_ident("clippy") &&
         is_punct(lint.trees[1], ':', Spacing::Joint) && is_punct(lint.trees[2], ':', Spacing::Alone) &&
         lint.trees[3].is_ident("incompatible_msrv");
}

Outcome judge_selector(TestHost& host, const Trees& out, const Input& in) {
  if (out.size() == 0) return decided(Outcome::Dropped);
  require(is_allowance(out), "a kept item does not start with the allowance");
  require(equal(host, out, 2, in.item_trees), "the kept item is not the item's own trees");
  return decided(Outcome::Kept);
}

Outcome judge_cfg(const Trees& out) {
  require(out.size() == 1 && (out.trees[0].is_ident("true") || out.trees[0].is_ident("false")),
          "cfg! gave neither an error nor one of `true`, `false`");
  return decided(out.trees[0].is_ident("true") ? Outcome::True : Outcome::False);
}

bool is_qualifier(const TokenTree& tree) {
  return tree.is_ident("async") || tree.is_ident("unsafe") || tree.is_ident("extern") ||
         tree.literal() != nullptr;
}

// `#[cfg_attr(all(), <rest>)]` then the item, from `from` on.
bool is_cfg_attr(TestHost& host, const Trees& out, size_t from, const Input& in, size_t rest) {
  if (out.size() < from + 2 || !is_punct(out.trees[from], '#', Spacing::Alone) ||
      !out.trees[from + 1].is_group(Delimiter::Bracket))
    return false;
  Trees attribute = trees_of(out.trees[from + 1].group()->stream(), Walk::Top);
  if (attribute.size() != 2 || !attribute.trees[0].is_ident("cfg_attr") ||
      !attribute.trees[1].is_group(Delimiter::Parenthesis))
    return false;
  Trees inside = trees_of(attribute.trees[1].group()->stream(), Walk::Top);
  const Trees& args = in.args_flat;
  return inside.size() >= 3 && args.size() >= rest && inside.trees[0].is_ident("all") &&
         is_empty_group(inside.trees[1], Delimiter::Parenthesis) &&
         is_punct(inside.trees[2], ',', Spacing::Alone) && inside.size() - 3 == args.size() - rest &&
         alike(host, inside, 3, args, rest, args.size() - rest) && equal(host, out, from + 2, in.item_trees);
}

// The item with `const` before its first `fn`, from `from` on.
bool is_const_fn(TestHost& host, const Trees& out, size_t from, const Input& in, SpanHandle const_span) {
  const Trees& item = in.item_flat;
  if (out.size() != from + item.size() + 1) return false;
  for (size_t at = from; at < out.size(); ++at) {
    // The item may have a `const` of its own.
    if (!out.trees[at].is_ident("const") || out.shown[at].span != const_span) continue;
    // The trees around the `const` are the item's.
    const size_t before_const = at - from;
    if (!alike(host, out, from, item, 0, before_const) ||
        !alike(host, out, at + 1, item, before_const, item.size() - before_const))
      return false;
    for (size_t before = from; before < at; ++before)
      if (out.trees[before].is_ident("fn")) return false;
    size_t next = at + 1;
    while (next < out.size() && is_qualifier(out.trees[next])) ++next;
    return next < out.size() && out.trees[next].is_ident("fn");
  }
  return false;
}

Outcome judge_attr(TestHost& host, const Trees& out, const Input& in) {
  require(is_allowance(out), "an applied attr does not start with the allowance");
  const size_t from = 2;
  // The arguments parsed, so they are a selector (a keyword and maybe its
  // parentheses), a comma, then `const` or the attributes.
  const Trees& args = in.args_flat;
  size_t comma = args.size() > 1 && args.trees[1].is_group(Delimiter::Parenthesis) ? 2 : 1;
  require(comma < args.size() && args.trees[comma].is_punct(','),
          "attr applied without a selector and a comma");
  if (comma + 1 < args.size() && args.trees[comma + 1].is_ident("const")) {
    require(is_const_fn(host, out, from, in, args.shown[comma + 1].span),
            "attr(..., const) did not make the item a const fn");
  } else {
    require(is_cfg_attr(host, out, from, in, comma + 1), "attr did not add its attributes before the item");
  }
  return decided(Outcome::Kept);
}

bool has_semicolon(const Trees& trees) {
  return std::any_of(trees.trees.begin(), trees.trees.end(),
                     [](const TokenTree& tree) { return tree.is_punct(';'); });
}

// `contents` with the allowance, made at the call site, before none or some
// of the trees where a statement can begin (the first, or one after a `;` or
// a brace group). Which arms carry it the unit tests tell.
bool is_marked(TestHost& host, const Trees& out, const Trees& contents) {
  size_t at = 0;
  for (size_t i = 0; i < contents.size(); ++i) {
    const bool may_start =
        i == 0 || contents.trees[i - 1].is_punct(';') || contents.trees[i - 1].is_group(Delimiter::Brace);
    if (may_start && out.size() > at && out.shown[at].span == Span::call_site().handle() &&
        is_allowance(out, at)) {
      at += 2;
    }
    if (out.size() <= at || !alike(host, out, at, contents, i)) return false;
    ++at;
  }
  return at == out.size();
}

// The expression of `match (<the allowance> ( ... ),) { (value,) => value }`
// or of `{ <the allowance> ( ... ) }`, made at the call site; none for any
// other output.
std::optional<Trees> allowed_expression(const Trees& out) {
  Trees block;
  if (out.size() == 1 && out.trees[0].is_group(Delimiter::Brace) &&
      out.shown[0].span == Span::call_site().handle()) {
    block = trees_of(out.trees[0].group()->stream(), Walk::Top);
  } else if (out.size() == 3 && out.trees[0].is_ident("match") &&
             out.shown[0].span == Span::call_site().handle() &&
             out.trees[1].is_group(Delimiter::Parenthesis)) {
    block = trees_of(out.trees[1].group()->stream(), Walk::Top);
    require(block.size() == 4 && block.trees[3].is_punct(','), "a call's tuple does not end with its comma");
  } else {
    return std::nullopt;
  }
  const size_t from = 2;
  require(is_allowance(block), "a call's allowance is not first");
  require(block.size() > from && block.trees[from].is_group(Delimiter::Parenthesis) &&
              block.shown[from].span == Span::call_site().handle(),
          "a call's allowance is not on parentheses around it");
  return trees_of(block.trees[from].group()->stream(), Walk::Top);
}

// A braced arm's contents, bare or with the allowance before its statements,
// or an expression arm's trees, each one a tree of the input (by handle: same
// span, same contents); an expression that calls, or one only an expression
// begins as, may come with the allowance around it (allowed_expression).
Outcome judge_select(TestHost& host, const Trees& out, const Input& in) {
  for (const Trees& contents : in.brace_contents)
    if (is_marked(host, out, contents)) return decided(Outcome::Kept);
  const Trees* expression = &out;
  std::optional<Trees> inner = allowed_expression(out);
  if (inner) {
    expression = &*inner;
    for (const Trees& contents : in.brace_contents) {
      if (!equal(host, *inner, 0, contents)) continue;
      require(!has_semicolon(*inner), "a braced arm of statements has the allowance around it");
      return decided(Outcome::Kept);
    }
  }
  require(expression->size() != 0, "an empty expression was chosen");
  for (size_t i = 0; i < expression->size(); ++i) {
    auto [first, last] = in.reachable_at.equal_range(expression->shown[i].span);
    require(std::any_of(
                first, last,
                [&](const auto& at) { return alike(host, *expression, i, in.args_reachable, at.second); }),
            "select! gave a tree that is not the input's");
  }
  return decided(Outcome::Kept);
}

Outcome judge(TestHost& host, const MacroInfo& macro, TokenStream output, const Input& in) {
  Trees out = trees_of(std::move(output), Walk::Top);
  if (macro.body == MacroBody::Attr && equal(host, out, 0, in.item_trees)) return decided(Outcome::Unchanged);
  if (std::optional<Outcome> error = as_error(out, in)) return *error;
  switch (macro.body) {
    case MacroBody::SelectorAttribute:
      return judge_selector(host, out, in);
    case MacroBody::Cfg:
      return judge_cfg(out);
    case MacroBody::Attr:
      return judge_attr(host, out, in);
    case MacroBody::Select:
      return judge_select(host, out, in);
  }
  fail("no such body");
}

Outcome run(TestHost& host, const Input& in, size_t macro, size_t run) {
  context = {macro, run};
  const MacroInfo& info = MACROS[macro];
  const bool function = info.kind == MacroKind::Function;
  const testing::LiveHandles before = host.live();
  auto expand = [&] {
    if (run == 0) {
      StreamHandle result =
          gatewise_expand(&host.table(), static_cast<uint32_t>(macro), in.args.stream().release(),
                          function ? StreamHandle{} : in.item.stream().release(), testing::TEST_COMPILER,
                          Lints::Allow, Utf8{"", 0});
      if (result == StreamHandle{}) fail("gatewise_expand gave back no stream");
      return TokenStream::adopt(result);
    }
    Option<TokenStream> item;
    if (!function) item = in.item.stream();
    return entry::run(info, in.args.stream(), std::move(item), version_of(run));
  };
  Outcome outcome = judge(host, info, expand(), in);
  if (host.live() != before) fail("handles left live by the call");
  require(host.problems().empty(), "the host recorded a problem");
  if (show) {
    std::fprintf(stderr, "  %-8s run %zu: %s %s\n", str(info.name).c_str(), run, name_of(outcome.kind),
                 std::string(outcome.message).c_str());
  }
  return outcome;
}

using Outcomes = std::array<std::array<Outcome, RUNS>, MACRO_COUNT>;

// The simplest arguments, which the checks decide from what the README says
// rather than by the library: a release `1.m` or `1.m . p`, or a date
// `y - m - d`, each field plain decimal digits in range; then at most a comma.
struct Simple {
  std::optional<Release> release;
  std::optional<Date> date;
};

std::optional<uint64_t> digits_value(std::string_view text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<Simple> simple_arguments(const Trees& args) {
  size_t size = args.size();
  if (size > 0 && args.trees[size - 1].is_punct(',')) --size;
  auto number = [&](size_t at, uint64_t max) -> std::optional<uint64_t> {
    const Literal* literal = args.trees[at].literal();
    return literal != nullptr ? digits_value(view(literal->text()), max) : std::nullopt;
  };
  if (size == 1 || size == 3) {
    const Literal* first = args.trees[0].literal();
    if (first == nullptr || !view(first->text()).starts_with("1.")) return std::nullopt;
    std::optional<uint64_t> minor = digits_value(view(first->text()).substr(2), UINT16_MAX);
    if (!minor) return std::nullopt;
    Release release{static_cast<uint16_t>(*minor), {}};
    if (size == 3) {
      std::optional<uint64_t> patch = args.trees[1].is_punct('.') ? number(2, UINT16_MAX) : std::nullopt;
      if (!patch) return std::nullopt;
      release.patch = static_cast<uint16_t>(*patch);
    }
    return Simple{release, std::nullopt};
  }
  if (size == 5 && args.trees[1].is_punct('-') && args.trees[3].is_punct('-')) {
    std::optional<uint64_t> year = number(0, UINT64_MAX);
    std::optional<uint64_t> month = number(2, UINT64_MAX);
    std::optional<uint64_t> day = number(4, UINT64_MAX);
    if (!year || !month || !day || *year >= 3000 || *month >= 13 || *day >= 32) return std::nullopt;
    return Simple{std::nullopt, Date{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month),
                                     static_cast<uint8_t>(*day)}};
  }
  return std::nullopt;
}

// `#[since(args)]`, `#[stable(args)]` and `#[nightly(args)]` on simple arguments.
void check_simple(const Outcomes& outcomes, size_t run, const Simple& simple) {
  const Version& v = version_of(run);
  const Channel::Kind channel = v.channel.kind;
  auto expect = [&](size_t macro, std::optional<bool> kept, const char* what) {
    context.macro = macro;
    const Outcome::Kind kind = outcomes[macro][run].kind;
    require(kept ? kind == (*kept ? Outcome::Kept : Outcome::Dropped) : kind == Outcome::Error, what);
  };
  if (const std::optional<Release>& r = simple.release) {
    const bool same_minor = v.minor == r->minor;
    expect(SINCE, v.minor > r->minor || (same_minor && (!r->patch || v.patch >= *r->patch)),
           "#[since(release)] decided against the README");
    expect(STABLE, channel == Channel::Kind::Stable && same_minor && (!r->patch || v.patch == *r->patch),
           "#[stable(release)] decided against the README");
    expect(NIGHTLY, std::nullopt, "#[nightly(release)] did not fail");
  } else {
    const Date& d = *simple.date;
    const bool since =
        channel == Channel::Kind::Dev || (channel == Channel::Kind::Nightly && v.channel.date >= d);
    expect(SINCE, since, "#[since(date)] decided against the README");
    expect(STABLE, std::nullopt, "#[stable(date)] did not fail");
    expect(NIGHTLY, channel == Channel::Kind::Nightly && v.channel.date == d,
           "#[nightly(date)] decided against the README");
  }
}

void check_agreement(const Outcomes& outcomes, size_t runs, const Input& in) {
  const std::optional<Simple> simple = simple_arguments(in.args_flat);
  for (size_t run = 0; run < runs; ++run) {
    if (simple) check_simple(outcomes, run, *simple);
    context.run = run;
    const Version& version = version_of(run);
    const Outcome& since = outcomes[SINCE][run];
    const Outcome& before = outcomes[BEFORE][run];
    context.macro = BEFORE;
    if (since.kind == Outcome::Error) {
      // Alike but for the name: `expected `(` after `before``.
      Outcome renamed = before;
      if (renamed.message == "expected `(` after `before`") renamed.message = "expected `(` after `since`";
      require(renamed == since, "since and before fail differently");
    } else {
      require(before.kind != Outcome::Error && before.kind != since.kind, "since and before agree");
    }
    context.macro = NOT;
    if (outcomes[NOT][run].kind != Outcome::Error) {
      require(outcomes[ANY][run].kind != Outcome::Error && outcomes[ANY][run] == outcomes[ALL][run] &&
                  outcomes[ANY][run].kind != outcomes[NOT][run].kind,
              "not, any and all disagree on one selector");
    }
    if (in.args_empty) {
      const Channel::Kind channel = version.channel.kind;
      auto kept = [&](size_t macro) { return outcomes[macro][run].kind == Outcome::Kept; };
      context.macro = STABLE;
      require(kept(STABLE) == (channel == Channel::Kind::Stable), "#[stable] decided against the channel");
      context.macro = BETA;
      require(kept(BETA) == (channel == Channel::Kind::Beta), "#[beta] decided against the channel");
      context.macro = NIGHTLY;
      require(kept(NIGHTLY) == (channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev),
              "#[nightly] decided against the channel");
    }
    for (size_t macro = 0; macro < MACRO_COUNT; ++macro) {
      context.macro = macro;
      const Outcome& first = outcomes[macro][0];
      const Outcome& here = outcomes[macro][run];
      auto parse_error = [&](const Outcome& o) {
        return o.kind == Outcome::Error &&
               (MACROS[macro].body != MacroBody::Attr || o.message != CONST_ERROR) &&
               (MACROS[macro].body != MacroBody::Select || o.message != NO_ARM_HOLDS);
      };
      if (parse_error(first) || parse_error(here))
        require(here == first, "a parse error depends on the compiler");
    }
  }
}

// The feature `msrv`: the compilers its output is checked on, each with a
// clippy that has the lint (from 1.78) or not.
const Version MSRV_VERSIONS[] = {
    {93, 1, {Channel::Kind::Stable, {}}},
    {90, 0, {Channel::Kind::Beta, {}}},
    {95, 0, {Channel::Kind::Nightly, {2026, 1, 1}}},
    {70, 0, {Channel::Kind::Stable, {}}},
};

// `text` without every `what`.
std::string without(std::string text, std::string_view what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
    text.erase(at, what.size());
  return text;
}

// The printed output without what the feature may add or take away: the
// allowance, `#[clippy::msrv = "..."]` and the notes; and an expression's
// parentheses, which come with the allowance.
std::string unmarked(std::string text) {
  const std::string_view wrapped = "# [allow (clippy :: incompatible_msrv)] (";
  // An expression arm's match: the notes' element and the `_` that binds
  // it, and the allowance with its own parentheses.
  const std::string_view plain_tail = ",) {(value ,) => value}";
  const std::string_view noted_tail = ",) {(_ , value ,) => value}";
  const bool noted = text.ends_with(noted_tail);
  if (text.starts_with("match (") && (noted || text.ends_with(plain_tail))) {
    std::string inner = text.substr(7, text.size() - 7 - (noted ? noted_tail : plain_tail).size());
    if (noted) {
      size_t end = 0;
      for (size_t depth = 0; end < inner.size(); ++end) {
        if (inner[end] == '{') ++depth;
        if (inner[end] == '}' && --depth == 0) break;
      }
      require(inner.starts_with("{") && inner.compare(end, 4, "} , ") == 0, "a match's notes are not first");
      inner.erase(0, end + 4);
    }
    if (inner.ends_with(" ")) inner.pop_back();
    if (inner.starts_with(wrapped) && inner.ends_with(")")) {
      inner.pop_back();
      inner.erase(0, wrapped.size());
    }
    text = "match (" + inner + std::string(plain_tail);
  }
  // An expression arm's block: the allowance and the parentheses go together.
  const size_t at_wrapped = text.find(wrapped);
  if (text.starts_with("{") && at_wrapped != std::string::npos && text.ends_with(")}")) {
    text.erase(text.size() - 2, 1);
    text.erase(at_wrapped, wrapped.size());
  }
  text = without(std::move(text), "# [allow (clippy :: incompatible_msrv)]");
  for (size_t at = text.find("# [clippy :: msrv = \""); at != std::string::npos;
       at = text.find("# [clippy :: msrv = \"", at)) {
    const size_t end = text.find("\"]", at + 20);
    require(end != std::string::npos, "a clippy::msrv attribute without its release");
    text.erase(at, end + 2 - at);
  }
  const std::string_view note = "const _ : () = {let _ = option_env ! (\"CARGO_PKG_RUST_VERSION\") ;";
  for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at)) {
    const size_t end = text.find("} ;", at);
    require(end != std::string::npos, "a note without its end");
    text.erase(at, end + 3 - at);
  }
  // Spaces only part tokens, which the removals leave doubled.
  text = without(std::move(text), " ");
  return text;
}

// The release in the output's first `#[clippy::msrv = "1.m[.p]"]`, if any.
std::optional<Release> marked_release(const std::string& text) {
  const size_t at = text.find("# [clippy :: msrv = \"");
  if (at == std::string::npos) return std::nullopt;
  const size_t begin = at + 21;
  Option<Release> release = msrv::parse_rust_version(Str(text.data() + begin, text.find('"', begin) - begin));
  require(static_cast<bool>(release), "clippy::msrv names no release");
  return Release{release->minor, release->patch};
}

bool kept_on(TestHost& host, const Input& in, size_t macro, uint16_t minor, uint16_t patch) {
  for (Channel::Kind channel : {Channel::Kind::Stable, Channel::Kind::Beta}) {
    const Version version{minor, patch, {channel, {}}};
    TokenStream output = entry::run(MACROS[macro], in.args.stream(), in.item.stream(), version);
    if (!host.print(std::move(output)).empty()) return true;
  }
  return false;
}

bool older(const Release& a, const Release& b) {
  const uint16_t pa = a.patch ? *a.patch : 0;
  const uint16_t pb = b.patch ? *b.patch : 0;
  return a.minor != b.minor ? a.minor < b.minor : pa < pb;
}

// With the feature on, for rust-versions taken from the input's own
// literals: the output is the default one but for the markings and the
// notes, and a selector attribute's release is the oldest one, from the
// rust-version on, where a stable or beta compiler keeps the item.
void check_msrv(TestHost& host, const Input& in) {
  std::vector<CrateInfo> crates = {CrateInfo{true, {}}, CrateInfo{true, Release{63, {}}}};
  for (size_t i = 0; i < in.args_flat.size() && crates.size() < 4; ++i) {
    if (const Literal* literal = in.args_flat.trees[i].literal()) {
      if (Option<Release> release = msrv::parse_rust_version(literal->text()))
        crates.push_back({true, release});
    }
  }
  for (const CrateInfo& crate : crates) {
    for (const Version& version : MSRV_VERSIONS) {
      for (size_t macro = 0; macro < MACRO_COUNT; ++macro) {
        context = {macro, 0};
        const MacroInfo& info = MACROS[macro];
        const bool function = info.kind == MacroKind::Function;
        auto item = [&]() -> Option<TokenStream> {
          if (function) return {};
          return in.item.stream();
        };
        const testing::LiveHandles before = host.live();
        const std::string plain = host.print(entry::run(info, in.args.stream(), item(), version));
        const std::string marked = host.print(entry::run(info, in.args.stream(), item(), version, crate));
        if (host.live() != before) fail("handles left live by the feature msrv");
        require(host.problems().empty(), "the host recorded a problem with the feature msrv");
        require(unmarked(marked) == unmarked(plain), "the feature msrv changed more than markings and notes");
        if (info.body != MacroBody::SelectorAttribute) continue;
        const std::optional<Release> release = marked_release(marked);
        // A kept item's default output starts with the allowance; an
        // error's with `compile_error`.
        const bool kept = plain.starts_with("# [allow (clippy :: incompatible_msrv)]");
        if (!kept || version.minor < msrv::LINT_MINOR) continue;
        const Release floor = crate.rust_version ? *crate.rust_version : Release{};
        if (release) {
          require(older(floor, *release), "clippy::msrv is not newer than the rust-version");
          require(kept_on(host, in, macro, release->minor, release->patch ? *release->patch : 0),
                  "the item is not kept on the release clippy::msrv names");
          require(!kept_on(host, in, macro, floor.minor, floor.patch ? *floor.patch : 0),
                  "clippy::msrv names a release newer than the rust-version, where the item is kept already");
        } else if (marked.find("incompatible_msrv") == std::string::npos) {
          require(kept_on(host, in, macro, floor.minor, floor.patch ? *floor.patch : 0),
                  "no marking, but the item is not kept at the rust-version");
        }
      }
    }
  }
}

// Every macro on the input, each check.
void check(const Decoded& decoded) {
  TestHost host;
  host.abort_on_problems();
  {
    Input in(host, decoded);
    if (show) {
      std::fprintf(stderr, "args: %s\nitem: %s\n", host.print(in.args.stream()).c_str(),
                   host.print(in.item.stream()).c_str());
    }
    // A large input runs on the compiler's path only: its cost is in its
    // size, and what the version changes shows on small inputs.
    const size_t runs = decoded.args.size() + decoded.item.size() > LARGE_INPUT ? 1 : RUNS;
    Outcomes outcomes;
    for (size_t macro = 0; macro < MACRO_COUNT; ++macro)
      for (size_t r = 0; r < runs; ++r) outcomes[macro][r] = run(host, in, macro, r);
    check_agreement(outcomes, runs, in);
    if (runs == RUNS) check_msrv(host, in);
  }
  if (host.live_handles() != 0) fail("handles live after the input");
}

struct LargeInput {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Past the limits of a fuzzed input, decoded under LARGE. The item of each
// is `fn f() {}` (or ends in it).
const std::vector<LargeInput>& large_inputs() {
  // clang-format off
  static const std::vector<LargeInput> inputs = {
      // `not (` 1025 times, then `nightly`.
      {"deep-not", {keyword("not"), 0x00, 0xE9, 0x0F, keyword("nightly"),
                    0xF0, keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
      // `stable` inside 3073 invisible groups.
      {"deep-invisible", {0x03, 0xE8, 0x2F, keyword("stable"),
                          0xF0, keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
      // `stable ,` 257 times, then `nightly`.
      {"long-list", {keyword("stable"), 0x60, 0xE1, 0xFF, keyword("nightly"),
                     0xF0, keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
      // `since(1.0), const` on `pub` inside 1025 invisible groups, then `fn f() {}`.
      {"deep-item", {keyword("since"), 0x00, 0xB7, 0x10, 0x60, keyword("const"),
                     0xF0, 0x03, 0xE8, 0x0F, keyword("pub"), 0x10, 0xE8, 0x0F,
                     keyword("fn"), 0x33, 0x00, 0x10, 0x01, 0x10}},
  };
  // clang-format on
  return inputs;
}

}  // namespace
}  // namespace gatewise::fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  using namespace gatewise::fuzz;
  const char* value = std::getenv("GATEWISE_FUZZ_SHOW");
  show = value != nullptr && *value != '\0' && std::string_view(value) != "0";
  for (const LargeInput& input : large_inputs()) {
    large_input = input.name;
    check(decode(input.bytes, LARGE));
  }
  large_input = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gatewise::fuzz;
  check(decode(std::span<const uint8_t>(data, size)));
  return 0;
}
