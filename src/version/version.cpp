/*
 * Compares a compiler's version with releases and nightly dates, and writes dates as text.
 */
#include "version/version.h"

namespace gatewise {

Text to_text(const Date& date) {
  Text text;
  text.append_number(date.year, 4).append('-').append_number(date.month, 2).append('-');
  text.append_number(date.day, 2);
  return text;
}

bool Version::at_or_after(const Bound& bound) const {
  if (bound.kind == Bound::Kind::Release) {
    // The patch counts only when the minors are equal: for the bound 1.34.2, 1.35.0 holds and
    // 1.34.1 does not.
    if (minor != bound.release.minor) return minor > bound.release.minor;
    return !bound.release.patch || patch >= *bound.release.patch;
  }
  // Against a date the channel decides and the release number is ignored; only a nightly has its
  // date compared, and the bound's own day counts as reached.
  switch (channel.kind) {
    case Channel::Kind::Stable:
    case Channel::Kind::Beta:
      return false;
    case Channel::Kind::Dev:
      return true;
    case Channel::Kind::Nightly:
      break;
  }
  return channel.date >= bound.date;
}

bool Version::is_release(const Release& release) const {
  return channel.kind == Channel::Kind::Stable && minor == release.minor &&
         (!release.patch || *release.patch == patch);
}

bool Version::is_nightly_of(const Date& date) const {
  return channel.kind == Channel::Kind::Nightly && channel.date == date;
}

}  // namespace gatewise
