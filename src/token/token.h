// Readers that take one expected token off a cursor, each with its own message.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "iter/iter.h"

namespace gatewise::token {

// parse_paren's message when the group is missing: this, the keyword, and "`".
inline constexpr Str EXPECTED_PAREN_AFTER = "expected `(` after `";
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

}  // namespace gatewise::token
