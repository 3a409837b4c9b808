#include "error/error.h"

namespace gatewise {

Error Error::group(const Group& group, const Text& message) {
  TokenStreamIter trees = group.stream().into_iter();
  TokenTree first = trees.next();
  if (!first) return new2(group.span(), group.span(), message);
  TokenTree last;
  while (TokenTree tree = trees.next()) last = move(tree);
  Span begin = first.span();
  return new2(begin, last ? last.span() : begin, message);
}

TokenStream Error::into_compile_error() && {
  TokenStream output(Ident::new_("compile_error", begin_));
  Punct bang = Punct::new_('!', Spacing::Alone);
  bang.set_span(begin_);
  output.push(move(bang));
  Literal text = Literal::string(message_.view());
  text.set_span(end_);
  Group body = Group::new_(Delimiter::Brace, TokenStream(move(text)));
  body.set_span(end_);
  output.push(move(body));
  return output;
}

}  // namespace gatewise
