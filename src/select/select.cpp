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

// A `.` of its own, which reaches a field or a method: `..` and `..=` make
// ranges.
bool is_dot(const Vec<TokenTree>& trees, size_t at) {
  const Punct* punct = trees[at].punct();
  if (punct == nullptr || punct->as_char() != '.' || punct->spacing() == Spacing::Joint) return false;
  const Punct* before = at > 0 ? trees[at - 1].punct() : nullptr;
  return before == nullptr || before->as_char() != '.' || before->spacing() != Spacing::Joint;
}

// After the `<` of a turbofish at trees[at], the index of the tree after
// its closing `>`; the size of `trees` when it has none. A `>` of `->` is
// no bracket.
size_t after_generics(const Vec<TokenTree>& trees, size_t at) {
  size_t depth = 0;
  for (; at < trees.size(); ++at) {
    if (trees[at].is_punct('<')) ++depth;
    if (trees[at].is_punct('>') && !(at > 0 && trees[at - 1].is_punct('-')) && --depth == 0) return at + 1;
  }
  return trees.size();
}

// A call no type or pattern makes, among the top-level trees: a method call
// (`.name(` or `.name::`), or a call by a path whose last name is a
// function's, with or without a turbofish (`usize::div_ceil(`,
// `black_box(`, `size_of::<T>()`). Names' texts are asked for only where a
// call may follow: each costs a host call.
bool calls_at_top(const Vec<TokenTree>& trees) {
  for (size_t at = 0; at + 1 < trees.size(); ++at) {
    const Ident* name = trees[at].ident();
    if (name == nullptr) continue;
    const TokenTree& next = trees[at + 1];
    if (at > 0 && is_dot(trees, at - 1)) {
      if (next.is_group(Delimiter::Parenthesis) || next.is_punct(':')) return true;
      continue;
    }
    // A lifetime's name: `&'a (u8, u8)` is a type.
    if (at > 0 && trees[at - 1].is_punct('\'')) continue;
    size_t call = at + 1;
    if (at + 3 < trees.size() && next.is_punct(':') && trees[at + 2].is_punct(':') &&
        trees[at + 3].is_punct('<'))
      call = after_generics(trees, at + 3);
    if (call < trees.size() && trees[call].is_group(Delimiter::Parenthesis) && names_function(name->text()))
      return true;
  }
  return false;
}

bool is_word(const Vec<TokenTree>& trees, size_t at, Str word) {
  return at < trees.size() && trees[at].is_ident(word);
}

// An arm no type or pattern begins as: `if`, `match`, `loop`, `while`,
// `async`, `move`, `for` (but `for<'a> fn(&'a u8)`), `unsafe {`, a
// labelled block or loop (`'a: {`).
bool only_expression(const Vec<TokenTree>& trees) {
  if (trees.empty()) return false;
  if (trees[0].is_punct('\'')) return trees.size() > 2 && trees[2].is_punct(':');
  if (trees[0].ident() == nullptr) return false;
  constexpr Str WORDS[] = {"if", "match", "loop", "while", "async", "move"};
  for (Str word : WORDS)
    if (is_word(trees, 0, word)) return true;
  if (is_word(trees, 0, "for")) return trees.size() > 1 && !trees[1].is_punct('<');
  return is_word(trees, 0, "unsafe") && trees.size() > 1 && trees[1].is_group(Delimiter::Brace);
}

// An arm that never gives a value: its calls may carry the allowance in a
// block's tail, which a value could not leave.
bool diverges(const Vec<TokenTree>& trees) {
  return is_word(trees, 0, "return") || is_word(trees, 0, "break") || is_word(trees, 0, "continue");
}

// A closure, `|x| ..`, `move |x| ..`, `async |x| ..`: its parameters' types
// may come from where it stands, which reaches a block's tail but not a
// match's scrutinee. It holds no temporary outside its body.
bool is_closure(const Vec<TokenTree>& trees) {
  size_t at = is_word(trees, 0, "async") ? 1 : 0;
  if (is_word(trees, at, "move")) ++at;
  return at < trees.size() && trees[at].is_punct('|');
}

// How many tokens inside the arm's groups a look into them reads at most:
// enough for `Some(n.div_ceil(2))` or `vec![x.midpoint(1); 3]`, and a bound
// on the cost of an arm of any size.
constexpr size_t INSIDE_BUDGET = 32;

// Whether a token opens an element of the group it is in: after `,`, `;`,
// a `:` of its own (a field's value) or `=>` (a match arm's value).
bool ends_element(const Token& token, bool after_equals) {
  return token.is_punct(',') || token.is_punct(';') ||
         (token.is_punct(':') && token.spacing() == Spacing::Alone) || (after_equals && token.is_punct('>'));
}

