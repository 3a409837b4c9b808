#include "token/token.h"

#include <string>

namespace gatewise::token {

namespace {
Span span_or_call_site(const std::optional<TokenTree>& tree) {
  return tree ? tree->span() : Span::call_site();
}
}  // namespace

Expected<Group> parse_paren(const Ident& introducer, IterImpl& iter) {
  const TokenTree* next = iter.peek();
  if (next == nullptr) {
    std::string message = "expected `(` after `";
    message += introducer.text();
    message += '`';
    return Error::new_(introducer.span(), message);
  }
  if (!next->is_group(Delimiter::Parenthesis)) return Error::new_(next->span(), "expected `(`");
  return *std::move(*iter.next()).take_group();
}

Expected<void> parse_punct(IterImpl& iter, char ch) {
  std::optional<TokenTree> tree = iter.next();
  if (tree && tree->is_punct(ch)) return Expected<void>::success();
  std::string message = "expected `";
  message += ch;
  message += '`';
  return Error::new_(span_or_call_site(tree), message);
}

Expected<Literal> parse_literal(IterImpl& iter) {
  std::optional<TokenTree> tree = iter.next();
  if (tree && tree->literal() != nullptr) return *std::move(*tree).take_literal();
  return Error::new_(span_or_call_site(tree), "expected literal");
}

bool parse_optional_punct(IterImpl& iter, char ch) {
  const TokenTree* next = iter.peek();
  if (next == nullptr || !next->is_punct(ch)) return false;
  (void)iter.next();
  return true;
}

std::optional<Span> parse_optional_keyword(IterImpl& iter, std::string_view keyword) {
  const TokenTree* next = iter.peek();
  if (next == nullptr || !next->is_ident(keyword)) return std::nullopt;
  return iter.next()->span();
}

Expected<void> parse_end(IterImpl& iter) {
  std::optional<TokenTree> tree = iter.next();
  if (!tree) return Expected<void>::success();
  return Error::new_(tree->span(), "unexpected token");
}

}  // namespace gatewise::token
