#include "select/select.h"

#include "error/error.h"
#include "expand/expand.h"
#include "expr/expr.h"
#include "iter/iter.h"
#include "token/token.h"

namespace gatewise::select {

namespace {

constexpr Str NO_ARMS = "expected one or more arms";
constexpr Str NONE_HOLDS = "none of the selectors in this `select!` holds";
constexpr Str AFTER_WILDCARD = "unreachable arm: `_` always holds";
constexpr Str EXPECTED_ARROW = "expected `=>`";
constexpr Str EXPECTED_BODY = "expected `{` or an expression after `=>`";
constexpr Str EXPECTED_COMMA = "expected `,` before the next arm";

// The `=>` after a selector, kept for an error about what follows it.
struct Arrow {
  TokenTree equals;
  TokenTree greater;
};

Expected<Arrow> parse_arrow(IterImpl& iter) {
  TokenTree equals = iter.next();
  const Punct* punct = equals.punct();
  if (punct == nullptr || punct->as_char() != '=' || punct->spacing() != Spacing::Joint)
    return Error::new_(equals ? equals.span() : Span::call_site(), EXPECTED_ARROW);
  TokenTree greater = iter.next();
  if (!greater.is_punct('>')) return Error::new_(equals.span(), EXPECTED_ARROW);
  return Arrow{move(equals), move(greater)};
}

// Follows the top-level trees of an expression arm for a method call
// (`.name(` or `.name::`), which no type or pattern has, and for a `=>`,
// which no expression has: a comma is missing before it.
class Shape {
 public:
  // True when `tree` ends a `=>`.
  bool see(const TokenTree& tree) {
    const Last before = exchange(last_, Last::Other);
    if (const Punct* punct = tree.punct()) {
      const bool joint = punct->spacing() == Spacing::Joint;
      switch (punct->as_char()) {
        case '.':
          // `..` and `..=` make ranges; a `.` of its own reaches a method.
          last_ = joint ? Last::RangeDot : before == Last::RangeDot ? Last::Other : Last::Dot;
          break;
        case ':':
          calls_method_ = calls_method_ || before == Last::DotName;
          break;
        case '=':
          if (joint) last_ = Last::JointEquals;
          break;
        case '>':
          return before == Last::JointEquals;
        default:
          break;
      }
    } else if (tree.ident() != nullptr) {
      if (before == Last::Dot) last_ = Last::DotName;
    } else if (tree.is_group(Delimiter::Parenthesis)) {
      calls_method_ = calls_method_ || before == Last::DotName;
    }
    return false;
  }
  bool calls_method() const noexcept { return calls_method_; }

 private:
  enum class Last : uint8_t { Other, Dot, RangeDot, DotName, JointEquals };
  Last last_ = Last::Other;
  bool calls_method_ = false;
};

// An expression arm that calls a method comes out as
// `{ #[allow(clippy::incompatible_msrv)] (expression) }`: the tail of a block
// is where an expression can carry the allowance on stable, the parentheses
// give it the whole expression rather than its first operand, and the shape
// rules out a type or a pattern, where a block could not stand.
TokenStream expression(Vec<TokenTree> trees, bool calls_method) {
  TokenStreamBuilder out;
  if (calls_method) {
    out.open(Delimiter::Brace);
    expand::allow_incompatible_msrv(out).open(Delimiter::Parenthesis);
  }
  for (TokenTree& tree : trees) out.tree(move(tree));
  if (calls_method) out.close().close();
  return move(out).build();
}

// The body after `=>`: a braced group, whose contents are the output, with an
// optional comma after it, or an expression up to a top-level comma or the
// end. Only a kept arm's trees are held; the others are dropped as they come.
Expected<TokenStream> parse_body(IterImpl& iter, const Arrow& arrow, bool keep) {
  TokenTree first = iter.next_tree();
  if (!first) return Error::new2(arrow.equals.span(), arrow.greater.span(), EXPECTED_BODY);
  if (first.is_punct(',')) return Error::new_(first.span(), EXPECTED_BODY);
  if (first.is_group(Delimiter::Brace)) {
    (void)token::parse_optional_punct(iter, ',');
    return keep ? first.group()->stream() : TokenStream();
  }
  Shape shape;
  Vec<TokenTree> trees;
  TokenTree previous;
  for (TokenTree tree = move(first); tree && !tree.is_punct(','); tree = iter.next_tree()) {
    if (shape.see(tree)) return Error::new2(previous.span(), tree.span(), EXPECTED_COMMA);
    if (keep && previous) trees.push(move(previous));
    previous = move(tree);
  }
  if (!keep) return TokenStream();
  trees.push(move(previous));
  return expression(move(trees), shape.calls_method());
}

}  // namespace

Expected<TokenStream> expand(TokenStream input, const Version& version) {
  IterImpl iter = iter::new_(move(input));
  if (iter.peek() == nullptr) return Error::new_(Span::call_site(), NO_ARMS);
  Option<TokenStream> chosen;
  while (const TokenTree* next = iter.peek()) {
    const bool wildcard = next->is_ident("_");
    bool keep = !chosen;
    if (wildcard) {
      (void)iter.next();
    } else {
      // Read even after an arm was chosen, so that a mistake in any arm
      // fails the build on every compiler.
      Expected<Expr> selector = expr::parse(iter);
      if (!selector) return move(selector).take_error();
      keep = keep && selector->eval(version);
    }
    Expected<Arrow> arrow = parse_arrow(iter);
    if (!arrow) return move(arrow).take_error();
    Expected<TokenStream> body = parse_body(iter, *arrow, keep);
    if (!body) return move(body).take_error();
    if (keep) chosen = move(body).take();
    if (wildcard) {
      if (const TokenTree* after = iter.peek()) return Error::new_(after->span(), AFTER_WILDCARD);
    }
  }
  if (!chosen) return Error::new_(Span::call_site(), NONE_HOLDS);
  return chosen.take();
}

}  // namespace gatewise::select
