// The cursor every parser reads from: one token of look-ahead, and invisible
// groups opened in place so that their contents read as if written out.
#pragma once

#include <optional>
#include <vector>

#include "lib/tokens.h"

namespace gatewise {

class IterImpl {
 public:
  explicit IterImpl(TokenStream stream);

  // The next token in flattened order; never an invisible group.
  std::optional<TokenTree> next();
  // The token the next `next` returns, left in place; null at the end.
  const TokenTree* peek();

 private:
  // Innermost stream last; opened invisible groups sit above the input.
  std::vector<TokenStreamIter> stack_;
  std::optional<TokenTree> peeked_;
};

namespace iter {
IterImpl new_(TokenStream stream);
// Every token left in the cursor, into a new stream.
TokenStream collect(IterImpl& iter);
// Appends every token left in the cursor to `stream`.
void extend(TokenStream& stream, IterImpl& iter);
}  // namespace iter

}  // namespace gatewise
