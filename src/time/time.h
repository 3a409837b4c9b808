// Today's date in UTC, shown as an example inside two error messages.
#pragma once

#include "base/base.h"
#include "version/version.h"

namespace gatewise::time {

// Shown instead of the clock's date in the library's own test package, so its
// expected messages never change, and when the clock is unusable.
inline constexpr Date FIXED_DATE{2025, 2, 25};

// From the environment and the system clock.
Date today();
// The same decision with its inputs given: the package name (CARGO_PKG_NAME,
// if set) and the clock as whole seconds since the Unix epoch.
Date today(Option<Str> package, int64_t unix_seconds);

}  // namespace gatewise::time
