// The reader for nightly dates in the `2025-01-01` form.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "token/token.h"
#include "version/version.h"

namespace gatewise::date {

// Reads `year - month - day` from a keyword's arguments.
Expected<Date> parse(token::Arguments& args);

}  // namespace gatewise::date
