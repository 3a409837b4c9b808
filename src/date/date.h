// A calendar date: its text form, and the reader for the `2025-01-01` form.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "iter/iter.h"

namespace gatewise {

struct Date {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;

  // Year, then month, then day.
  constexpr uint32_t ordinal() const noexcept {
    return (static_cast<uint32_t>(year) << 16) | (static_cast<uint32_t>(month) << 8) | day;
  }
  friend constexpr bool operator==(const Date& a, const Date& b) noexcept {
    return a.ordinal() == b.ordinal();
  }
  friend constexpr bool operator<(const Date& a, const Date& b) noexcept { return a.ordinal() < b.ordinal(); }
  friend constexpr bool operator>=(const Date& a, const Date& b) noexcept { return !(a < b); }
};

// `2025-02-25`: each field zero-padded (year to four digits), never cut.
Text to_text(const Date& date);

namespace date {
// Reads `year - month - day` from the tokens of `paren`.
Expected<Date> parse(const Group& paren, IterImpl& iter);
}  // namespace date

}  // namespace gatewise
