#include "error/error.h"

namespace gatewise {

Error Error::group(const Group& group, const Text& message) {
  TokenStreamIter trees = group.stream().into_iter();
  TokenTree first = trees.next();
  if (!first) return new_(group.span(), message);
  TokenTree last;
  while (TokenTree tree = trees.next()) last = move(tree);
  Span begin = first.span();
  return new2(begin, last ? last.span() : begin, message);
}

TokenStream Error::into_compile_error() && {
  TokenStreamBuilder out;
  out.ident("compile_error", begin_).punct('!', Spacing::Alone, begin_);
  out.open(Delimiter::Brace, end_).literal_string(message_.view(), end_).close();
  return move(out).build();
}

}  // namespace gatewise
