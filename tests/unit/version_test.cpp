/*
 * Checks how dates print and compare, when a version meets a release or date bound, and how clock
 * seconds become a UTC calendar date. Expected dates come from separate day counting, so that a
 * mistake in the conversion can't hide in the expectation. Most date tests pass the package name
 * and seconds in directly; the last one goes through the process environment.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "date/date.h"
#include "test_host.h"
#include "time/time.h"

namespace gatewise {
namespace {

TEST(Date, TextFormPadsEveryField) {
  // The widths are minimums: year 5 gains three zeros, while 65535 and 255 print in full.
  const struct {
    Date date;
    const char* text;
  } cases[] = {
      {{2025, 2, 25}, "2025-02-25"},  {{2016, 3, 1}, "2016-03-01"}, {{5, 1, 2}, "0005-01-02"},
      {{2025, 12, 31}, "2025-12-31"}, {{0, 0, 0}, "0000-00-00"},    {{65535, 255, 255}, "65535-255-255"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::str(to_text(c.date)), c.text);
}

TEST(Date, OrdersByYearThenMonthThenDay) {
  // Some rows are no calendar dates: day 255 of January still precedes day 0 of February, so a
  // later field counts only when the earlier ones are equal.
  const struct {
    Date earlier;
    Date later;
  } cases[] = {
      {{2024, 12, 31}, {2025, 1, 1}}, {{2025, 1, 31}, {2025, 2, 1}},    {{2025, 2, 1}, {2025, 2, 2}},
      {{2025, 1, 255}, {2025, 2, 0}}, {{2024, 255, 255}, {2025, 0, 0}}, {{0, 0, 0}, {65535, 255, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_LT(c.earlier, c.later);
    EXPECT_FALSE(c.later < c.earlier);
    EXPECT_GE(c.later, c.earlier);
    EXPECT_FALSE(c.earlier >= c.later);
    EXPECT_FALSE(c.earlier == c.later);
    EXPECT_GE(c.earlier, c.earlier);
    EXPECT_FALSE(c.earlier < c.earlier);
  }
  EXPECT_EQ((Date{2025, 2, 1}), (Date{2025, 2, 1}));
}

TEST(Version, ReleaseBoundsIgnoreTheChannel) {
  // 34.1 misses this bound and 34.2 meets it, but 33.9 fails and 35.0 passes because the major
  // number decides first.
  const Bound bound = Bound::of_release({34, 2});
  const Channel channels[] = {{Channel::Kind::Stable, {}},
                              {Channel::Kind::Beta, {}},
                              {Channel::Kind::Nightly, {2020, 1, 1}},
                              {Channel::Kind::Dev, {}}};
  for (const Channel& channel : channels) {
    EXPECT_FALSE((Version{34, 1, channel}.at_or_after(bound)));
    EXPECT_TRUE((Version{34, 2, channel}.at_or_after(bound)));
    EXPECT_TRUE((Version{35, 0, channel}.at_or_after(bound)));
    EXPECT_FALSE((Version{33, 9, channel}.at_or_after(bound)));
    // A bound without a minor number is already met by 34.0.
    EXPECT_TRUE((Version{34, 0, channel}.at_or_after(Bound::of_release({34, {}}))));
  }
}

TEST(Version, DateBoundsDependOnTheChannel) {
  // Version numbers play no part here: stable 99 fails and dev 1 passes. A nightly compares its
  // own date, and the day of the bound itself counts.
  const Bound bound = Bound::of_nightly({2025, 1, 1});
  EXPECT_FALSE((Version{99, 0, {Channel::Kind::Stable, {}}}.at_or_after(bound)));
  EXPECT_FALSE((Version{99, 0, {Channel::Kind::Beta, {}}}.at_or_after(bound)));
  EXPECT_TRUE((Version{1, 0, {Channel::Kind::Dev, {}}}.at_or_after(bound)));
  EXPECT_TRUE((Version{80, 0, {Channel::Kind::Nightly, {2025, 1, 1}}}.at_or_after(bound)));
  EXPECT_FALSE((Version{80, 0, {Channel::Kind::Nightly, {2024, 12, 31}}}.at_or_after(bound)));
}

// 2016-03-01 00:00:00 UTC.
constexpr int64_t FIRST = 1456790400;
constexpr int64_t DAY = 86400;

// Gives midnight UTC of a date from 1970 on. For 2016-03-01 the 46 whole years hold 16801 days,
// and January with a leap February 60, so 16861 days times 86400 is 1456790400, the value of
// FIRST.
int64_t unix_seconds(int year, int month, int day) {
  // Days from the epoch by counting, independent of the code under test.
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
  for (int m = 1; m < month; ++m) {
    days += lengths[m - 1];
    // The leap day is added only once February has been passed, so 29 February itself doesn't
    // count it.
    if (m == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) days += 1;
  }
  return (days + day - 1) * DAY;
}

TEST(Today, FixedDateForTheTestPackageAndForEarlyClocks) {
  // The name must match in full: a longer, shorter or empty one gets the date of the clock.
  const Date fixed{2025, 2, 25};
  EXPECT_EQ(time::today(Str("gatewise-tests"), FIRST + 1000 * DAY), fixed);
  EXPECT_EQ(time::today({}, FIRST - 1), fixed);
  EXPECT_EQ(time::today({}, -1), fixed);
  // Subtracting FIRST from this value would overflow, so the early clock has to be recognised
  // before any such arithmetic.
  EXPECT_EQ(time::today({}, INT64_MIN), fixed);
  EXPECT_EQ(time::today({}, FIRST), (Date{2016, 3, 1}));
  EXPECT_EQ(time::today(Str("gatewise-tests-2"), FIRST), (Date{2016, 3, 1}));
  EXPECT_EQ(time::today(Str("gatewise"), FIRST), (Date{2016, 3, 1}));
  EXPECT_EQ(time::today(Str(""), FIRST), (Date{2016, 3, 1}));
}

TEST(Today, TrueCalendarDateInUtc) {
  // Adding DAY - 1 gives the last second of a date, so both edges of 29 February 2020 are covered.
  // 2100 is no leap year, but 2400 is.
  const struct {
    int64_t seconds;
    Date date;
  } cases[] = {
      {unix_seconds(2020, 2, 28) + DAY - 1, {2020, 2, 28}},
      {unix_seconds(2020, 2, 29), {2020, 2, 29}},
      {unix_seconds(2020, 2, 29) + DAY - 1, {2020, 2, 29}},
      {unix_seconds(2020, 3, 1), {2020, 3, 1}},
      {unix_seconds(2024, 2, 29) + 12 * 3600, {2024, 2, 29}},
      {unix_seconds(2025, 12, 31) + DAY - 1, {2025, 12, 31}},
      {unix_seconds(2026, 1, 1), {2026, 1, 1}},
      // 08:00 on 1 January ten hours east of UTC is still 31 December in UTC.
      {unix_seconds(2026, 1, 1) - 2 * 3600, {2025, 12, 31}},
      {unix_seconds(2100, 2, 28), {2100, 2, 28}},
      {unix_seconds(2100, 3, 1), {2100, 3, 1}},
      {unix_seconds(2400, 2, 29), {2400, 2, 29}},
  };
  for (const auto& c : cases) EXPECT_EQ(time::today({}, c.seconds), c.date) << c.seconds;
}

TEST(Today, EveryDayFromTheFirstForFourCenturies) {
  Date expected{2016, 3, 1};
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The Gregorian calendar repeats after 400 * 365 + 97 = 146097 days, so the last day tried is 29
  // February 2416.
  for (int64_t day = 0; day < 146097; ++day) {
    ASSERT_EQ(time::today({}, FIRST + day * DAY + 43200), expected) << day;
    const int y = expected.year;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    const int length = lengths[expected.month - 1] + (expected.month == 2 && leap ? 1 : 0);
    // After 31 December the day becomes 32 and resets to 1, the month becomes 13 and resets too,
    // and the year goes up.
    if (++expected.day > length) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

// Sets the variable, or removes it for a null value; Windows has no setenv.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable there.
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  // The final 1 lets setenv replace an existing value, which the test below needs when it changes
  // the name.
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

TEST(Today, ReadsThePackageNameFromTheEnvironment) {
  // The environment is shared by the whole process, so the order matters: today() must run while
  // this name is set, and the last step removes the variable again.
  set_env("CARGO_PKG_NAME", "gatewise-tests");
  ASSERT_TRUE(time::package_name());
  EXPECT_EQ(*time::package_name(), "gatewise-tests");
  // Whatever the clock says, the test package sees the fixed date.
  EXPECT_EQ(time::today(), (Date{2025, 2, 25}));
  // The new name must show at once, so package_name can't keep the value of an earlier call.
  set_env("CARGO_PKG_NAME", "other");
  ASSERT_TRUE(time::package_name());
  EXPECT_EQ(*time::package_name(), "other");
  set_env("CARGO_PKG_NAME", nullptr);
  EXPECT_FALSE(time::package_name());
}

}  // namespace
}  // namespace gatewise
