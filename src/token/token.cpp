/*
 * Takes expected tokens off a cursor, or gives an error placed where reading went wrong. The free
 * functions work on the cursor directly, while Arguments adds one token of lookahead and walks
 * through invisible groups as if their tokens stood at the top. Arguments holds the caller's
 * cursor by reference, so what it reads is gone for the caller too.
 */
#include "token/token.h"

namespace gatewise::token {

namespace {
Span span_or_call_site(const TokenTree& tree) { return tree ? tree.span() : Span::call_site(); }
}  // namespace

Error expected_paren_after(Str introducer, Span span) {
  return Error::new_(span, Text(EXPECTED_PAREN_AFTER).append(introducer).append('`'));
}

Expected<Token> parse_paren(Str introducer, const Token* spelled, IterImpl& iter) {
  const Token* next = iter.peek_read();
  if (next == nullptr) {
    return expected_paren_after(introducer, spelled != nullptr ? spelled->span() : Span::call_site());
  }
  if (!next->is_group(Delimiter::Parenthesis)) return Error::new_(next->span(), "expected `(`");
  return iter.read();
}

Expected<void> parse_punct(IterImpl& iter, char ch) {
  // The token is consumed even when it does not match, unlike in parse_optional_punct, which peeks
  // first.
  const Token token = iter.read();
  if (token.is_punct(ch)) return Expected<void>::success();
  return Error::new_(token.span(), Text("expected `").append(ch).append('`'));
}

Expected<Literal> parse_literal(IterImpl& iter) {
  TokenTree tree = iter.next();
  if (tree.literal() != nullptr) return move(tree).take_literal().take();
  return Error::new_(span_or_call_site(tree), "expected literal");
}

bool parse_optional_punct(IterImpl& iter, char ch) {
  const Token* next = iter.peek_read();
  if (next == nullptr || !next->is_punct(ch)) return false;
  (void)iter.read();
  return true;
}

Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword) {
  const TokenTree* next = iter.peek();
  if (next == nullptr || !next->is_ident(keyword)) return {};
  return iter.next().span();
}

Expected<void> parse_end(IterImpl& iter) {
  const Token token = iter.read();
  if (!token) return Expected<void>::success();
  return Error::new_(token.span(), "unexpected token");
}

// With a single tree last_ stays unset, and error() then uses first_ for both ends.
void Arguments::saw(const Token& tree) noexcept { (first_ != Span() ? last_ : first_) = tree.span(); }

const Token* Arguments::advance() {
  for (;;) {
    if (in_group_) {
      current_ = inside_.read();
      if (current_) return &current_;
      // The group has run out, so reading goes on at the top; an empty group thus yields nothing
      // and the loop moves on.
      in_group_ = false;
    }
    current_ = iter_.read_tree();
    if (!current_) return nullptr;
    // The span must be kept before take_contents moves the group out of current_.
    saw(current_);
    if (!current_.is_group(Delimiter::None)) return &current_;
    inside_ = IterImpl(move(current_).take_contents());
    in_group_ = true;
  }
}

const Token* Arguments::peek() {
  // A flag is needed beside the pointer because a peeked null, the end, is a valid result to
  // remember.
  if (!has_peeked_) {
    peeked_ = advance();
    has_peeked_ = true;
  }
  return peeked_;
}

const Token* Arguments::next() {
  if (has_peeked_) {
    has_peeked_ = false;
    return peeked_;
  }
  return advance();
}

const Token* Arguments::next_literal() {
  const Token* token = next();
  return token != nullptr && token->is_literal() ? token : nullptr;
}

bool Arguments::optional_punct(char ch) {
  const Token* tree = peek();
  if (tree == nullptr || !tree->is_punct(ch)) return false;
  (void)next();
  return true;
}

// One comma at most: `1.34,` passes, `1.34,,` fails at the second comma.
Expected<void> Arguments::close() {
  (void)optional_punct(',');
  const Token* tree = next();
  if (tree == nullptr) return Expected<void>::success();
  return Error::new_(tree->span(), "unexpected token");
}

Error Arguments::error(const Text& message) {
  // The rest of an open group can be dropped, as saw() already kept the span of the whole group.
  in_group_ = false;
  // A token peeked at the top was seen already.
  while (const Token tree = iter_.read_tree()) saw(tree);
  if (first_ == Span()) return Error::new_(paren_ != Span() ? paren_ : Span::call_site(), message);
  return Error::new2(first_, last_ != Span() ? last_ : first_, message);
}

}  // namespace gatewise::token
