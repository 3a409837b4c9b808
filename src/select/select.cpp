#include "select/select.h"

#include "error/error.h"
#include "expand/expand.h"
#include "expr/expr.h"
#include "item/item.h"
#include "iter/iter.h"
#include "msrv/msrv.h"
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
// is a function's (`usize::div_ceil(`, `black_box(`).
class Shape {
 public:
  // `previous`, the tree before `tree`, is asked for its text when a call
  // may follow it.
  void see(const TokenTree& tree, const TokenTree* previous) {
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
  }
  bool calls() const noexcept { return calls_; }

 private:
  enum class Last : uint8_t { Other, Dot, RangeDot, DotName, Name, Quote };
  Last last_ = Last::Other;
  bool calls_ = false;
};

// The warnings of the arms whose selectors the crate's rust-version decides.
struct Warning {
  LongText message;
  Span at;
};

void push_warnings(TokenStreamBuilder& out, const Vec<Warning>& warnings) {
  for (const Warning& warning : warnings) expand::warning(out, view(warning.message), warning.at);
}

// An arm that calls comes out as
// `{ #[allow(clippy::incompatible_msrv)] (expression) }`: the tail of a block
// is where an expression can carry the allowance on stable, the parentheses
// give it the whole expression rather than its first operand, and the shape
// rules out a type or a pattern, where a block could not stand. The block
// also holds the warnings, if any.
TokenStream expression(Vec<TokenTree> trees, const Vec<Warning>& warnings) {
  Shape shape;
  for (size_t at = 0; at < trees.size(); ++at) shape.see(trees[at], at > 0 ? &trees[at - 1] : nullptr);
  const bool calls = shape.calls();
  TokenStreamBuilder out;
  if (calls) {
    out.open(Delimiter::Brace);
    push_warnings(out, warnings);
    expand::allow_incompatible_msrv(out).open(Delimiter::Parenthesis);
  }
  for (TokenTree& tree : trees) out.tree(move(tree));
  if (calls) out.close().close();
  return move(out).build();
}

// A kept braced arm's contents. Statements and items (a top-level `;`, an
// item or a `let`) come out with `marking` before each item and `let` at
// the top level, and the warnings first when a `let` shows that they stand
// in a block; an arm without them that calls, as `expression` makes it; any
// other as it is: it may be a type or a pattern.
TokenStream braced(const Group& group, const Marking& marking, const Vec<Warning>& warnings) {
  Vec<TokenTree> trees;
  IterImpl iter = iter::new_(group.stream());
  while (TokenTree tree = iter.next_tree()) trees.push(move(tree));
  Vec<size_t> starts;
  bool statements = false;
  bool lets = false;
  // A statement may begin at the start, after a `;`, and after a block or
  // an item's body; there classify says whether one does.
  bool may_start = true;
  for (size_t at = 0; at < trees.size(); ++at) {
    const TokenTree& tree = trees[at];
    if (may_start) {
      const item::Start start = item::classify(trees, at);
      if (start != item::Start::Other) starts.push(at);
      lets = lets || start == item::Start::Let;
    }
    statements = statements || tree.is_punct(';');
    may_start = tree.is_punct(';') || tree.is_group(Delimiter::Brace);
  }
  if (!statements && starts.empty()) return expression(move(trees), warnings);
  TokenStreamBuilder out;
  if (lets) push_warnings(out, warnings);
  size_t next = 0;
  for (size_t at = 0; at < trees.size(); ++at) {
    if (next < starts.size() && starts[next] == at) {
      expand::mark(out, marking);
      ++next;
    }
    out.tree(move(trees[at]));
  }
  return move(out).build();
}

// A kept arm, made into the output once every arm is read, as later arms
// may add warnings: a braced group, or an expression's trees.
struct Body {
  bool is_braced = false;
  Group group;
  Vec<TokenTree> trees;
};

// An arm's body, and the trees that the next arm's selector is read from
// when the body ran up to them: the selector and its `=>`, or at the end of
// the input a tail that can only be a selector missing its `=>`.
struct Arm {
  Body body;
  Vec<TokenTree> next;
};

// The trees from `from` on, moved out; those before stay.
Vec<TokenTree> split_off(Vec<TokenTree>& trees, size_t from) {
  Vec<TokenTree> tail;
  for (size_t at = from; at < trees.size(); ++at) tail.push(move(trees[at]));
  trees.truncate(from);
  return tail;
}

// After a comma, at the end of the input: a name, `_` or an invisible group,
// or a name and one parenthesised group. No expression, type or pattern ends
// with `, name(..)` at its top level, and none holds two commas in a row.
bool looks_like_selector(const Vec<TokenTree>& tail) {
  if (tail.empty()) return false;
  if (tail[0].is_punct(',')) return true;
  const bool head = tail[0].ident() != nullptr || tail[0].is_group(Delimiter::None);
  if (tail.size() == 1) return head;
  return tail.size() == 2 && tail[0].ident() != nullptr && tail[1].is_group(Delimiter::Parenthesis);
}

