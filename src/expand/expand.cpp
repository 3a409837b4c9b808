#include "expand/expand.h"

#include "constfn/constfn.h"
#include "expr/expr.h"
#include "iter/iter.h"
#include "token/token.h"

namespace gatewise::expand {

namespace {
Ident call_site_ident(std::string_view text) { return Ident::new_(text, Span::call_site()); }

// `# [ <contents> ]`, an outer attribute, prepended to `item`.
TokenStream outer_attribute(TokenStream contents, TokenStream item) {
  TokenStream output(Punct::new_('#', Spacing::Alone));
  output.push(Group::new_(Delimiter::Bracket, std::move(contents)));
  output.append(std::move(item));
  return output;
}

Expected<bool> parse_selector(std::string_view name, TokenStream args, const Version& version) {
  TokenStream selector(call_site_ident(name));
  if (!args.is_empty()) selector.push(Group::new_(Delimiter::Parenthesis, std::move(args)));
  IterImpl iter(std::move(selector));
  Expected<Expr> expr = expr::parse(iter);
  if (!expr) return std::move(expr).take_error();
  if (Expected<void> end = token::parse_end(iter); !end) return std::move(end).take_error();
  return expr->eval(version);
}
}  // namespace

TokenStream cfg(std::string_view name, TokenStream args, TokenStream item, const Version& version) {
  Expected<bool> holds = parse_selector(name, std::move(args), version);
  if (!holds) return std::move(holds).take_error().into_compile_error();
  if (!*holds) return TokenStream();
  return allow_incompatible_msrv(std::move(item));
}

TokenStream allow_incompatible_msrv(TokenStream stream) {
  TokenStream lint(call_site_ident("clippy"));
  lint.push(Punct::new_(':', Spacing::Joint));
  lint.push(Punct::new_(':', Spacing::Alone));
  lint.push(call_site_ident("incompatible_msrv"));
  TokenStream allow(call_site_ident("allow"));
  allow.push(Group::new_(Delimiter::Parenthesis, std::move(lint)));
  return outer_attribute(std::move(allow), std::move(stream));
}

Expected<TokenStream> try_attr(Args args, TokenStream item, const Version& version) {
  if (!args.condition.eval(version)) return item;
  if (auto* keyword = std::get_if<Then::Const>(&args.then.value)) {
    Expected<TokenStream> function = constfn::insert_const(std::move(item), keyword->span);
    if (!function) return std::move(function).take_error();
    return allow_incompatible_msrv(std::move(function).take());
  }
  TokenStream condition(call_site_ident("all"));
  condition.push(Group::new_(Delimiter::Parenthesis, TokenStream()));
  condition.push(Punct::new_(',', Spacing::Alone));
  condition.append(std::move(std::get<Then::Attribute>(args.then.value).tokens));
  TokenStream cfg_attr(call_site_ident("cfg_attr"));
  cfg_attr.push(Group::new_(Delimiter::Parenthesis, std::move(condition)));
  return allow_incompatible_msrv(outer_attribute(std::move(cfg_attr), std::move(item)));
}

}  // namespace gatewise::expand
