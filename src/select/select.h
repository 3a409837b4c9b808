// `select! { selector => { tokens } selector => expression, _ => ... }`: the
// arm of the first selector that holds.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "tokens/tokens.h"
#include "version/version.h"

namespace gatewise::select {

// The chosen arm's tokens, or the error of the first problem in any arm:
// every arm is read before one is chosen.
Expected<TokenStream> expand(TokenStream input, const Version& version);

}  // namespace gatewise::select
