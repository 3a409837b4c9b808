#include "error/error.h"

namespace gatewise {

Error Error::group(Group group, std::string_view message) {
  TokenStreamIter trees = group.stream().into_iter();
  std::optional<TokenTree> first = trees.next();
  if (!first) return new_(group.span(), message);
  std::optional<TokenTree> last;
  while (std::optional<TokenTree> tree = trees.next()) last = std::move(tree);
  Span begin = first->span();
  return new2(begin, last ? last->span() : begin, message);
}

TokenStream Error::into_compile_error() && {
  TokenStream output(Ident::new_("compile_error", begin_));
  Punct bang = Punct::new_('!', Spacing::Alone);
  bang.set_span(begin_);
  output.push(std::move(bang));
  Literal text = Literal::string(message_);
  text.set_span(end_);
  Group body = Group::new_(Delimiter::Brace, TokenStream(std::move(text)));
  body.set_span(end_);
  output.push(std::move(body));
  return output;
}

}  // namespace gatewise
