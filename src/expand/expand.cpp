#include "expand/expand.h"

#include "constfn/constfn.h"
#include "expr/expr.h"
#include "item/item.h"
#include "iter/iter.h"

namespace gatewise::expand {

namespace {

// Whether one of the item's outer attributes, from trees[0] on, is
// `#[allow(..., deprecated, ...)]` or `#[expect(...)]` of it: the warning
// beside an item must heed what the item says of itself.
bool allows_deprecated(const Vec<TokenTree>& trees) {
  const size_t end = item::skip_attributes(trees, 0);
  for (size_t at = 1; at < end; at += 2) {
    IterImpl attribute = iter::new_(trees[at].group()->stream());
    const TokenTree name = attribute.next();
    if (!name.is_ident("allow") && !name.is_ident("expect")) continue;
    const TokenTree list = attribute.next();
    if (!list.is_group(Delimiter::Parenthesis)) continue;
    IterImpl lints = iter::new_(list.group()->stream());
    while (TokenTree lint = lints.next())
      if (lint.is_ident("deprecated")) return true;
  }
  return false;
}

// `item` into `out`, with the warning where it can stand: first in a
// function's body, which an `#[allow(deprecated)]` on the function covers;
// after an item that stands only among items, unless it allows the lint;
// a dropped item leaves only that warning. A `const`, a `type`, a `static`,
// a function without a body and a dropped function get none: they may stand
// in an impl, a trait or an extern block, which can have nothing beside them.
void push_warned(TokenStreamBuilder& out, TokenStream item, bool kept, Str message, Span at) {
  Vec<TokenTree> trees;
  IterImpl iter = iter::new_(move(item));
  while (TokenTree tree = iter.next_tree()) trees.push(move(tree));
  const item::Start start = item::classify(trees, 0);
  const bool body = start == item::Start::Fn && !trees.empty() && trees.back().is_group(Delimiter::Brace);
  if (kept && body) {
    TokenTree last = move(trees.back());
    trees.truncate(trees.size() - 1);
    for (TokenTree& tree : trees) out.tree(move(tree));
    out.open(Delimiter::Brace, last.span());
    warning(out, message, at).stream(last.group()->stream()).close();
    return;
  }
  const bool beside = start == item::Start::Free && !allows_deprecated(trees);
  if (kept)
    for (TokenTree& tree : trees) out.tree(move(tree));
  if (beside) warning(out, message, at);
}

// What a kept or dropped item becomes under the feature `msrv`: `prefix`
// (the marking, maybe an attribute) is already in `out`; then the item,
// with a warning when the crate's rust-version decides the selector.
TokenStream finish(TokenStreamBuilder out, const Expr& selector, bool kept, TokenStream item,
                   const CrateInfo& crate, Str never) {
  Option<bool> decision;
  if (crate.rust_version) decision = msrv::decided(selector, *crate.rust_version);
  if (!decision) {
    if (kept) out.stream(move(item));
    return move(out).build();
  }
  const LongText message = msrv::warning(selector, *decision, *crate.rust_version, never);
  push_warned(out, move(item), kept, view(message), Span::call_site());
  return move(out).build();
}

}  // namespace

Expected<TokenStream> cfg(Str name, TokenStream args, TokenStream item, const Version& version,
                          const CrateInfo& crate) {
  Expected<Expr> selector = expr::parse_attribute(name, move(args));
  if (!selector) return move(selector).take_error();
  const bool holds = selector->eval(version);
  if (!crate.msrv) {
    if (!holds) return TokenStream();
    return allow_incompatible_msrv(move(item));
  }
  const Marking marking = holds ? msrv::marking(*selector, crate, version) : Marking{};
  TokenStreamBuilder out;
  if (holds) mark(out, marking);
  return finish(move(out), *selector, holds, move(item), crate, "the item is never compiled");
}

TokenStreamBuilder& allow_incompatible_msrv(TokenStreamBuilder& out) {
  out.punct('#').open(Delimiter::Bracket).ident("allow").open(Delimiter::Parenthesis);
  out.ident("clippy").punct(':', Spacing::Joint).punct(':').ident("incompatible_msrv");
  return out.close().close();
}

TokenStream allow_incompatible_msrv(TokenStream stream) {
  TokenStreamBuilder out;
  allow_incompatible_msrv(out).stream(move(stream));
  return move(out).build();
}

TokenStreamBuilder& mark(TokenStreamBuilder& out, const Marking& marking) {
  switch (marking.kind) {
    case Marking::Kind::Allow:
      return allow_incompatible_msrv(out);
    case Marking::Kind::Msrv:
      out.punct('#').open(Delimiter::Bracket).ident("clippy").punct(':', Spacing::Joint).punct(':');
      return out.ident("msrv").punct('=').literal_string(marking.release.view()).close();
    case Marking::Kind::Nothing:
      break;
  }
  return out;
}

TokenStreamBuilder& warning(TokenStreamBuilder& out, Str message, Span at) {
  out.ident("const").ident("_").punct(':').open(Delimiter::Parenthesis).close().punct('=');
  out.open(Delimiter::Brace)
      .punct('#')
      .open(Delimiter::Bracket)
      .ident("deprecated")
      .open(Delimiter::Parenthesis);
  out.ident("note").punct('=').literal_string(message).close().close();
  out.ident("struct").ident("StaleGate").punct(';');
  out.ident("let").ident("_").punct('=').ident("StaleGate", at).punct(';');
  return out.close().punct(';');
}

Expected<TokenStream> try_attr(Args args, TokenStream item, const Version& version, const CrateInfo& crate) {
  const bool holds = args.condition.eval(version);
  if (!holds && !crate.msrv) return move(item);
  const bool make_const = args.then.kind == Then::Kind::Const;
  const Str never = make_const ? "the function is never `const`" : "the attributes are never added";
  const Marking marking = crate.msrv && holds ? msrv::marking(args.condition, crate, version) : Marking{};
  TokenStreamBuilder out;
  if (!holds) return finish(move(out), args.condition, true, move(item), crate, never);
  if (make_const) {
    Expected<TokenStream> function = constfn::insert_const(move(item), args.then.const_span);
    if (!function) return move(function).take_error();
    item = move(function).take();
    mark(out, marking);
  } else {
    // `#[cfg_attr(all(), <attributes>)]`, which takes a list of attributes as written.
    mark(out, marking).punct('#').open(Delimiter::Bracket).ident("cfg_attr").open(Delimiter::Parenthesis);
    out.ident("all").open(Delimiter::Parenthesis).close().punct(',');
    for (TokenTree& tree : args.then.tokens) out.tree(move(tree));
    out.close().close();
  }
  if (!crate.msrv) {
    out.stream(move(item));
    return move(out).build();
  }
  return finish(move(out), args.condition, true, move(item), crate, never);
}

}  // namespace gatewise::expand
