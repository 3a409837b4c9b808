#include "attr/attr.h"

#include "iter/iter.h"
#include "token/token.h"

namespace gatewise::attr {

Expected<Args> parse(TokenStream args) {
  IterImpl iter(std::move(args));
  Expected<Expr> condition = expr::parse(iter);
  if (!condition) return std::move(condition).take_error();
  if (Expected<void> comma = token::parse_punct(iter, ','); !comma) return std::move(comma).take_error();
  if (iter.peek() == nullptr) return Error::new_(Span::call_site(), "expected one or more attrs");
  if (std::optional<Span> keyword = token::parse_optional_keyword(iter, "const")) {
    (void)token::parse_optional_punct(iter, ',');
    if (Expected<void> end = token::parse_end(iter); !end) return std::move(end).take_error();
    return Args{std::move(condition).take(), Then{Then::Const{*keyword}}};
  }
  return Args{std::move(condition).take(), Then{Then::Attribute{iter::collect(iter)}}};
}

}  // namespace gatewise::attr
