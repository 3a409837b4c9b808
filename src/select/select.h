// `select! { selector => { tokens } selector => expression, _ => ... }`: the
// arm of the first selector that holds.
#pragma once

#include "base/base.h"
#include "tokens/tokens.h"
#include "version/version.h"

namespace gatewise::select {

// The chosen arm's tokens, or the error of the first problem in any arm:
// every arm is read before one is chosen.
TokenStream expand(TokenStream input, const Version& version = COMPILER_VERSION);

}  // namespace gatewise::select
