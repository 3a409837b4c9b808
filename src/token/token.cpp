#include "token/token.h"

namespace gatewise::token {

namespace {
Span span_or_call_site(const TokenTree& tree) { return tree ? tree.span() : Span::call_site(); }
}  // namespace

Expected<Group> parse_paren(Str introducer, const Ident* spelled, IterImpl& iter) {
  const TokenTree* next = iter.peek();
  if (next == nullptr) {
    const Span span = spelled != nullptr ? spelled->span() : Span::call_site();
    return Error::new_(span, Text(EXPECTED_PAREN_AFTER).append(introducer).append('`'));
  }
  if (!next->is_group(Delimiter::Parenthesis)) return Error::new_(next->span(), "expected `(`");
  return iter.next().take_group().take();
}

Expected<void> parse_punct(IterImpl& iter, char ch) {
  TokenTree tree = iter.next();
  if (tree.is_punct(ch)) return Expected<void>::success();
  return Error::new_(span_or_call_site(tree), Text("expected `").append(ch).append('`'));
}

Expected<Literal> parse_literal(IterImpl& iter) {
  TokenTree tree = iter.next();
  if (tree.literal() != nullptr) return move(tree).take_literal().take();
  return Error::new_(span_or_call_site(tree), "expected literal");
}

bool parse_optional_punct(IterImpl& iter, char ch) {
  const TokenTree* next = iter.peek();
  if (next == nullptr || !next->is_punct(ch)) return false;
  (void)iter.next();
  return true;
}

Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword) {
  const TokenTree* next = iter.peek();
  if (next == nullptr || !next->is_ident(keyword)) return {};
  return iter.next().span();
}

Expected<void> parse_end(IterImpl& iter) {
  TokenTree tree = iter.next();
  if (!tree) return Expected<void>::success();
  return Error::new_(tree.span(), "unexpected token");
}

}  // namespace gatewise::token
