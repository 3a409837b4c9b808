// What the library knows of a compiler: its release, its channel and, for a
// nightly, the date of that nightly. Plain values: nothing here knows of
// tokens, nor which compiler runs the macros (the host says so at each call).
#pragma once

#include "base/base.h"

namespace gatewise {

// A calendar date.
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
// The longest text to_text gives for any Date: a five-digit year, three-digit
// month and day, two dashes. Messages that quote a date leave room for it.
inline constexpr size_t DATE_TEXT_MAX = 5 + 1 + 3 + 1 + 3;

// 1.minor or 1.minor.patch; no patch matches every patch of that minor.
struct Release {
  uint16_t minor = 0;
  Option<uint16_t> patch;
};

struct Channel {
  enum class Kind : uint8_t { Stable, Beta, Nightly, Dev };

  Kind kind = Kind::Stable;
  Date date;  // of a nightly only
};

// The argument of `since(...)` and `before(...)`: a release or a nightly date.
struct Bound {
  enum class Kind : uint8_t { Release, Nightly };
  static Bound of_release(gatewise::Release release) { return {Kind::Release, release, {}}; }
  static Bound of_nightly(Date date) { return {Kind::Nightly, {}, date}; }

  Kind kind = Kind::Release;
  gatewise::Release release;  // when kind is Release
  Date date;                  // when kind is Nightly
};

struct Version {
  uint16_t minor = 0;
  uint16_t patch = 0;
  Channel channel;

  // Decides `since(bound)`; `before(bound)` is its negation on every channel.
  bool at_or_after(const Bound& bound) const;
  // `stable(1.34)`: exactly that stable release.
  bool is_release(const Release& release) const;
  // `nightly(2025-01-01)`: exactly the nightly of that date.
  bool is_nightly_of(const Date& date) const;
};

}  // namespace gatewise
