/*
 * Copies an item's top-level tokens to the output, holding back each run of qualifiers until a
 * later token shows whether it leads to `fn`; if it does, `const` goes before the run.
 */
#include "constfn/constfn.h"

#include "iter/iter.h"

namespace gatewise {

Qualifiers Qualifiers::from_ident(const Ident& ident) {
  const Str text = ident.text();
  if (text == "async") return {Async};
  if (text == "unsafe") return {Unsafe};
  if (text == "extern") return {Extern};
  return {None};
}

namespace constfn {

Expected<TokenStream> insert_const(TokenStream item, Span const_span) {
  IterImpl iter = iter::new_(move(item));
  // Made by the host in one call once `fn` is found.
  TokenStreamBuilder output;
  // The qualifiers seen since the last token that could not start a run.
  Vec<TokenTree> held;
  Qualifiers current{Qualifiers::None};

  while (TokenTree tree = iter.next()) {
    if (const Ident* ident = tree.ident()) {
      if (ident->text() == "fn") {
        output.ident("const", const_span);
        for (TokenTree& qualifier : held) output.tree(move(qualifier));
        output.tree(move(tree));
        while (TokenTree rest = iter.next()) output.tree(move(rest));
        return move(output).build();
      }
      // Strictly greater keeps a run in language order without repeats; other identifiers are None
      // and never pass. In `pub unsafe extern "C" fn f()`, `pub` is written at once, the next
      // three tokens are held, and `const` lands before `unsafe`.
      if (Qualifiers qualifier = Qualifiers::from_ident(*ident); qualifier > current) {
        held.push(move(tree));
        current = qualifier;
        continue;
      }
    } else if (tree.literal() != nullptr && current.value == Qualifiers::Extern) {
      held.push(move(tree));
      current = {Qualifiers::Abi};
      continue;
    }
    // The run did not reach `fn`, as in `extern "C" { }`, so it is written out before this token
    // to keep the order.
    for (TokenTree& qualifier : held) output.tree(move(qualifier));
    held.clear();
    output.tree(move(tree));
    current = {Qualifiers::None};
  }
  return Error::new_(const_span, "only allowed on a fn item");
}

}  // namespace constfn
}  // namespace gatewise
