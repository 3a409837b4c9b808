#include "item/item.h"

namespace gatewise::item {

namespace {

// The identifier's text at trees[at], or empty text past the end or for
// another kind of tree.
Str word(const Vec<TokenTree>& trees, size_t at) {
  if (at >= trees.size()) return {};
  const Ident* ident = trees[at].ident();
  return ident != nullptr ? ident->text() : Str();
}

bool is_brace(const Vec<TokenTree>& trees, size_t at) {
  return at < trees.size() && trees[at].is_group(Delimiter::Brace);
}

// `impl` makes an item only with a body before the statement's end.
Start impl_at(const Vec<TokenTree>& trees, size_t at) {
  for (; at < trees.size() && !trees[at].is_punct(';'); ++at) {
    if (is_brace(trees, at)) return Start::Free;
  }
  return Start::Other;
}

// The qualifiers of a function, an extern block or an unsafe impl or trait:
// `const`, `async`, `unsafe`, `extern "abi"`, read from trees[at] on.
Start qualified(const Vec<TokenTree>& trees, size_t at) {
  for (;;) {
    const Str text = word(trees, at);
    const Str next = word(trees, at + 1);
    if (text == "fn") return next.empty() ? Start::Other : Start::Fn;
    if (text == "const") {
      if (next == "fn" || next == "unsafe" || next == "async" || next == "extern") {
        ++at;
        continue;
      }
      return next.empty() ? Start::Other : Start::Assoc;
    }
    if (text == "async") {
      if (next == "fn" || next == "unsafe" || next == "extern") {
        ++at;
        continue;
      }
      return Start::Other;
    }
    if (text == "unsafe") {
      if (next == "impl" || next == "trait" || next == "auto" || next == "mod") return Start::Free;
      if (next == "fn" || next == "extern") {
        ++at;
        continue;
      }
      return Start::Other;
    }
    if (text == "extern") {
      ++at;
      if (at < trees.size() && trees[at].literal() != nullptr) ++at;
      if (word(trees, at) == "crate" || is_brace(trees, at)) return Start::Free;
      if (word(trees, at) == "fn") continue;
      return Start::Other;
    }
    return Start::Other;
  }
}

}  // namespace

size_t skip_attributes(const Vec<TokenTree>& trees, size_t from) {
  while (from + 1 < trees.size() && trees[from].is_punct('#') && trees[from + 1].is_group(Delimiter::Bracket))
    from += 2;
  return from;
}

Start classify(const Vec<TokenTree>& trees, size_t from) {
  size_t at = skip_attributes(trees, from);
  if (word(trees, at) == "pub") {
    ++at;
    if (at < trees.size() && trees[at].is_group(Delimiter::Parenthesis)) ++at;
  }
  const Str text = word(trees, at);
  const Str next = word(trees, at + 1);
  if (text == "let") return Start::Let;
  if (text == "struct" || text == "enum" || text == "trait" || text == "mod" || text == "use")
    return Start::Free;
  if (text == "type" || text == "static") return Start::Assoc;
  if (text == "impl") return impl_at(trees, at + 1);
  if ((text == "union" && !next.empty()) || (text == "auto" && next == "trait")) return Start::Free;
  if (text == "macro_rules" && at + 1 < trees.size() && trees[at + 1].is_punct('!')) return Start::Free;
  return qualified(trees, at);
}

}  // namespace gatewise::item
