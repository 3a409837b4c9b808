/*
 * Writes the tokens that go around kept code: the clippy attribute and the constant notes that
 * read the crate's rust-version. `finish` asks `decided` about the selector, turns an answer into
 * a warning, and lets `place` put the note where the item's class allows. For a list of arms,
 * `see_arm` takes them in source order and fills one `Arms`, which `notes` writes out afterwards.
 * Warnings pass as views, so the text's owner must outlive the build.
 */
#include "msrv/emit.h"

#include "item/item.h"
#include "iter/iter.h"

namespace gatewise::msrv {

namespace {

// Whether one of the item's outer attributes, from trees[0] on, is
// `#[allow(..., deprecated, ...)]` or `#[expect(...)]` of it: the warning
// beside an item must heed what the item says of itself.
bool allows_deprecated(const Vec<TokenTree>& trees) {
  const size_t end = item::skip_attributes(trees, 0);
  // An attribute is two trees, `#` and its bracket group, so the groups sit at odd indices: with
  // two attributes `end` is 4 and `at` takes 1 and 3.
  for (size_t at = 1; at < end; at += 2) {
    IterImpl attribute = iter::new_(trees[at].group()->stream());
    const TokenTree name = attribute.next();
    if (!name.is_ident("allow") && !name.is_ident("expect")) continue;
    const TokenTree list = attribute.next();
    if (!list.is_group(Delimiter::Parenthesis)) continue;
    IterImpl lints = iter::new_(list.group()->stream());
    while (TokenTree lint = lints.next())
      if (lint.is_ident("deprecated")) return true;
  }
  return false;
}

// A function's body with the note first, after its inner attributes
// (`#![allow(..)]`), which must lead. Only a body that starts with `#` is
// taken apart; any other goes in whole.
void body_with_note(TokenStreamBuilder& out, const Group& body, Str warning, Span at) {
  out.open(Delimiter::Brace, body.span());
  IterImpl iter = iter::new_(body.stream());
  const TokenTree* first = iter.peek();
  if (first == nullptr || !first->is_punct('#')) {
    note(out, warning, at).stream(body.stream()).close();
    return;
  }
  Vec<TokenTree> trees = iter::trees(iter);
  size_t at_code = 0;
  // An outer attribute on the first statement also starts with `#` but has no `!`, so it ends the
  // count: `#![allow(x)] #[cfg(y)] let ..` gives 3, and the note lands between the two.
  while (at_code + 2 < trees.size() && trees[at_code].is_punct('#') && trees[at_code + 1].is_punct('!') &&
         trees[at_code + 2].is_group(Delimiter::Bracket))
    at_code += 3;
  for (size_t index = 0; index < trees.size(); ++index) {
    if (index == at_code) note(out, warning, at);
    out.tree(move(trees[index]));
  }
  // With nothing but inner attributes the loop never reaches `at_code`, so the note is added here.
  if (at_code == trees.size()) note(out, warning, at);
  out.close();
}

}  // namespace

TokenStreamBuilder& attribute(TokenStreamBuilder& out, Str release) {
  out.punct('#').open(Delimiter::Bracket).ident("clippy").punct(':', Spacing::Joint).punct(':');
  return out.ident("msrv").punct('=').literal_string(release).close();
}

TokenStreamBuilder& note(TokenStreamBuilder& out, Str warning, Span at) {
  out.ident("const").ident("_").punct(':').open(Delimiter::Parenthesis).close().punct('=');
  out.open(Delimiter::Brace).ident("let").ident("_").punct('=').ident("option_env").punct('!');
  out.open(Delimiter::Parenthesis).literal_string("CARGO_PKG_RUST_VERSION").close().punct(';');
  if (!warning.empty()) {
    out.punct('#').open(Delimiter::Bracket).ident("deprecated").open(Delimiter::Parenthesis);
    out.ident("note").punct('=').literal_string(warning).close().close();
    out.ident("struct").ident("StaleGate").punct(';');
    out.ident("let").ident("_").punct('=').ident("StaleGate", at).punct(';');
  }
  return out.close().punct(';');
}

void place(TokenStreamBuilder& out, TokenStream item, bool kept, Str warning, Span at) {
  IterImpl iter = iter::new_(move(item));
  Vec<TokenTree> trees = iter::trees(iter);
  const item::Start start = item::classify(trees, 0);
  const bool body = start == item::Start::Fn && !trees.empty() && trees.back().is_group(Delimiter::Brace);
  if (kept && body) {
    const TokenTree last = move(trees.back());
    trees.truncate(trees.size() - 1);
    out.trees(move(trees));
    body_with_note(out, *last.group(), warning, at);
    return;
  }
  if (start != item::Start::Free) {
    if (kept) out.trees(move(trees));
    return;
  }
  // Asked while `trees` still holds the item, since the next line may move it away. A dropped item
  // still leaves its note.
  const bool heeded = !warning.empty() && allows_deprecated(trees);
  if (kept) out.trees(move(trees));
  note(out, heeded ? Str() : warning, at);
}

TokenStream finish(TokenStreamBuilder out, const Expr& selector, bool kept, TokenStream item,
                   const CrateInfo& crate, Str never) {
  Option<bool> decision;
  if (crate.rust_version) decision = decided(selector, *crate.rust_version);
  LongText message;
  if (decision) message = warning(selector, *decision, *crate.rust_version, never);
  place(out, move(item), kept, view(message), Span::call_site());
  return move(out).build();
}

void see_arm(Arms& arms, Expr* selector, Span at, bool chosen, const CrateInfo& crate,
             const Version& compiler) {
  // Comes before the return below, so that arms after the chosen one can still add warnings.
  if (selector != nullptr && crate.rust_version) {
    if (Option<bool> decision = decided(*selector, *crate.rust_version))
      arms.warnings.push({warning(*selector, *decision, *crate.rust_version, "the arm is never chosen"), at});
  }
  if (arms.chosen) return;
  if (chosen) {
    arms.chosen = true;
    // The failed arms count too: with rust-version 1.60 and compiler 1.80, `_` after a failed
    // `before(1.75)` becomes `all(not(before(1.75)))`, which first holds at 1.75, so the items
    // carry `1.75`.
    arms.marking = marking(chosen_when(arms.earlier, selector), crate, compiler);
  } else if (selector != nullptr) {
    // Moves the caller's selector away, so the caller must evaluate it before this call.
    arms.earlier.push(move(*selector));
  }
}

TokenStreamBuilder& notes(TokenStreamBuilder& out, const Arms& arms) {
  if (arms.warnings.empty()) return note(out, Str(), Span());
  for (const Arms::Warning& warning : arms.warnings) note(out, view(warning.message), warning.at);
  return out;
}

}  // namespace gatewise::msrv
