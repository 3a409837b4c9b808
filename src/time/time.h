// Today's date in UTC, shown as an example inside two error messages.
#pragma once

#include "base/base.h"
#include "version/version.h"

namespace gatewise::time {

// Shown instead of the clock's date in the library's own test package, so its
// expected messages never change, and when the clock is unusable.
inline constexpr Date FIXED_DATE{2025, 2, 25};

// The date for the package being built by the system clock: a thin shell
// over the decision below.
Date today();
// The decision with its inputs given: the package name, if any, and the clock
// as whole seconds since the Unix epoch.
Date today(Option<Str> package, int64_t unix_seconds);
// The package being built, which cargo names in CARGO_PKG_NAME; none when the
// variable is not set.
Option<Str> package_name();

}  // namespace gatewise::time
