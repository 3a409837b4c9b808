// The cursor every parser reads from: one token of look-ahead, and invisible
// groups opened in place so that their contents read as if written out.
//
// A token is taken either as a tree the core owns (next, next_tree), which it
// may pass on, or read for what it says (read, read_tree: see Token), which
// costs no handle. A token peeked one way is taken the same way: a token
// read is gone from the host and can never be a tree.
#pragma once

#include "base/base.h"
#include "model/model.h"

namespace gatewise {

class IterImpl {
 public:
  IterImpl() noexcept = default;
  explicit IterImpl(TokenStream stream);
  // A cursor over what `iter` has left, such as a group's contents as read.
  explicit IterImpl(TokenStreamIter iter);

  // The next token in flattened order, or none at the end; never an
  // invisible group.
  TokenTree next();
  // The next tree as it is, an invisible group whole: for tokens passed on
  // rather than read. Invisible groups already opened stay open.
  TokenTree next_tree();
  // The token the next `next` returns, left in place; null at the end.
  const TokenTree* peek();

  // The same for tokens read rather than taken, and the tree the next
  // `read_tree` returns, left in place.
  Token read();
  Token read_tree();
  const Token* peek_read();
  const Token* peek_read_tree();

 private:
  // Innermost stream last; opened invisible groups sit above the input.
  Vec<TokenStreamIter> stack_;
  // Never an invisible group: peek fills it by `next`.
  TokenTree peeked_;
  // An invisible group only when peek_read_tree put it there.
  Token peeked_read_;
};

namespace iter {
IterImpl new_(TokenStream stream);
// Every token left in the cursor, into a new stream.
TokenStream collect(IterImpl& iter);
// Appends every token left in the cursor to `stream`.
void extend(TokenStream& stream, IterImpl& iter);
// Every tree left in the cursor as it is (next_tree), invisible groups whole.
Vec<TokenTree> trees(IterImpl& iter);
}  // namespace iter

}  // namespace gatewise
