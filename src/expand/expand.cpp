#include "expand/expand.h"

#include "constfn/constfn.h"
#include "expr/expr.h"
#include "iter/iter.h"
#include "token/token.h"

namespace gatewise::expand {

namespace {
Ident call_site_ident(Str text) { return Ident::new_(text, Span::call_site()); }

// `# [ <contents> ]`, an outer attribute, prepended to `item`.
TokenStream outer_attribute(TokenStream contents, TokenStream item) {
  TokenStream output(Punct::new_('#', Spacing::Alone));
  output.push(Group::new_(Delimiter::Bracket, move(contents)));
  output.append(move(item));
  return output;
}
}  // namespace

TokenStream cfg(Str name, TokenStream args, TokenStream item, const Version& version) {
  Expected<Expr> selector = expr::parse_attribute(name, move(args));
  if (!selector) return move(selector).take_error().into_compile_error();
  if (!selector->eval(version)) return {};
  return allow_incompatible_msrv(move(item));
}

TokenStream allow_incompatible_msrv(TokenStream stream) {
  TokenStream lint(call_site_ident("clippy"));
  lint.push(Punct::new_(':', Spacing::Joint));
  lint.push(Punct::new_(':', Spacing::Alone));
  lint.push(call_site_ident("incompatible_msrv"));
  TokenStream allow(call_site_ident("allow"));
  allow.push(Group::new_(Delimiter::Parenthesis, move(lint)));
  return outer_attribute(move(allow), move(stream));
}

Expected<TokenStream> try_attr(Args args, TokenStream item, const Version& version) {
  if (!args.condition.eval(version)) return move(item);
  if (args.then.kind == Then::Kind::Const) {
    Expected<TokenStream> function = constfn::insert_const(move(item), args.then.const_span);
    if (!function) return move(function).take_error();
    return allow_incompatible_msrv(move(function).take());
  }
  TokenStream condition(call_site_ident("all"));
  condition.push(Group::new_(Delimiter::Parenthesis, TokenStream()));
  condition.push(Punct::new_(',', Spacing::Alone));
  condition.append(move(args.then.tokens));
  TokenStream cfg_attr(call_site_ident("cfg_attr"));
  cfg_attr.push(Group::new_(Delimiter::Parenthesis, move(condition)));
  return allow_incompatible_msrv(outer_attribute(move(cfg_attr), move(item)));
}

}  // namespace gatewise::expand
