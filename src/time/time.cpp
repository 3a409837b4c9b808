/*
 * Turns the clock into a UTC date: today() hands the package name and seconds to the other today,
 * which falls back to FIXED_DATE or passes whole days to civil_from_days.
 */
#include "time/time.h"

#include <cstdlib>
#include <ctime>

namespace gatewise::time {

namespace {
constexpr int64_t FIRST_SECOND = 1456790400;  // 2016-03-01 00:00:00 UTC
constexpr int64_t SECONDS_PER_DAY = 86400;

// The proleptic Gregorian date of a day counted from 1970-01-01, for days >= 0.
Date civil_from_days(int64_t days) {
  // A year counted from March ends with its leap day, so February's length shifts no later month.
  const int64_t z = days + 719468;  // days since 0000-03-01
  const int64_t era = z / 146097;
  const int64_t day_of_era = z - era * 146097;
  // Leap days come off before dividing: day 1460, a February 29, gives (1460 - 1) / 365 = 3, still
  // year 3.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Day 31 gives 157 / 153 = 1, April, and then day 31 - 31 + 1 = 1.
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year > UINT16_MAX) return FIXED_DATE;
  return Date{static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}
}  // namespace

Date today(Option<Str> package, int64_t unix_seconds) {
  if (package && *package == "gatewise-tests") return FIXED_DATE;
  if (unix_seconds < FIRST_SECOND) return FIXED_DATE;
  return civil_from_days(unix_seconds / SECONDS_PER_DAY);
}

Option<Str> package_name() {
  const char* name = std::getenv("CARGO_PKG_NAME");
  if (name == nullptr) return {};
  return Str(name);
}

Date today() {
  // A failed clock reads as -1, which is before the first day.
  return today(package_name(), static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace gatewise::time
