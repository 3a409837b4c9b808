// The reader for nightly dates in the `2025-01-01` form.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "iter/iter.h"
#include "version/version.h"

namespace gatewise::date {

// Reads `year - month - day` from the tokens of `paren`.
Expected<Date> parse(const Group& paren, IterImpl& iter);
}  // namespace gatewise::date
