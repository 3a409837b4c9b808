// The cursor every parser reads from: one token of look-ahead, and invisible
// groups opened in place so that their contents read as if written out.
#pragma once

#include "base/base.h"
#include "tokens/tokens.h"

namespace gatewise {

class IterImpl {
 public:
  IterImpl() noexcept = default;
  explicit IterImpl(TokenStream stream);
  // A cursor over the one tree `tree`, which costs no host call.
  static IterImpl of(TokenTree tree) noexcept;

  // The next token in flattened order, or none at the end; never an
  // invisible group.
  TokenTree next();
  // The next tree as it is, an invisible group whole: for tokens passed on
  // rather than read. Invisible groups already opened stay open.
  TokenTree next_tree();
  // The token the next `next` returns, left in place; null at the end.
  const TokenTree* peek();
  // The tree the next `next_tree` returns, left in place; null at the end.
  const TokenTree* peek_tree();

 private:
  // Innermost stream last; opened invisible groups sit above the input.
  Vec<TokenStreamIter> stack_;
  // An invisible group only when peek_tree put it there.
  TokenTree peeked_;
};

namespace iter {
IterImpl new_(TokenStream stream);
// Every token left in the cursor, into a new stream.
TokenStream collect(IterImpl& iter);
// Appends every token left in the cursor to `stream`.
void extend(TokenStream& stream, IterImpl& iter);
}  // namespace iter

}  // namespace gatewise
