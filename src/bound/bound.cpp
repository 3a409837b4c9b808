/*
 * Chooses how to read a keyword's argument by peeking at its first literal: text with a point,
 * like `1.85`, goes to the release reader, and text without one, like `2025`, to the date reader.
 */
#include "bound/bound.h"

#include "date/date.h"
#include "release/release.h"
#include "time/time.h"

namespace gatewise::bound {

namespace {
constexpr Str EXPECTED_BOUND = "expected rustc release number like 1.85, or nightly date like ";
static_assert(EXPECTED_BOUND.len + DATE_TEXT_MAX <= Text::CAPACITY,
              "the message and today's date fit a Text");
}  // namespace

Expected<Bound> parse(token::Arguments& args) {
  const Token* next = args.peek();
  Str text = next != nullptr && next->is_literal() ? next->text() : Str();
  // A missing or non-literal token became empty text above, so `empty()` must be tested before
  // `text[0]`.
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return args.error(Text(EXPECTED_BOUND).append(to_text(time::today()).view()));
  }
  if (text.contains('.')) {
    Expected<Release> release = release::parse(args);
    if (!release) return move(release).take_error();
    return Bound::of_release(*release);
  }
  Expected<Date> date = date::parse(args);
  if (!date) return move(date).take_error();
  return Bound::of_nightly(*date);
}

}  // namespace gatewise::bound
