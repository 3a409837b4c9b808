/*
 * Takes expected tokens off a cursor and turns a mismatch into an error placed on the offending
 * token or, when the input has run out, on the keyword before it or the call site. The free
 * functions read an IterImpl directly; Arguments wraps one, walks into invisible groups and keeps
 * the outer trees it met, so that its error() can span them.
 */
#include "token/token.h"

namespace gatewise::token {

namespace {
Span span_or_call_site(const TokenTree& tree) { return tree ? tree.span() : Span::call_site(); }
}  // namespace

Error expected_paren_after(Str introducer, Span span) {
  return Error::new_(span, Text(EXPECTED_PAREN_AFTER).append(introducer).append('`'));
}

Expected<Group> parse_paren(Str introducer, const Ident* spelled, IterImpl& iter) {
  const TokenTree* next = iter.peek();
  if (next == nullptr) {
    return expected_paren_after(introducer, spelled != nullptr ? spelled->span() : Span::call_site());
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
  // Looks before reading, so that a mismatch stays on the cursor for the next reader.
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

const TokenTree* Arguments::advance() {
  for (;;) {
    if (in_group_) {
      inner_ = inside_.next();
      if (inner_) return &inner_;
      // The group is used up: go on with the outer tree after it. An empty group ends here too, on
      // the first pass.
      in_group_ = false;
    }
    TokenTree tree = iter_.next_tree();
    if (!tree) return nullptr;
    // Later trees overwrite last_: after `a, b, c`, first_ holds `a` and last_ holds `c`.
    TokenTree& kept = first_ ? last_ : first_;
    kept = move(tree);
    if (!kept.is_group(Delimiter::None)) return &kept;
    inside_ = iter::new_(kept.group()->stream());
    in_group_ = true;
  }
}

const TokenTree* Arguments::peek() {
  if (!has_peeked_) {
    // Points into first_, last_ or inner_, so it must be used before a later advance() overwrites
    // that member.
    peeked_ = advance();
    has_peeked_ = true;
  }
  return peeked_;
}

const TokenTree* Arguments::next() {
  if (has_peeked_) {
    has_peeked_ = false;
    return peeked_;
  }
  return advance();
}

const Literal* Arguments::next_literal() {
  const TokenTree* tree = next();
  return tree != nullptr ? tree->literal() : nullptr;
}

bool Arguments::optional_punct(char ch) {
  const TokenTree* tree = peek();
  if (tree == nullptr || !tree->is_punct(ch)) return false;
  (void)next();
  return true;
}

Expected<void> Arguments::close() {
  (void)optional_punct(',');
  const TokenTree* tree = next();
  if (tree == nullptr) return Expected<void>::success();
  return Error::new_(tree->span(), "unexpected token");
}

Error Arguments::error(const Text& message) {
  // What is left inside an opened group need not be read: the group itself sits in first_ or
  // last_, and its span covers it.
  in_group_ = false;
  while (TokenTree tree = iter_.next_tree()) (first_ ? last_ : first_) = move(tree);
  if (!first_) return Error::new_(paren_ != nullptr ? paren_->span() : Span::call_site(), message);
  const Span begin = first_.span();
  return Error::new2(begin, last_ ? last_.span() : begin, message);
}

}  // namespace gatewise::token
