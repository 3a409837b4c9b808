// Decimal numbers in the text of a literal, as the release and date readers
// read them.
#pragma once

#include "base/base.h"

namespace gatewise::number {

// The whole text as an unsigned decimal number (optional leading `+`, digits
// only) no larger than `max`; nothing for anything else.
Option<uint64_t> read(Str text, uint64_t max);

}  // namespace gatewise::number