// Whether the arm may borrow what a `let` keeps alive as written: a `&` at
// its start or at the start of an element of one of its groups but a macro's
// or a call's arguments (`Some(&text())`, `(&a(), 1)`,
// `if c { &a() } else { .. }`).
// Neither the match nor a block keeps such a temporary alive as long: these
// arms come as written. Past INSIDE_BUDGET tokens an arm is taken to borrow.
bool may_borrow(const Vec<TokenTree>& trees) {
  if (trees.empty() || trees[0].is_punct('&')) return true;
  size_t budget = INSIDE_BUDGET;
  for (size_t at = 0; at < trees.size(); ++at) {
    const Group* group = trees[at].group();
    if (group == nullptr || (at > 0 && trees[at - 1].is_punct('!'))) continue;
    const Ident* name = at > 0 ? trees[at - 1].ident() : nullptr;
    if (group->delimiter() == Delimiter::Parenthesis && name != nullptr && names_function(name->text()))
      continue;
    Vec<TokenStreamIter> stack;
    stack.push(group->stream().into_iter());
    bool starts = true;
    bool after_bang = false;
    bool after_equals = false;
    bool after_function = false;
    while (!stack.empty()) {
      Token token = stack.back().read();
      if (!token) {
        stack.truncate(stack.size() - 1);
        starts = false;
        continue;
      }
      if (budget-- == 0) return true;
      if (starts && token.is_punct('&')) return true;
      starts = ends_element(token, after_equals);
      after_equals = token.is_punct('=') && token.spacing() == Spacing::Joint;
      // A macro's tokens, and a call's arguments, which live as long
      // either way.
      const bool skip = after_bang || (after_function && token.is_group(Delimiter::Parenthesis));
      after_bang = token.is_punct('!');
      after_function = token.is_ident() && names_function(token.text());
      if (token.is_group(Delimiter::Parenthesis) || token.is_group(Delimiter::Bracket) ||
          token.is_group(Delimiter::Brace) || token.is_group(Delimiter::None)) {
        if (!skip) {
          stack.push(move(token).take_contents());
          starts = true;
        }
      }
    }
  }
  return false;
}

// An arm that may be a place, to be assigned to or borrowed as it is: a
// deref (`*cell.borrow_mut()`), an index (`v.f()[0]`), a field
// (`v.f().len`, `t.f().0`), or a fragment of `macro_rules!` that may be
// any of them. Any other arm that calls is a value.
bool may_be_place(const Vec<TokenTree>& trees) {
  const size_t size = trees.size();
  if (size == 0 || trees[0].is_punct('*')) return true;
  // A borrow is a value, whatever it borrows.
  if (trees[0].is_punct('&')) return false;
  const TokenTree& last = trees[size - 1];
  if (last.is_group(Delimiter::None)) return true;
  if (last.is_group(Delimiter::Bracket)) return !(size > 1 && trees[size - 2].is_punct('!'));
  const bool name = (last.ident() != nullptr && !last.is_ident("await")) || last.literal() != nullptr;
  return name && size > 1 && is_dot(trees, size - 2);
}

// Whether a group at the position of `before`, the tree or token before it,
// holds what calls_inside looks for: parentheses, a macro call's group, and
// the braces after a name (a struct literal). Not brackets of their own,
// which may be an array type's length (`[u8; N.pow(2)]`), nor braces after
// `<` or `,`, which may be a const argument.
bool may_hold_call(const TokenTree& group, bool after_bang, bool after_name) {
  return group.is_group(Delimiter::Parenthesis) || group.is_group(Delimiter::None) || after_bang ||
         (group.is_group(Delimiter::Brace) && after_name);
}

// A method call (`.name(`, `.name::`) inside the arm's groups, among the
// first INSIDE_BUDGET tokens read from them: no type or pattern makes one,
// there. Tokens are read, not taken, and the groups are walked with a
// stack of cursors, whatever their depth.
bool calls_inside(const Vec<TokenTree>& trees) {
  size_t budget = INSIDE_BUDGET;
  for (size_t at = 0; at < trees.size() && budget > 0; ++at) {
    const Group* group = trees[at].group();
    if (group == nullptr || !may_hold_call(trees[at], at > 0 && trees[at - 1].is_punct('!'),
                                           at > 0 && trees[at - 1].ident() != nullptr))
      continue;
    Vec<TokenStreamIter> stack;
    stack.push(group->stream().into_iter());
    // The last tokens read at the innermost level: `.`, then a name.
    enum class Last : uint8_t { Other, Dot, JointDot, DotName, Bang, Name } last = Last::Other;
    while (!stack.empty() && budget > 0) {
      Token token = stack.back().read();
      if (!token) {
        stack.truncate(stack.size() - 1);
        last = Last::Other;
        continue;
      }
      --budget;
      const Last before = exchange(last, Last::Other);
      if (token.is_punct('.')) {
        last = token.spacing() == Spacing::Joint ? Last::JointDot
               : before == Last::JointDot        ? Last::Other
                                                 : Last::Dot;
      } else if (token.is_punct('!')) {
        last = Last::Bang;
      } else if (token.is_ident()) {
        last = before == Last::Dot ? Last::DotName : Last::Name;
      } else if (before == Last::DotName && (token.is_group(Delimiter::Parenthesis) || token.is_punct(':'))) {
        return true;
      } else if (token.is_group(Delimiter::Parenthesis) || token.is_group(Delimiter::None) ||
                 (before == Last::Bang && token.is_group(Delimiter::Bracket)) ||
                 ((before == Last::Bang || before == Last::Name) && token.is_group(Delimiter::Brace))) {
        stack.push(move(token).take_contents());
      }
    }
  }
  return false;
}