// The body after `=>`: a braced group, whose contents are the output, with an
// optional comma after it; or trees up to the last top-level comma before the
// next arm's `=>` (no expression, type or pattern holds one outside
// brackets), or to the end less one trailing comma. Of an arm not kept only
// the trees since the comma before its last are held, for the selector that
// may follow; the others are dropped as they come.
Expected<Arm> parse_body(IterImpl& iter, const Arrow& arrow, bool keep) {
  TokenTree first = iter.next_tree();
  if (!first) return Error::new2(arrow.equals, arrow.greater, EXPECTED_BODY);
  if (first.is_punct(',')) return Error::new_(first.span(), EXPECTED_BODY);
  Arm arm;
  if (first.is_group(Delimiter::Brace)) {
    (void)token::parse_optional_punct(iter, ',');
    arm.body.is_braced = true;
    if (keep) arm.body.group = move(first).take_group().take();
    return move(arm);
  }
  Vec<TokenTree>& trees = arm.body.trees;
  // The first comma of the last run of top-level commas, and of the run
  // before it; a `;` since the last comma, where one stands for it.
  Option<size_t> cut;
  Option<size_t> earlier_cut;
  Option<size_t> semicolon;
  for (TokenTree tree = move(first); tree; tree = iter.next_tree()) {
    if (tree.is_punct('>') && !trees.empty() && trees.back().is_punct('=')) {
      if (semicolon) return Error::new_(trees[*semicolon].span(), EXPECTED_COMMA);
      if (!cut) return Error::new2(trees.back().span(), tree.span(), EXPECTED_COMMA);
      trees.push(move(tree));
      arm.next = split_off(trees, *cut + 1);
      trees.truncate(*cut);
      return move(arm);
    }
    if (tree.is_punct(',') && !trees.back().is_punct(',')) {
      if (!keep && cut) {
        trees = split_off(trees, *cut);
        cut = 0;
      }
      earlier_cut = cut;
      cut = trees.size();
      semicolon = {};
    }
    if (tree.is_punct(';')) semicolon = trees.size();
    trees.push(move(tree));
  }
  if (cut && *cut + 1 == trees.size()) {
    trees.truncate(*cut);
    cut = earlier_cut;
  }
  if (cut) {
    Vec<TokenTree> tail = split_off(trees, *cut + 1);
    if (looks_like_selector(tail)) {
      arm.next = move(tail);
      trees.truncate(*cut);
    } else {
      for (TokenTree& tree : tail) trees.push(move(tree));
    }
  }
  return move(arm);
}

// A cursor over `trees`, made by the host in one call.
IterImpl cursor(Vec<TokenTree> trees) {
  TokenStreamBuilder out;
  for (TokenTree& tree : trees) out.tree(move(tree));
  return iter::new_(move(out).build());
}

}  // namespace

Expected<TokenStream> expand(TokenStream input, const Version& version, const CrateInfo& crate) {
  // The selectors, the wildcards and the arrows are read (see Token); the
  // bodies are taken as trees. A selector that follows an unbraced arm is
  // read from the trees that arm ran up to.
  IterImpl iter = iter::new_(move(input));
  if (iter.peek_read() == nullptr) return Error::new_(Span::call_site(), NO_ARMS);
  IterImpl carried;
  bool from_carried = false;
  bool after_wildcard = false;
  Option<Body> chosen;
  // With the feature `msrv`: the selectors of the arms before the chosen
  // one, which decide with its own when it is chosen; what its items carry;
  // and the warnings of the arms the crate's rust-version decides.
  Vec<Expr> earlier;
  Marking marking;
  Vec<Warning> warnings;
  const bool warn = crate.msrv && crate.rust_version;
  for (;;) {
    IterImpl& source = from_carried ? carried : iter;
    const Token* next = source.peek_read();
    if (next == nullptr) break;
    if (after_wildcard) return Error::new_(next->span(), AFTER_WILDCARD);
    const bool wildcard = next->is_ident("_");
    bool keep = !chosen;
    if (wildcard) {
      (void)source.read();
      if (keep && crate.msrv) marking = msrv::marking(msrv::chosen_when(earlier, nullptr), crate, version);
    } else {
      const Span at = warn ? next->span() : Span();
      // Read even after an arm was chosen, so that a mistake in any arm
      // fails the build on every compiler.
      Expected<Expr> selector = expr::parse(source);
      if (!selector) return move(selector).take_error();
      keep = keep && selector->eval(version);
      if (warn) {
        if (Option<bool> decision = msrv::decided(*selector, *crate.rust_version)) {
          warnings.push(
              {msrv::warning(*selector, *decision, *crate.rust_version, "the arm is never chosen"), at});
        }
      }
      if (crate.msrv && !chosen) {
        if (keep) {
          marking = msrv::marking(msrv::chosen_when(earlier, &*selector), crate, version);
        } else {
          earlier.push(move(selector).take());
        }
      }
    }
    Expected<Arrow> arrow = parse_arrow(source);
    if (!arrow) return move(arrow).take_error();
    Expected<Arm> arm = parse_body(iter, *arrow, keep);
    if (!arm) return move(arm).take_error();
    from_carried = !arm->next.empty();
    if (from_carried) carried = cursor(move(arm->next));
    if (keep) chosen = move(arm->body);
    after_wildcard = wildcard;
  }
  if (!chosen) return Error::new_(Span::call_site(), NONE_HOLDS);
  Body body = chosen.take();
  if (body.is_braced) return braced(body.group, marking, warnings);
  return expression(move(body.trees), warnings);
}

}  // namespace gatewise::select
