#include "expand/expand.h"

#include "constfn/constfn.h"
#include "expr/expr.h"

namespace gatewise::expand {

Expected<TokenStream> cfg(Str name, TokenStream args, TokenStream item, const Version& version) {
  Expected<Expr> selector = expr::parse_attribute(name, move(args));
  if (!selector) return move(selector).take_error();
  if (!selector->eval(version)) return TokenStream();
  return allow_incompatible_msrv(move(item));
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

Expected<TokenStream> try_attr(Args args, TokenStream item, const Version& version) {
  if (!args.condition.eval(version)) return move(item);
  if (args.then.kind == Then::Kind::Const) {
    Expected<TokenStream> function = constfn::insert_const(move(item), args.then.const_span);
    if (!function) return move(function).take_error();
    return allow_incompatible_msrv(move(function).take());
  }
  // `#[cfg_attr(all(), <attributes>)]`, which takes a list of attributes as written.
  TokenStreamBuilder out;
  allow_incompatible_msrv(out)
      .punct('#')
      .open(Delimiter::Bracket)
      .ident("cfg_attr")
      .open(Delimiter::Parenthesis);
  out.ident("all").open(Delimiter::Parenthesis).close().punct(',').stream(move(args.then.tokens));
  out.close().close().stream(move(item));
  return move(out).build();
}

}  // namespace gatewise::expand