// The notes of the feature `msrv`, when it is compiled and on.
void push_notes(TokenStreamBuilder& out, const msrv::Arms* arms) {
  if constexpr (msrv::COMPILED) {
    if (arms != nullptr) msrv::notes(out, *arms);
  }
}

// An expression arm that calls comes out as
// `match (#[allow(clippy::incompatible_msrv)] (expression),) { (value,) => value }`:
// a tuple's element is where an expression can carry the allowance on
// stable, the parentheses give it the whole expression rather than its first
// operand, and a match's scrutinee, unlike a block's tail, keeps its
// temporaries as long as the expression written out would. A closure, and
// one that never gives a value, `{ #[allow(clippy::incompatible_msrv)] (expression) }`:
// a block's tail passes on the type a closure is expected to have. An arm
// that may borrow what a `let` would keep alive comes as written.
// With the feature `msrv` the notes stand in a block the macro makes, and the
// expression has neither allowance nor parentheses where the arm's condition
// adds nothing to the rust-version. Types, patterns and places come as
// written: the shape of the arm tells them apart.
TokenStream expression(Vec<TokenTree> trees, const msrv::Arms* arms) {
  // An item, such as `fn f() {}` in an unbraced arm, is no expression.
  const bool item = item::classify(trees, 0) != item::Start::Other;
  const bool calls = calls_at_top(trees) || calls_inside(trees);
  // A closure, and an arm that never gives a value, carry it in a block.
  const bool closure = is_closure(trees);
  const bool block = closure || diverges(trees);
  const bool value = only_expression(trees) || (!may_be_place(trees) && calls);
  const bool wrap = !item && (block ? calls || (closure && value) : value && !may_borrow(trees));
  TokenStreamBuilder out;
  if (!wrap) {
    out.trees(move(trees));
    return move(out).build();
  }
  const bool allow = arms == nullptr || arms->marking.kind != Marking::Kind::Nothing;
  if (block) {
    out.open(Delimiter::Brace);
    push_notes(out, arms);
  } else {
    out.ident("match").open(Delimiter::Parenthesis);
    if (arms != nullptr) {
      out.open(Delimiter::Brace);
      push_notes(out, arms);
      out.close().punct(',');
    }
  }
  if (allow) expand::allow_incompatible_msrv(out).open(Delimiter::Parenthesis);
  out.trees(move(trees));
  if (allow) out.close();
  if (block) return move(out.close()).build();
  out.punct(',').close().open(Delimiter::Brace).open(Delimiter::Parenthesis);
  if (arms != nullptr) out.ident("_").punct(',');
  out.ident("value").punct(',').close().punct('=', Spacing::Joint).punct('>').ident("value").close();
  return move(out).build();
}

// A kept braced arm's contents. Statements and items (a top-level `;`, an
// item or a `let`) come out with the marking before each item and `let` at
// the top level, and the notes first when a `let` shows that they stand
// in a block, or last after an item that stands only among items; an arm
// without them that calls, as `expression` makes it; any other as it is: it
// may be a type or a pattern.
TokenStream braced(const Group& group, const msrv::Arms* arms) {
  IterImpl iter = iter::new_(group.stream());
  Vec<TokenTree> trees = iter::trees(iter);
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
    statements = statements || tree.is_punct(';');
    may_start = tree.is_punct(';') || tree.is_group(Delimiter::Brace);
  }
  if (!statements && starts.empty()) return expression(move(trees), arms);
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
  out.trees(move(trees));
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
  // With the feature `msrv`: what decides the marking, and the warnings.
  msrv::Arms arms;
  const bool feature = msrv::COMPILED && crate.msrv;
  for (;;) {
    IterImpl& source = from_carried ? carried : iter;
    const Token* next = source.peek_read();
    if (next == nullptr) break;
    if (after_wildcard) return Error::new_(next->span(), AFTER_WILDCARD);
    const bool wildcard = next->is_ident("_");
    bool keep = !chosen;
    if (wildcard) {
      (void)source.read();
      if constexpr (msrv::COMPILED) {
        if (feature) msrv::see_arm(arms, nullptr, Span(), keep, crate, version);
      }
    } else {
      const Span at = feature ? next->span() : Span();
      // Read even after an arm was chosen, so that a mistake in any arm
      // fails the build on every compiler.
      Expected<Expr> selector = expr::parse(source);
      if (!selector) return move(selector).take_error();
      keep = keep && selector->eval(version);
      if constexpr (msrv::COMPILED) {
        if (feature) msrv::see_arm(arms, &*selector, at, keep, crate, version);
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
  const msrv::Arms* marked = feature ? &arms : nullptr;
  if (body.is_braced) return braced(body.group, marked);
  return expression(move(body.trees), marked);
}

}  // namespace gatewise::select
