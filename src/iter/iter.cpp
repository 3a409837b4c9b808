#include "iter/iter.h"

#include <utility>

namespace gatewise {

IterImpl::IterImpl(TokenStream stream) {
  stack_.reserve(1);
  stack_.push_back(std::move(stream).into_iter());
}

std::optional<TokenTree> IterImpl::next() {
  if (peeked_) return std::exchange(peeked_, std::nullopt);
  while (!stack_.empty()) {
    std::optional<TokenTree> tree = stack_.back().next();
    if (!tree) {
      stack_.pop_back();
      continue;
    }
    if (tree->is_group(Delimiter::None)) {
      stack_.push_back(tree->group()->stream().into_iter());
      continue;
    }
    return tree;
  }
  return std::nullopt;
}

const TokenTree* IterImpl::peek() {
  if (!peeked_) peeked_ = next();
  return peeked_ ? &*peeked_ : nullptr;
}

namespace iter {

IterImpl new_(TokenStream stream) { return IterImpl(std::move(stream)); }

TokenStream collect(IterImpl& iter) {
  TokenStream stream;
  extend(stream, iter);
  return stream;
}

void extend(TokenStream& stream, IterImpl& iter) {
  while (std::optional<TokenTree> tree = iter.next()) stream.push(std::move(*tree));
}

}  // namespace iter
}  // namespace gatewise
