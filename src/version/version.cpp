/*
 * Turns the build's defines into COMPILER_VERSION and answers the questions asked of a version: at
 * or after a bound, exactly a release, exactly a nightly. Releases compare by number and nightlies
 * by date; a date bound met by another channel is settled by the channel alone.
 */
#include "version/version.h"

#if !defined(GATEWISE_RUSTC_MINOR) || !defined(GATEWISE_RUSTC_PATCH) || !defined(GATEWISE_RUSTC_CHANNEL)
#error "the build must define GATEWISE_RUSTC_MINOR, GATEWISE_RUSTC_PATCH and GATEWISE_RUSTC_CHANNEL"
#endif

namespace gatewise {

namespace {
// The define is the enumerator's name (`Nightly`): a name that is none fails here.
constexpr Channel compiler_channel() {
  constexpr Channel::Kind kind = Channel::Kind::GATEWISE_RUSTC_CHANNEL;
  if constexpr (kind == Channel::Kind::Nightly) {
    return {kind, Date{GATEWISE_RUSTC_YEAR, GATEWISE_RUSTC_MONTH, GATEWISE_RUSTC_DAY}};
  }
  return {kind, {}};
}
}  // namespace

Text to_text(const Date& date) {
  Text text;
  text.append_number(date.year, 4).append('-').append_number(date.month, 2).append('-');
  text.append_number(date.day, 2);
  return text;
}

const Version COMPILER_VERSION{GATEWISE_RUSTC_MINOR, GATEWISE_RUSTC_PATCH, compiler_channel()};

bool Version::at_or_after(const Bound& bound) const {
  if (bound.kind == Bound::Kind::Release) {
    // The patch counts only between equal minors: 1.70.0 is after 1.69.5, since 70 > 69 decides. A
    // bound without a patch holds from the minor's first release.
    if (minor != bound.release.minor) return minor > bound.release.minor;
    return !bound.release.patch || patch >= *bound.release.patch;
  }
  // A date bound: stable and beta are before any date, dev is after any, and a nightly of that
  // very date counts as at it.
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
