#include "select/select.h"

#include "error/error.h"
#include "expand/expand.h"
#include "expr/expr.h"
#include "item/item.h"
#include "iter/iter.h"
#include "msrv/emit.h"
#include "token/token.h"

namespace gatewise::select {

namespace {

constexpr Str NO_ARMS = "expected one or more arms";
constexpr Str NONE_HOLDS = "none of the selectors in this `select!` holds";
constexpr Str AFTER_WILDCARD = "unreachable arm: `_` always holds";
constexpr Str EXPECTED_ARROW = "expected `=>`";
constexpr Str EXPECTED_BODY = "expected `{` or an expression after `=>`";
constexpr Str EXPECTED_COMMA = "expected `,` before the next arm";

// The spans of the `=>` after a selector, kept for an error about what
// follows it.
struct Arrow {
  Span equals;
  Span greater;
};

Expected<Arrow> parse_arrow(IterImpl& iter) {
  const Token equals = iter.read();
  if (!equals.is_punct('=') || equals.spacing() != Spacing::Joint)
    return Error::new_(equals.span(), EXPECTED_ARROW);
  const Token greater = iter.read();
  if (!greater.is_punct('>')) return Error::new_(equals.span(), EXPECTED_ARROW);
  return Arrow{equals.span(), greater.span()};
}

constexpr Str RUST_KEYWORDS[] = {
#define GATEWISE_RUST_KEYWORD(name) #name,
#include "select/rust_keywords.def"
#undef GATEWISE_RUST_KEYWORD
};

// A name that calls a function when parentheses follow it: lower case or
// raw, and no keyword. A tuple struct or variant is named in CamelCase, and
// so are the traits whose sugar takes parentheses (`Fn(u32)`).
bool names_function(Str name) {
  if (name.starts_with("r#")) return true;
  if (name.empty() || name == "_" || !((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_')) return false;
  for (Str keyword : RUST_KEYWORDS)
    if (keyword == name) return false;
  return true;
}

// Follows the top-level trees of an arm for a call no type or pattern makes:
// a method call (`.name(` or `.name::`) or a call by a path whose last name
// is a function's (`usize::div_ceil(`, `black_box(`); and, in an expression
// arm, for a `=>`, which no expression has: a comma is missing before it.
class Shape {
 public:
  // True when `tree` ends a `=>`. `previous`, the tree before it, is asked
  // for its text when a call may follow it; null to find no call by a path.
  bool see(const TokenTree& tree, const TokenTree* previous) {
    const Last before = exchange(last_, Last::Other);
    if (const Punct* punct = tree.punct()) {
      const bool joint = punct->spacing() == Spacing::Joint;
      switch (punct->as_char()) {
        case '.':
          // `..` and `..=` make ranges; a `.` of its own reaches a method.
          last_ = joint ? Last::RangeDot : before == Last::RangeDot ? Last::Other : Last::Dot;
          break;
        case ':':
          calls_ = calls_ || before == Last::DotName;
          break;
        case '=':
          if (joint) last_ = Last::JointEquals;
          break;
        case '>':
          return before == Last::JointEquals;
        case '\'':
          // A lifetime's name: `&'a (u8, u8)` is a type.
          last_ = Last::Quote;
          break;
        default:
          break;
      }
    } else if (tree.ident() != nullptr) {
      if (before == Last::Dot) {
        last_ = Last::DotName;
      } else if (before != Last::Quote) {
        last_ = Last::Name;
      }
    } else if (tree.is_group(Delimiter::Parenthesis)) {
      // A name's text only when parentheses follow it: each costs a host call.
      const bool function = before == Last::Name && previous != nullptr && previous->ident() != nullptr &&
                            names_function(previous->ident()->text());
      calls_ = calls_ || before == Last::DotName || function;
    }
    return false;
  }
  bool calls() const noexcept { return calls_; }

 private:
  enum class Last : uint8_t { Other, Dot, RangeDot, DotName, Name, Quote, JointEquals };
  Last last_ = Last::Other;
  bool calls_ = false;
};

// The notes of the feature `msrv`, when it is compiled and on.
void push_notes(TokenStreamBuilder& out, const msrv::Arms* arms) {
  if constexpr (msrv::COMPILED) {
    if (arms != nullptr) msrv::notes(out, *arms);
  }
}

// An arm that calls comes out as
// `{ #[allow(clippy::incompatible_msrv)] (expression) }`: the tail of a block
// is where an expression can carry the allowance on stable, the parentheses
// give it the whole expression rather than its first operand, and the shape
// rules out a type or a pattern, where a block could not stand. With the
// feature `msrv` the block holds its notes too, and the expression no
// allowance where the arm's condition adds nothing to the rust-version.
TokenStream expression(Vec<TokenTree> trees, bool calls, const msrv::Arms* arms) {
  TokenStreamBuilder out;
  const bool allow = arms == nullptr || arms->marking.kind != Marking::Kind::Nothing;
  if (calls) {
    out.open(Delimiter::Brace);
    push_notes(out, arms);
    if (allow) expand::allow_incompatible_msrv(out).open(Delimiter::Parenthesis);
  }
  for (TokenTree& tree : trees) out.tree(move(tree));
  if (calls && allow) out.close();
  if (calls) out.close();
  return move(out).build();
}

// A kept braced arm's contents. Statements and items (a top-level `;`, an
// item or a `let`) come out with the marking before each item and `let` at
// the top level, and the notes first when a `let` shows that they stand
// in a block, or last after an item that stands only among items; an arm
// without them that calls, as `expression` makes it; any other as it is: it
// may be a type or a pattern.
TokenStream braced(const Group& group, const msrv::Arms* arms) {
  Vec<TokenTree> trees;
  IterImpl iter = iter::new_(group.stream());
  while (TokenTree tree = iter.next_tree()) trees.push(move(tree));
  Shape shape;
  Vec<size_t> starts;
  bool statements = false;
  bool lets = false;
  bool free = false;
  // A statement may begin at the start, after a `;`, and after a block or
  // an item's body; there classify says whether one does.
  bool may_start = true;
  for (size_t at = 0; at < trees.size(); ++at) {
    const TokenTree& tree = trees[at];
    if (may_start) {
      const item::Start start = item::classify(trees, at);
      if (start != item::Start::Other) starts.push(at);
      lets = lets || start == item::Start::Let;
      free = free || start == item::Start::Free;
    }
    (void)shape.see(tree, at > 0 ? &trees[at - 1] : nullptr);
    statements = statements || tree.is_punct(';');
    may_start = tree.is_punct(';') || tree.is_group(Delimiter::Brace);
  }
  if (!statements && starts.empty()) return expression(move(trees), shape.calls(), arms);
  const Marking allow{};
  const Marking& marking = arms != nullptr ? arms->marking : allow;
  TokenStreamBuilder out;
  if (lets) push_notes(out, arms);
  size_t next = 0;
  for (size_t at = 0; at < trees.size(); ++at) {
    if (next < starts.size() && starts[next] == at) {
      expand::mark(out, marking);
      ++next;
    }
    out.tree(move(trees[at]));
  }
  if (free && !lets) push_notes(out, arms);
  return move(out).build();
}

// A kept arm, made into the output once every arm is read, as later arms
// may add warnings: a braced group, or an expression's trees.
struct Body {
  bool is_braced = false;
  Group group;
  Vec<TokenTree> trees;
  bool calls = false;
};

// The body after `=>`: a braced group, whose contents are the output, with an
// optional comma after it, or an expression up to a top-level comma or the
// end. Only a kept arm's trees are held; the others are dropped as they come.
Expected<Body> parse_body(IterImpl& iter, const Arrow& arrow, bool keep) {
  TokenTree first = iter.next_tree();
  if (!first) return Error::new2(arrow.equals, arrow.greater, EXPECTED_BODY);
  if (first.is_punct(',')) return Error::new_(first.span(), EXPECTED_BODY);
  Body body;
  if (first.is_group(Delimiter::Brace)) {
    (void)token::parse_optional_punct(iter, ',');
    body.is_braced = true;
    if (keep) body.group = move(first).take_group().take();
    return move(body);
  }
  Shape shape;
  TokenTree previous;
  for (TokenTree tree = move(first); tree && !tree.is_punct(','); tree = iter.next_tree()) {
    // Only a kept arm's calls matter.
    if (shape.see(tree, keep ? &previous : nullptr))
      return Error::new2(previous.span(), tree.span(), EXPECTED_COMMA);
    if (keep && previous) body.trees.push(move(previous));
    previous = move(tree);
  }
  if (keep) body.trees.push(move(previous));
  body.calls = shape.calls();
  return move(body);
}

}  // namespace

Expected<TokenStream> expand(TokenStream input, const Version& version, const CrateInfo& crate) {
  // The selectors, the wildcards and the arrows are read (see Token); the
  // bodies are taken as trees.
  IterImpl iter = iter::new_(move(input));
  if (iter.peek_read() == nullptr) return Error::new_(Span::call_site(), NO_ARMS);
  Option<Body> chosen;
  // With the feature `msrv`: what decides the marking, and the warnings.
  msrv::Arms arms;
  const bool feature = msrv::COMPILED && crate.msrv;
  while (const Token* next = iter.peek_read()) {
    const bool wildcard = next->is_ident("_");
    bool keep = !chosen;
    if (wildcard) {
      (void)iter.read();
      if constexpr (msrv::COMPILED) {
        if (feature) msrv::see_arm(arms, nullptr, Span(), keep, crate, version);
      }
    } else {
      const Span at = feature ? next->span() : Span();
      // Read even after an arm was chosen, so that a mistake in any arm
      // fails the build on every compiler.
      Expected<Expr> selector = expr::parse(iter);
      if (!selector) return move(selector).take_error();
      keep = keep && selector->eval(version);
      if constexpr (msrv::COMPILED) {
        if (feature) msrv::see_arm(arms, &*selector, at, keep, crate, version);
      }
    }
    Expected<Arrow> arrow = parse_arrow(iter);
    if (!arrow) return move(arrow).take_error();
    Expected<Body> body = parse_body(iter, *arrow, keep);
    if (!body) return move(body).take_error();
    if (keep) chosen = move(body).take();
    if (wildcard) {
      if (const Token* after = iter.peek_read()) return Error::new_(after->span(), AFTER_WILDCARD);
    }
  }
  if (!chosen) return Error::new_(Span::call_site(), NONE_HOLDS);
  Body body = chosen.take();
  const msrv::Arms* marked = feature ? &arms : nullptr;
  if (body.is_braced) return braced(body.group, marked);
  return expression(move(body.trees), body.calls, marked);
}

}  // namespace gatewise::select
