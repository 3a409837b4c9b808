/*
 * Reads a nightly date as three number literals with dashes between them, then checks their
 * ranges. A wrong shape, an unreadable number and a number out of range all end in the same error,
 * which shows today's date as the example.
 */
#include "date/date.h"

#include "number/number.h"
#include "time/time.h"
#include "token/token.h"

namespace gatewise::date {

namespace {
constexpr Str EXPECTED_DATE = "expected nightly date, like ";
static_assert(EXPECTED_DATE.len + DATE_TEXT_MAX <= Text::CAPACITY, "the message and today's date fit a Text");

// The three numbers of `year - month - day`, each a literal; false if the
// tokens are not of that shape.
bool parse_fields(token::Arguments& args, Option<uint64_t> (&fields)[3]) {
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      const Token* dash = args.next();
      if (dash == nullptr || !dash->is_punct('-')) return false;
    }
    const Token* literal = args.next_literal();
    if (literal == nullptr) return false;
    fields[i] = number::read(literal->text(), UINT64_MAX);
  }
  return true;
}
}  // namespace

Expected<Date> parse(token::Arguments& args) {
  Option<uint64_t> fields[3];
  if (parse_fields(args, fields)) {
    const Option<uint64_t>& year = fields[0];
    const Option<uint64_t>& month = fields[1];
    const Option<uint64_t>& day = fields[2];
    // The limits are tested on the 64-bit values, before the casts, so that narrowing loses
    // nothing: 2025-13-01 fails here at the month.
    if (year && month && day && *year < 3000 && *month < 13 && *day < 32) {
      return Date{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month), static_cast<uint8_t>(*day)};
    }
  }
  return args.error(Text(EXPECTED_DATE).append(to_text(time::today()).view()));
}

}  // namespace gatewise::date
