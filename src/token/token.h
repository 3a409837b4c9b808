// Readers that take one expected token off a cursor, each with its own message.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "iter/iter.h"

namespace gatewise::token {

// parse_paren's message when the group is missing: this, the keyword, and "`".
inline constexpr Str EXPECTED_PAREN_AFTER = "expected `(` after `";
// That message for `introducer`, at `span`.
Error expected_paren_after(Str introducer, Span span);
// A parenthesised group after the keyword `introducer`, which was read from
// `spelled` (none for an attribute's own name, at the call site); the message
// names the keyword and, on failure, nothing is consumed.
Expected<Group> parse_paren(Str introducer, const Ident* spelled, IterImpl& iter);
// The punctuation `ch`, whatever its spacing.
Expected<void> parse_punct(IterImpl& iter, char ch);
Expected<Literal> parse_literal(IterImpl& iter);
// Consumes `ch` when it is next; reports whether it was.
bool parse_optional_punct(IterImpl& iter, char ch);
// Consumes the identifier displayed exactly as `keyword` when it is next.
Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword);
Expected<void> parse_end(IterImpl& iter);

// A keyword's arguments, read from their start as tokens, invisible groups
// opened in place. The first tree of the arguments stays until the end and
// each other until the next is read, so that an error can span the arguments
// whole, from their first tree to their last (an invisible group whole, which
// the compiler shows as the fragment of a macro), without asking for spans
// while they read well. With no trees it spans `paren`, the group they came
// in, or the call site for an attribute's own arguments, which come without
// their parentheses.
class Arguments {
 public:
  Arguments(IterImpl& iter, const Group* paren) noexcept : iter_(iter), paren_(paren) {}

  // The token `next` gives, left in place; null at the end.
  const TokenTree* peek();
  // The next token, or null at the end.
  const TokenTree* next();
  // The next token if it is a literal, else null; the token is read either way.
  const Literal* next_literal();
  // Reads `ch` when it is next; reports whether it was.
  bool optional_punct(char ch);
  // After the one argument: an optional comma, then the end.
  Expected<void> close();
  // `message` over the arguments whole; reads what is left of them.
  Error error(const Text& message);

 private:
  const TokenTree* advance();

  IterImpl& iter_;
  const Group* paren_;
  TokenTree first_;
  TokenTree last_;
  // Inside an invisible group that first_ or last_ is: its reader and the
  // token it gave last.
  IterImpl inside_;
  TokenTree inner_;
  bool in_group_ = false;
  const TokenTree* peeked_ = nullptr;
  bool has_peeked_ = false;
};

}  // namespace gatewise::token
