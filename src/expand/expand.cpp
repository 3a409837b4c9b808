/*
 * Evaluates a selector against the compiler version and builds the attribute's output from the
 * result. `cfg` parses its selector and drops the item when it does not hold; `try_attr` gets a
 * parsed condition and changes the item only when it holds. Both write any marking ahead of the
 * item, then append it themselves or, when `crate.msrv` is set, leave that to `msrv::finish`.
 */
#include "expand/expand.h"

#include "constfn/constfn.h"
#include "expr/expr.h"
#include "msrv/emit.h"

namespace gatewise::expand {

Expected<TokenStream> cfg(Str name, TokenStream args, TokenStream item, const Version& version,
                          const CrateInfo& crate) {
  Expected<Expr> selector = expr::parse_attribute(name, move(args));
  if (!selector) return move(selector).take_error();
  const bool holds = selector->eval(version);
  if constexpr (msrv::COMPILED) {
    if (crate.msrv) {
      const Marking marking = holds ? msrv::marking(*selector, crate, version) : Marking{};
      TokenStreamBuilder out;
      if (holds) mark(out, marking);
      // A selector that does not hold comes here too, with `out` still empty, as the warning does
      // not depend on the item being kept.
      return msrv::finish(move(out), *selector, holds, move(item), crate, "the item is never compiled");
    }
  }
  if (!holds) return TokenStream();
  return allow_incompatible_msrv(move(item));
}

TokenStreamBuilder& allow_incompatible_msrv(TokenStreamBuilder& out) {
  out.punct('#').open(Delimiter::Bracket).ident("allow").open(Delimiter::Parenthesis);
  // Joint spacing on the first colon makes the pair read as one `::`.
  out.ident("clippy").punct(':', Spacing::Joint).punct(':').ident("incompatible_msrv");
  return out.close().close();
}

TokenStream allow_incompatible_msrv(TokenStream stream) {
  TokenStreamBuilder out;
  allow_incompatible_msrv(out).stream(move(stream));
  return move(out).build();
}

TokenStreamBuilder& mark(TokenStreamBuilder& out, const Marking& marking) {
  if (marking.kind == Marking::Kind::Allow) return allow_incompatible_msrv(out);
  if constexpr (msrv::COMPILED) {
    if (marking.kind == Marking::Kind::Msrv) msrv::attribute(out, marking.release.view());
  }
  return out;
}

Expected<TokenStream> try_attr(Args args, TokenStream item, const Version& version, const CrateInfo& crate) {
  const bool holds = args.condition.eval(version);
  const bool feature = msrv::COMPILED && crate.msrv;
  // With the feature, an unchanged item still has to reach `msrv::finish` below.
  if (!holds && !feature) return move(item);
  const bool make_const = args.then.kind == Then::Kind::Const;
  // Without the feature every kept item has the allowance; with it, only a
  // `const fn` carries a marking.
  Marking marking;
  if constexpr (msrv::COMPILED) {
    if (feature) {
      marking = make_const && holds ? msrv::marking(args.condition, crate, version)
                                    : Marking{Marking::Kind::Nothing, {}};
    }
  }
  TokenStreamBuilder out;
  if (holds && make_const) {
    // This runs before anything is written to `out`, so a failure returns the error alone.
    Expected<TokenStream> function = constfn::insert_const(move(item), args.then.const_span);
    if (!function) return move(function).take_error();
    item = move(function).take();
    mark(out, marking);
  } else if (holds) {
    // `#[cfg_attr(all(), <attributes>)]`, which takes a list of attributes as written.
    mark(out, marking).punct('#').open(Delimiter::Bracket).ident("cfg_attr").open(Delimiter::Parenthesis);
    // An empty `all()` is true, so the attributes apply: `inline, must_use` becomes
    // `#[cfg_attr(all(), inline, must_use)]`.
    out.ident("all").open(Delimiter::Parenthesis).close().punct(',');
    out.trees(move(args.then.tokens));
    out.close().close();
  }
  if constexpr (msrv::COMPILED) {
    if (feature) {
      const Str never = make_const ? "the function is never `const`" : "the attributes are never added";
      // `true` stands where `cfg` passes `holds`, because here the item stays whichever way the
      // condition went.
      return msrv::finish(move(out), args.condition, true, move(item), crate, never);
    }
  }
  out.stream(move(item));
  return move(out).build();
}

}  // namespace gatewise::expand
