// `select! { selector => { tokens } selector => expression, _ => ... }`: the
// arm of the first selector that holds.
#pragma once

#include "base/base.h"
#include "error/error.h"
#include "model/model.h"
#include "msrv/msrv.h"
#include "version/version.h"

namespace gatewise::select {

// The chosen arm's tokens, or the error of the first problem in any arm:
// every arm is read before one is chosen. Items and `let` statements at the
// top level of a braced arm carry the allowance, or with the feature `msrv`
// what msrv::marking gives for the condition that chooses the arm; an arm
// that calls a method or a function, the allowance in a block.
Expected<TokenStream> expand(TokenStream input, const Version& version, const CrateInfo& crate = {});

}  // namespace gatewise::select
