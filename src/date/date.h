// A calendar date: its text form, and the reader for the `2025-01-01` form.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "error/error.h"
#include "iter/iter.h"

namespace gatewise {

struct Date {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  // Year, then month, then day.
  friend auto operator<=>(const Date&, const Date&) = default;
};

// `2025-02-25`: each field zero-padded (year to four digits), never cut.
std::string to_string(const Date& date);

namespace date {
// Reads `year - month - day` from the tokens of `paren`.
Expected<Date> parse(Group paren, IterImpl& iter);
}  // namespace date

}  // namespace gatewise
