/*
 * Splits an attribute's arguments into selector and effect by draining one iterator in order, so
 * the first step that fails returns its error.
 */
#include "attr/attr.h"

#include "iter/iter.h"
#include "token/token.h"

namespace gatewise::attr {

Expected<Args> parse(TokenStream args) {
  IterImpl iter = iter::new_(move(args));
  Expected<Expr> condition = expr::parse(iter);
  if (!condition) return move(condition).take_error();
  if (Expected<void> comma = token::parse_punct(iter, ','); !comma) return move(comma).take_error();
  // With `since(1.0),` no token is left to point at, so the error takes the call site's span.
  if (iter.peek() == nullptr) return Error::new_(Span::call_site(), "expected one or more attrs");
  Args parsed{move(condition).take(), {}};
  if (Option<Span> keyword = token::parse_optional_keyword(iter, "const")) {
    (void)token::parse_optional_punct(iter, ',');
    // `const` and `const,` end here; `const, inline` is an error, not a mix of both kinds.
    if (Expected<void> end = token::parse_end(iter); !end) return move(end).take_error();
    parsed.then.kind = Then::Kind::Const;
    parsed.then.const_span = *keyword;
    return move(parsed);
  }
  while (TokenTree tree = iter.next()) parsed.then.tokens.push(move(tree));
  return move(parsed);
}

}  // namespace gatewise::attr
