// Readers that take one expected token off a cursor, each with its own message.
// All but parse_literal and parse_optional_keyword read their tokens (see
// Token), as the tokens of a selector are never passed on.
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
Expected<Token> parse_paren(Str introducer, const Token* spelled, IterImpl& iter);
// The punctuation `ch`, whatever its spacing.
Expected<void> parse_punct(IterImpl& iter, char ch);
// The next token as a tree, when it is a literal of any kind. The release and
// date readers read theirs through Arguments::next_literal instead.
Expected<Literal> parse_literal(IterImpl& iter);
// Consumes `ch` when it is next; reports whether it was.
bool parse_optional_punct(IterImpl& iter, char ch);
// Consumes the identifier displayed exactly as `keyword` when it is next.
Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword);
Expected<void> parse_end(IterImpl& iter);

// A keyword's arguments, read from their start as tokens, invisible groups
// opened in place. The spans of the first tree of the arguments and of the
// last read are kept, so that an error can span the arguments whole, from
// their first tree to their last (an invisible group whole, which the
// compiler shows as the fragment of a macro). With no trees it spans `paren`,
// the span of the group they came in, or the call site for an attribute's own
// arguments, which come without their parentheses (Span()).
class Arguments {
 public:
  Arguments(IterImpl& iter, Span paren) noexcept : iter_(iter), paren_(paren) {}

  // The token `next` gives, left in place; null at the end.
  const Token* peek();
  // The next token, or null at the end; it stays until the next is read.
  const Token* next();
  // The next token if it is a literal, else null; the token is read either way.
  const Token* next_literal();
  // Reads `ch` when it is next; reports whether it was.
  bool optional_punct(char ch);
  // After the one argument: an optional comma, then the end.
  Expected<void> close();
  // `message` over the arguments whole; reads what is left of them.
  Error error(const Text& message);

 private:
  const Token* advance();
  // Keeps the span of a tree read at the top, as the first or the last.
  void saw(const Token& tree) noexcept;

  IterImpl& iter_;
  Span paren_;
  Span first_;
  Span last_;
  // The token read last.
  Token current_;
  // Inside an invisible group read at the top: its reader.
  IterImpl inside_;
  bool in_group_ = false;
  const Token* peeked_ = nullptr;
  bool has_peeked_ = false;
};

}  // namespace gatewise::token
