// The reader for the argument of `since(...)` and `before(...)`.
#pragma once

#include "error/error.h"
#include "token/token.h"
#include "version/version.h"

namespace gatewise::bound {

// A release when the first literal has a point, otherwise a date.
Expected<Bound> parse(token::Arguments& args);

}  // namespace gatewise::bound
