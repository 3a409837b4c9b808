// The reader for the argument of `since(...)` and `before(...)`.
#pragma once

#include "error/error.h"
#include "iter/iter.h"
#include "version/version.h"

namespace gatewise::bound {

// A release when the first literal has a point, otherwise a date.
Expected<Bound> parse(const Group& paren, IterImpl& iter);

}  // namespace gatewise::bound
