// The reader for release numbers such as `1.34` and `1.34.0`.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "iter/iter.h"
#include "version/version.h"

namespace gatewise::release {

// The whole text as an unsigned decimal number (optional leading `+`, digits
// only) no larger than `max`; nothing for anything else.
Option<uint64_t> read_number(Str text, uint64_t max);

Expected<Release> parse(const Group& paren, IterImpl& iter);

}  // namespace gatewise::release
