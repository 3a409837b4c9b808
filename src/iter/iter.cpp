/*
 * Serves tokens from a stack of host iterators, opening invisible groups in place only when a
 * flattened token is wanted. Owned trees and read tokens have separate look-ahead slots, and
 * taking a token one way asserts that the other slot is empty. The innermost iterator is on top
 * and is dropped once it runs out, so the cursor resumes just after the group it came from.
 */
#include "iter/iter.h"

namespace gatewise {

IterImpl::IterImpl(TokenStream stream) { stack_.push(move(stream).into_iter()); }
IterImpl::IterImpl(TokenStreamIter iter) { stack_.push(move(iter)); }

TokenTree IterImpl::next() {
  for (;;) {
    TokenTree tree = next_tree();
    if (!tree.is_group(Delimiter::None)) return tree;
    // Going round again handles nested and empty invisible groups alike.
    stack_.push(tree.group()->stream().into_iter());
  }
}

TokenTree IterImpl::next_tree() {
  GATEWISE_ASSERT(!peeked_read_);
  if (peeked_) return move(peeked_);
  while (!stack_.empty()) {
    if (TokenTree tree = stack_.back().next()) return tree;
    stack_.truncate(stack_.size() - 1);
  }
  return {};
}

const TokenTree* IterImpl::peek() {
  if (!peeked_) peeked_ = next();
  return peeked_ ? &peeked_ : nullptr;
}

Token IterImpl::read() {
  for (;;) {
    Token token = read_tree();
    if (!token.is_group(Delimiter::None)) return token;
    stack_.push(move(token).take_contents());
  }
}

Token IterImpl::read_tree() {
  GATEWISE_ASSERT(!peeked_);
  if (peeked_read_) return move(peeked_read_);
  while (!stack_.empty()) {
    if (Token token = stack_.back().read()) return token;
    stack_.truncate(stack_.size() - 1);
  }
  return {};
}

const Token* IterImpl::peek_read() {
  // A group left by peek_read_tree is taken back out by read(), which opens it and goes on to the
  // next visible token.
  if (!peeked_read_ || peeked_read_.is_group(Delimiter::None)) peeked_read_ = read();
  return peeked_read_ ? &peeked_read_ : nullptr;
}

const Token* IterImpl::peek_read_tree() {
  if (!peeked_read_) peeked_read_ = read_tree();
  return peeked_read_ ? &peeked_read_ : nullptr;
}

namespace iter {

IterImpl new_(TokenStream stream) { return IterImpl(move(stream)); }

TokenStream collect(IterImpl& iter) {
  // Made by the host in one call, rather than a call for each tree.
  TokenStreamBuilder out;
  while (TokenTree tree = iter.next()) out.tree(move(tree));
  return move(out).build();
}

void extend(TokenStream& stream, IterImpl& iter) {
  TokenStreamBuilder out;
  out.stream(move(stream));
  while (TokenTree tree = iter.next()) out.tree(move(tree));
  stream = move(out).build();
}

Vec<TokenTree> trees(IterImpl& iter) {
  Vec<TokenTree> left;
  while (TokenTree tree = iter.next_tree()) left.push(move(tree));
  return left;
}

}  // namespace iter
}  // namespace gatewise
