// Readers that take one expected token off a cursor, each with its own message.
#pragma once

#include <optional>
#include <string_view>

#include "error/error.h"
#include "iter/iter.h"

namespace gatewise::token {

// A parenthesised group after `introducer`; on failure nothing is consumed.
Expected<Group> parse_paren(const Ident& introducer, IterImpl& iter);
// The punctuation `ch`, whatever its spacing.
Expected<void> parse_punct(IterImpl& iter, char ch);
Expected<Literal> parse_literal(IterImpl& iter);
// Consumes `ch` when it is next; reports whether it was.
bool parse_optional_punct(IterImpl& iter, char ch);
// Consumes the identifier displayed exactly as `keyword` when it is next.
std::optional<Span> parse_optional_keyword(IterImpl& iter, std::string_view keyword);
Expected<void> parse_end(IterImpl& iter);

}  // namespace gatewise::token
